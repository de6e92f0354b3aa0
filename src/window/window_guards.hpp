// SPDX-License-Identifier: MIT
// What the window refuses and shows while a handler works: drops refused, and the busy cursor.
//
// Errors: BusyCursor's constructor throws tk::Error when Tk refuses the cursor.
#pragma once

#include "tk.hpp"
#include "window_state.hpp"

namespace tessolan {

// While one lives, the window takes no drop: the drag source is told so as soon as it moves
// over the window, and a drop that comes all the same changes nothing. The output command
// holds one from its start to its end, save dialog included, since the dialog's wait takes
// events; the drop handler holds one while it works.
class DropsRefused {
 public:
  DropsRefused() noexcept { ++main_window.drop_refusals; }
  ~DropsRefused() { --main_window.drop_refusals; }
  DropsRefused(const DropsRefused&) = delete;
  DropsRefused& operator=(const DropsRefused&) = delete;
};

// Whether a DropsRefused lives: the drop targets of each platform ask it before they take a drop.
inline bool drops_refused() { return main_window.drop_refusals > 0; }

// While it lives, the busy cursor (watch) shows over the whole main window. It is sent to the
// display at once, before the work begins; the cursor that was there before comes back at
// the end.
class BusyCursor {
 public:
  BusyCursor();
  ~BusyCursor();
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  tk::Obj previous_;
};

}  // namespace tessolan
