// SPDX-License-Identifier: MIT
// BMP files as common writers make them, written here byte by byte: run-length lines padded
// to whole words, header fields that decoding does not need set wrong; and what stays damage.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decode.hpp"
#include "decoded_picture.hpp"
#include "image_conv.hpp"
#include "png_fixture.hpp"

namespace decoder_test {
namespace {

void put_u16(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put_u32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  put_u16(bytes, value & 0xffff);
  put_u16(bytes, value >> 16);
}

// The header fields a writer may get wrong without harming the pixels.
struct HeaderFields {
  std::int64_t file_size = -1;   // -1: the true size
  std::int64_t image_size = -1;  // -1: the pixel data's true size
  std::uint32_t pixels_per_metre = 2835;
  std::uint16_t planes = 1;
};

// A BMP with a 40-byte header and a grey palette of `colours` entries (none for 24 bits).
std::vector<std::uint8_t> bmp_file(std::uint32_t width, std::uint32_t height, int bits, std::uint32_t compression,
                                   const std::vector<std::uint8_t>& pixel_data, const HeaderFields& fields = {},
                                   std::uint32_t colours = 0) {
  const std::uint32_t offset = 14 + 40 + colours * 4;
  const std::uint32_t size = offset + static_cast<std::uint32_t>(pixel_data.size());
  std::vector<std::uint8_t> bytes = {'B', 'M'};
  // 1. the file header: its size, two reserved words, the pixel data's offset
  put_u32(bytes, fields.file_size < 0 ? size : static_cast<std::uint32_t>(fields.file_size));
  put_u32(bytes, 0);
  put_u32(bytes, offset);
  // 2. the info header: its size, width, height, planes, bits, compression, image size,
  //    pixel density across and down, colours used and important
  put_u32(bytes, 40);
  put_u32(bytes, width);
  put_u32(bytes, height);
  put_u16(bytes, fields.planes);
  put_u16(bytes, static_cast<std::uint32_t>(bits));
  put_u32(bytes, compression);
  put_u32(bytes, fields.image_size < 0 ? static_cast<std::uint32_t>(pixel_data.size())
                                       : static_cast<std::uint32_t>(fields.image_size));
  put_u32(bytes, fields.pixels_per_metre);
  put_u32(bytes, fields.pixels_per_metre);
  put_u32(bytes, colours);
  put_u32(bytes, 0);
  // 3. the palette: blue, green, red, a spare byte
  for (std::uint32_t i = 0; i < colours; ++i) {
    const auto grey = static_cast<std::uint8_t>(i * 255 / (colours - 1));
    bytes.insert(bytes.end(), {grey, grey, grey, 0});
  }
  bytes.insert(bytes.end(), pixel_data.begin(), pixel_data.end());
  return bytes;
}

// Palette indices of a picture with long runs and lone pixels: stripes, rows from the top.
std::vector<std::uint8_t> striped_indices(std::uint32_t width, std::uint32_t height, unsigned colours) {
  std::vector<std::uint8_t> indices(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) indices[std::size_t{y} * width + x] = static_cast<std::uint8_t>((x / 7 + y) % colours);
  }
  return indices;
}

// Run-length data as common writers make it: each line from the bottom as it is stored
// uncompressed, padded with index 0 to `padded_width` pixels, in runs of equal pixels (RLE4:
// two alternating indices per run, here always equal ones), the last line ended by end of
// bitmap. `extra_lines` blank lines more than the picture has follow it.
std::vector<std::uint8_t> rle_lines(const std::vector<std::uint8_t>& indices, std::uint32_t width, std::uint32_t height,
                                    int bits, std::uint32_t padded_width, std::uint32_t extra_lines = 0) {
  std::vector<std::uint8_t> data;
  for (std::uint32_t line = 0; line < height + extra_lines; ++line) {
    std::vector<std::uint8_t> padded(padded_width, 0);
    if (line < height) {
      const std::uint32_t y = height - 1 - line;
      std::copy_n(&indices[std::size_t{y} * width], width, padded.begin());
    }
    for (std::size_t x = 0; x < padded.size();) {
      std::size_t run = 1;
      while (x + run < padded.size() && padded[x + run] == padded[x] && run < 255) ++run;
      data.push_back(static_cast<std::uint8_t>(run));
      data.push_back(bits == 8 ? padded[x] : static_cast<std::uint8_t>(padded[x] << 4 | padded[x]));
      x += run;
    }
    data.insert(data.end(), {0, 0});
  }
  data.insert(data.end(), {0, 1});
  return data;
}

std::vector<std::uint8_t> grey_rgb(const std::vector<std::uint8_t>& indices, unsigned colours) {
  std::vector<std::uint8_t> rgb;
  for (std::uint8_t index : indices) rgb.insert(rgb.end(), 3, static_cast<std::uint8_t>(index * 255 / (colours - 1)));
  return rgb;
}

// Lines padded to whole 32-bit words, as common writers compress them (53 8-bit pixels carry
// 56, 13 4-bit pixels 16): the pixels in the padding are dropped. A run beyond the padding,
// or a line beyond the last, is damage.
TEST(BmpRunLength, RunsIntoTheLinesPaddingAreDropped) {
  struct Case {
    std::uint32_t width;
    int bits;
    std::uint32_t padded_width;
    std::uint32_t extra_lines;
    const char* refusal;  // nullptr: decodes to the picture
  };
  const Case cases[] = {
      {53, 8, 56, 0, nullptr},
      {54, 8, 56, 0, nullptr},
      {56, 8, 56, 0, nullptr},
      {1, 8, 4, 0, nullptr},
      {13, 4, 16, 0, nullptr},
      {9, 4, 16, 0, nullptr},
      {300, 8, 300, 0, nullptr},
      {53, 8, 57, 0, "the BMP data is damaged (compressed pixels beyond the picture's edge)"},
      {56, 8, 60, 0, "the BMP data is damaged (compressed pixels beyond the picture's edge)"},
      {13, 4, 17, 0, "the BMP data is damaged (compressed pixels beyond the picture's edge)"},
      {53, 8, 56, 1, "the BMP data is damaged (compressed pixels beyond the picture's edge)"},
  };
  TemporaryFolder folder;
  for (const Case& c : cases) {
    const std::string name = "rle" + std::to_string(c.bits) + "-" + std::to_string(c.width) + "-padded-to-" +
                             std::to_string(c.padded_width) + "-extra-" + std::to_string(c.extra_lines) + ".bmp";
    SCOPED_TRACE(name);
    const unsigned colours = c.bits == 8 ? 256 : 16;
    const std::uint32_t height = 5;
    const std::vector<std::uint8_t> indices = striped_indices(c.width, height, colours);
    const std::string path = folder.write(
        name, bmp_file(c.width, height, c.bits, c.bits == 8 ? 1 : 2,
                       rle_lines(indices, c.width, height, c.bits, c.padded_width, c.extra_lines), {}, colours));
    if (c.refusal == nullptr) {
      EXPECT_EQ(decode_file(path).pixels, grey_rgb(indices, colours));
    } else {
      EXPECT_EQ(message_of(path), "cannot read " + path + ": " + c.refusal);
    }
  }
}

// What run-length data leaves out (the rest of a line it ends early, what a jump passes
// over, every line after an early end of bitmap) is black, and is fitted as black pixels
// stored uncompressed are, to the byte.
TEST(BmpRunLength, SkippedPixelsFitAsStoredBlackPixels) {
  constexpr std::uint32_t width = 300, height = 200;
  constexpr unsigned colours = 256;  // index 0 is black
  std::vector<std::uint8_t> indices(std::size_t{width} * height, 0);
  std::vector<std::uint8_t> data;
  for (std::uint32_t line = 0; line < 150; ++line) {
    const std::uint32_t y = height - 1 - line;
    if (line == 40) {  // 20 to the right and 3 lines up, then a run on that line
      data.insert(data.end(), {0, 2, 20, 3});
      line += 3;
      const std::uint32_t jumped_y = height - 1 - line;
      std::fill_n(&indices[std::size_t{jumped_y} * width + 20], 30, static_cast<std::uint8_t>(200));
      data.insert(data.end(), {30, 200, 0, 0});
      continue;
    }
    const std::uint32_t run = 1 + line * 7 % 255;  // the rest of the line left out
    const auto colour = static_cast<std::uint8_t>(1 + line % 250);
    std::fill_n(&indices[std::size_t{y} * width], run, colour);
    data.insert(data.end(), {static_cast<std::uint8_t>(run), colour, 0, 0});
  }
  data.insert(data.end(), {0, 1});  // 50 lines before the top left out
  std::vector<std::uint8_t> stored;  // bottom-up, 300 bytes a line: no padding
  for (std::uint32_t line = 0; line < height; ++line) {
    const std::uint8_t* row = &indices[std::size_t{height - 1 - line} * width];
    stored.insert(stored.end(), row, row + width);
  }
  TemporaryFolder folder;
  const std::string rle = folder.write("rle.bmp", bmp_file(width, height, 8, 1, data, {}, colours));
  const std::string plain = folder.write("plain.bmp", bmp_file(width, height, 8, 0, stored, {}, colours));
  EXPECT_EQ(decode_file(rle).pixels, grey_rgb(indices, colours));
  EXPECT_EQ(image_conv::fitForUpload(rle).rgb, image_conv::fitForUpload(plain).rgb);
}

// Fields that decoding does not need, wrong in a file whose pixels are all there: it is read.
// Pixels that are not all there are still refused, whatever the fields say.
TEST(BmpHeader, FieldsThatDecodingDoesNotNeedAreNotChecked) {
  constexpr std::uint32_t width = 5, height = 3;
  const std::vector<std::uint8_t> rgb = noise(width, height);
  std::vector<std::uint8_t> stored;  // bottom-up BGR lines, each padded to 16 bytes
  for (std::uint32_t line = 0; line < height; ++line) {
    const std::uint8_t* pixel = &rgb[std::size_t{height - 1 - line} * width * 3];
    for (std::uint32_t x = 0; x < width; ++x, pixel += 3) stored.insert(stored.end(), {pixel[2], pixel[1], pixel[0]});
    stored.resize(stored.size() + 1, 0);
  }
  struct Case {
    const char* name;
    HeaderFields fields;
    std::size_t cut = 0;  // bytes of pixel data missing
    const char* refusal = nullptr;
  };
  const Case cases[] = {
      {"file-size-zero.bmp", {.file_size = 0}},
      {"file-size-beyond-the-file.bmp", {.file_size = 1'000'000}},
      {"image-size-beyond-the-file.bmp", {.image_size = 1'000'000}},
      {"image-size-too-small.bmp", {.image_size = 7}},
      {"30000-dpi.bmp", {.pixels_per_metre = 1'181'102}},
      {"no-planes.bmp", {.planes = 0}},
      {"three-planes.bmp", {.planes = 3}},
      {"cut-short.bmp", {.file_size = 1'000'000}, 1, "the file is truncated"},
  };
  TemporaryFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = bmp_file(width, height, 24, 0, stored, c.fields);
    bytes.resize(bytes.size() - c.cut);
    const std::string path = folder.write(c.name, bytes);
    if (c.refusal == nullptr) {
      EXPECT_EQ(decode_file(path).pixels, rgb);
    } else {
      EXPECT_EQ(message_of(path), "cannot read " + path + ": " + c.refusal);
    }
  }
}

}  // namespace
}  // namespace decoder_test
