// SPDX-License-Identifier: MIT
// Picture decoders: each reads one format from a stdio stream and hands the picture's rows
// to a RowSink as they are decoded, so that a caller never needs the whole picture in memory
// (an interlaced PNG's pixels are handed on pass by pass as they are decoded, too).
//
// All decoders throw image_conv::Error, naming `name` (the path shown to the user), for any
// file they refuse: corrupt, truncated, unsupported, or larger than MAX_PICTURE_PIXELS, and
// when the memory for decoding it runs out. Exceptions thrown by the sink pass through
// unchanged.
//
// Pixels are delivered as stored: no orientation tag, no colour profile, no gamma. Alpha is
// delivered (as RGBA) only when the file has it: a PNG alpha colour type or tRNS chunk, or a
// BMP alpha bit mask; the decoders never composite it (fitting does). 16-bit samples keep
// their high byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "image_conv.hpp"

namespace image_conv::detail {

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The scale, in eighths, of rows delivered as stored.
inline constexpr unsigned UNSCALED = 8;

// How the pixels arrive: whole rows from the top or from the bottom, or, for interlaced
// pictures, in parts of rows whose order is the file's.
enum class RowOrder { top_down, bottom_up, interlaced };

// Receives a picture row by row, or an interlaced one in parts of rows: 8 bits per component,
// 3 (RGB) or 4 (RGBA, straight alpha) components per pixel. Grey and palette pictures arrive
// already expanded to RGB(A).
class RowSink {
 public:
  virtual ~RowSink() = default;
  // Told the stored size once, before anything else; answers the smallest size the sink
  // needs. A decoder that can scale while decoding (JPEG) may deliver fewer pixels, never
  // fewer than this in either direction, and says in begin() by how much it scaled.
  virtual Size wanted_size(Size stored) = 0;
  // Told the size, components per pixel and row order of the rows that follow, and the scale
  // the decoder chose: the stored picture scaled by eighths/8 on both sides (UNSCALED, or M
  // from 1 to 7 for a decoder that scales), each side rounded up to whole pixels, so that the
  // last column and line may show less than a whole pixel's worth of the picture.
  virtual void begin(Size delivered, int channels, RowOrder order, unsigned eighths) = 0;
  // One row: its index y (0 = top line) and delivered.width * channels bytes. Rows arrive
  // each exactly once, in the order announced by begin() (not for RowOrder::interlaced).
  virtual void row(std::uint32_t y, const std::uint8_t* pixels) = 0;
  // As row(), for a row of which only the first `count` pixels are given (count * channels
  // bytes): the rest are black (and transparent, with alpha). For a run-length picture,
  // which may leave most of a line it claims undefined.
  virtual void row_start(std::uint32_t y, const std::uint8_t* pixels, std::uint32_t count) = 0;
  // As row() for each of the rows first to first + count - 1 (in the order announced), all
  // black: what a run-length picture skips costs the sink no pixels.
  virtual void black_rows(std::uint32_t first, std::uint32_t count) = 0;
  // Only for RowOrder::interlaced: `count` pixels of line y, at columns x0, x0 + step, ...,
  // count * channels bytes. Every pixel of the picture arrives exactly once, lines and passes
  // in any order.
  virtual void row_part(std::uint32_t y, std::uint32_t x0, std::uint32_t step, std::uint32_t count,
                        const std::uint8_t* pixels) = 0;
  // Offered instead of begin() by a decoder whose rows are stored as blue, green, red in
  // pixels of `pixel_bytes` bytes (3, or 4 whose last byte is not alpha), as most BMPs are:
  // a sink that answers true takes row() calls of such rows as they are stored, saving the
  // decoder a pass over every pixel; one that answers false (the default) is then begun with
  // begin() and gets RGB.
  virtual bool begin_stored_bgr(Size /*delivered*/, int /*pixel_bytes*/, RowOrder /*order*/) { return false; }
};

// Each decodes one format from the stream's current position into `sink`.
void decode_png(std::FILE* file, const std::string& name, RowSink& sink);
void decode_jpeg(std::FILE* file, const std::string& name, RowSink& sink);
void decode_bmp(std::FILE* file, const std::string& name, RowSink& sink);

// What decoding a file will take, from its header alone as the decoder itself reads it.
struct DecodingNeeds {
  std::size_t decoder_bytes = 0;  // the decoder's own buffers at their peak
  Size stored;                    // the picture's size
  int channels = 3;               // as RowSink::begin() will be told
  RowOrder order = RowOrder::top_down;
  // Roughly how long decoding takes on one core of a current machine, from the picture's
  // size and kind: for starting the costliest pictures first, never for a limit.
  std::uint64_t decoding_nanoseconds = 0;
};

// Each reads one format's header from the stream's current position, as its decoder does;
// throws Error, as the decoder would, for a header it refuses.
DecodingNeeds png_decoding_needs(std::FILE* file, const std::string& name);
DecodingNeeds jpeg_decoding_needs(std::FILE* file, const std::string& name);
DecodingNeeds bmp_decoding_needs(std::FILE* file, const std::string& name);

// Names the format of the bytes at the stream's current position ("PNG", "BMP", "JPEG",
// "GIF", ...) and rewinds it; throws Error (naming `name`) when no known format matches.
std::string identify_stream(std::FILE* file, const std::string& name);

// Opens `path`, identifies it and runs the matching decoder; throws Error for a file that
// cannot be opened, is a folder, or is in a format other than PNG, BMP and JPEG.
void decode_picture(const std::string& path, RowSink& sink);
// The same from the stream's current position, for a file opened already.
void decode_picture(std::FILE* file, const std::string& name, RowSink& sink);

// Throws Error naming `name` unless width x height is a size this library will decode:
// neither side zero and at most MAX_PICTURE_PIXELS pixels.
void check_picture_size(std::uint64_t width, std::uint64_t height, const std::string& name);

// width * height * bytes_per_pixel as a size_t; throws Error naming `name` where the product
// does not fit. Used for every buffer whose size comes from a file.
std::size_t checked_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel,
                          const std::string& name);

// The library's error for a file it cannot read: "cannot read <name>: <reason>".
Error read_error(const std::string& name, const std::string& reason);
// read_error() for a file whose decoding ran out of memory.
Error out_of_memory_error(const std::string& name);

}  // namespace image_conv::detail
