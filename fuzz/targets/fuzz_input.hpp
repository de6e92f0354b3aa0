// SPDX-License-Identifier: MIT
// Shared by the fuzz targets: the input as a stdio stream, and a RowSink that checks the
// streaming contract and reads every byte it is given, so that a short row buffer shows up
// under AddressSanitizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "decode.hpp"
#include "file_handles.hpp"

namespace fuzz {

using image_conv::detail::RowOrder;
using image_conv::detail::Size;

// Decoding a picture of many million pixels is correct but slow; the fuzzer is more useful
// spending that time on other inputs.
constexpr std::uint64_t FUZZ_PIXEL_LIMIT = 1 << 22;

inline image_conv::detail::InputFile open_memory(const std::uint8_t* data, std::size_t size) {
  return image_conv::detail::InputFile(fmemopen(const_cast<std::uint8_t*>(data), size, "rb"));
}

class CheckingSink : public image_conv::detail::RowSink {
 public:
  // The wanted size comes from the input too, so that JPEG's every scale gets used.
  explicit CheckingSink(std::uint8_t wish) : wish_(wish) {}

  Size wanted_size(Size stored) override {
    if (asked_ || stored.width == 0 || stored.height == 0) __builtin_trap();
    asked_ = true;
    if (std::uint64_t{stored.width} * stored.height > FUZZ_PIXEL_LIMIT) {
      throw image_conv::Error("fuzzing skips pictures this large");
    }
    switch (wish_ % 3) {
      case 0: return stored;
      case 1: return Size{128, 128};
      default: return Size{1, 1};
    }
  }

  void begin(Size delivered, int channels, RowOrder order) override {
    if (!asked_ || begun_ || (channels != 3 && channels != 4)) __builtin_trap();
    if (delivered.width == 0 || delivered.height == 0) __builtin_trap();
    begun_ = true;
    size_ = delivered;
    channels_ = channels;
    order_ = order;
  }

  void row(std::uint32_t y, const std::uint8_t* pixels) override { row_start(y, pixels, size_.width); }

  void row_start(std::uint32_t y, const std::uint8_t* pixels, std::uint32_t count) override {
    if (count > size_.width) __builtin_trap();
    take_row(y);
    for (std::size_t i = 0; i < std::size_t{count} * channels_; ++i) checksum_ += pixels[i];
  }

  void black_rows(std::uint32_t first, std::uint32_t count) override {
    if (std::uint64_t{first} + count > size_.height) __builtin_trap();
    for (std::uint32_t k = 0; k < count; ++k) take_row(order_ == RowOrder::bottom_up ? first + count - 1 - k : first + k);
  }

  void row_part(std::uint32_t y, std::uint32_t x0, std::uint32_t step, std::uint32_t count,
                const std::uint8_t* pixels) override {
    if (!begun_ || order_ != RowOrder::interlaced || y >= size_.height || step == 0 || count == 0) __builtin_trap();
    if (x0 + std::uint64_t{count - 1} * step >= size_.width) __builtin_trap();
    seen_.resize(std::size_t{size_.width} * size_.height);
    for (std::uint32_t k = 0, x = x0; k < count; ++k, x += step) {
      const std::size_t at = std::size_t{y} * size_.width + x;
      if (seen_[at]) __builtin_trap();
      seen_[at] = true;
    }
    for (std::size_t i = 0; i < std::size_t{count} * channels_; ++i) checksum_ += pixels[i];
    pixels_ += count;
  }

  // A decoder that returns normally must have delivered every row, or every pixel.
  void check_complete() const {
    if (!begun_) __builtin_trap();
    if (order_ == RowOrder::interlaced ? pixels_ != std::uint64_t{size_.width} * size_.height
                                       : rows_ != size_.height) {
      __builtin_trap();
    }
  }

 private:
  // Row y must be the one that comes next.
  void take_row(std::uint32_t y) {
    if (!begun_ || order_ == RowOrder::interlaced || rows_ >= size_.height) __builtin_trap();
    const std::uint32_t expected = order_ == RowOrder::top_down ? rows_ : size_.height - 1 - rows_;
    if (y != expected) __builtin_trap();
    ++rows_;
  }

  std::uint8_t wish_;
  bool asked_ = false;
  bool begun_ = false;
  Size size_;
  int channels_ = 0;
  RowOrder order_ = RowOrder::top_down;
  std::uint32_t rows_ = 0;
  std::uint64_t pixels_ = 0;
  std::vector<bool> seen_;
  std::uint64_t checksum_ = 0;
};

// Runs one decoder over the input; a refusal (image_conv::Error) is a fine outcome.
template <class Decoder>
int fuzz_decoder(const std::uint8_t* data, std::size_t size, Decoder decoder) {
  image_conv::detail::InputFile file = open_memory(data, size);
  if (file.get() == nullptr) return 0;
  CheckingSink sink(size > 0 ? data[size - 1] : 0);
  try {
    decoder(file.get(), "fuzz input", sink);
    sink.check_complete();
  } catch (const image_conv::Error&) {
  }
  return 0;
}

}  // namespace fuzz
