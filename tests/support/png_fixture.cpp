// SPDX-License-Identifier: MIT
#include "png_fixture.hpp"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace fixtures {
namespace {

// Builds PNG files in memory, byte by byte. For RGB pixels, png_file puts the rows into the order
// PNG stores them, compresses them with zlib, and cuts the result into chunks behind the signature
// and header. png_of_lines takes lines that are already filtered and goes straight to compression.
// No state outlives a call: the helpers append to the vector they are given or return a new one,
// so the order of calls is the order of bytes in the file.
void put_u32_be(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  // The shift is signed so that it can drop below 0 and end the loop; 258 gives 0, 0, 1, 2.
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The filtered lines as PNG stores them: each line (of each pass) after a filter byte 0.
std::vector<std::uint8_t> stored_lines(const std::vector<std::uint8_t>& rgb, std::uint32_t width,
                                       std::uint32_t height, bool interlaced) {
  struct Pass {
    std::uint32_t x0, y0, dx, dy;
  };
  // Start column, start row, then the steps between them: the second pass takes columns 4, 12, 20
  // of rows 0, 8, 16. Together the seven passes take each pixel exactly once.
  static constexpr Pass ADAM7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  static constexpr Pass WHOLE[] = {{0, 0, 1, 1}};
  std::vector<std::uint8_t> lines;
  for (const Pass& pass : interlaced ? std::vector<Pass>(std::begin(ADAM7), std::end(ADAM7))
                                     : std::vector<Pass>(std::begin(WHOLE), std::end(WHOLE))) {
    // Without this, the row loop would still write filter bytes. A pass without rows needs no such
    // test, as its loop never runs.
    if (pass.x0 >= width) continue;  // a pass without columns has no lines either
    for (std::uint32_t y = pass.y0; y < height; y += pass.dy) {
      lines.push_back(0);
      for (std::uint32_t x = pass.x0; x < width; x += pass.dx) {
        // Widened before multiplying, so that a large picture does not wrap at 32 bits. `rgb` must
        // hold width * height * 3 bytes.
        const std::uint8_t* pixel = &rgb[(std::size_t{y} * width + x) * 3];
        lines.insert(lines.end(), pixel, pixel + 3);
      }
    }
  }
  return lines;
}

std::vector<std::uint8_t> deflated(const std::vector<std::uint8_t>& lines, std::size_t zeros_after, int level) {
  z_stream stream{};
  if (deflateInit(&stream, level) != Z_OK) throw std::runtime_error("deflateInit failed");
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> buffer(1 << 16);
  const std::vector<std::uint8_t> zeros(1 << 16, 0);
  const auto feed = [&](const std::uint8_t* data, std::size_t size, int flush) {
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    int result = Z_OK;
    // A full output buffer may mean that more is pending, so deflate runs again. When finishing,
    // only Z_STREAM_END tells that the stream's end has been written.
    do {
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<uInt>(buffer.size());
      result = deflate(&stream, flush);
      out.insert(out.end(), buffer.data(), stream.next_out);
    } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  };
  feed(lines.data(), lines.size(), Z_NO_FLUSH);
  // The zeros join the same stream as the lines, in blocks: 100000 go in as 65536 and 34464.
  for (std::size_t left = zeros_after; left > 0;) {
    const std::size_t count = std::min(left, zeros.size());
    feed(zeros.data(), count, Z_NO_FLUSH);
    left -= count;
  }
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&stream);
  return out;
}

}  // namespace

void append_png_chunk(std::vector<std::uint8_t>& bytes, const char* type, const std::vector<std::uint8_t>& data) {
  put_u32_be(bytes, static_cast<std::uint32_t>(data.size()));
  // The CRC covers type and data but not the length, hence the + 4 below. An index stays valid
  // when the inserts reallocate the vector.
  const std::size_t type_at = bytes.size();
  bytes.insert(bytes.end(), type, type + 4);
  bytes.insert(bytes.end(), data.begin(), data.end());
  put_u32_be(bytes, static_cast<std::uint32_t>(crc32(0, &bytes[type_at], static_cast<uInt>(data.size() + 4))));
}

std::vector<std::uint8_t> png_start(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type,
                                    bool interlaced) {
  std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put_u32_be(header, width);
  put_u32_be(header, height);
  header.insert(header.end(), {static_cast<std::uint8_t>(bit_depth), static_cast<std::uint8_t>(colour_type), 0, 0,
                               static_cast<std::uint8_t>(interlaced ? 1 : 0)});
  append_png_chunk(bytes, "IHDR", header);
  return bytes;
}

std::vector<std::uint8_t> png_file(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height,
                                   const PngLayout& layout) {
  std::vector<std::uint8_t> bytes = png_start(width, height, 8, 2, layout.interlaced);
  const std::vector<std::uint8_t> data =
      deflated(stored_lines(rgb, width, height, layout.interlaced), layout.zeros_after_lines, 6);
  // A zlib stream is never empty, so the step is never 0. With 10 bytes and an idat_size of 4, the
  // chunks hold 4, 4 and 2.
  const std::size_t piece = layout.idat_size != 0 ? layout.idat_size : data.size();
  for (std::size_t at = 0; at < data.size(); at += piece) {
    const auto end = data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + piece));
    append_png_chunk(bytes, "IDAT", std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(at), end));
  }
  if (layout.with_iend) append_png_chunk(bytes, "IEND", {});
  return bytes;
}

std::vector<std::uint8_t> png_of_lines(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type,
                                       const std::vector<PngChunk>& before_pixels,
                                       const std::vector<std::uint8_t>& lines, int level) {
  std::vector<std::uint8_t> bytes = png_start(width, height, bit_depth, colour_type, false);
  for (const PngChunk& chunk : before_pixels) append_png_chunk(bytes, chunk.type, chunk.data);
  append_png_chunk(bytes, "IDAT", deflated(lines, 0, level));
  append_png_chunk(bytes, "IEND", {});
  return bytes;
}

std::vector<std::uint8_t> noise(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
  std::uint32_t state = 12345 + width * 31 + height;
  for (std::uint8_t& value : rgb) {
    state = state * 1103515245 + 12345;
    // The low bits of such a generator repeat after short periods, so the byte comes from bits 16
    // to 23.
    value = static_cast<std::uint8_t>(state >> 16);
  }
  return rgb;
}

}  // namespace fixtures
