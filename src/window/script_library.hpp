// SPDX-License-Identifier: MIT
// Where Tcl's and Tk's own scripts (init.tcl, tk.tcl, ...) and the packages that the window
// loads are found: an installed Tcl knows its library itself, while the Windows program carries
// them in lib/ beside itself, wherever it was unpacked. One source per platform
// (script_library_posix.cpp, script_library_windows.cpp), chosen in CMake.
#pragma once

#include <tcl.h>

namespace tessolan {

// Tells interp where to find the script libraries, before Tcl_Init and Tk_Init run.
// Throws tk::Error when the program's own folder cannot be named, or when the scripts that it
// carries are not there (a reason that names the missing file and what to do).
void locate_script_libraries(Tcl_Interp* interp);

}  // namespace tessolan
