// SPDX-License-Identifier: MIT
#include "device_messages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace image_conv::detail {
namespace {

struct WorkedPixel {
  const char* name;
  std::uint8_t r, g, b;
  std::uint16_t col455;
  std::uint8_t upper, lower;
};

// The pixels worked out by hand, including those whose low bits vanish.
constexpr WorkedPixel WORKED_PIXELS[] = {
    {"black", 0, 0, 0, 0x0000, 0x00, 0x00},
    {"white", 255, 255, 255, 0x3FFF, 0x7F, 0x7F},
    {"pure red", 255, 0, 0, 0x3C00, 0x78, 0x00},
    {"pure green", 0, 255, 0, 0x03E0, 0x07, 0x60},
    {"pure blue", 0, 0, 255, 0x001F, 0x00, 0x1F},
    {"mid grey", 128, 128, 128, 0x2210, 0x44, 0x10},
    {"grey just below the middle", 127, 127, 127, 0x1DEF, 0x3B, 0x6F},
    {"orange-brown", 200, 100, 50, 0x3186, 0x63, 0x06},
    {"near black", 15, 7, 7, 0x0000, 0x00, 0x00},
    {"lowest non-zero level of each component", 16, 8, 8, 0x0421, 0x08, 0x21},
    {"only red's lowest kept bit", 16, 0, 0, 0x0400, 0x08, 0x00},
    {"only green's lowest kept bit", 0, 8, 0, 0x0020, 0x00, 0x20},
    {"only blue's lowest kept bit", 0, 0, 8, 0x0001, 0x00, 0x01},
};

TEST(PixelCode, WorkedPixels) {
  for (const WorkedPixel& pixel : WORKED_PIXELS) {
    SCOPED_TRACE(pixel.name);
    EXPECT_EQ(col455(pixel.r, pixel.g, pixel.b), pixel.col455);
    const PixelCode code = pixel_code(pixel.r, pixel.g, pixel.b);
    EXPECT_EQ(code.col_7b_u, pixel.upper);
    EXPECT_EQ(code.col_7b_l, pixel.lower);
  }
}

// Every colour against the bit table: col_7b_u = R7 R6 R5 R4 G7 G6 G5 and
// col_7b_l = G4 G3 B7 B6 B5 B4 B3. So red reaches only the first byte, blue only the
// second, green both, and no byte ever has its top bit set.
TEST(PixelCode, EveryColourFollowsTheBitTable) {
  int mismatches = 0;
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        const PixelCode code = pixel_code(r, g, b);
        const int upper = (r >> 4) << 3 | (g >> 5);
        const int lower = ((g >> 3) & 3) << 5 | (b >> 3);
        if (code.col_7b_u != upper || code.col_7b_l != lower) ++mismatches;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> message) { return {message.begin(), message.end()}; }

TEST(DeviceMessages, FixedMessages) {
  using Bytes = std::vector<std::uint8_t>;
  EXPECT_EQ(bytes_of(reset_message()), (Bytes{0x00, 0x48, 0x05, 0x7F, 0x00, 0x00}));
  EXPECT_EQ(bytes_of(ui_type_set_message()), (Bytes{0x00, 0x48, 0x05, 0x7F, 0x03, 0x04}));
  EXPECT_EQ(bytes_of(draw_message(0)), (Bytes{0x00, 0x48, 0x05, 0x7F, 0x26, 0x00}));
  EXPECT_EQ(bytes_of(draw_message(5)), (Bytes{0x00, 0x48, 0x05, 0x7F, 0x26, 0x05}));
  EXPECT_EQ(bytes_of(draw_message(31)), (Bytes{0x00, 0x48, 0x05, 0x7F, 0x26, 0x1F}));
}

TEST(DeviceMessages, LineWriteOfWhiteLine) {
  std::array<std::uint8_t, IMAGE_WIDTH * 3> white;
  white.fill(255);
  const LineWriteMessage message = line_write_message(0, 0, white);
  ASSERT_EQ(message.size(), 135u);
  EXPECT_EQ(bytes_of(std::span(message).first(7)), (std::vector<std::uint8_t>{0x00, 0x48, 0x05, 0x7F, 0x20, 0x00, 0x00}));
  EXPECT_TRUE(std::all_of(message.begin() + 7, message.end(), [](std::uint8_t b) { return b == 0x7F; }));
}

TEST(DeviceMessages, LineWritePlacesEachPixelByColumn) {
  // Column x gets worked pixel x modulo their number, shifted by one each round, so that a
  // swapped or shifted pixel shows; the expected bytes are the table's, worked out by hand.
  constexpr int worked = static_cast<int>(std::size(WORKED_PIXELS));
  const auto pixel_at = [](int x) -> const WorkedPixel& { return WORKED_PIXELS[(x + x / worked) % worked]; };
  std::array<std::uint8_t, IMAGE_WIDTH * 3> line;
  for (int x = 0; x < IMAGE_WIDTH; ++x) {
    line[3 * x] = pixel_at(x).r;
    line[3 * x + 1] = pixel_at(x).g;
    line[3 * x + 2] = pixel_at(x).b;
  }
  const LineWriteMessage message = line_write_message(31, 63, line);
  EXPECT_EQ(bytes_of(std::span(message).first(7)), (std::vector<std::uint8_t>{0x00, 0x48, 0x05, 0x7F, 0x20, 0x1F, 0x3F}));
  for (int x = 0; x < IMAGE_WIDTH; ++x) {
    EXPECT_EQ(message[7 + 2 * x], pixel_at(x).upper) << "column " << x << ", " << pixel_at(x).name;
    EXPECT_EQ(message[8 + 2 * x], pixel_at(x).lower) << "column " << x << ", " << pixel_at(x).name;
  }
  EXPECT_TRUE(std::all_of(message.begin(), message.end(), [](std::uint8_t b) { return b <= 0x7F; }));
}

}  // namespace
}  // namespace image_conv::detail
