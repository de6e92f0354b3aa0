// SPDX-License-Identifier: MIT
// JPEG decoding on pictures made here with libjpeg's compressor: every stored colour space
// and subsampling comes back as RGB close to what was compressed; DCT scaling delivers the
// smallest size that still covers what the sink wants; truncated and corrupt files fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "decode.hpp"
#include "decoded_picture.hpp"
#include "image_conv.hpp"
#include "jpeg_fixture.hpp"
#include "png_fixture.hpp"

namespace decoder_test {
namespace {

// What the decoder should give for `rgb` stored as the case says: grey stays grey, and inks
// mix multiplicatively, read as inverted where the Adobe marker says so.
std::vector<std::uint8_t> expected_rgb(const std::vector<std::uint8_t>& rgb, const Compression& how) {
  std::vector<std::uint8_t> expected;
  if (how.stored == JCS_GRAYSCALE) {
    for (std::size_t i = 0; i < rgb.size(); i += 3) expected.insert(expected.end(), 3, grey_of(&rgb[i]));
  } else if (how.stored == JCS_CMYK || how.stored == JCS_YCCK) {
    const std::vector<std::uint8_t> cmyk = inverted_cmyk_for(rgb);
    for (std::size_t i = 0; i < cmyk.size(); i += 4) {
      for (int c = 0; c < 3; ++c) {
        const int ink = how.adobe_marker ? cmyk[i + c] * cmyk[i + 3] : (255 - cmyk[i + c]) * (255 - cmyk[i + 3]);
        expected.push_back(static_cast<std::uint8_t>(ink / 255));
      }
    }
  } else {
    expected = rgb;
  }
  return expected;
}

// The largest difference of any component from `expected`.
int largest_difference(const Picture& decoded, const std::vector<std::uint8_t>& expected) {
  int largest = 0;
  for (std::uint32_t y = 0; y < decoded.height; ++y) {
    for (std::uint32_t x = 0; x < decoded.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int want = expected[(std::size_t{y} * decoded.width + x) * 3 + c];
        largest = std::max(largest, std::abs(decoded.at(x, y)[c] - want));
      }
    }
  }
  return largest;
}

class JpegColourSpaces : public ::testing::TestWithParam<Compression> {};

TEST_P(JpegColourSpaces, DecodeToRgbCloseToTheOriginal) {
  const Compression& how = GetParam();
  ScratchFolder folder;
  for (const auto& [width, height] : {std::pair{96, 64}, std::pair{61, 37}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const std::vector<std::uint8_t> rgb = gradient(width, height);
    const std::string path = folder.write("picture.jpg", compress(rgb, width, height, how));
    const Picture decoded = decode_file(path);
    ASSERT_EQ(decoded.width, static_cast<std::uint32_t>(width));
    ASSERT_EQ(decoded.height, static_cast<std::uint32_t>(height));
    EXPECT_EQ(decoded.channels, 3);
    // Quality 95 on a smooth picture: a little ringing and chroma subsampling, no more.
    EXPECT_LE(largest_difference(decoded, expected_rgb(rgb, how)), 12);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Jpeg, JpegColourSpaces,
    ::testing::Values(Compression{"baseline_420"}, Compression{"baseline_422", JCS_YCbCr, 2, 1},
                      Compression{"baseline_444", JCS_YCbCr, 1, 1}, Compression{"progressive_420", JCS_YCbCr, 2, 2, true},
                      Compression{"progressive_444", JCS_YCbCr, 1, 1, true}, Compression{"grey", JCS_GRAYSCALE, 1, 1},
                      Compression{"rgb", JCS_RGB, 1, 1}, Compression{"cmyk", JCS_CMYK, 1, 1},
                      Compression{"cmyk_without_adobe_marker", JCS_CMYK, 1, 1, false, false},
                      Compression{"ycck", JCS_YCCK, 2, 2}, Compression{"ycck_progressive", JCS_YCCK, 1, 1, true}),
    [](const ::testing::TestParamInfo<Compression>& info) { return std::string(info.param.name); });

// DCT scaling: the decoder picks the smallest M/8 that still gives the sink at least what
// it asked for on both sides, and the scaled picture is the same picture.
TEST(JpegScaling, DeliversTheSmallestScaleThatCoversTheWantedSize) {
  struct Case {
    Size wanted;
    Size delivered;
  };
  const Case cases[] = {
      {{128, 128}, {200, 150}},  // 2/8: 1/8 would give 100x75
      {{100, 75}, {100, 75}},    // 1/8 exactly
      {{101, 10}, {200, 150}},   // one pixel more in width needs 2/8
      {{10, 151}, {300, 225}},   // 3/8 for the height
      {{790, 600}, {800, 600}},  // nearly full size: no scaling
      {{1600, 1200}, {800, 600}},  // never enlarged
  };
  ScratchFolder folder;
  const std::vector<std::uint8_t> rgb = gradient(800, 600);
  const std::string path = folder.write("large.jpg", compress(rgb, 800, 600, Compression{"baseline"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.wanted.width) + "x" + std::to_string(c.wanted.height));
    CollectingSink sink(c.wanted);
    image_conv::detail::decode_picture(path, sink);
    EXPECT_EQ(sink.stored_size().width, 800u);
    EXPECT_EQ(sink.stored_size().height, 600u);
    const Picture& decoded = sink.picture();
    ASSERT_EQ(decoded.width, c.delivered.width);
    ASSERT_EQ(decoded.height, c.delivered.height);
    // The centre of the scaled picture shows the centre of the original.
    const std::uint8_t* centre = decoded.at(decoded.width / 2, decoded.height / 2);
    EXPECT_NEAR(centre[0], 128, 6);
    EXPECT_NEAR(centre[1], 128, 6);
  }
}

// A JPEG that is scaled while it is decoded fits as the same pixels stored losslessly. Where
// M/8 of a side is no whole number of pixels (203 at 6/8 is 152.25, decoded as 153), the last
// column or line stands for part of a pixel; taken as a whole one, the picture came out
// stretched, and white bands along the right and bottom edges fell up to half a pixel off
// (by up to 108 levels). 1024x768 scales to whole pixels and never differed.
TEST(JpegScaling, FitsAsTheSamePixelsStoredLosslessly) {
  const Size sizes[] = {{203, 151}, {1025, 769}, {257, 193}, {2041, 1531}, {151, 1000}, {1024, 768}};
  ScratchFolder folder;
  for (const Size size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    std::vector<std::uint8_t> rgb(std::size_t{size.width} * size.height * 3, 0);
    for (std::uint32_t y = 0; y < size.height; ++y) {
      for (std::uint32_t x = 0; x < size.width; ++x) {
        if (x >= size.width * 39 / 40 || y >= size.height * 39 / 40) std::fill_n(&rgb[(std::size_t{y} * size.width + x) * 3], 3, 255);
      }
    }
    const int width = static_cast<int>(size.width), height = static_cast<int>(size.height);
    const std::vector<std::uint8_t> jpeg = compress(rgb, width, height, {"bands", JCS_YCbCr, 1, 1, false, true, 100});
    const image_conv::FittedPicture from_jpeg = image_conv::fitForUpload(folder.write("bands.jpg", jpeg));
    const image_conv::FittedPicture from_png =
        image_conv::fitForUpload(folder.write("bands.png", png_file(standard_decode(jpeg), size.width, size.height)));
    int largest = 0;
    for (std::size_t i = 0; i < from_jpeg.rgb.size(); ++i) largest = std::max(largest, std::abs(from_jpeg.rgb[i] - from_png.rgb[i]));
    EXPECT_LE(largest, 12);
  }
}

// A picture that is not reduced by half or more (64x64 is used pixel for pixel, 65x64 and
// 53x40 barely reduced or not at all) decodes exactly as libjpeg's defaults decode it.
// Noise at quality 100 shows every difference of IDCT and chroma upsampling.
TEST(JpegAtItsOwnSize, DecodesAsTheStandardDecoder) {
  struct Case {
    int width, height;
    Compression how;
  };
  const Case cases[] = {
      {64, 64, {"noise_420_q100", JCS_YCbCr, 2, 2, false, true, 100}},
      {64, 64, {"noise_422_q100", JCS_YCbCr, 2, 1, false, true, 100}},
      {65, 64, {"noise_420_q90", JCS_YCbCr, 2, 2, false, true, 90}},
      {53, 40, {"noise_420_progressive", JCS_YCbCr, 2, 2, true, true, 90}},
      {127, 90, {"noise_444_q75", JCS_YCbCr, 1, 1, false, true, 75}},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how.name);
    const std::vector<std::uint8_t> bytes =
        compress(noise(static_cast<std::uint32_t>(c.width), static_cast<std::uint32_t>(c.height)), c.width, c.height, c.how);
    const Picture decoded = decode_file(folder.write("noise.jpg", bytes));
    EXPECT_EQ(decoded.pixels, standard_decode(bytes));
  }
}

// Where each scan's header (SOS) starts. Entropy-coded data stuffs every 0xff with a zero
// byte, so 0xff 0xda is always a marker.
std::vector<std::size_t> scans_at(const std::vector<std::uint8_t>& jpeg) {
  std::vector<std::size_t> scans;
  for (std::size_t at = 0; at + 1 < jpeg.size(); ++at) {
    if (jpeg[at] == 0xff && jpeg[at + 1] == 0xda) scans.push_back(at);
  }
  return scans;
}

// At 1/8 scale a progressive file is read only as far as its pixels need (the DC of the
// components scaled 1x1, every coefficient of 4:2:0's chroma). The picture must be the one
// the whole file gives: the rows those of libjpeg decoding every scan, and the fitted
// pictures those of the same picture stored baseline (progressive coding stores the same
// quantised coefficients in another order). Noise shows every coefficient. The scan scripts
// send the DC bit by bit, component by component, with AC scans between, so the DC is final
// only after AC scans of 1x1 components, which are left out; all end with the luma's last AC
// bit, which these pixels do not need: a file cut in that scan gives the same. A file cut in
// a scan left out before the DC is final is refused as truncated, as when it was read.
TEST(JpegProgressiveAtOneEighth, GivesWhatTheWholeFileGives) {
  // Each scan: components, their indices, first and last coefficient, bits before, bit after.
  const std::vector<jpeg_scan_info> dc_bit_by_bit = {
      {1, {0}, 0, 0, 0, 2},  {1, {1}, 0, 0, 0, 1}, {1, {0}, 1, 63, 0, 1}, {1, {2}, 0, 0, 0, 0},
      {1, {1}, 1, 63, 0, 0}, {1, {0}, 0, 0, 2, 1}, {1, {1}, 0, 0, 1, 0},  {1, {0}, 0, 0, 1, 0},
      {1, {2}, 1, 63, 0, 0}, {1, {0}, 1, 63, 1, 0},
  };
  struct Case {
    int width, height;
    Compression how;
    std::vector<jpeg_scan_info> scans;  // empty: libjpeg's own progression
    std::size_t luma_ac_scan;           // the first, left out
  };
  const Case cases[] = {
      {1203, 1029, {"420", JCS_YCbCr, 2, 2, true, true, 90}, {}, 1},
      {1100, 1040, {"420_dc_bit_by_bit_restarts", JCS_YCbCr, 2, 2, true, true, 90, 7}, dc_bit_by_bit, 2},
      {1030, 1201, {"422_restarts", JCS_YCbCr, 2, 1, true, true, 85, 1}, {}, 1},
      {1029, 1033, {"422_dc_bit_by_bit", JCS_YCbCr, 2, 1, true, true, 90}, dc_bit_by_bit, 2},
      {1088, 1024, {"444", JCS_YCbCr, 1, 1, true, true, 95}, {}, 1},
      {1111, 1047, {"444_dc_bit_by_bit_restarts", JCS_YCbCr, 1, 1, true, true, 90, 13}, dc_bit_by_bit, 2},
      {1025, 1031, {"grey_restarts", JCS_GRAYSCALE, 1, 1, true, true, 90, 5}, {}, 1},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how.name);
    const std::vector<std::uint8_t> rgb = noise(static_cast<std::uint32_t>(c.width), static_cast<std::uint32_t>(c.height));
    const std::vector<std::uint8_t> progressive = compress(rgb, c.width, c.height, c.how, c.scans);
    Compression baseline_how = c.how;
    baseline_how.progressive = false;
    const std::string progressive_path = folder.write("progressive.jpg", progressive);
    const std::string baseline_path = folder.write("baseline.jpg", compress(rgb, c.width, c.height, baseline_how));

    const std::vector<std::uint8_t> whole_file = standard_decode(progressive, 1);
    CollectingSink sink(Size{64, 64});
    image_conv::detail::decode_picture(progressive_path, sink);
    EXPECT_EQ(sink.picture().pixels, whole_file);
    EXPECT_EQ(image_conv::fitForUpload(progressive_path).rgb, image_conv::fitForUpload(baseline_path).rgb);
    EXPECT_EQ(image_conv::fitForPreview(progressive_path).pixels, image_conv::fitForPreview(baseline_path).pixels);

    const std::vector<std::size_t> scans = scans_at(progressive);
    const std::size_t last_scan = scans.back();
    const std::string cut_path = folder.write(
        "cut.jpg", {progressive.begin(), progressive.begin() + last_scan + (progressive.size() - last_scan) / 2});
    EXPECT_EQ(decode_file(cut_path, Size{64, 64}).pixels, whole_file);
    EXPECT_EQ(message_of(cut_path).rfind("cannot read " + cut_path + ": the file is truncated", 0), 0u);

    const std::size_t unread_ac = scans.at(c.luma_ac_scan);
    const std::string cut_unread_path = folder.write(
        "cut-unread.jpg",
        {progressive.begin(), progressive.begin() + (unread_ac + scans.at(c.luma_ac_scan + 1)) / 2});
    EXPECT_EQ(message_of(cut_unread_path, Size{64, 64}), "cannot read " + cut_unread_path + ": the file is truncated");
  }
}

// The scans left out are found in the stream wherever its reads of 64 KB end: in a scan's
// header or the marker after its data, in a segment full of what looks like markers (a scan
// header that would be left out, an end of picture), after fill bytes. Each case puts such a
// comment before the first scan left out (the luma's first AC scan), long enough that what
// the case names starts `from_read_end` bytes after the end of the first read; the file cut
// there is refused as truncated.
TEST(JpegProgressiveAtOneEighth, LeavesOutScansWhereverReadsEnd) {
  constexpr std::size_t READ_SIZE = 64 * 1024;
  const std::vector<std::uint8_t> progressive =
      compress(noise(96, 96), 96, 96, Compression{"444", JCS_YCbCr, 1, 1, true, true, 90});
  ASSERT_LT(progressive.size(), READ_SIZE - 1000);
  const std::vector<std::uint8_t> whole_file = standard_decode(progressive, 1);
  const std::vector<std::size_t> scans = scans_at(progressive);
  const std::size_t left_out = scans.at(1);
  std::size_t after_left_out = left_out + 2;  // the marker that ends its data
  while (progressive[after_left_out] != 0xff || progressive[after_left_out + 1] == 0) ++after_left_out;

  struct Case {
    const char* name;
    std::size_t at;  // in the file as compressed
    std::ptrdiff_t from_read_end;
  };
  std::vector<Case> cases = {{"header of the scan left out, the comment across the read's end", left_out, 100}};
  for (std::ptrdiff_t from = -11; from < 0; ++from) cases.push_back({"header of the scan left out", left_out, from});
  for (std::ptrdiff_t from = -4; from < 0; ++from) cases.push_back({"marker after it", after_left_out, from});
  ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.from_read_end) + " bytes from the read's end");
    // Fill bytes, a comment of an end of picture and scan headers, fill bytes.
    const auto lands_at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(READ_SIZE) + c.from_read_end);
    const std::size_t inserted = lands_at - c.at;
    std::vector<std::uint8_t> padding = {0xff, 0xff, 0xff, 0xfe};
    const std::size_t comment_length = inserted - 6;
    padding.push_back(static_cast<std::uint8_t>(comment_length >> 8));
    padding.push_back(static_cast<std::uint8_t>(comment_length & 0xff));
    padding.insert(padding.end(), {0xff, 0xd9});
    const std::uint8_t look_alike[] = {0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x3f, 0x00};
    while (padding.size() < inserted - 2) padding.push_back(look_alike[padding.size() % sizeof look_alike]);
    padding.insert(padding.end(), {0xff, 0xff});
    std::vector<std::uint8_t> padded = progressive;
    padded.insert(padded.begin() + static_cast<std::ptrdiff_t>(left_out), padding.begin(), padding.end());

    const std::string path = folder.write("padded.jpg", padded);
    EXPECT_EQ(decode_file(path, Size{8, 8}).pixels, whole_file);
    EXPECT_EQ(decode_file(path).pixels, standard_decode(progressive));
    const std::string cut_path = folder.write("cut.jpg", {padded.begin(), padded.begin() + READ_SIZE});
    EXPECT_EQ(message_of(cut_path, Size{8, 8}), "cannot read " + cut_path + ": the file is truncated");
  }
}

// The JFIF marker's version: libjpeg warns about any major version but 1, and reads the
// marker as usual, so 2.01 is no damage.
TEST(JpegHeader, AJfifVersionNewerThanLibjpegKnowsIsRead) {
  std::vector<std::uint8_t> bytes = compress(gradient(32, 16), 32, 16, Compression{"baseline"});
  ASSERT_EQ(std::string(bytes.begin() + 6, bytes.begin() + 11), std::string("JFIF\0", 5));
  bytes[11] = 2;  // major version
  bytes[12] = 1;  // minor version
  ScratchFolder folder;
  const std::string path = folder.write("jfif-2.01.jpg", bytes);
  EXPECT_EQ(decode_file(path).pixels, standard_decode(bytes));
}

// Where the frame header (SOF0 for libjpeg's baseline output) starts: the offset of its
// marker, found by walking the segments after SOI.
std::size_t frame_header_at(const std::vector<std::uint8_t>& jpeg) {
  std::size_t at = 2;
  while (jpeg.at(at + 1) != 0xc0) at += 2 + (jpeg.at(at + 2) << 8 | jpeg.at(at + 3));
  return at;
}

// Valid files of kinds that libjpeg's 8-bit build does not decode are refused as such, not as
// damaged: an ordinary picture whose frame header says what such files say (the marker of
// their coding process, the sample precision).
TEST(JpegKinds, KindsLibjpegDoesNotDecodeAreNotCalledDamaged) {
  struct Case {
    const char* name;
    std::uint8_t marker;
    std::uint8_t precision;
    const char* reason;
  };
  const Case cases[] = {
      {"12-bit.jpg", 0xc1, 12, "Unsupported JPEG data precision 12"},
      {"lossless.jpg", 0xc3, 8, "Unsupported JPEG process: SOF type 0xc3"},
      {"hierarchical.jpg", 0xc5, 8, "Unsupported JPEG process: SOF type 0xc5"},
      {"arithmetic-lossless.jpg", 0xcb, 8, "Unsupported JPEG process: SOF type 0xcb"},
  };
  const std::vector<std::uint8_t> baseline = compress(gradient(32, 16), 32, 16, Compression{"baseline"});
  ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = baseline;
    const std::size_t frame = frame_header_at(bytes);
    bytes[frame + 1] = c.marker;
    bytes[frame + 4] = c.precision;
    const std::string path = folder.write(c.name, bytes);
    EXPECT_EQ(message_of(path), "cannot read " + path + ": it is a kind of JPEG this tool does not read (" +
                                    std::string(c.reason) + ")");
  }
}

// libjpeg by itself only warns about missing or damaged data and pads the picture with grey;
// here that is an error naming the file.
TEST(JpegDamage, TruncatedOrCorruptFilesAreRefused) {
  ScratchFolder folder;
  const std::vector<std::uint8_t> rgb = gradient(96, 64);
  const std::vector<std::uint8_t> baseline = compress(rgb, 96, 64, Compression{"baseline"});
  const std::vector<std::uint8_t> progressive = compress(rgb, 96, 64, Compression{"progressive", JCS_YCbCr, 2, 2, true});

  // A marker where entropy-coded data should be: 2/3 of the way into the file.
  std::vector<std::uint8_t> corrupt = baseline;
  corrupt[corrupt.size() * 2 / 3] = 0xff;
  corrupt[corrupt.size() * 2 / 3 + 1] = 0xd3;

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"half.jpg", {baseline.begin(), baseline.begin() + baseline.size() / 2}, "the file is truncated"},
      {"no-end.jpg", {baseline.begin(), baseline.end() - 2}, "the file is truncated"},
      {"progressive-half.jpg", {progressive.begin(), progressive.begin() + progressive.size() / 2},
       "the file is truncated"},
      {"header-only.jpg", {baseline.begin(), baseline.begin() + 200}, "the file is truncated"},
      {"corrupt.jpg", corrupt, "the JPEG data is damaged"},
  };
  for (const Case& c : cases) {
    const std::string path = folder.write(c.name, c.bytes);
    EXPECT_EQ(message_of(path).rfind("cannot read " + path + ": " + c.reason, 0), 0u) << message_of(path);
  }
}

}  // namespace
}  // namespace decoder_test
