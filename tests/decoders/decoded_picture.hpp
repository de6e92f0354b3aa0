// SPDX-License-Identifier: MIT
// Test helpers for the decoders: a RowSink that checks the streaming contract while it
// collects the picture top-down, and temporary files for fixtures made in a test.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "decode.hpp"

namespace decoder_test {

using image_conv::detail::RowOrder;
using image_conv::detail::Size;

// A decoded picture, RGB or RGBA, rows from the top.
struct DecodedPicture {
  Size size;
  int channels = 0;
  std::vector<std::uint8_t> pixels;

  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
    return &pixels[(std::size_t{y} * size.width + x) * channels];
  }
  // The pixel as RGBA, opaque where the picture has no alpha.
  std::vector<int> rgba(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* pixel = at(x, y);
    return {pixel[0], pixel[1], pixel[2], channels == 4 ? pixel[3] : 255};
  }
};

// Collects rows and fails the test on any breach of the RowSink contract: call order, row
// indices out of range, repeated or out of order, an interlaced picture's pixels out of range
// or repeated, channel counts other than 3 and 4.
class CollectingSink : public image_conv::detail::RowSink {
 public:
  explicit CollectingSink(std::optional<Size> wanted = std::nullopt) : wanted_(wanted) {}

  Size wanted_size(Size stored) override {
    EXPECT_EQ(state_, State::fresh) << "wanted_size must come first and once";
    state_ = State::asked;
    stored_ = stored;
    return wanted_.value_or(stored);
  }

  void begin(Size delivered, int channels, RowOrder order) override {
    EXPECT_EQ(state_, State::asked) << "begin must follow wanted_size, once";
    EXPECT_TRUE(channels == 3 || channels == 4) << channels;
    EXPECT_GT(delivered.width, 0u);
    EXPECT_GT(delivered.height, 0u);
    state_ = State::begun;
    picture_.size = delivered;
    picture_.channels = channels;
    picture_.pixels.assign(std::size_t{delivered.width} * delivered.height * channels, 0);
    order_ = order;
  }

  void row(std::uint32_t y, const std::uint8_t* pixels) override { row_start(y, pixels, picture_.size.width); }

  void row_start(std::uint32_t y, const std::uint8_t* pixels, std::uint32_t count) override {
    ASSERT_LE(count, picture_.size.width) << "more pixels than the row has";
    take_row(y);
    const std::size_t row_bytes = std::size_t{picture_.size.width} * picture_.channels;
    std::copy(pixels, pixels + std::size_t{count} * picture_.channels, picture_.pixels.begin() + y * row_bytes);
  }

  void black_rows(std::uint32_t first, std::uint32_t count) override {
    ASSERT_LE(std::uint64_t{first} + count, picture_.size.height) << "black rows beyond the picture";
    for (std::uint32_t k = 0; k < count; ++k) {
      take_row(order_ == RowOrder::bottom_up ? first + count - 1 - k : first + k);  // the pixels stay zero
    }
  }

  void row_part(std::uint32_t y, std::uint32_t x0, std::uint32_t step, std::uint32_t count,
                const std::uint8_t* pixels) override {
    ASSERT_EQ(state_, State::begun) << "row part before begin";
    ASSERT_EQ(order_, RowOrder::interlaced) << "a row part of a picture that is not interlaced";
    ASSERT_LT(y, picture_.size.height);
    ASSERT_GT(step, 0u);
    ASSERT_GT(count, 0u);
    ASSERT_LT(x0 + std::uint64_t{count - 1} * step, picture_.size.width) << "pixels beyond the line's end";
    seen_.resize(std::size_t{picture_.size.width} * picture_.size.height);
    for (std::uint32_t k = 0, x = x0; k < count; ++k, x += step, pixels += picture_.channels) {
      const std::size_t at = std::size_t{y} * picture_.size.width + x;
      ASSERT_FALSE(seen_[at]) << "pixel (" << x << ", " << y << ") arrived twice";
      seen_[at] = true;
      std::copy(pixels, pixels + picture_.channels, picture_.pixels.begin() + at * picture_.channels);
    }
    pixels_ += count;
  }

  // The picture, after checking that every row, or every pixel, arrived.
  const DecodedPicture& picture() const {
    if (order_ == RowOrder::interlaced) {
      EXPECT_EQ(pixels_, std::uint64_t{picture_.size.width} * picture_.size.height) << "pixels missing";
    } else {
      EXPECT_EQ(rows_, picture_.size.height) << "rows missing";
    }
    return picture_;
  }
  RowOrder order() const { return order_; }
  Size stored_size() const { return stored_; }

 private:
  // Checks that row y is the one that comes next and counts it.
  void take_row(std::uint32_t y) {
    ASSERT_EQ(state_, State::begun) << "row before begin";
    ASSERT_NE(order_, RowOrder::interlaced) << "a whole row of an interlaced picture";
    const std::uint32_t expected =
        order_ == RowOrder::top_down ? rows_ : picture_.size.height - 1 - rows_;
    ASSERT_LT(rows_, picture_.size.height) << "more rows than the picture has";
    ASSERT_EQ(y, expected) << "rows out of the announced order";
    ++rows_;
  }

  enum class State { fresh, asked, begun };
  std::optional<Size> wanted_;
  State state_ = State::fresh;
  Size stored_;
  RowOrder order_ = RowOrder::top_down;
  std::uint32_t rows_ = 0;
  std::uint64_t pixels_ = 0;
  std::vector<bool> seen_;
  DecodedPicture picture_;
};

inline DecodedPicture decode_file(const std::string& path) {
  CollectingSink sink;
  image_conv::detail::decode_picture(path, sink);
  return sink.picture();
}

// The decoder's refusal of the file at `path`, or "decoded without error".
inline std::string message_of(const std::string& path) {
  try {
    decode_file(path);
  } catch (const image_conv::Error& error) {
    return error.what();
  }
  return "decoded without error";
}

// The public decoder suites, copied into the repository with their README.
inline std::filesystem::path testdata_dir() { return TESSOLAN_TESTDATA_DIR; }

// A folder of its own for each test, removed afterwards.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "-" + test->name();
    std::replace(name.begin(), name.end(), '/', '_');
    path_ = std::filesystem::temp_directory_path() /
            ("tessolan-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path_);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  std::string write(const std::string& file_name, const std::vector<std::uint8_t>& bytes) const {
    const std::filesystem::path file = path_ / file_name;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace decoder_test
