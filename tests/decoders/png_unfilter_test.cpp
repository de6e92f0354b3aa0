// SPDX-License-Identifier: MIT
// The unfiltering of PNG lines, one at a time and two in a row: the vector code gives, byte
// for byte, what the plain loop gives, for every filter type (and pair of them), pixel size
// and line length, over random lines (whose predictors hit every tie and every wrap-around),
// over lines of extremes, and for Paeth over every a, b and c there are.
#include <gtest/gtest.h>

#include <cstdlib>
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

// Both lines as the plain loop leaves them, one after the other, or both as they were.
void expect_pair_same_as_bytewise(const std::vector<std::uint8_t>& first, const std::vector<std::uint8_t>& second,
                                  const std::vector<std::uint8_t>& previous, std::size_t pixel_bytes) {
  std::vector<std::uint8_t> expected_first = first;
  std::vector<std::uint8_t> expected_second = second;
  const bool expected_accepted = first[0] <= 4 && second[0] <= 4;
  if (expected_accepted) {
    unfilter_line_bytewise(expected_first, previous, pixel_bytes);
    unfilter_line_bytewise(expected_second, expected_first, pixel_bytes);
  }
  std::vector<std::uint8_t> vector_first = first;
  std::vector<std::uint8_t> vector_second = second;
  ASSERT_EQ(unfilter_lines(vector_first, vector_second, previous, pixel_bytes), expected_accepted);
  ASSERT_EQ(vector_first, expected_first);
  ASSERT_EQ(vector_second, expected_second);
}

TEST(PngUnfilter, PairsSameAsBytewiseOnRandomLines) {
  std::mt19937 random(28);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const std::size_t pixel_bytes : {1u, 3u, 4u, 8u}) {
    for (const std::size_t pixels : {1u, 2u, 5u, 17u, 333u}) {
      // Every pair of filter types, and a type unknown in either line.
      for (int filters = 0; filters < 6 * 6; ++filters) {
        const int first_filter = filters / 6 == 5 ? 9 : filters / 6;
        const int second_filter = filters % 6 == 5 ? 200 : filters % 6;
        SCOPED_TRACE(testing::Message() << pixel_bytes << " bytes a pixel, " << pixels << " pixels, filters "
                                        << first_filter << " and " << second_filter);
        for (int trial = 0; trial < 6; ++trial) {
          const int spread = trial % 2 == 0 ? 256 : 3;
          std::vector<std::uint8_t> first(1 + pixels * pixel_bytes);
          std::vector<std::uint8_t> second(first.size());
          std::vector<std::uint8_t> previous(first.size());
          for (auto* line : {&first, &second, &previous}) {
            for (auto& value : *line) value = static_cast<std::uint8_t>(byte(random) % spread + (trial % 4 < 2 ? 0 : 250));
          }
          first[0] = static_cast<std::uint8_t>(first_filter);
          second[0] = static_cast<std::uint8_t>(second_filter);
          expect_pair_same_as_bytewise(first, second, previous, pixel_bytes);
        }
      }
    }
  }
}

// The Paeth predictor for every a, b and c: one line per c, whose pixels alternate between
// one that unfilters to a under c and one under b that takes that a and c; each sample of a
// pixel is one (a, b) pair. The filtered bytes are worked out with the plain loop's
// predictor, so the line must unfilter to the chosen values; as the first line of a pair and
// as the second, under a first line that unfilters to the same values.
TEST(PngUnfilter, PaethRightForEveryNeighbourhood) {
  const auto paeth = [](int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  };
  for (const std::size_t pixel_bytes : {3u, 4u}) {
    const std::size_t pairs = 256 * 256 / pixel_bytes + 1;
    for (int c = 0; c < 256; ++c) {
      std::vector<std::uint8_t> above(1 + 2 * pairs * pixel_bytes);
      std::vector<std::uint8_t> wanted(above.size());
      for (std::size_t pair = 0; pair < pairs; ++pair) {
        for (std::size_t sample = 0; sample < pixel_bytes; ++sample) {
          const std::size_t ab = (pair * pixel_bytes + sample) % (256 * 256);
          const std::size_t at = 1 + 2 * pair * pixel_bytes + sample;
          above[at] = static_cast<std::uint8_t>(c);
          wanted[at] = static_cast<std::uint8_t>(ab / 256);
          above[at + pixel_bytes] = static_cast<std::uint8_t>(ab % 256);
          wanted[at + pixel_bytes] = static_cast<std::uint8_t>(ab * 7 + c);
        }
      }
      std::vector<std::uint8_t> filtered(above.size());
      filtered[0] = 4;
      for (std::size_t i = 1; i < above.size(); ++i) {
        const int a = i > pixel_bytes ? wanted[i - pixel_bytes] : 0;
        const int up_left = i > pixel_bytes ? above[i - pixel_bytes] : 0;
        filtered[i] = static_cast<std::uint8_t>(wanted[i] - paeth(a, above[i], up_left));
      }
      SCOPED_TRACE(testing::Message() << pixel_bytes << " bytes a pixel, c = " << c);
      wanted[0] = 4;
      std::vector<std::uint8_t> line = filtered;
      ASSERT_TRUE(unfilter_line(line, above, pixel_bytes));
      ASSERT_EQ(line, wanted);
      // The line above as the first of a pair, filtered as Paeth against zeros.
      std::vector<std::uint8_t> first(above.size());
      first[0] = 4;
      for (std::size_t i = 1; i < above.size(); ++i) {
        const int a = i > pixel_bytes ? above[i - pixel_bytes] : 0;
        first[i] = static_cast<std::uint8_t>(above[i] - paeth(a, 0, 0));
      }
      const std::vector<std::uint8_t> zeros(above.size());
      std::vector<std::uint8_t> second = filtered;
      ASSERT_TRUE(unfilter_lines(first, second, zeros, pixel_bytes));
      std::vector<std::uint8_t> wanted_first = above;
      wanted_first[0] = 4;
      ASSERT_EQ(first, wanted_first);
      ASSERT_EQ(second, wanted);
      // And as the first of a pair, whatever the second line.
      line = filtered;
      second = filtered;
      ASSERT_TRUE(unfilter_lines(line, second, above, pixel_bytes));
      ASSERT_EQ(line, wanted);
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
