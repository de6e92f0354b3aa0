// SPDX-License-Identifier: MIT
// tessolan: opens the main window and runs the Tk event loop until the window is closed.
#include <tk.h>

#include <exception>

#include "main_window.hpp"
#include "platform.hpp"
#include "tk.hpp"

int main(int, char* argv[]) {
  tessolan::attach_starting_console();
  Tcl_FindExecutable(argv[0]);
  tk::Interp interp;
  try {
    tessolan::open_main_window(interp.get());
  } catch (const std::exception& e) {
    tessolan::close_main_window();
    tessolan::report_start_failure(e.what());
    return 1;
  }
  Tk_MainLoop();
  tessolan::close_main_window();
  return 0;
}
