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
#include "row_sink_contract.hpp"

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

// Collects rows and fails the test on any breach of the RowSink contract (row_sink_contract.hpp).
class CollectingSink : public image_conv::detail::RowSink {
 public:
  explicit CollectingSink(std::optional<Size> wanted = std::nullopt) : wanted_(wanted) {}

  Size wanted_size(Size stored) override {
    const Size wanted = wanted_.value_or(stored);
    contract_.wanted_size(stored, wanted);
    return wanted;
  }

  void begin(Size delivered, int channels, RowOrder order, unsigned eighths) override {
    contract_.begin(delivered, channels, order, eighths);
    picture_.size = delivered;
    picture_.channels = channels;
    picture_.pixels.assign(std::size_t{delivered.width} * delivered.height * channels, 0);
  }

  void row(std::uint32_t y, const std::uint8_t* pixels) override { row_start(y, pixels, picture_.size.width); }

  void row_start(std::uint32_t y, const std::uint8_t* pixels, std::uint32_t count) override {
    if (!contract_.row_start(y, count)) return;
    const std::size_t row_bytes = std::size_t{picture_.size.width} * picture_.channels;
    std::copy(pixels, pixels + std::size_t{count} * picture_.channels, picture_.pixels.begin() + y * row_bytes);
  }

  void black_rows(std::uint32_t first, std::uint32_t count) override {
    contract_.black_rows(first, count);  // the pixels stay zero
  }

  void row_part(std::uint32_t y, std::uint32_t x0, std::uint32_t step, std::uint32_t count,
                const std::uint8_t* pixels) override {
    if (!contract_.row_part(y, x0, step, count)) return;
    for (std::uint32_t k = 0, x = x0; k < count; ++k, x += step, pixels += picture_.channels) {
      const std::size_t at = std::size_t{y} * picture_.size.width + x;
      std::copy(pixels, pixels + picture_.channels, picture_.pixels.begin() + at * picture_.channels);
    }
  }

  // The picture, after checking that every row, or every pixel, arrived.
  const DecodedPicture& picture() const {
    contract_.complete();
    return picture_;
  }
  RowOrder order() const { return contract_.order(); }
  Size stored_size() const { return contract_.stored(); }

 private:
  static void fail(const std::string& what) { ADD_FAILURE() << what; }

  std::optional<Size> wanted_;
  row_sink_contract::Checker contract_{fail};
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
