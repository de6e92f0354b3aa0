// SPDX-License-Identifier: MIT
// Where there is no SSE2: every line one byte at a time.
#include "png_unfilter.hpp"

namespace image_conv::detail {

bool unfilter_line(std::span<std::uint8_t> line, std::span<const std::uint8_t> previous, std::size_t pixel_bytes) {
  return unfilter_line_bytewise(line, previous, pixel_bytes);
}

bool unfilter_lines(std::span<std::uint8_t> first, std::span<std::uint8_t> second,
                    std::span<const std::uint8_t> previous, std::size_t pixel_bytes) {
  if (first[0] > 4 || second[0] > 4) return false;
  unfilter_line_bytewise(first, previous, pixel_bytes);
  unfilter_line_bytewise(second, first, pixel_bytes);
  return true;
}

}  // namespace image_conv::detail
