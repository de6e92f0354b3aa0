// SPDX-License-Identifier: MIT
// Times the registration of pictures through the real window's drop handler, then one
// mageConvFromFileList call over the same files, in the same process, for bench/run to set
// side by side. The window is the program's own (tessolan_window), on the X server of
// $DISPLAY (bench/run starts one with tests/window/with-xvfb).
//
// Usage: intake_bench OUTPUT.mid PICTURE...
// Prints, after the window's own console lines: "intake_seconds <drop handled and drawn>",
// "converter_seconds <wall time of the call>" and "registered <the count after the drop>".
#include <tk.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "handlers.hpp"
#include "image_conv.hpp"
#include "main_window.hpp"
#include "tk.hpp"
#include "window_state.hpp"

namespace {

template <class Action>
double seconds_of(const Action& action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The drop handler with the paths as one drop delivers them, then the redraw it causes.
void drop(const std::vector<std::string>& paths) {
  std::vector<tk::Obj> elements;
  for (const std::string& path : paths) elements.emplace_back(path);
  tessolan::drop_treeview(tk::list(elements));
  tessolan::call({"update"});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT.mid PICTURE...\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> pictures(argv + 2, argv + argc);
  Tcl_FindExecutable(argv[0]);
  tk::Interp interp;
  try {
    tessolan::open_main_window(interp.get());
    tessolan::call({"update"});
    const double intake = seconds_of([&] { drop(pictures); });
    const int registered = tessolan::main_window.file_total_number;
    const double converter =
        seconds_of([&] { image_conv::mageConvFromFileList(pictures, argv[1], true, true, true); });
    std::fflush(stdout);
    std::printf("intake_seconds %.3f\nconverter_seconds %.3f\nregistered %d\n", intake, converter, registered);
  } catch (const std::exception& error) {
    tessolan::close_main_window();
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  tessolan::close_main_window();
  return 0;
}
