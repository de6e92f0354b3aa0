// SPDX-License-Identifier: MIT
// The first stage of fitting, per pixel: compositing pixels with alpha over the canvas's
// black (each colour times alpha / 255, rounded to the nearest) and adding pixels into the
// sums of boxes along a row. Most of what fitting a large picture costs beyond its decoding,
// so on x86-64 they go several pixels at once with SSE2 (over_black_sse2.cpp); elsewhere one
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace image_conv::detail {

// `count` RGBA pixels from `rgba` as `count` RGB pixels in `rgb` (which must not overlap it).
void composite_over_black(const std::uint8_t* rgba, std::size_t count, std::uint8_t* rgb);

// The same, one pixel at a time: the reference the vector code is tested against.
void composite_over_black_bytewise(const std::uint8_t* rgba, std::size_t count, std::uint8_t* rgb);

// Adds `count` RGBA pixels from `rgba`, composited over black, to the RGB sums of boxes of
// `box_pixels` pixels along a row: the first box's three sums at `sums`, each next box's
// after them. What composite_over_black and summing its pixels would give, in one pass.
void add_over_black_to_sums(const std::uint8_t* rgba, std::size_t count, std::size_t box_pixels, std::uint32_t* sums);

// The same, one pixel at a time: the reference the vector code is tested against.
void add_over_black_to_sums_bytewise(const std::uint8_t* rgba, std::size_t count, std::size_t box_pixels,
                                     std::uint32_t* sums);

// Adds `count` RGB pixels from `rgb` to the sums of boxes as add_over_black_to_sums does.
void add_to_sums(const std::uint8_t* rgb, std::size_t count, std::size_t box_pixels, std::uint32_t* sums);

// The same, one pixel at a time: the reference the vector code is tested against.
void add_to_sums_bytewise(const std::uint8_t* rgb, std::size_t count, std::size_t box_pixels, std::uint32_t* sums);

}  // namespace image_conv::detail
