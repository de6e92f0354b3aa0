// SPDX-License-Identifier: MIT
// The scheduler's memory estimate against what fitting a picture really takes from the heap,
// measured with glibc's mallinfo2 while the decoder delivers the rows: the estimate must cover
// it (or the budget would not bound the peak) without being far above it (or fewer pictures
// than could would be fitted at once).
#include <gtest/gtest.h>
#include <malloc.h>
#include <png.h>

#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <filesystem>
#include <memory>

#include "decode.hpp"
#include "fit.hpp"
#include "fitting_scheduler.hpp"
#include "fixtures.hpp"

namespace image_conv::detail {
namespace {

std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Fits as fitForUpload does, noting the heap in use at every step of the decoder.
class MeasuringSink final : public RowSink {
 public:
  Size wanted_size(Size stored) override {
    note();
    return fitting_.wanted_size(stored);
  }
  void begin(Size delivered, int channels, RowOrder order) override {
    fitting_.begin(delivered, channels, order);
    note();
  }
  void row(std::uint32_t y, const std::uint8_t* pixels) override {
    fitting_.row(y, pixels);
    note();
  }
  void row_start(std::uint32_t y, const std::uint8_t* pixels, std::uint32_t count) override {
    fitting_.row_start(y, pixels, count);
    note();
  }
  void black_rows(std::uint32_t first, std::uint32_t count) override {
    fitting_.black_rows(first, count);
    note();
  }
  void row_part(std::uint32_t y, std::uint32_t x0, std::uint32_t step, std::uint32_t count,
                const std::uint8_t* pixels) override {
    fitting_.row_part(y, x0, step, count, pixels);
    note();
  }
  // The most the heap held beyond what it held before the fitting began.
  std::size_t peak() const { return peak_ > baseline_ ? peak_ - baseline_ : 0; }

 private:
  void note() { peak_ = std::max(peak_, heap_in_use()); }

  const std::size_t baseline_ = heap_in_use();
  std::size_t peak_ = 0;
  FittingSink fitting_;
};

struct JpegLayout {
  int components = 3;
  int luma_h = 2, luma_v = 2;  // sampling of the first component; the others 1x1
  bool progressive = false;
  bool scan_per_component = false;
};

void write_jpeg(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                const JpegLayout& layout) {
  const fixtures::Picture picture = fixtures::textured(width, height, 3, 7);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  ASSERT_TRUE(file);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file.get());
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = layout.components;
  cinfo.in_color_space = layout.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  cinfo.comp_info[0].h_samp_factor = layout.luma_h;
  cinfo.comp_info[0].v_samp_factor = layout.luma_v;
  if (layout.progressive) jpeg_simple_progression(&cinfo);
  jpeg_scan_info scans[3];
  if (layout.scan_per_component) {
    for (int c = 0; c < layout.components; ++c) scans[c] = {1, {c}, 0, 63, 0, 0};
    cinfo.scan_info = scans;
    cinfo.num_scans = layout.components;
  }
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> line(std::size_t{width} * layout.components);
  while (cinfo.next_scanline < height) {
    const std::uint8_t* rgb = picture.at(0, cinfo.next_scanline);
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < layout.components; ++c) line[x * layout.components + c] = rgb[3 * x + c];
    }
    JSAMPROW row = line.data();
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
}

void write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, int bit_depth,
               bool alpha, bool interlaced) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  ASSERT_TRUE(file);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file.get());
  png_set_IHDR(png, info, width, height, bit_depth, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  const std::size_t row_bytes = std::size_t{width} * (alpha ? 4 : 3) * bit_depth / 8;
  const fixtures::Picture picture = fixtures::textured(static_cast<std::uint32_t>(row_bytes / 3), height, 3, 8);
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(picture.at(0, y));
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
}

struct MemoryCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> write;
};

void PrintTo(const MemoryCase& c, std::ostream* out) { *out << c.name; }

class FittingMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(FittingMemory, EstimateCoversTheHeapOfTheFitting) {
  fixtures::ScratchFolder scratch;
  const std::filesystem::path path = scratch / "picture";
  GetParam().write(path);
  const std::size_t estimate = fitting_memory_estimate(path.string());

  MeasuringSink sink;
  try {
    decode_picture(path.string(), sink);
  } catch (const Error&) {
    // A file that fails still had its memory counted up to the failure.
  }
  EXPECT_LE(sink.peak(), estimate);
  EXPECT_LE(estimate, 2 * sink.peak() + (std::size_t{2} << 20)) << "measured " << sink.peak();
}

// The estimate is made by each decoder's own reading of the header, so a header that its
// decoder refuses (a PNG's IHDR with a wrong CRC, a JPEG frame of no components) counts only
// the fixed part, as a file that is no picture does: its fitting fails at the header.
TEST(FittingMemoryEstimate, AHeaderItsDecoderRefusesCountsTheFixedPartOnly) {
  fixtures::ScratchFolder scratch;
  fixtures::write_file(scratch / "text", {'t', 'e', 'x', 't'});
  const std::size_t fixed = fitting_memory_estimate((scratch / "text").string());
  write_png(scratch / "bad-crc.png", 1500, 1000, 8, false, true);
  std::vector<std::uint8_t> png = fixtures::read_file(scratch / "bad-crc.png");
  png[8 + 8 + 13] ^= 0xff;  // the IHDR's CRC
  fixtures::write_file(scratch / "bad-crc.png", png);
  write_jpeg(scratch / "no-components.jpg", 2400, 1600, {3, 2, 2, true, false});
  std::vector<std::uint8_t> jpeg = fixtures::read_file(scratch / "no-components.jpg");
  for (std::size_t i = 0; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc2) {  // SOF2: length, precision, height, width, components
      jpeg[i + 9] = 0;
      break;
    }
  }
  fixtures::write_file(scratch / "no-components.jpg", jpeg);
  for (const char* name : {"bad-crc.png", "no-components.jpg"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(fitForUpload((scratch / name).string()), Error);
    EXPECT_EQ(fitting_memory_estimate((scratch / name).string()), fixed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, FittingMemory,
    testing::Values(
        MemoryCase{"ProgressiveJpeg420", [](auto& p) { write_jpeg(p, 2400, 1600, {3, 2, 2, true, false}); }},
        MemoryCase{"ProgressiveJpeg444", [](auto& p) { write_jpeg(p, 1700, 1100, {3, 1, 1, true, false}); }},
        MemoryCase{"ProgressiveJpeg422Odd", [](auto& p) { write_jpeg(p, 1999, 1333, {3, 2, 1, true, false}); }},
        MemoryCase{"ProgressiveGreyJpeg", [](auto& p) { write_jpeg(p, 2000, 1500, {1, 1, 1, true, false}); }},
        MemoryCase{"JpegScanPerComponent", [](auto& p) { write_jpeg(p, 2000, 1500, {3, 2, 2, false, true}); }},
        MemoryCase{"BaselineJpeg", [](auto& p) { write_jpeg(p, 2400, 1600, {3, 2, 2, false, false}); }},
        MemoryCase{"WideBaselineJpeg", [](auto& p) { write_jpeg(p, 60000, 16, {3, 2, 2, false, false}); }},
        MemoryCase{"InterlacedPng", [](auto& p) { write_png(p, 1500, 1000, 8, false, true); }},
        MemoryCase{"Interlaced16BitRgbaPng", [](auto& p) { write_png(p, 900, 700, 16, true, true); }},
        MemoryCase{"Png", [](auto& p) { write_png(p, 1500, 1000, 8, false, false); }},
        MemoryCase{"Wide16BitRgbaPng", [](auto& p) { write_png(p, 200000, 3, 16, true, false); }},
        MemoryCase{"WideBmp", [](auto& p) { fixtures::write_bmp(p, fixtures::textured(300000, 2, 3, 9)); }},
        MemoryCase{"NoPicture", [](auto& p) { fixtures::write_file(p, {'t', 'e', 'x', 't'}); }},
        MemoryCase{"Missing", [](auto&) {}}));

}  // namespace
}  // namespace image_conv::detail
