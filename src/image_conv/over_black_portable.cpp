// SPDX-License-Identifier: MIT
// Where there is no SSE2: one pixel at a time.
#include "over_black.hpp"

namespace image_conv::detail {

void composite_over_black(const std::uint8_t* rgba, std::size_t count, std::uint8_t* rgb) {
  composite_over_black_bytewise(rgba, count, rgb);
}

void add_over_black_to_sums(const std::uint8_t* rgba, std::size_t count, std::size_t box_pixels, std::uint32_t* sums) {
  add_over_black_to_sums_bytewise(rgba, count, box_pixels, sums);
}

void add_to_sums(const std::uint8_t* rgb, std::size_t count, std::size_t box_pixels, std::uint32_t* sums) {
  add_to_sums_bytewise(rgb, count, box_pixels, sums);
}

}  // namespace image_conv::detail
