// SPDX-License-Identifier: MIT
// PNG files written in a test, byte by byte: plain or Adam7-interlaced, with whatever
// follows the last line (more compressed data, split IDAT chunks, no IEND), so that a test
// shows exactly the layout it is about.
#pragma once

#include <cstdint>
#include <vector>

namespace fixtures {

struct PngLayout {
  bool interlaced = false;
  std::size_t zeros_after_lines = 0;  // bytes of zeros the compressed stream goes on with
  std::size_t idat_size = 0;          // split the compressed data into IDAT chunks this large; 0: one
  bool with_iend = true;
};

// An 8-bit RGB PNG of `rgb` (width x height, rows from the top), laid out as `layout` says.
std::vector<std::uint8_t> png_file(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height,
                                   const PngLayout& layout = {});

// One chunk: its length, type, data and CRC, appended to `bytes`.
void append_png_chunk(std::vector<std::uint8_t>& bytes, const char* type, const std::vector<std::uint8_t>& data);

// A chunk that comes before the pixel data (PLTE, tRNS, ...).
struct PngChunk {
  const char* type;
  std::vector<std::uint8_t> data;
};

// A PNG of any colour type and bit depth whose one IDAT chunk holds `lines` (each line's
// filter byte, then its samples as stored) as a zlib stream compressed at `level`; at level
// 0 the samples stand in the file as they are, so that a test can damage one of them.
std::vector<std::uint8_t> png_of_lines(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type,
                                       const std::vector<PngChunk>& before_pixels,
                                       const std::vector<std::uint8_t>& lines, int level = 6);

// The signature and an IHDR chunk for the given size, bit depth, colour type and interlacing.
std::vector<std::uint8_t> png_start(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type,
                                    bool interlaced);

// A picture of noise, the same for the same size: RGB, rows from the top.
std::vector<std::uint8_t> noise(std::uint32_t width, std::uint32_t height);

}  // namespace fixtures
