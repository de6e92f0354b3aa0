// SPDX-License-Identifier: MIT
// What the desktop tells programs about the screen they draw on: the scale factor to draw at
// (1 on a screen of 96 dots per inch, 1.5 at 144, 2 at 192; the window's sizes are pixels at
// 96 dpi, and start-up multiplies each of them by this factor), and the part of the screen
// that windows may take. One source per platform (desktop_scale_x11.cpp,
// desktop_scale_windows.cpp), chosen in CMake.
#pragma once

#include <tcl.h>

namespace tessolan {

// The desktop's scale factor as the platform states it, read once, after Tk_Init (Tk's
// display connection and its first `tk scaling` are read on X11). May be below 1 where the
// desktop says so; the caller decides what to make of that.
double desktop_scale_factor(Tcl_Interp* interp);

// The work area of the monitor that a new window opens on: the screen less the desktop's
// panels and task bar, in screen pixels. frame_width and frame_height are what the window
// manager's frame adds to a window's inside, where the platform knows it before the window
// shows (on Windows; 0 on X11, whose window managers place a window's frame inside the work
// area themselves).
struct WorkArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int frame_width = 0;
  int frame_height = 0;
};

// Read after Tk_Init, like the scale factor.
WorkArea desktop_work_area(Tcl_Interp* interp);

}  // namespace tessolan
