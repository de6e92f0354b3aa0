// SPDX-License-Identifier: MIT
// The unfiltering of PNG lines: the vector code gives, byte for byte, what the plain loop
// gives, for every filter type, pixel size and line length, over random lines (whose
// predictors hit every tie and every wrap-around), and over lines of extremes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "png_unfilter.hpp"

namespace image_conv::detail {
namespace {

struct Unfiltered {
  bool accepted;
  std::vector<std::uint8_t> line;
};

template <class Unfilter>
Unfiltered unfiltered_by(const Unfilter& unfilter, std::vector<std::uint8_t> line,
                         const std::vector<std::uint8_t>& previous, std::size_t pixel_bytes) {
  const bool accepted = unfilter(std::span(line), std::span<const std::uint8_t>(previous), pixel_bytes);
  return {accepted, line};
}

void expect_same_as_bytewise(const std::vector<std::uint8_t>& line, const std::vector<std::uint8_t>& previous,
                             std::size_t pixel_bytes) {
  const Unfiltered reference = unfiltered_by(unfilter_line_bytewise, line, previous, pixel_bytes);
  const Unfiltered vector = unfiltered_by(unfilter_line, line, previous, pixel_bytes);
  ASSERT_EQ(vector.accepted, reference.accepted);
  ASSERT_EQ(vector.line, reference.line);
}

TEST(PngUnfilter, SameAsBytewiseOnRandomLines) {
  std::mt19937 random(27);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const std::size_t pixel_bytes : {1u, 2u, 3u, 4u, 6u, 8u}) {
    for (const std::size_t pixels : {1u, 2u, 5u, 6u, 16u, 17u, 333u}) {
      for (int filter = 0; filter <= 4; ++filter) {
        SCOPED_TRACE(testing::Message() << pixel_bytes << " bytes a pixel, " << pixels << " pixels, filter "
                                        << filter);
        for (int trial = 0; trial < 20; ++trial) {
          // Narrow ranges of values make ties between the Paeth distances common.
          const int spread = trial % 2 == 0 ? 256 : 3;
          std::vector<std::uint8_t> line(1 + pixels * pixel_bytes);
          std::vector<std::uint8_t> previous(line.size());
          for (auto& value : line) value = static_cast<std::uint8_t>(byte(random) % spread);
          for (auto& value : previous) value = static_cast<std::uint8_t>(byte(random) % spread + (trial % 4 < 2 ? 0 : 250));
          line[0] = static_cast<std::uint8_t>(filter);
          expect_same_as_bytewise(line, previous, pixel_bytes);
        }
      }
    }
  }
}

// Extremes: all zeros, all 255, alternating, with the line above the same or opposite.
TEST(PngUnfilter, SameAsBytewiseOnExtremes) {
  for (const std::size_t pixel_bytes : {3u, 4u}) {
    for (const std::uint8_t value : {0, 1, 127, 128, 254, 255}) {
      for (const std::uint8_t above : {0, 128, 255}) {
        for (int filter = 0; filter <= 4; ++filter) {
          SCOPED_TRACE(testing::Message() << pixel_bytes << " bytes, " << int{value} << " under " << int{above}
                                          << ", filter " << filter);
          std::vector<std::uint8_t> line(1 + 40 * pixel_bytes, value);
          std::vector<std::uint8_t> previous(line.size(), above);
          for (std::size_t i = 1; i < line.size(); i += 2) previous[i] = static_cast<std::uint8_t>(255 - above);
          line[0] = static_cast<std::uint8_t>(filter);
          expect_same_as_bytewise(line, previous, pixel_bytes);
        }
      }
    }
  }
}

// An unknown filter type is refused and the line left as it was, whatever the pixel size.
TEST(PngUnfilter, RefusesUnknownFilterTypes) {
  for (const std::size_t pixel_bytes : {1u, 3u, 4u, 8u}) {
    for (const int filter : {5, 128, 255}) {
      std::vector<std::uint8_t> line(1 + 8 * pixel_bytes, 7);
      line[0] = static_cast<std::uint8_t>(filter);
      const std::vector<std::uint8_t> previous(line.size(), 9);
      const Unfiltered vector = unfiltered_by(unfilter_line, line, previous, pixel_bytes);
      EXPECT_FALSE(vector.accepted) << filter;
      EXPECT_EQ(vector.line, line) << filter;
    }
  }
}

}  // namespace
}  // namespace image_conv::detail
