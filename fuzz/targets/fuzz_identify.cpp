// libFuzzer target: naming the format of arbitrary bytes, which must leave the stream where
// it found it, and then decoding them as decode_picture would.
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace image_conv::detail;
  return fuzz::fuzz_decoder(data, size, [](std::FILE* file, const std::string& name, RowSink& sink) {
    const std::string format = identify_stream(file, name);
    if (std::ftell(file) != 0) __builtin_trap();
    if (format == "PNG") {
      decode_png(file, name, sink);
    } else if (format == "JPEG") {
      decode_jpeg(file, name, sink);
    } else if (format == "BMP") {
      decode_bmp(file, name, sink);
    } else {
      throw image_conv::Error("not decoded: " + format);
    }
  });
}
