// SPDX-License-Identifier: MIT
// Work that may take long (reading pictures, writing the upload file) runs on a thread of its
// own while the event loop keeps the window alive: it redraws, follows the window manager and
// answers the desktop (its close button, a drag source's questions, Tk's send), but takes no
// input, which waits until the work is done, as it waits behind the busy cursor.
#pragma once

#include <functional>

namespace tessolan {

// Runs `work` on a thread of its own and returns once it has ended, rethrowing what it threw.
// Meanwhile only the events that keep the window alive are handled; keys, buttons and the
// pointer's moves are handled after the work, in their order. `work` must not touch Tcl or
// Tk. Closing the window meanwhile ends the program at once, as it does at any time.
void run_off_the_loop(const std::function<void()>& work);

}  // namespace tessolan
