// SPDX-License-Identifier: MIT
// Compositing pixels with alpha over the canvas's black, as fitting does first: each colour
// times alpha / 255, rounded to the nearest. Most of what fitting a picture with alpha costs
// beyond its decoding, so on x86-64 eight pixels go at once with SSE2 (over_black_sse2.cpp);
// elsewhere one at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace image_conv::detail {

// `count` RGBA pixels from `rgba` as `count` RGB pixels in `rgb` (which must not overlap it).
void composite_over_black(const std::uint8_t* rgba, std::size_t count, std::uint8_t* rgb);

// The same, one pixel at a time: the reference the vector code is tested against.
void composite_over_black_bytewise(const std::uint8_t* rgba, std::size_t count, std::uint8_t* rgb);

}  // namespace image_conv::detail
