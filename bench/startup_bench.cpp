// SPDX-License-Identifier: MIT
// Times start-up to the window: each command started in turn, in alternating rounds, from
// the fork to the first MapNotify of a window on the X server's root (the toplevel's
// wrapper), with its peak resident set size then (VmHWM); then it is ended. bench/run sets
// the program beside a wish with the same packages and widgets (wish_peer.tcl).
//
// Usage: startup_bench ROUNDS COMMAND... -- PEER_COMMAND...   (on $DISPLAY)
// Prints "ours_ms T ours_mb M peer_ms T peer_mb M", best of the rounds each (the memory of
// the fastest round).
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Start {
  double milliseconds = 0;
  double megabytes = 0;
};

double peak_megabytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

Start start(Display* display, const std::vector<char*>& command) {
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, True);  // drops what earlier rounds left
  const auto begun = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(command[0], command.data());
    _exit(127);
  }
  Start result;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && event.xmap.event == root) break;
  }
  result.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
  result.megabytes = peak_megabytes(child);
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  return result;
}

void keep_fastest(Start& best, const Start& round) {
  if (best.milliseconds == 0 || round.milliseconds < best.milliseconds) best = round;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> ours;
  std::vector<char*> peer;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--" && peer.empty()) {
      peer.push_back(nullptr);  // a marker: what follows is the peer's
      continue;
    }
    (peer.empty() ? ours : peer).push_back(argv[i]);
  }
  if (argc < 4 || ours.empty() || peer.size() < 2) {
    std::fprintf(stderr, "usage: %s ROUNDS COMMAND... -- PEER_COMMAND...\n", argv[0]);
    return 2;
  }
  peer.erase(peer.begin());
  ours.push_back(nullptr);
  peer.push_back(nullptr);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "startup_bench: no X server on $DISPLAY\n");
    return 1;
  }
  Start best_ours, best_peer;
  for (int round = 0; round < std::max(1, std::atoi(argv[1])); ++round) {
    keep_fastest(best_ours, start(display, ours));
    keep_fastest(best_peer, start(display, peer));
  }
  XCloseDisplay(display);
  std::printf("ours_ms %.1f ours_mb %.1f peer_ms %.1f peer_mb %.1f\n", best_ours.milliseconds, best_ours.megabytes,
              best_peer.milliseconds, best_peer.megabytes);
  return 0;
}
