// SPDX-License-Identifier: MIT
// A zlib stream (RFC 1950) inflated as its compressed bytes arrive, its Adler-32 checked at
// its end, and the CRC-32 of PNG's chunks, all through Intel's ISA-L: its inflate takes half
// of zlib's time on photos, where inflating is most of what decoding a PNG costs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>

namespace image_conv::detail {

// Compressed data that no encoder would write; what() is zlib's kind of text ("invalid
// distance too far back", "incorrect header check", "incorrect data check").
class DamagedStream : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ZlibInflater {
 public:
  ZlibInflater();
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;
  ~ZlibInflater();

  // The next compressed bytes, once inflate() has written nothing: they must stay where they
  // are until then.
  void give(std::span<const std::uint8_t> compressed);
  // Fills `out` from the bytes given (and what it holds back from them) until it is full,
  // they are used up or the stream ends; answers how many bytes it wrote. Once the deflate
  // data has ended, the Adler-32 after it is compared with that of everything written.
  // Throws DamagedStream, "incorrect data check" for a checksum that differs.
  std::size_t inflate(std::span<std::uint8_t> out);
  // Whether the deflate data has ended: nothing more will come out.
  bool finished() const;
  // Whether the Adler-32 after the deflate data has been read, and matched.
  bool checked() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The CRC-32 of PNG chunks and gzip (zlib's crc32()): `crc` is that of the bytes before.
std::uint32_t crc32_of(std::uint32_t crc, std::span<const std::uint8_t> bytes);

}  // namespace image_conv::detail
