// SPDX-License-Identifier: MIT
// Where there is no SSE2: one pixel at a time.
#include "over_black.hpp"

namespace image_conv::detail {

void composite_over_black(const std::uint8_t* rgba, std::size_t count, std::uint8_t* rgb) {
  composite_over_black_bytewise(rgba, count, rgb);
}

}  // namespace image_conv::detail
