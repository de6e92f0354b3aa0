// SPDX-License-Identifier: MIT
// libFuzzer target: naming the format of arbitrary bytes, which must leave the stream where
// it found it, then reading the header as the fitting scheduler does and decoding them as
// decode_picture would, each through the table of formats.
#include "fuzz_input.hpp"
#include "picture_formats.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace image_conv::detail;
  return fuzz::fuzz_decoder(data, size, [](std::FILE* file, const std::string& name, RowSink& sink) {
    const std::string format_name = identify_stream(file, name);
    if (std::ftell(file) != 0) __builtin_trap();
    const PictureFormat* format = readable_format(format_name);
    if (format == nullptr) throw image_conv::Error("not decoded: " + format_name);
    // What the fitting scheduler reads of the header first, then the decoding.
    format->decoding_needs(file, name);
    if (std::fseek(file, 0, SEEK_SET) != 0) __builtin_trap();
    format->decode(file, name, sink);
  });
}
