// SPDX-License-Identifier: MIT
// Start-up of the main window, and its end.
//
// Errors: open_main_window throws tk::Error with Tcl's or Tk's own text when a step fails
// (no display, a missing Tk package); nothing of the window is usable then.
#pragma once

#include <tcl.h>

namespace tessolan {

// Builds the whole main window in a fresh interpreter: loads Tk (and on X11 tkdnd), creates
// every widget, the list with its 32 blank slots, the bindings and the tooltips. The Tk
// application is named "tessolan". Prints the names of the widget themes on standard output.
// The caller then runs the event loop. Closing the window (its close button) ends the program
// at once with status 0, wherever the event loop is, as within the save dialog.
void open_main_window(Tcl_Interp* interp);

// Destroys the window if it still exists and releases its state, so that the interpreter can
// be deleted afterwards (and, in tests, a new window be opened in a new one).
void close_main_window();

}  // namespace tessolan
