// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstdlib>

#include "png_unfilter.hpp"

namespace image_conv::detail {

// Works upward through the line, so the a read from x is already unfiltered, while b and c come
// from `previous`. `line` must hold at least its filter byte, or the size minus 1 wraps around.
bool unfilter_line_bytewise(std::span<std::uint8_t> line, std::span<const std::uint8_t> previous,
                            std::size_t pixel_bytes) {
  std::uint8_t* x = line.data() + 1;
  const std::uint8_t* b = previous.data() + 1;
  const std::size_t count = line.size() - 1;
  switch (line[0]) {
    case 0:  // None
      break;
    case 1:  // Sub: a
      for (std::size_t i = pixel_bytes; i < count; ++i) x[i] = static_cast<std::uint8_t>(x[i] + x[i - pixel_bytes]);
      break;
    case 2:  // Up: b
      for (std::size_t i = 0; i < count; ++i) x[i] = static_cast<std::uint8_t>(x[i] + b[i]);
      break;
    case 3:  // Average: (a + b) / 2
      // The first pixel has no a, so it counts as zero; the min keeps a line shorter than a pixel
      // in bounds.
      for (std::size_t i = 0; i < std::min(pixel_bytes, count); ++i) x[i] = static_cast<std::uint8_t>(x[i] + b[i] / 2);
      for (std::size_t i = pixel_bytes; i < count; ++i) {
        // The sum is an int and keeps its carry: 200 and 100 average to 150. Only the final cast
        // wraps modulo 256.
        x[i] = static_cast<std::uint8_t>(x[i] + (x[i - pixel_bytes] + b[i]) / 2);
      }
      break;
    case 4:  // Paeth: whichever of a, b, c is nearest to a + b - c
      // With a and c zero, pb is 0 and the predictor comes out as b.
      for (std::size_t i = 0; i < std::min(pixel_bytes, count); ++i) x[i] = static_cast<std::uint8_t>(x[i] + b[i]);
      for (std::size_t i = pixel_bytes; i < count; ++i) {
        const int a = x[i - pixel_bytes];
        const int c = b[i - pixel_bytes];
        const int pa = std::abs(b[i] - c);
        const int pb = std::abs(a - c);
        const int pc = std::abs(a + b[i] - 2 * c);
        // Ties go to a, then b, then c, an order decoding depends on. For a = 10, b = 20, c = 12
        // the distances are 8, 2 and 6, so b is picked.
        const int predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b[i] : c;
        x[i] = static_cast<std::uint8_t>(x[i] + predictor);
      }
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace image_conv::detail
