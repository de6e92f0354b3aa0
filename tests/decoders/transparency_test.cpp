// SPDX-License-Identifier: MIT
// Transparency: tRNS read as the PNG standard defines it, and every picture with alpha (PNG
// RGBA, grey with alpha, palette with tRNS, a tRNS colour key; a 32-bit BMP with an alpha
// mask) composited over black before it is fitted, for the upload and the preview alike, so
// that whatever colour a writer left under a transparent pixel never shows.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "decode.hpp"
#include "decoded_picture.hpp"
#include "image_conv.hpp"
#include "png_fixture.hpp"

namespace decoder_test {
namespace {

std::vector<std::uint8_t> u16_be(std::initializer_list<unsigned> values) {
  std::vector<std::uint8_t> bytes;
  for (const unsigned value : values) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
  return bytes;
}

// tRNS as the PNG standard defines it: a transparent colour's samples count only in as many
// low bits as the depth has (a writer may leave the high bits set), and a palette index past
// the palette's end is opaque black, tRNS or not.
TEST(Transparency, TrnsAsThePngStandardDefinesIt) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<std::vector<int>> rgba;  // the line's pixels, left to right
  };
  const Case cases[] = {
      {"grey-1-bit.png", png_of_lines(4, 1, 1, 0, {{"tRNS", u16_be({0x0003})}}, {0, 0b1010'0000}),
       {{255, 255, 255, 0}, {0, 0, 0, 255}, {255, 255, 255, 0}, {0, 0, 0, 255}}},
      {"grey-4-bit.png", png_of_lines(2, 1, 4, 0, {{"tRNS", u16_be({0x00f5})}}, {0, 0x5a}),
       {{85, 85, 85, 0}, {170, 170, 170, 255}}},
      {"grey-8-bit.png", png_of_lines(2, 1, 8, 0, {{"tRNS", u16_be({0x0180})}}, {0, 0x80, 0x81}),
       {{128, 128, 128, 0}, {129, 129, 129, 255}}},
      {"grey-16-bit.png", png_of_lines(2, 1, 16, 0, {{"tRNS", u16_be({0x0180})}}, {0, 0x01, 0x80, 0x00, 0x80}),
       {{1, 1, 1, 0}, {0, 0, 0, 255}}},
      {"rgb-8-bit.png",
       png_of_lines(2, 1, 8, 2, {{"tRNS", u16_be({0x0110, 0xff20, 0x0130})}}, {0, 0x10, 0x20, 0x30, 0x10, 0x20, 0x31}),
       {{16, 32, 48, 0}, {16, 32, 49, 255}}},
      {"palette-past-its-end.png",
       png_of_lines(3, 1, 8, 3, {{"PLTE", {255, 0, 0, 0, 255, 0}}, {"tRNS", {0x00}}}, {0, 0, 1, 5}),
       {{255, 0, 0, 0}, {0, 255, 0, 255}, {0, 0, 0, 255}}},
      {"palette-past-its-end-opaque.png", png_of_lines(2, 1, 8, 3, {{"PLTE", {255, 0, 0}}}, {0, 0, 7}),
       {{255, 0, 0, 255}, {0, 0, 0, 255}}},
  };
  TemporaryFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedPicture picture = decode_file(folder.write(c.name, c.bytes));
    ASSERT_EQ(picture.size.width, c.rgba.size());
    for (std::uint32_t x = 0; x < picture.size.width; ++x) EXPECT_EQ(picture.rgba(x, 0), c.rgba[x]) << "pixel " << x;
  }
}

// The pictures below: 64 pixels high, `width` wide; the left half opaque in one colour, the
// right half transparent over white (`under` 0) or over noise (`under` 1).
constexpr std::uint8_t SHOWN[3] = {200, 100, 50};

bool transparent_at(std::uint32_t x, std::uint32_t width) { return x >= width / 2; }

std::uint8_t under_transparent(std::uint32_t x, std::uint32_t y, int c, int under) {
  return under == 0 ? 255 : static_cast<std::uint8_t>((x * 37 + y * 101 + c * 59) * 2654435761u >> 24);
}

// PNG colour type 6 (RGBA) or 4 (grey with alpha; its grey is SHOWN's red).
std::vector<std::uint8_t> png_with_alpha(std::uint32_t width, int colour_type, int under) {
  const int channels = colour_type == 6 ? 4 : 2;
  std::vector<std::uint8_t> lines;
  for (std::uint32_t y = 0; y < 64; ++y) {
    lines.push_back(0);
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool transparent = transparent_at(x, width);
      for (int c = 0; c + 1 < channels; ++c) lines.push_back(transparent ? under_transparent(x, y, c, under) : SHOWN[c]);
      lines.push_back(transparent ? 0 : 255);
    }
  }
  return png_of_lines(width, 64, 8, colour_type, {}, lines);
}

// A palette of SHOWN and 255 colours (white, or noise) under tRNS entries of 0.
std::vector<std::uint8_t> png_palette_with_trns(std::uint32_t width, int under) {
  std::vector<std::uint8_t> palette = {SHOWN[0], SHOWN[1], SHOWN[2]};
  std::vector<std::uint8_t> alpha = {255};
  for (std::uint32_t i = 1; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) palette.push_back(under_transparent(i, 0, c, under));
    alpha.push_back(0);
  }
  std::vector<std::uint8_t> lines;
  for (std::uint32_t y = 0; y < 64; ++y) {
    lines.push_back(0);
    for (std::uint32_t x = 0; x < width; ++x) {
      lines.push_back(transparent_at(x, width) ? static_cast<std::uint8_t>(1 + (x * 7 + y) % 255) : 0);
    }
  }
  return png_of_lines(width, 64, 8, 3, {{"PLTE", palette}, {"tRNS", alpha}}, lines);
}

// An RGB picture whose transparent half is white, the colour that tRNS names.
std::vector<std::uint8_t> png_colour_key(std::uint32_t width) {
  std::vector<std::uint8_t> lines;
  for (std::uint32_t y = 0; y < 64; ++y) {
    lines.push_back(0);
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) lines.push_back(transparent_at(x, width) ? 255 : SHOWN[c]);
    }
  }
  return png_of_lines(width, 64, 8, 2, {{"tRNS", u16_be({255, 255, 255})}}, lines);
}

void put_u32_le(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 0; shift <= 24; shift += 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A 32-bit top-down BMP with a 56-byte header whose bit fields give an alpha mask.
std::vector<std::uint8_t> bmp_with_alpha(std::uint32_t width, int under) {
  std::vector<std::uint8_t> bytes = {'B', 'M'};
  // 1. the file header: its size, two reserved words, the pixel data's offset
  put_u32_le(bytes, 14 + 56 + width * 64 * 4);
  put_u32_le(bytes, 0);
  put_u32_le(bytes, 14 + 56);
  // 2. the info header: its size, width, height (negative: top-down), planes and bits,
  //    compression (bit fields), image size, density, colours; then the red, green, blue
  //    and alpha masks
  for (const std::uint32_t field : {56u, width, static_cast<std::uint32_t>(-64), 1u | 32u << 16, 3u, width * 64 * 4,
                                    2835u, 2835u, 0u, 0u, 0x00ff0000u, 0x0000ff00u, 0x000000ffu, 0xff000000u}) {
    put_u32_le(bytes, field);
  }
  // 3. the pixels: blue, green, red, alpha
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool transparent = transparent_at(x, width);
      for (const int c : {2, 1, 0}) bytes.push_back(transparent ? under_transparent(x, y, c, under) : SHOWN[c]);
      bytes.push_back(transparent ? 0 : 255);
    }
  }
  return bytes;
}

// At 64x64 every pixel is exact: SHOWN on the left, black on the right. At 128x64, reduced
// to 64x32 and centred on lines 16 to 47, the same away from the edge between the halves,
// where the bicubic filter blends them.
TEST(Transparency, TransparentPixelsAreBlackInTheUploadAndThePreview) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> (*make)(std::uint32_t width, int under);
    bool grey;
  };
  const Case cases[] = {
      {"rgba.png", [](std::uint32_t width, int under) { return png_with_alpha(width, 6, under); }, false},
      {"grey-alpha.png", [](std::uint32_t width, int under) { return png_with_alpha(width, 4, under); }, true},
      {"palette-trns.png", png_palette_with_trns, false},
      {"colour-key.png", [](std::uint32_t width, int) { return png_colour_key(width); }, false},
      {"alpha-mask.bmp", bmp_with_alpha, false},
  };
  TemporaryFolder folder;
  for (const Case& c : cases) {
    for (const int under : {0, 1}) {
      for (const std::uint32_t width : {64u, 128u}) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << width << " wide, over " << (under == 0 ? "white" : "noise"));
        const std::string path = folder.write(c.name, c.make(width, under));
        const image_conv::FittedPicture upload = image_conv::fitForUpload(path);
        const image_conv::PreviewPicture preview = image_conv::fitForPreview(path);
        EXPECT_EQ(preview.pixels.size(), std::size_t{64 * 64 * 3});
        EXPECT_EQ(preview.pixels, std::vector<std::uint8_t>(upload.rgb.begin(), upload.rgb.end()));
        const std::uint32_t first_line = width == 64 ? 0 : 16;
        const std::uint32_t lines = width == 64 ? 64 : 32;
        const std::uint32_t margin = width == 64 ? 0 : 3;  // columns beside the edge at 32
        for (std::uint32_t y = first_line; y < first_line + lines; ++y) {
          for (std::uint32_t x = 0; x < 64; ++x) {
            if (x + margin >= 32 && x < 32 + margin) continue;
            const std::uint8_t* pixel = &upload.rgb[(y * 64 + x) * 3];
            const std::vector<int> got = {pixel[0], pixel[1], pixel[2]};
            const std::vector<int> shown = c.grey ? std::vector<int>{SHOWN[0], SHOWN[0], SHOWN[0]}
                                                  : std::vector<int>{SHOWN[0], SHOWN[1], SHOWN[2]};
            const std::vector<int> black = {0, 0, 0};
            ASSERT_EQ(got, x < 32 ? shown : black) << "pixel " << x << "," << y;
          }
        }
      }
    }
  }
}

// Half-transparent pixels are blended with black, each colour times alpha / 255, rounded.
TEST(Transparency, HalfTransparentPixelsAreBlendedWithBlack) {
  std::vector<std::uint8_t> lines = {0};
  for (const int alpha : {0, 1, 128, 254, 255}) lines.insert(lines.end(), {255, 100, 3, static_cast<std::uint8_t>(alpha)});
  TemporaryFolder folder;
  const image_conv::FittedPicture upload =
      image_conv::fitForUpload(folder.write("blend.png", png_of_lines(5, 1, 8, 6, {}, lines)));
  // 5x1 at column 29, line 31.
  const std::uint8_t* line = &upload.rgb[(31 * 64 + 29) * 3];
  EXPECT_EQ(std::vector<int>(line, line + 15),
            (std::vector<int>{0, 0, 0, 1, 0, 0, 128, 50, 2, 254, 100, 3, 255, 100, 3}));
}

}  // namespace
}  // namespace decoder_test
