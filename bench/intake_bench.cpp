// SPDX-License-Identifier: MIT
// Times the registration of pictures through the real window's drop handler, then one
// mageConvFromFileList call over the same files, in the same process, for bench/run to set
// side by side; or, with --soak, the window's memory over many drops and removals. The window
// is the program's own (tessolan_window), on the X server of $DISPLAY (bench/run starts one
// with tests/window/with-xvfb).
//
// Usage: intake_bench OUTPUT.mid PICTURE...
// Prints, after the window's own console lines: "intake_seconds <drop handled and drawn>",
// "converter_seconds <wall time of the call>" and "registered <the count after the drop>".
//
// Usage: intake_bench --soak CYCLES PICTURE...
// Drops the pictures at once and removes them all (the list's 全て削除), CYCLES times. Prints
// "fresh_rss_kb <resident memory of the window before the first drop>", "peak_rss_kb <the
// process's peak>", "empty_rss_kb <resident memory with the list empty after the last
// cycle>" and "registered <the count after the last drop>".
#include <sys/resource.h>
#include <tk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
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

// The process's resident memory now (/proc/self/statm's second field, in pages).
long resident_kb() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peak_resident_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void time_intake(const std::vector<std::string>& pictures, const char* output) {
  const double intake = seconds_of([&] { drop(pictures); });
  const int registered = tessolan::main_window.file_total_number;
  const double converter = seconds_of([&] { image_conv::mageConvFromFileList(pictures, output, true, true, true); });
  std::fflush(stdout);
  std::printf("intake_seconds %.3f\nconverter_seconds %.3f\nregistered %d\n", intake, converter, registered);
}

void soak(const std::vector<std::string>& pictures, int cycles) {
  const long fresh = resident_kb();
  int registered = 0;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    drop(pictures);
    registered = tessolan::main_window.file_total_number;
    tessolan::right_click_delete_all();
    tessolan::call({"update"});
  }
  std::fflush(stdout);
  std::printf("fresh_rss_kb %ld\npeak_rss_kb %ld\nempty_rss_kb %ld\nregistered %d\n", fresh, peak_resident_kb(),
              resident_kb(), registered);
}

}  // namespace

int main(int argc, char** argv) {
  const bool soaking = argc >= 2 && std::string(argv[1]) == "--soak";
  if (argc < 3 || (soaking && argc < 4)) {
    std::fprintf(stderr, "usage: %s OUTPUT.mid PICTURE...\n       %s --soak CYCLES PICTURE...\n", argv[0], argv[0]);
    return 2;
  }
  const std::vector<std::string> pictures(argv + (soaking ? 3 : 2), argv + argc);
  Tcl_FindExecutable(argv[0]);
  tk::Interp interp;
  try {
    tessolan::open_main_window(interp.get());
    tessolan::call({"update"});
    if (soaking) {
      soak(pictures, std::stoi(argv[2]));
    } else {
      time_intake(pictures, argv[1]);
    }
  } catch (const std::exception& error) {
    tessolan::close_main_window();
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  tessolan::close_main_window();
  return 0;
}
