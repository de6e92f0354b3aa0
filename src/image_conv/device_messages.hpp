// SPDX-License-Identifier: MIT
// The Quenlyra mini's System Exclusive commands: the data bytes between F0 and F7 of the
// reset, UI Type Set, line-write and draw messages, and the 14-bit pixel code that a
// line-write message carries. Pure functions; none throws.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "image_conv.hpp"

namespace image_conv::detail {

inline constexpr std::size_t LINE_WRITE_SIZE = 7 + 2 * IMAGE_WIDTH;  // 135 data bytes

using ShortMessage = std::array<std::uint8_t, 6>;
using LineWriteMessage = std::array<std::uint8_t, LINE_WRITE_SIZE>;

// One line of a fitted picture: 64 pixels of 8-bit R, G, B, left to right.
using PictureLine = std::span<const std::uint8_t, IMAGE_WIDTH * 3>;

// A pixel as it travels: col455 (red 4 bits, green 5, blue 5) split into two 7-bit bytes.
struct PixelCode {
  std::uint8_t col_7b_u;  // bits 13..7, sent first
  std::uint8_t col_7b_l;  // bits 6..0, sent second
};

// The 14-bit code of a pixel: the top 4 bits of red, then the top 5 of green and of blue.
std::uint16_t col455(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// col455 of the pixel as the two bytes a line-write message carries.
PixelCode pixel_code(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Resets the instrument.
ShortMessage reset_message();
// Switches the instrument's screen to the mode for showing pictures.
ShortMessage ui_type_set_message();
// Stores `line` as line `line_number` (0 = top, to 63) of picture `picture_number` (0 to 31).
LineWriteMessage line_write_message(int picture_number, int line_number, PictureLine line);
// Shows the stored picture `picture_number` (0 to 31).
ShortMessage draw_message(int picture_number);

}  // namespace image_conv::detail
