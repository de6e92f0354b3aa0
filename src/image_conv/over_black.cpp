// SPDX-License-Identifier: MIT
#include "over_black.hpp"

namespace image_conv::detail {

// One pixel a step in plain integer arithmetic; the SSE2 functions also hand these loops the
// pixels left after their last whole step, so a count of 0 must do nothing.
void composite_over_black_bytewise(const std::uint8_t* rgba, std::size_t count, std::uint8_t* rgb) {
  for (std::size_t k = 0; k < count; ++k, rgba += 4, rgb += 3) {
    // colour * alpha + black * (1 - alpha), rounded to the nearest of 0 to 255
    const unsigned alpha = rgba[3];
    // 201 at alpha 128 gives (25728 + 127) / 255 = 101, where dividing without the 127 would give
    // 100.
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<std::uint8_t>((rgba[c] * alpha + 127) / 255);
  }
}

void add_over_black_to_sums_bytewise(const std::uint8_t* rgba, std::size_t count, std::size_t box_pixels,
                                     std::uint32_t* sums) {
  for (std::size_t k = 0; k < count; ++k, rgba += 4) {
    std::uint8_t rgb[3];
    composite_over_black_bytewise(rgba, 1, rgb);
    // The division must come first: with boxes of 4, pixel 9 adds to the sums from index 6.
    std::uint32_t* box = sums + k / box_pixels * 3;
    for (int c = 0; c < 3; ++c) box[c] += rgb[c];
  }
}

void add_to_sums_bytewise(const std::uint8_t* rgb, std::size_t count, std::size_t box_pixels, std::uint32_t* sums) {
  for (std::size_t k = 0; k < count; ++k, rgb += 3) {
    std::uint32_t* box = sums + k / box_pixels * 3;
    for (int c = 0; c < 3; ++c) box[c] += rgb[c];
  }
}

}  // namespace image_conv::detail
