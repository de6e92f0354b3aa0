// SPDX-License-Identifier: MIT
// tessolan: opens the main window and runs the Tk event loop until the window is closed.
#include <tk.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "main_window.hpp"
#include "platform.hpp"
#include "tk.hpp"

namespace {

// Tcl's exit procedure, for Tcl_Exit and the end of the event loop alike: ends the process at
// once, without the C library's cleanup, which would wait for every open stream. A thread left
// to a read that never returns (a file on a share that stopped answering) holds its stream
// until then. Every console line is flushed as it is written.
void end_at_once(ClientData status) {
  std::cout.flush();
  std::fflush(stdout);
  std::_Exit(static_cast<int>(reinterpret_cast<std::intptr_t>(status)));
}

}  // namespace

int main(int, char* argv[]) {
  tessolan::attach_starting_console();
  Tcl_FindExecutable(argv[0]);
  Tcl_SetExitProc(end_at_once);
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
  Tcl_Exit(0);
}
