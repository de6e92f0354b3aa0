// SPDX-License-Identifier: MIT
// libFuzzer target: the PNG decoder on arbitrary bytes.
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::fuzz_decoder(data, size, image_conv::detail::decode_png);
}
