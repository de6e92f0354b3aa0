// SPDX-License-Identifier: MIT
// PNG decoding beyond the public suite: interlaced pictures handed on pass by pass and fitted
// exactly as their plain twins, the read that ends with the last line (whatever follows it),
// and hostile files refused within bounded memory.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "decode.hpp"
#include "decoded_picture.hpp"
#include "image_conv.hpp"
#include "memory_limit.hpp"
#include "png_fixture.hpp"
#include "system_files.hpp"

namespace decoder_test {
namespace {

// Sizes where passes are empty (1 and 2 pixels wide), partial (odd sizes), and where fitting
// reduces (wider or taller than 64) or copies (64x64, smaller).
TEST(PngInterlaced, DecodesAndFitsAsItsPlainTwin) {
  const Size sizes[] = {{1, 1}, {2, 3}, {5, 1}, {13, 7}, {64, 64}, {63, 20}, {200, 120}, {9, 300}, {1000, 3}};
  TemporaryFolder folder;
  for (const Size size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const std::vector<std::uint8_t> rgb = noise(size.width, size.height);
    const std::string plain = folder.write("plain.png", png_file(rgb, size.width, size.height));
    const std::string interlaced =
        folder.write("interlaced.png", png_file(rgb, size.width, size.height, PngLayout{.interlaced = true}));

    CollectingSink sink;
    image_conv::detail::decode_picture(interlaced, sink);
    EXPECT_EQ(sink.order(), RowOrder::interlaced);
    EXPECT_EQ(sink.picture().pixels, rgb);

    EXPECT_EQ(image_conv::fitForUpload(interlaced).rgb, image_conv::fitForUpload(plain).rgb);
    const image_conv::PreviewPicture preview = image_conv::fitForPreview(interlaced);
    EXPECT_EQ(preview.pixels.size(), std::size_t{64 * 64 * 3});
    EXPECT_EQ(preview.pixels, image_conv::fitForPreview(plain).pixels);
  }
}

std::vector<std::uint8_t> with_bad_crc_on_last_chunk(std::vector<std::uint8_t> bytes) {
  bytes.back() ^= 0xff;
  return bytes;
}

// Once the last line is decoded, nothing after it can change the pixels: compressed data
// that goes on (here 64 MiB of zeros, in IDAT chunks of 4 KiB), a missing or damaged IEND,
// a file cut short. The decoder reads no further than the chunk of the last line, so a
// stream of gigabytes is never inflated.
TEST(PngEnd, ReadingStopsWithTheLastLine) {
  constexpr std::size_t MIB = 1 << 20;
  const std::vector<std::uint8_t> rgb = noise(64, 64);
  const std::vector<std::uint8_t> going_on = png_file(rgb, 64, 64, {.zeros_after_lines = 64 * MIB, .idat_size = 4096});
  const std::vector<std::uint8_t> plain = png_file(rgb, 64, 64);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"going-on.png", going_on},
      {"going-on-without-end.png", {going_on.begin(), going_on.begin() + static_cast<std::ptrdiff_t>(going_on.size() / 2)}},
      {"no-iend.png", png_file(rgb, 64, 64, {.with_iend = false})},
      {"damaged-iend.png", with_bad_crc_on_last_chunk(plain)},
      {"interlaced-going-on.png",
       png_file(rgb, 64, 64, {.interlaced = true, .zeros_after_lines = 64 * MIB, .idat_size = 4096})},
      {"interlaced-no-iend.png", png_file(rgb, 64, 64, {.interlaced = true, .with_iend = false})},
  };
  TemporaryFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.write(c.name, c.bytes);
    image_conv::detail::InputFile file = image_conv::detail::open_input_file(path);
    CollectingSink sink;
    image_conv::detail::decode_png(file.get(), path, sink);
    EXPECT_EQ(sink.picture().pixels, rgb);
    // The lines take some 12 KiB of the file, the data after them at least 64 KiB more.
    EXPECT_LT(std::ftell(file.get()), 20 * 1024) << "of " << c.bytes.size() << " bytes";
  }
}

// The chunk in which the last line ends is still checked: its data is the pixels'.
TEST(PngEnd, TheLastLinesChunkMustBeIntact) {
  const std::vector<std::uint8_t> rgb = noise(64, 64);
  std::vector<std::uint8_t> bytes = png_file(rgb, 64, 64, {.with_iend = false});
  bytes.back() ^= 0xff;  // the CRC of the only IDAT
  TemporaryFolder folder;
  const std::string path = folder.write("bad-idat-crc.png", bytes);
  EXPECT_EQ(message_of(path), "cannot read " + path + ": the PNG data is damaged (IDAT: CRC error)");
}

std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// The compressed pixels may be split over IDAT chunks anywhere, even inside the zlib header,
// with empty chunks between them; every chunk's CRC counts, and a chunk of another kind
// ends the pixel data before the last line.
TEST(PngChunks, PixelDataSplitAnywhere) {
  const std::vector<std::uint8_t> rgb = noise(13, 7);
  TemporaryFolder folder;
  for (const bool interlaced : {false, true}) {
    for (const std::size_t idat_size : {1, 2, 3, 100}) {
      SCOPED_TRACE(std::to_string(idat_size) + (interlaced ? ", interlaced" : ""));
      const std::string path = folder.write(
          "split.png", png_file(rgb, 13, 7, {.interlaced = interlaced, .idat_size = idat_size}));
      EXPECT_EQ(decode_file(path).pixels, rgb);
    }
  }

  // 33 bytes of signature and IHDR, then the one IDAT chunk's length and type, its data.
  const std::vector<std::uint8_t> whole = png_file(rgb, 13, 7, {.with_iend = false});
  const std::vector<std::uint8_t> data(whole.begin() + 41, whole.end() - 4);
  const auto split_by = [&](const char* between) {
    std::vector<std::uint8_t> bytes = png_start(13, 7, 8, 2, false);
    append_png_chunk(bytes, "IDAT", {data.begin(), data.begin() + 1});
    append_png_chunk(bytes, between, {});
    append_png_chunk(bytes, "IDAT", {data.begin() + 1, data.end()});
    append_png_chunk(bytes, "IEND", {});
    return bytes;
  };
  EXPECT_EQ(decode_file(folder.write("empty-idat.png", split_by("IDAT"))).pixels, rgb);

  std::vector<std::uint8_t> first_crc_wrong = png_file(rgb, 13, 7, {.idat_size = 16});
  first_crc_wrong[33 + 8 + 16] ^= 0x01;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  const Case refused[] = {
      {"first-crc-wrong.png", first_crc_wrong, "the PNG data is damaged (IDAT: CRC error)"},
      {"text-between.png", split_by("tEXt"), "the PNG data is damaged (Not enough image data)"},
      {"cut-between.png", cut(split_by("IDAT"), 33 + 13 + 6), "the file is truncated"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.write(c.name, c.bytes);
    EXPECT_EQ(message_of(path), "cannot read " + path + ": " + c.reason);
  }
}

// The first IDAT chunk's data: where it starts in `bytes`, and how long it is.
struct ChunkData {
  std::size_t at;
  std::size_t size;
};

ChunkData first_idat(const std::vector<std::uint8_t>& bytes) {
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::size_t size = std::size_t{bytes[at]} << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
    if (std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                   "IDAT")) {
      return {at + 8, size};
    }
    at += 12 + size;
  }
  throw std::runtime_error("no IDAT chunk");
}

// Flips `bits` of byte `index` of the first IDAT's data (counted from its end where negative)
// and mends the chunk's CRC, so that only the compressed stream can tell.
std::vector<std::uint8_t> with_stream_byte_flipped(std::vector<std::uint8_t> bytes, std::ptrdiff_t index,
                                                   std::uint8_t bits) {
  const ChunkData idat = first_idat(bytes);
  bytes[idat.at + static_cast<std::size_t>(index < 0 ? static_cast<std::ptrdiff_t>(idat.size) + index : index)] ^= bits;
  const uLong crc = crc32(0, &bytes[idat.at - 4], static_cast<uInt>(idat.size + 4));
  for (int k = 0; k < 4; ++k) bytes[idat.at + idat.size + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
  return bytes;
}

// The first IDAT's stream re-chunked: its deflate data in one IDAT and its last four bytes,
// the Adler-32, in a second (kept: true) or left out (false), then IEND.
std::vector<std::uint8_t> with_checksum_apart(const std::vector<std::uint8_t>& bytes, bool kept) {
  const ChunkData idat = first_idat(bytes);
  std::vector<std::uint8_t> apart(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(idat.at - 8));
  const auto data = bytes.begin() + static_cast<std::ptrdiff_t>(idat.at);
  const auto checksum = data + static_cast<std::ptrdiff_t>(idat.size - 4);
  append_png_chunk(apart, "IDAT", {data, checksum});
  if (kept) append_png_chunk(apart, "IDAT", {checksum, checksum + 4});
  append_png_chunk(apart, "IEND", {});
  return apart;
}

// An 8x1 grey picture (10, 20, ..., 80) in one dynamic deflate block of literals whose
// distance code is incomplete (lengths 1 and 2 for distance codes 0 and 1), which zlib
// refuses ("invalid distances set") and ISA-L reads. Its stream, made by hand:
std::vector<std::uint8_t> png_with_incomplete_distance_code() {
  std::vector<std::uint8_t> bytes = png_start(8, 1, 8, 0, false);
  append_png_chunk(bytes, "IDAT",
                   {0x78, 0x01, 0xed, 0xe1, 0x01, 0x40, 0x12, 0x00, 0x00, 0xc0, 0x30, 0xa8, 0xaa, 0xaa, 0xaa, 0xaa,
                    0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa,
                    0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0x56,
                    0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55,
                    0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0xa8, 0xc2, 0xce, 0xc2, 0x27, 0xa1, 0xa4, 0x63, 0xe6, 0xe0, 0x15, 0x02, 0x00, 0x04, 0xb9,
                    0x01, 0x69});
  append_png_chunk(bytes, "IEND", {});
  return bytes;
}

// The zlib stream's Adler-32 covers the pixels: damage that deflate cannot notice (a sample
// in a stored block, the checksum itself) is refused for it, after the last line as well,
// wherever the checksum stands. Where the file has no checksum (its pixel data or the file
// itself ends first), the pixels are taken as they are, as before any checksum was read.
TEST(PngChecksum, TheStreamsAdler32CoversThePixels) {
  std::vector<std::uint8_t> lines;
  for (int y = 0; y < 8; ++y) {
    lines.push_back(0);
    lines.insert(lines.end(), 8, 128);
  }
  // An 8x8 grey picture of 128 in one stored block: the zlib header (2 bytes), the block's
  // header (5), then the lines, then the Adler-32 (4).
  const std::vector<std::uint8_t> grey = png_of_lines(8, 8, 8, 0, {}, lines, 0);
  const std::ptrdiff_t sample_3_2 = 2 + 5 + 2 * 9 + 1 + 3;
  const std::vector<std::uint8_t> rgb = noise(64, 64);
  const std::vector<std::uint8_t> going_on = png_file(rgb, 64, 64, {.zeros_after_lines = 1000});
  const std::vector<std::uint8_t> interlaced = png_file(rgb, 64, 64, {.interlaced = true});
  const std::string wrong = "the PNG data is damaged (IDAT: incorrect data check)";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string reason;  // empty: decoded
  };
  const Case cases[] = {
      {"intact.png", grey, ""},
      {"sample-flipped.png", with_stream_byte_flipped(grey, sample_3_2, 0x40), wrong},
      {"checksum-flipped.png", with_stream_byte_flipped(grey, -1, 0x01), wrong},
      {"checksum-apart.png", with_checksum_apart(grey, true), ""},
      {"checksum-apart-flipped.png", with_checksum_apart(with_stream_byte_flipped(grey, -2, 0x80), true), wrong},
      {"checksum-missing.png", with_checksum_apart(grey, false), ""},
      // two bytes of the checksum's chunk, the rest of it, its CRC and IEND cut off
      {"cut-in-checksum.png", cut(with_checksum_apart(grey, true), grey.size() + 12 - 2 - 2 - 4 - 12), ""},
      {"data-after-lines.png", going_on, ""},
      {"data-after-lines-flipped.png", with_stream_byte_flipped(going_on, -3, 0x04), wrong},
      {"interlaced-flipped.png", with_stream_byte_flipped(interlaced, -4, 0x10), wrong},
      // Read whole by ISA-L though zlib refuses the block: taken where its checksum matches.
      {"incomplete-distance-code.png", png_with_incomplete_distance_code(), ""},
      {"incomplete-distance-code-flipped.png", with_stream_byte_flipped(png_with_incomplete_distance_code(), -1, 0x01),
       wrong},
  };
  TemporaryFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.write(c.name, c.bytes);
    EXPECT_EQ(message_of(path), c.reason.empty() ? "decoded without error" : "cannot read " + path + ": " + c.reason);
  }
  const DecodedPicture intact = decode_file(folder.write("intact.png", grey));
  EXPECT_EQ(intact.rgba(3, 2), (std::vector<int>{128, 128, 128, 255}));
  const DecodedPicture incomplete = decode_file(folder.write("incomplete.png", png_with_incomplete_distance_code()));
  EXPECT_EQ(incomplete.rgba(7, 0), (std::vector<int>{80, 80, 80, 255}));
}

// An ancillary chunk that claims `length` bytes, in a file of 151 bytes.
std::vector<std::uint8_t> huge_chunk(const char* type, std::uint32_t length) {
  std::vector<std::uint8_t> bytes = png_start(64, 64, 8, 2, false);
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(length >> shift));
  bytes.insert(bytes.end(), type, type + 4);
  bytes.resize(151, 'x');
  return bytes;
}

// A picture of one line as wide as this tool reads, of `bit_depth` bits and `colour_type`,
// whose few bytes of pixel data are followed by IEND and `padding` zeros.
std::vector<std::uint8_t> padded_wide_line(int bit_depth, int colour_type, std::size_t padding) {
  std::vector<std::uint8_t> bytes = png_start(image_conv::MAX_PICTURE_PIXELS, 1, bit_depth, colour_type, false);
  append_png_chunk(bytes, "IDAT", {0x78, 0x9c, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
  append_png_chunk(bytes, "IEND", {});
  bytes.resize(bytes.size() + padding, 0);
  return bytes;
}

// The same 1-bit line, its IDAT chunk claiming 2 GB of which the file holds 20 KB of zeros.
std::vector<std::uint8_t> idat_past_the_end() {
  std::vector<std::uint8_t> bytes = png_start(image_conv::MAX_PICTURE_PIXELS, 1, 1, 0, false);
  bytes.insert(bytes.end(), {0x7f, 0xff, 0xff, 0xff, 'I', 'D', 'A', 'T'});
  bytes.resize(bytes.size() + 20'000, 0);
  return bytes;
}

// Hostile headers cost no memory beyond a line: a 16-bit RGBA interlaced picture claiming
// 13375x13375 pixels (687 MB whole) and ancillary chunks claiming gigabytes are refused for
// what they are, in a process that may use only 64 MB more than it does already. A chunk
// claiming 40 MB, which that would allow, must not take it either. Nor may a picture of one
// line of 178 million pixels, whose line alone libpng would take 2.8 GB for, in a file far
// too short to hold it.
TEST(PngHostile, RefusedWithinBoundedMemory) {
  if (!memory_limits_testable()) GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
  std::vector<std::uint8_t> interlaced = png_start(13375, 13375, 16, 6, true);
  append_png_chunk(interlaced, "IDAT", {0x78, 0x9c, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
  append_png_chunk(interlaced, "IEND", {});
  const auto one_wide_line = [](bool interlace) {
    std::vector<std::uint8_t> bytes = png_start(178'000'000, 1, 16, 6, interlace);
    append_png_chunk(bytes, "IDAT", {0x78, 0x9c, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
    append_png_chunk(bytes, "IEND", {});
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"interlaced.png", interlaced, "the PNG data is damaged (Not enough image data)"},
      {"interlaced-cut.png", cut(interlaced, interlaced.size() - 20), "the file is truncated"},
      {"text.png", huge_chunk("tEXt", 1'900'000'000), "the file is truncated"},
      {"compressed-text.png", huge_chunk("zTXt", 1'900'000'000), "the file is truncated"},
      {"international-text.png", huge_chunk("iTXt", 1'900'000'000), "the file is truncated"},
      {"suggested-palette.png", huge_chunk("sPLT", 1'900'000'000), "the file is truncated"},
      {"profile.png", huge_chunk("iCCP", 1'900'000'000), "the file is truncated"},
      {"private.png", huge_chunk("prVt", 1'900'000'000), "the file is truncated"},
      {"40-mb-text.png", huge_chunk("tEXt", 40'000'000), "the file is truncated"},
      {"40-mb-suggested-palette.png", huge_chunk("sPLT", 40'000'000), "the file is truncated"},
      {"one-wide-line.png", one_wide_line(false), "the PNG data is damaged (Not enough image data)"},
      {"one-wide-line-interlaced.png", one_wide_line(true), "the PNG data is damaged (Not enough image data)"},
      {"one-wide-line-cut.png", cut(one_wide_line(false), 33 + 8 + 4), "the file is truncated"},
      // The pixel data that the file has counts, not the file's length: zeros after IEND,
      // 22 KB of them behind a 1-bit line of 22 MB (whose expanded line alone takes 537 MB),
      // 1.4 MB behind a 16-bit RGBA line of 1.4 GB; or an IDAT chunk that claims 2 GB in
      // a file that ends 20 KB into it.
      {"padded-1-bit.png", padded_wide_line(1, 0, 22'000), "the PNG data is damaged (Not enough image data)"},
      {"padded-16-bit-rgba.png", padded_wide_line(16, 6, 1'400'000), "the PNG data is damaged (Not enough image data)"},
      {"idat-past-the-end.png", idat_past_the_end(), "the file is truncated"},
  };
  TemporaryFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.write(c.name, c.bytes);
    const LimitedRun run = run_with_memory_limit(64 << 20, [&] { image_conv::fitForUpload(path); });
    EXPECT_EQ(run.outcome, "cannot read " + path + ": " + c.reason);
    EXPECT_LT(run.peak_growth_bytes, 8u << 20);
  }
}

// A really wide picture whose pixel data is there still decodes: a line of 20 million 1-bit
// pixels compresses to some 2.4 KB, as much as deflate can compress it.
TEST(PngWide, AWideLineWithItsDataDecodes) {
  constexpr std::uint32_t width = 20'000'000;
  std::vector<std::uint8_t> line(1 + width / 8, 0xff);
  line[0] = 0;
  TemporaryFolder folder;
  const std::string path = folder.write("wide.png", png_of_lines(width, 1, 1, 0, {}, line, 9));
  const image_conv::FittedPicture fitted = image_conv::fitForUpload(path);
  // 64x1 in the middle of the canvas, line 31: white.
  EXPECT_EQ(fitted.rgb[(31 * 64 + 10) * 3], 255);
  EXPECT_EQ(fitted.rgb[(30 * 64 + 10) * 3], 0);
}

}  // namespace
}  // namespace decoder_test
