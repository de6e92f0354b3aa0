// SPDX-License-Identifier: MIT
// Shared by the fuzz targets: the input as a stdio stream, and a RowSink that checks the
// streaming contract (tests/support/row_sink_contract.hpp, as the decoder tests do) and
// reads every byte it is given, so that a short row buffer shows up
// under AddressSanitizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "decode.hpp"
#include "file_handles.hpp"
#include "row_sink_contract.hpp"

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
    Size wanted = stored;
    if (wish_ % 3 == 1) wanted = Size{128, 128};
    if (wish_ % 3 == 2) wanted = Size{1, 1};
    contract_.wanted_size(stored, wanted);
    if (std::uint64_t{stored.width} * stored.height > FUZZ_PIXEL_LIMIT) {
      throw image_conv::Error("fuzzing skips pictures this large");
    }
    return wanted;
  }

  void begin(Size delivered, int channels, RowOrder order, unsigned eighths) override {
    contract_.begin(delivered, channels, order, eighths);
    channels_ = channels;
  }

  void row(std::uint32_t y, const std::uint8_t* pixels) override {
    row_start(y, pixels, contract_.delivered().width);
  }

  void row_start(std::uint32_t y, const std::uint8_t* pixels, std::uint32_t count) override {
    contract_.row_start(y, count);
    read(pixels, count);
  }

  void black_rows(std::uint32_t first, std::uint32_t count) override { contract_.black_rows(first, count); }

  void row_part(std::uint32_t y, std::uint32_t x0, std::uint32_t step, std::uint32_t count,
                const std::uint8_t* pixels) override {
    contract_.row_part(y, x0, step, count);
    read(pixels, count);
  }

  // A decoder that returns normally must have delivered every row, or every pixel.
  void check_complete() const { contract_.complete(); }

 private:
  [[noreturn]] static void stop(const std::string&) { __builtin_trap(); }

  // Every byte given, so that a short buffer shows up under AddressSanitizer.
  void read(const std::uint8_t* pixels, std::uint32_t count) {
    for (std::size_t i = 0; i < std::size_t{count} * channels_; ++i) checksum_ += pixels[i];
  }

  std::uint8_t wish_;
  row_sink_contract::Checker contract_{stop};
  int channels_ = 0;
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
