// SPDX-License-Identifier: MIT
// The scale factor that the desktop asks programs to draw at: 1 on a screen of 96 dots per
// inch, 1.5 at 144, 2 at 192. The window's sizes are pixels at 96 dpi; start-up multiplies
// each of them by this factor. One source per platform (desktop_scale_x11.cpp,
// desktop_scale_windows.cpp), chosen in CMake.
#pragma once

#include <tcl.h>

namespace tessolan {

// The desktop's scale factor as the platform states it, read once, after Tk_Init (Tk's
// display connection and its first `tk scaling` are read on X11). May be below 1 where the
// desktop says so; the caller decides what to make of that.
double desktop_scale_factor(Tcl_Interp* interp);

}  // namespace tessolan
