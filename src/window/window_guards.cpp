// SPDX-License-Identifier: MIT
#include "window_guards.hpp"
#include "window_state.hpp"

namespace tessolan {

BusyCursor::BusyCursor() : previous_(call({root, "cget", "-cursor"})) {
  call({root, "configure", "-cursor", "watch"});
  // Handles no event but redraws, and syncs the display, which sends the cursor on its way.
  call({"update", "idletasks"});
}

BusyCursor::~BusyCursor() {
  if (main_window.interp == nullptr) return;
  try {
    call({root, "configure", "-cursor", previous_});
  } catch (const tk::Error&) {
    // The window was closed during the work: there is no cursor left to restore.
  }
}

}  // namespace tessolan
