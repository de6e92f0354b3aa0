// SPDX-License-Identifier: MIT
// The window icon, carried inside the program as Base64 text of a 64x64 GIF file with a
// transparent background (drawn by scripts/make-icon).
#pragma once

#include "tk.hpp"

namespace tessolan {

// The GIF file in Base64, in lines of 64 characters.
extern const char icon_data[];

// A new 64x64 photo image decoded by Tk from icon_data, with a transparent background.
// Throws tk::Error when Tk cannot decode it.
tk::Photo get_photo_image4icon(Tcl_Interp* interp);

}  // namespace tessolan
