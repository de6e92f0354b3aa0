// SPDX-License-Identifier: MIT
// On Linux and macOS, Tcl and Tk are installed with the system, which tells Tcl where their
// scripts are, and the packages lie on the auto_path that Tcl sets itself.
#include "platform.hpp"

namespace tessolan {

void locate_script_libraries(Tcl_Interp*) {}

}  // namespace tessolan
