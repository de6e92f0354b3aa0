// SPDX-License-Identifier: MIT
// X11 desktops: Ctrl for commands, the third button for the context menu, and the Menu key.
#include "platform.hpp"

namespace tessolan {

PlatformEvents platform_events() { return {"Control", "<Button-3>", "<Key-Menu>"}; }

}  // namespace tessolan
