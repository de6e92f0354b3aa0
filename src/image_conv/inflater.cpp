// SPDX-License-Identifier: MIT
#include "inflater.hpp"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>

namespace image_conv::detail {

struct ZlibInflater::State {
  inflate_state isal{};      // the zlib header is read here, the deflate data and the checksum there
  std::uint8_t header[2] = {};
  int header_bytes = 0;
};

ZlibInflater::ZlibInflater() : state_(std::make_unique<State>()) {
  isal_inflate_init(&state_->isal);
  // ISA-L sums the Adler-32 of what it writes and compares it with the four bytes after the
  // deflate data; the header before it is read by give().
  state_->isal.crc_flag = ISAL_ZLIB_NO_HDR_VER;
}

ZlibInflater::~ZlibInflater() = default;

void ZlibInflater::give(std::span<const std::uint8_t> compressed) {
  // 1. The zlib header: CMF (method 8, deflate, and the window's size), then FLG (a check
  //    that makes CMF * 256 + FLG a multiple of 31, and whether a preset dictionary follows).
  //    It may come split over two calls, as a PNG may split it over two IDAT chunks.
  while (state_->header_bytes < 2 && !compressed.empty()) {
    state_->header[state_->header_bytes++] = compressed.front();
    compressed = compressed.subspan(1);
    if (state_->header_bytes < 2) continue;
    const unsigned cmf = state_->header[0];
    const unsigned flg = state_->header[1];
    if ((cmf * 256 + flg) % 31 != 0) throw DamagedStream("incorrect header check");
    if ((cmf & 0x0f) != 8) throw DamagedStream("unknown compression method");
    if ((cmf >> 4) > 7) throw DamagedStream("invalid window size");
    if ((flg & 0x20) != 0) throw DamagedStream("needs a preset dictionary");
  }
  // 2. The deflate data, and 3. after it the Adler-32 of the uncompressed data, big-endian,
  //    which ISA-L reads and checks (ISAL_ZLIB_NO_HDR_VER).
  state_->isal.next_in = const_cast<std::uint8_t*>(compressed.data());
  state_->isal.avail_in = static_cast<std::uint32_t>(compressed.size());
}

std::size_t ZlibInflater::inflate(std::span<std::uint8_t> out) {
  inflate_state& isal = state_->isal;
  if (checked()) return 0;
  isal.next_out = out.data();
  isal.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(out.size(), UINT32_MAX));
  const std::uint32_t before = isal.avail_out;
  switch (isal_inflate(&isal)) {
    case ISAL_DECOMP_OK:
    case ISAL_END_INPUT:
    case ISAL_OUT_OVERFLOW:
      // Nothing out and input left over would mean ISA-L could make no progress.
      if (isal.avail_out == before && isal.avail_in > 0 && !checked()) throw DamagedStream("invalid compressed data");
      return before - isal.avail_out;
    case ISAL_INVALID_BLOCK:
      throw DamagedStream("invalid block");
    case ISAL_INVALID_SYMBOL:
      throw DamagedStream("invalid code");
    case ISAL_INVALID_LOOKBACK:
      throw DamagedStream("invalid distance too far back");
    case ISAL_INCORRECT_CHECKSUM:
      throw DamagedStream("incorrect data check");
    default:
      throw DamagedStream("invalid compressed data");
  }
}

bool ZlibInflater::finished() const {
  return state_->isal.block_state == ISAL_CHECKSUM_CHECK || state_->isal.block_state == ISAL_BLOCK_FINISH;
}

bool ZlibInflater::checked() const { return state_->isal.block_state == ISAL_BLOCK_FINISH; }

std::uint32_t crc32_of(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  return crc32_gzip_refl(crc, bytes.data(), bytes.size());
}

}  // namespace image_conv::detail
