// A zlib stream (RFC 1950) inflated as its compressed bytes arrive, and the CRC-32 of PNG's
// chunks, both through Intel's ISA-L: its inflate takes half of zlib's time on photos, where
// inflating is most of what decoding a PNG costs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>

namespace image_conv::detail {

// Compressed data that no encoder would write; what() is zlib's kind of text ("invalid
// distance too far back", "incorrect header check").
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
  // they are used up or the stream ends; answers how many bytes it wrote. The stream's
  // Adler-32 is never compared: a caller stops once it has what it needs, before the
  // stream's end. Throws DamagedStream.
  std::size_t inflate(std::span<std::uint8_t> out);
  // Whether the stream has ended: nothing more will come out.
  bool finished() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The CRC-32 of PNG chunks and gzip (zlib's crc32()): `crc` is that of the bytes before.
std::uint32_t crc32_of(std::uint32_t crc, std::span<const std::uint8_t> bytes);

}  // namespace image_conv::detail
