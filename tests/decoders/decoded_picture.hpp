// SPDX-License-Identifier: MIT
// Test helpers for the decoders: a RowSink that checks the streaming contract while it
// collects the picture top-down, and the fixtures (tests/support) they share with the other
// tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "decode.hpp"
#include "fixtures.hpp"
#include "row_sink_contract.hpp"

namespace decoder_test {

using image_conv::detail::RowOrder;
using image_conv::detail::Size;
// The decoder tests make their files with the shared fixtures throughout.
using namespace fixtures;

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
    picture_.width = delivered.width;
    picture_.height = delivered.height;
    picture_.channels = channels;
    picture_.pixels.assign(std::size_t{delivered.width} * delivered.height * channels, 0);
  }

  void row(std::uint32_t y, const std::uint8_t* pixels) override { row_start(y, pixels, picture_.width); }

  void row_start(std::uint32_t y, const std::uint8_t* pixels, std::uint32_t count) override {
    if (!contract_.row_start(y, count)) return;
    const std::size_t row_bytes = std::size_t{picture_.width} * picture_.channels;
    std::copy(pixels, pixels + std::size_t{count} * picture_.channels, picture_.pixels.begin() + y * row_bytes);
  }

  void black_rows(std::uint32_t first, std::uint32_t count) override {
    contract_.black_rows(first, count);  // the pixels stay zero
  }

  void row_part(std::uint32_t y, std::uint32_t x0, std::uint32_t step, std::uint32_t count,
                const std::uint8_t* pixels) override {
    if (!contract_.row_part(y, x0, step, count)) return;
    for (std::uint32_t k = 0, x = x0; k < count; ++k, x += step, pixels += picture_.channels) {
      const std::size_t at = std::size_t{y} * picture_.width + x;
      std::copy(pixels, pixels + picture_.channels, picture_.pixels.begin() + at * picture_.channels);
    }
  }

  // The picture, after checking that every row, or every pixel, arrived.
  const fixtures::Picture& picture() const {
    contract_.complete();
    return picture_;
  }
  RowOrder order() const { return contract_.order(); }
  Size stored_size() const { return contract_.stored(); }

 private:
  static void fail(const std::string& what) { ADD_FAILURE() << what; }

  std::optional<Size> wanted_;
  row_sink_contract::Checker contract_{fail};
  fixtures::Picture picture_;
};

// The picture at `path`, decoded for a sink that wants `wanted` (by default its whole size).
inline fixtures::Picture decode_file(const std::string& path, std::optional<Size> wanted = std::nullopt) {
  CollectingSink sink(wanted);
  image_conv::detail::decode_picture(path, sink);
  return sink.picture();
}

// The decoder's refusal of the file at `path` for a sink that wants `wanted`, or "decoded
// without error".
inline std::string message_of(const std::string& path, std::optional<Size> wanted = std::nullopt) {
  try {
    decode_file(path, wanted);
  } catch (const image_conv::Error& error) {
    return error.what();
  }
  return "decoded without error";
}

// The public decoder suites, copied into the repository with their README.
inline std::filesystem::path testdata_dir() { return TESSOLAN_TESTDATA_DIR; }

}  // namespace decoder_test
