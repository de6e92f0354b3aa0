// SPDX-License-Identifier: MIT
// Picture sizes: every decoder refuses a picture of more than MAX_PICTURE_PIXELS from its
// header alone, before it asks the sink anything or allocates for the pixels, and the size
// arithmetic cannot overflow. A picture within the limit that needs more memory than there
// is fails with an error like any other. And files that claim far more than they hold
// (pixels, lines, scans) cost what they hold.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "decode.hpp"
#include "decoded_picture.hpp"
#include "image_conv.hpp"
#include "jpeg_fixture.hpp"
#include "memory_limit.hpp"
#include "png_fixture.hpp"

namespace decoder_test {
namespace {

using image_conv::MAX_PICTURE_PIXELS;
using image_conv::detail::check_picture_size;
using image_conv::detail::checked_bytes;

TEST(PictureSize, AllowsUpToTheLimitAndNoMore) {
  struct Case {
    std::uint64_t width, height;
    bool allowed;
  };
  const Case cases[] = {
      {1, 1, true},
      {MAX_PICTURE_PIXELS, 1, true},
      {1, MAX_PICTURE_PIXELS, true},
      {13377, 13377, true},  // 178,944,129 pixels
      {13378, 13377, false},  // 178,957,506 pixels
      {MAX_PICTURE_PIXELS + 1, 1, false},
      {60000, 60000, false},
      {0, 10, false},
      {10, 0, false},
      {0xffffffff, 0xffffffff, false},  // whose product overflows 32 bits
      {std::uint64_t{1} << 32, std::uint64_t{1} << 32, false},  // and 64 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    if (c.allowed) {
      EXPECT_NO_THROW(check_picture_size(c.width, c.height, "a.png"));
    } else {
      EXPECT_THROW(check_picture_size(c.width, c.height, "a.png"), image_conv::Error);
    }
  }
}

TEST(PictureSize, ByteCountsThatOverflowAreRefused) {
  EXPECT_EQ(checked_bytes(13377, 13377, 4, "a.png"), std::size_t{13377} * 13377 * 4);
  constexpr std::uint64_t half = std::uint64_t{1} << 32;
  EXPECT_THROW(checked_bytes(half, half, 1, "a.png"), image_conv::Error);
  EXPECT_THROW(checked_bytes(half, half / 2, 4, "a.png"), image_conv::Error);
  EXPECT_THROW(checked_bytes(std::numeric_limits<std::uint64_t>::max(), 1, 3, "a.png"), image_conv::Error);
}

void put_u32_le(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 0; shift <= 24; shift += 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// `data` as a zlib stream, compressed as much as zlib can.
std::vector<std::uint8_t> zlib_stream(const std::vector<std::uint8_t>& data) {
  uLongf packed_size = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> packed(packed_size);
  compress2(packed.data(), &packed_size, data.data(), static_cast<uLong>(data.size()), 9);
  packed.resize(packed_size);
  return packed;
}

// A small PNG that claims the given size: its IHDR chunk, then a few bytes of pixel data.
std::vector<std::uint8_t> png_header(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bytes = png_start(width, height, 8, 2, false);  // 8-bit RGB, no interlace
  append_png_chunk(bytes, "IDAT", zlib_stream(std::vector<std::uint8_t>(64, 0)));
  append_png_chunk(bytes, "IEND", {});
  return bytes;
}

// A 24-bit BMP's headers, without any pixels.
std::vector<std::uint8_t> bmp_header(std::int32_t width, std::int32_t height) {
  std::vector<std::uint8_t> bytes = {'B', 'M'};
  put_u32_le(bytes, 54);  // the file's size, as far as it goes
  put_u32_le(bytes, 0);
  put_u32_le(bytes, 54);  // pixel data offset
  put_u32_le(bytes, 40);
  put_u32_le(bytes, static_cast<std::uint32_t>(width));
  put_u32_le(bytes, static_cast<std::uint32_t>(height));
  bytes.insert(bytes.end(), {1, 0, 24, 0});  // one plane, 24 bits
  bytes.resize(54, 0);
  return bytes;
}

// A small JPEG whose frame header claims the given size.
std::vector<std::uint8_t> jpeg_claiming(std::uint16_t width, std::uint16_t height, bool progressive = false) {
  std::vector<std::uint8_t> bytes =
      compress(gradient(16, 16), 16, 16, Compression{"small", JCS_YCbCr, 2, 2, progressive});
  const std::uint8_t frame_marker = progressive ? 0xc2 : 0xc0;
  for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
    if (bytes[i] == 0xff && bytes[i + 1] == frame_marker) {  // SOF0 or SOF2: length, precision, height, width
      bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
      bytes[i + 6] = static_cast<std::uint8_t>(height);
      bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
      bytes[i + 8] = static_cast<std::uint8_t>(width);
      break;
    }
  }
  return bytes;
}

TEST(PictureSize, HugeHeadersAreRefusedBeforeDecoding) {
  struct Case {
    const char* file_name;
    std::vector<std::uint8_t> bytes;
    const char* size;
  };
  const Case cases[] = {
      {"huge.png", png_header(60000, 60000), "60000×60000"},
      {"widest.png", png_header(0x7fffffff, 0x7fffffff), "2147483647×2147483647"},
      {"huge.bmp", bmp_header(60000, 60000), "60000×60000"},
      {"huge-top-down.bmp", bmp_header(0x7fffffff, -0x7fffffff), "2147483647×2147483647"},
      {"huge.jpg", jpeg_claiming(60000, 60000), "60000×60000"},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    const std::string path = folder.write(c.file_name, c.bytes);
    CollectingSink sink;
    try {
      image_conv::detail::decode_picture(path, sink);
      ADD_FAILURE() << "decoded";
    } catch (const image_conv::Error& error) {
      EXPECT_EQ(std::string(error.what()),
                "cannot read " + path + ": the picture is " + c.size + " pixels, larger than this tool reads");
    }
    EXPECT_EQ(sink.stored_size().width, 0u) << "the sink was asked for a size";
  }
}

// A 1-bit BMP of one line as wide as this tool reads, all its 22 MB of pixels there: its
// line expanded to RGB takes 537 MB.
std::vector<std::uint8_t> widest_bmp() {
  std::vector<std::uint8_t> bytes = bmp_header(static_cast<std::int32_t>(MAX_PICTURE_PIXELS), 1);
  bytes[10] = 58;  // pixel data after the palette
  bytes[28] = 1;   // bits per pixel
  bytes[46] = 1;   // colours used
  bytes.insert(bytes.end(), {0, 0, 0, 0});
  bytes.resize(bytes.size() + (MAX_PICTURE_PIXELS + 31) / 32 * 4, 0);
  return bytes;
}

// Running out of memory is a failure like any other: an error naming the file, both where
// libjpeg allocates (a progressive JPEG's coefficients, 507 MB for 13000x13000) and where
// our own code does; in a process that may use only 256 MB more than it does already.
TEST(PictureMemory, RunningOutIsAnErrorNamingTheFile) {
  if (!memory_limits_testable()) GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
  struct Case {
    const char* file_name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"progressive.jpg", jpeg_claiming(13000, 13000, true)},
      {"widest.bmp", widest_bmp()},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    const std::string path = folder.write(c.file_name, c.bytes);
    EXPECT_EQ(run_with_memory_limit(256 << 20, [&] { image_conv::fitForUpload(path); }).outcome,
              "cannot read " + path + ": there is not enough memory to decode it");
  }
}

// A run-length BMP of 1 colour, white, of the given size and bits (8 or 4), whose pixel data is `data`.
std::vector<std::uint8_t> rle_bmp(std::uint32_t width, std::uint32_t height, int bits,
                                  const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> bytes = bmp_header(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  bytes[10] = 58;  // pixel data after the palette
  bytes[28] = static_cast<std::uint8_t>(bits);
  bytes[30] = bits == 8 ? 1 : 2;  // RLE8 or RLE4
  bytes[46] = 1;                  // colours used
  bytes.insert(bytes.end(), {255, 255, 255, 0});
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

// A PNG of one 16-bit RGBA line as wide as this tool reads (1.4 GB inflated), whose pixel
// data is a zlib stream of 100 bytes followed in its IDAT chunk by enough junk that deflate
// could, by its size, hold the line.
std::vector<std::uint8_t> widest_png_of_junk(bool interlaced) {
  std::vector<std::uint8_t> bytes = png_start(MAX_PICTURE_PIXELS, 1, 16, 6, interlaced);
  std::vector<std::uint8_t> start(90, 0);
  for (std::size_t i = 0; i < start.size(); ++i) start[i] = static_cast<std::uint8_t>(i * 37 % 251);
  std::vector<std::uint8_t> packed = zlib_stream(start);
  packed.resize(interlaced ? 175'000 : 1'400'000, 0x5a);
  append_png_chunk(bytes, "IDAT", packed);
  append_png_chunk(bytes, "IEND", {});
  return bytes;
}

// A 2x1 palette PNG whose one entry is red and fully transparent, with the CRC of `damaged`
// (tRNS, PLTE or tEXt) wrong.
std::vector<std::uint8_t> png_with_bad_crc(const std::string& damaged) {
  std::vector<std::uint8_t> bytes = png_start(2, 1, 8, 3, false);
  const PngChunk chunks[] = {{"PLTE", {255, 0, 0}}, {"tRNS", {0}}, {"tEXt", {'a', 0, 'b'}}};
  for (const PngChunk& chunk : chunks) {
    append_png_chunk(bytes, chunk.type, chunk.data);
    if (chunk.type == damaged) bytes.back() ^= 0x01;  // the chunk's CRC
  }
  append_png_chunk(bytes, "IDAT", zlib_stream({0, 0, 0}));  // one line: no filter, two pixels of entry 0
  append_png_chunk(bytes, "IEND", {});
  return bytes;
}

// Files that cost far more than their size, each made here in a few KB or MB: each is
// decoded or refused for what it is in a process that may take only 64 MB more than it holds
// and 20 s of processor time (a hundred times what each takes), and its peak grows less
// than 16 MB. Before, they took up to 4 GB, or seconds.
TEST(HostileFiles, EachEndsWithinItsBudget) {
  if (!memory_limits_testable()) GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
  constexpr auto MAX = static_cast<std::uint32_t>(MAX_PICTURE_PIXELS);
  const std::vector<std::uint8_t> flat(64 * 64 * 3, 128);
  const Compression progressive{"progressive", JCS_YCbCr, 2, 2, true};
  const std::vector<jpeg_scan_info> finest = finest_scan_script(10);  // 2080 scans
  const std::vector<jpeg_scan_info> one_bit = finest_scan_script(0);  // 190 scans
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;  // nullptr: decoded
  };
  const Case cases[] = {
      // Every coefficient in scans of its own, refined bit by bit: 2080 scans of nothing.
      {"2080-scans.jpg", compress(flat, 64, 64, progressive, finest), "the JPEG has too many scans (more than 64)"},
      {"65-scans.jpg", compress(flat, 64, 64, progressive, {one_bit.begin(), one_bit.begin() + 65}),
       "the JPEG has too many scans (more than 64)"},
      {"64-scans.jpg", compress(flat, 64, 64, progressive, {one_bit.begin(), one_bit.begin() + 64}), nullptr},
      {"widest-junk.png", widest_png_of_junk(false), "the PNG data is damaged (Not enough image data)"},
      {"widest-junk-interlaced.png", widest_png_of_junk(true), "the PNG data is damaged (Not enough image data)"},
      // Run-length pictures that end at once, or after a run: the rest is black.
      {"widest-rle8.bmp", rle_bmp(MAX, 1, 8, {0, 1}), nullptr},
      {"widest-rle4.bmp", rle_bmp(MAX, 1, 4, {0, 1}), nullptr},
      {"widest-rle8-one-run.bmp", rle_bmp(MAX, 1, 8, {255, 0, 0, 1}), nullptr},
      {"tallest-rle8.bmp", rle_bmp(1, MAX, 8, {0, 1}), nullptr},
      {"tallest-rle4-jumps.bmp", rle_bmp(1, MAX, 4, {1, 0, 0, 2, 0, 255, 1, 0, 0, 0, 0, 1}), nullptr},
      // A chunk that changes the pixels with a wrong CRC is damage; one that changes nothing
      // shown is dropped as libpng drops it.
      {"trns-crc.png", png_with_bad_crc("tRNS"), "the PNG data is damaged (tRNS: CRC error)"},
      {"plte-crc.png", png_with_bad_crc("PLTE"), "the PNG data is damaged (PLTE: CRC error)"},
      {"text-crc.png", png_with_bad_crc("tEXt"), nullptr},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.write(c.name, c.bytes);
    const LimitedRun run = run_with_memory_limit(64 << 20, [&] { image_conv::fitForUpload(path); }, 20);
    EXPECT_EQ(run.outcome, c.reason == nullptr ? "no error" : "cannot read " + path + ": " + c.reason);
    EXPECT_LT(run.peak_growth_bytes, 16u << 20);
  }
  // The intact palette picture is transparent: black on the canvas, not red.
  const image_conv::FittedPicture intact = image_conv::fitForUpload(folder.write("intact.png", png_with_bad_crc("")));
  EXPECT_EQ(intact.rgb[(31 * 64 + 31) * 3], 0);
}

// At 1/8 scale a progressive file is read only until its pixels are final, and only the scans
// up to there count against the limit: AC scans of 1x1-scaled components before that count
// although they are left out, as do a 4:2:0 file's chroma AC scans; those after it are never
// reached.
TEST(HostileFiles, AtOneEighthTheScansReadAreLimited) {
  const std::vector<std::uint8_t> rgb = gradient(64, 64);
  const Compression progressive_444{"progressive_444", JCS_YCbCr, 1, 1, true};
  const Compression progressive_420{"progressive_420", JCS_YCbCr, 2, 2, true};
  const std::vector<jpeg_scan_info> one_bit = finest_scan_script(0);  // the DC first, then 189 AC scans
  // The DC's last bit after `ac_scans` AC scans that send every AC coefficient (so that no
  // decoder guesses any): the chroma's in a scan each, the luma's one by one and the last ones
  // together.
  const auto dc_refined_after = [](int ac_scans) {
    std::vector<jpeg_scan_info> scans = {{3, {0, 1, 2}, 0, 0, 0, 1}, {1, {1}, 1, 63, 0, 0}, {1, {2}, 1, 63, 0, 0}};
    const int luma_one_by_one = ac_scans - 3;
    for (int k = 1; k <= luma_one_by_one; ++k) scans.push_back({1, {0}, k, k, 0, 0});
    scans.push_back({1, {0}, luma_one_by_one + 1, 63, 0, 0});
    scans.push_back({3, {0, 1, 2}, 0, 0, 1, 0});
    return scans;
  };
  const std::string too_many = "the JPEG has too many scans (more than 64)";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;  // nullptr: decoded
    bool over_limit;     // at full size, where every scan is read
  };
  const Case cases[] = {
      {"444-dc-then-189-ac.jpg", compress(rgb, 64, 64, progressive_444, one_bit), nullptr, true},
      {"420-dc-then-189-ac.jpg", compress(rgb, 64, 64, progressive_420, one_bit), too_many.c_str(), true},
      {"444-dc-refined-after-62-ac.jpg", compress(rgb, 64, 64, progressive_444, dc_refined_after(62)), nullptr,
       false},
      {"444-dc-refined-after-63-ac.jpg", compress(rgb, 64, 64, progressive_444, dc_refined_after(63)),
       too_many.c_str(), true},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.write(c.name, c.bytes);
    std::string outcome = "decoded";
    try {
      CollectingSink sink(Size{8, 8});
      image_conv::detail::decode_picture(path, sink);
      EXPECT_EQ(sink.picture().pixels, standard_decode(c.bytes, 1));
    } catch (const image_conv::Error& error) {
      outcome = error.what();
    }
    EXPECT_EQ(outcome, c.reason == nullptr ? "decoded" : "cannot read " + path + ": " + c.reason);
    EXPECT_EQ(message_of(path), c.over_limit ? "cannot read " + path + ": " + too_many : "decoded without error");
  }
}

}  // namespace
}  // namespace decoder_test
