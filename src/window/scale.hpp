// SPDX-License-Identifier: MIT
// Sizes on screen: every size of the window is given in pixels at 96 dpi and drawn times the
// desktop's scale factor (main_window.scale, read once at start-up), so that one set of sizes
// serves every screen.
#pragma once

#include <cmath>

#include "window_state.hpp"

namespace tessolan {

// A size of the window, given in pixels at 96 dpi, in pixels of this desktop: times the
// desktop's scale factor, rounded to a whole pixel. At 96 dpi every size is as given.
inline int scaled(int pixels) { return static_cast<int>(std::lround(pixels * main_window.scale)); }

// The side of a preview on screen: the 64x64 preview with each of its pixels drawn as a block
// of whole screen pixels (1 or 2 at a factor of 1.5, 2x2 at 2), never smoothed.
inline int shown_preview_size() { return scaled(IMAGE_WIDTH); }

}  // namespace tessolan
