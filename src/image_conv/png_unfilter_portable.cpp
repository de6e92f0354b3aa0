// SPDX-License-Identifier: MIT
// Where there is no SSE2: every line one byte at a time.
#include "png_unfilter.hpp"

namespace image_conv::detail {

bool unfilter_line(std::span<std::uint8_t> line, std::span<const std::uint8_t> previous, std::size_t pixel_bytes) {
  return unfilter_line_bytewise(line, previous, pixel_bytes);
}

}  // namespace image_conv::detail
