// SPDX-License-Identifier: MIT
#include "device_messages.hpp"

namespace image_conv::detail {

namespace {

// Manufacturer identifier in its three-byte form (00 48 05), then the fixed byte 7F.
constexpr std::array<std::uint8_t, 4> DEVICE_HEADER = {0x00, 0x48, 0x05, 0x7F};

constexpr std::uint8_t COMMAND_LINE_WRITE = 0x20;
constexpr std::uint8_t COMMAND_DRAW = 0x26;

ShortMessage short_message(std::uint8_t first, std::uint8_t second) {
  return {DEVICE_HEADER[0], DEVICE_HEADER[1], DEVICE_HEADER[2], DEVICE_HEADER[3], first, second};
}

}  // namespace

std::uint16_t col455(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Bits 13-10: top 4 bits of red; 9-5: top 5 of green; 4-0: top 5 of blue. The low bits
  // are dropped, as the instrument's screen cannot show them.
  return static_cast<std::uint16_t>(((r >> 4) << 10) | ((g >> 3) << 5) | (b >> 3));
}

PixelCode pixel_code(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const std::uint16_t code = col455(r, g, b);
  return {static_cast<std::uint8_t>((code & 0x3F80) >> 7), static_cast<std::uint8_t>(code & 0x7F)};
}

ShortMessage reset_message() { return short_message(0x00, 0x00); }

ShortMessage ui_type_set_message() { return short_message(0x03, 0x04); }

ShortMessage draw_message(int picture_number) {
  return short_message(COMMAND_DRAW, static_cast<std::uint8_t>(picture_number));
}

LineWriteMessage line_write_message(int picture_number, int line_number, PictureLine line) {
  // 0-3 device header, 4 command, 5 picture number, 6 line number, then from offset 7
  // two bytes per pixel, col_7b_u before col_7b_l, column 0 first.
  LineWriteMessage message{};
  auto out = message.begin();
  for (std::uint8_t byte : DEVICE_HEADER) *out++ = byte;
  *out++ = COMMAND_LINE_WRITE;
  *out++ = static_cast<std::uint8_t>(picture_number);
  *out++ = static_cast<std::uint8_t>(line_number);
  for (std::size_t x = 0; x < IMAGE_WIDTH; ++x) {
    const PixelCode code = pixel_code(line[3 * x], line[3 * x + 1], line[3 * x + 2]);
    *out++ = code.col_7b_u;
    *out++ = code.col_7b_l;
  }
  return message;
}

}  // namespace image_conv::detail
