// SPDX-License-Identifier: MIT
// Windows: Ctrl for commands, the right button for the context menu, and the keyboard's
// application key, which Tk names App.
#include "platform.hpp"

namespace tessolan {

PlatformEvents platform_events() { return {"Control", "<Button-3>", "<Key-App>"}; }

}  // namespace tessolan
