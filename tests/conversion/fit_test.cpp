// SPDX-License-Identifier: MIT
#include "fit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "fixtures.hpp"
#include "mido_reading.hpp"
#include "over_black.hpp"

namespace image_conv::detail {
namespace {

using fixtures::Picture;

// One row of a picture, made on demand so that large pictures need no memory.
using RowMaker = std::function<void(std::uint32_t y, std::vector<std::uint8_t>& row)>;

// Feeds a picture to a FittingSink as a decoder would: the stored size first, then the
// delivered rows (fewer than stored when a decoder scales while decoding, by eighths/8) in
// `order`.
struct FitRun {
  Size wanted;
  FittedPicture upload;
  PreviewPicture preview;
};

FitRun run_sink(Size stored, Size delivered, unsigned eighths, int channels, RowOrder order, const RowMaker& make_row) {
  FittingSink sink;
  FitRun run;
  run.wanted = sink.wanted_size(stored);
  sink.begin(delivered, channels, order, eighths);
  std::vector<std::uint8_t> row(std::size_t{delivered.width} * channels);
  for (std::uint32_t i = 0; i < delivered.height; ++i) {
    const std::uint32_t y = order == RowOrder::top_down ? i : delivered.height - 1 - i;
    make_row(y, row);
    sink.row(y, row.data());
  }
  run.upload = sink.fitted();
  run.preview = sink.preview();
  return run;
}

FitRun run_sink(const Picture& picture, RowOrder order = RowOrder::top_down) {
  const Size size{picture.width, picture.height};
  return run_sink(size, size, UNSCALED, picture.channels, order, [&](std::uint32_t y, std::vector<std::uint8_t>& row) {
    std::copy_n(picture.at(0, y), row.size(), row.begin());
  });
}

RowMaker white_rows() {
  return [](std::uint32_t, std::vector<std::uint8_t>& row) { std::fill(row.begin(), row.end(), 255); };
}

const std::uint8_t* canvas_pixel(const FittedPicture& picture, int x, int y) {
  return &picture.rgb[(std::size_t(y) * IMAGE_WIDTH + x) * 3];
}

struct PlacementCase {
  Size stored;
  Size delivered;  // {0, 0}: as stored
  unsigned eighths;
  Size wanted;
  Size reduced;
  int x0, y0;
};

// The reduced size and its place on the canvas. Pictures that are not scaled carry a
// pattern that must arrive unchanged; scaled ones are white, so that their rectangle shows.
const PlacementCase PLACEMENTS[] = {
    {{64, 64}, {}, UNSCALED, {64, 64}, {64, 64}, 0, 0},
    {{128, 128}, {}, UNSCALED, {128, 128}, {64, 64}, 0, 0},
    {{200, 100}, {}, UNSCALED, {128, 64}, {64, 32}, 0, 16},
    {{50, 100}, {}, UNSCALED, {50, 100}, {32, 64}, 16, 0},
    {{96, 128}, {}, UNSCALED, {96, 128}, {48, 64}, 8, 0},
    {{64, 30}, {}, UNSCALED, {64, 30}, {64, 30}, 0, 17},
    {{64, 19}, {}, UNSCALED, {64, 19}, {64, 19}, 0, 22},
    {{30, 30}, {}, UNSCALED, {30, 30}, {30, 30}, 17, 17},
    {{63, 63}, {}, UNSCALED, {63, 63}, {63, 63}, 0, 0},
    {{1, 1}, {}, UNSCALED, {1, 1}, {1, 1}, 31, 31},
    {{4000, 3000}, {}, UNSCALED, {128, 96}, {64, 48}, 0, 8},
    {{3000, 2000}, {}, UNSCALED, {128, 86}, {64, 43}, 0, 10},
    // A JPEG scaled to 1/8 while decoding delivers 750x500 of its 6000x4000.
    {{6000, 4000}, {750, 500}, 1, {128, 86}, {64, 43}, 0, 10},
    {{100, 99}, {}, UNSCALED, {100, 99}, {64, 63}, 0, 0},
    {{99, 100}, {}, UNSCALED, {99, 100}, {63, 64}, 0, 0},
    {{128, 3}, {}, UNSCALED, {128, 3}, {64, 2}, 0, 31},  // 1.5 lines round up
    {{1, 1000}, {}, UNSCALED, {1, 128}, {1, 64}, 31, 0},
    {{100000, 1}, {}, UNSCALED, {128, 1}, {64, 1}, 0, 31},
};

TEST(Fitting, PlacementOnTheCanvas) {
  for (const PlacementCase& c : PLACEMENTS) {
    SCOPED_TRACE(testing::Message() << c.stored.width << "x" << c.stored.height);
    EXPECT_EQ(reduced_size(c.stored).width, c.reduced.width);
    EXPECT_EQ(reduced_size(c.stored).height, c.reduced.height);
    const bool scaled = c.reduced.width != c.stored.width || c.reduced.height != c.stored.height;
    const Size delivered = c.delivered.width ? c.delivered : c.stored;
    const Picture pattern = fixtures::textured(delivered.width, delivered.height, 3, 1);
    const FitRun run =
        scaled ? run_sink(c.stored, delivered, c.eighths, 3, RowOrder::top_down, white_rows()) : run_sink(pattern);
    EXPECT_EQ(run.wanted.width, c.wanted.width);
    EXPECT_EQ(run.wanted.height, c.wanted.height);
    int wrong = 0;
    for (int y = 0; y < IMAGE_HEIGHT; ++y) {
      for (int x = 0; x < IMAGE_WIDTH; ++x) {
        const bool inside = x >= c.x0 && x < c.x0 + int(c.reduced.width) && y >= c.y0 && y < c.y0 + int(c.reduced.height);
        const std::uint8_t* got = canvas_pixel(run.upload, x, y);
        for (int k = 0; k < 3; ++k) {
          const int expected = !inside ? 0 : scaled ? 255 : pattern.at(x - c.x0, y - c.y0)[k];
          if (got[k] != expected) ++wrong;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The largest difference between our reduction of `picture` and Pillow's, one component.
int worst_difference_to_pillow(const Picture& picture, bool thumbnail) {
  const Size reduced = reduced_size({picture.width, picture.height});
  fixtures::ScratchFolder scratch;
  fixtures::write_file(scratch / "in.rgb", picture.pixels);
  std::vector<std::string> arguments = {(scratch / "in.rgb").string(), std::to_string(picture.width),
                                        std::to_string(picture.height), (scratch / "out").string()};
  if (thumbnail) {
    arguments.push_back("thumbnail");
  } else {
    arguments.insert(arguments.end(), {std::to_string(reduced.width), std::to_string(reduced.height)});
  }
  fixtures::run_python("pillow_reduce.py", arguments);
  const std::vector<std::uint8_t> pillow = fixtures::read_file(scratch / "out");
  EXPECT_EQ(pillow[0] | pillow[1] << 8, int(reduced.width));
  EXPECT_EQ(pillow[2] | pillow[3] << 8, int(reduced.height));
  const FitRun run = run_sink(picture);
  const int x0 = (IMAGE_WIDTH - reduced.width) / 2, y0 = (IMAGE_HEIGHT - reduced.height) / 2;
  int worst = 0;
  for (std::uint32_t y = 0; y < reduced.height; ++y) {
    for (std::uint32_t x = 0; x < reduced.width; ++x) {
      for (int k = 0; k < 3; ++k) {
        const int theirs = pillow.at(4 + (y * reduced.width + x) * 3 + k);
        worst = std::max(worst, std::abs(canvas_pixel(run.upload, x0 + x, y0 + y)[k] - theirs));
      }
    }
  }
  return worst;
}

// Against Pillow's bicubic (Keys, a = -0.5, support widened by the reduction), on a picture
// with detail at every scale: a wrong kernel, support, centre or weighting is off by tens.
// Pillow's thumbnail box-reduces by the same whole factors, but rounds the boxes to 8 bits
// and treats a partial last box as a whole one; its plain resize is the exact filter, which
// our box stage approximates within a few levels.
TEST(Fitting, ReductionMatchesPillowBicubic) {
  struct Case {
    Size size;
    bool boxes_divide_evenly;
  };
  const Case cases[] = {{{100, 50}, true},  {{200, 100}, true}, {{97, 131}, true},    {{640, 480}, true},
                        {{1024, 768}, true}, {{1000, 700}, false}, {{333, 999}, false}, {{1500, 1000}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.width << "x" << c.size.height);
    const Picture picture = fixtures::textured(c.size.width, c.size.height, 3, c.size.width);
    if (c.boxes_divide_evenly) {
      EXPECT_LE(worst_difference_to_pillow(picture, true), 1);
    }
    EXPECT_LE(worst_difference_to_pillow(picture, false), 6);
  }
}

// Pixel-sized detail must average to grey, not alias into bands of black and white.
TEST(Fitting, LargeReductionsAverageFineDetail) {
  struct Case {
    Size size;
    bool checkerboard;  // else vertical stripes one pixel wide
  };
  const Case cases[] = {{{2048, 2048}, true}, {{1999, 1999}, true}, {{3001, 2000}, false}, {{130, 130}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.width << "x" << c.size.height);
    const RowMaker rows = [&](std::uint32_t y, std::vector<std::uint8_t>& row) {
      for (std::uint32_t x = 0; x < c.size.width; ++x) {
        const bool white = c.checkerboard ? (x + y) % 2 == 0 : x % 2 == 0;
        std::fill_n(&row[x * 3], 3, white ? 255 : 0);
      }
    };
    const FitRun run = run_sink(c.size, c.size, UNSCALED, 3, RowOrder::top_down, rows);
    const Size reduced = reduced_size(c.size);
    const int x0 = (IMAGE_WIDTH - reduced.width) / 2, y0 = (IMAGE_HEIGHT - reduced.height) / 2;
    int lowest = 255, highest = 0;
    for (std::uint32_t y = 0; y < reduced.height; ++y) {
      for (std::uint32_t x = 0; x < reduced.width; ++x) {
        const int value = canvas_pixel(run.upload, x0 + x, y0 + y)[0];
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
      }
    }
    EXPECT_GE(lowest, 124);
    EXPECT_LE(highest, 131);
  }
}

TEST(Fitting, RowOrderDoesNotMatter) {
  for (const Size size : {Size{1000, 700}, Size{90, 200}, Size{40, 20}}) {
    const Picture picture = fixtures::textured(size.width, size.height, 3, 7);
    const FitRun top_down = run_sink(picture, RowOrder::top_down);
    const FitRun bottom_up = run_sink(picture, RowOrder::bottom_up);
    EXPECT_EQ(top_down.upload.rgb, bottom_up.upload.rgb) << size.width << "x" << size.height;
  }
}

// A picture with alpha is fitted as the same picture composited over black, in the upload
// and the preview alike (a preview of a 64x64 picture too): its alpha never reaches either.
TEST(Fitting, AlphaIsCompositedOverBlackFirst) {
  for (const Size size : {Size{64, 64}, Size{128, 128}, Size{200, 30}, Size{20, 10}}) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
    const Picture rgba = fixtures::textured(size.width, size.height, 4, 3);
    const FitRun with_alpha = run_sink(rgba);
    const FitRun composited = run_sink(fixtures::over_black(rgba));
    EXPECT_EQ(with_alpha.upload.rgb, composited.upload.rgb);
    EXPECT_EQ(with_alpha.preview.pixels.size(), std::size_t{64 * 64 * 3});
    EXPECT_EQ(with_alpha.preview.pixels, std::vector<std::uint8_t>(with_alpha.upload.rgb.begin(), with_alpha.upload.rgb.end()));
    if (size.width == 64 && size.height == 64) {
      EXPECT_EQ(with_alpha.preview.pixels, fixtures::over_black(rgba).pixels);
    }
  }
}

// A BMP's rows are fitted as the file stores them (blue first, 32-bit pixels with their
// unused byte): the picture comes out byte for byte as the same RGB rows in the same order
// give it, in the upload and the preview, reduced or at its own size, from the bottom or
// the top.
TEST(Fitting, BmpRowsAsStoredFitAsRgb) {
  fixtures::ScratchFolder scratch;
  const std::string path = (scratch / "rows.bmp").string();
  for (const Size size : {Size{1000, 700}, Size{301, 203}, Size{90, 200}, Size{64, 64}, Size{40, 20}}) {
    const Picture picture = fixtures::textured(size.width, size.height, 3, 11);
    for (const int bits : {24, 32}) {
      for (const bool top_down : {false, true}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << ", " << bits << " bits"
                                        << (top_down ? ", from the top" : ""));
        const FitRun as_rgb = run_sink(picture, top_down ? RowOrder::top_down : RowOrder::bottom_up);
        fixtures::write_bmp(path, picture, bits, top_down);
        EXPECT_EQ(fitForUpload(path).rgb, as_rgb.upload.rgb);
        EXPECT_EQ(fitForPreview(path).pixels, as_rgb.preview.pixels);
      }
    }
  }
}

// Compositing over black, vector code beside the pixel-at-a-time reference: every colour
// under every alpha, in runs of every length up to a few vectors and at every offset.
TEST(Fitting, CompositingOverBlackSameAsPixelByPixel) {
  std::vector<std::uint8_t> rgba;
  for (int alpha = 0; alpha < 256; ++alpha) {
    for (int colour = 0; colour < 256; ++colour) {
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(255 - colour),
                               static_cast<std::uint8_t>(colour ^ 0x5a), static_cast<std::uint8_t>(alpha)});
    }
  }
  const std::size_t pixels = rgba.size() / 4;
  std::vector<std::uint8_t> vector(pixels * 3);
  std::vector<std::uint8_t> reference(pixels * 3);
  composite_over_black(rgba.data(), pixels, vector.data());
  composite_over_black_bytewise(rgba.data(), pixels, reference.data());
  ASSERT_EQ(vector, reference);
  for (std::size_t offset = 0; offset < 4; ++offset) {
    for (std::size_t count = 0; count <= 13; ++count) {
      std::vector<std::uint8_t> short_vector(count * 3 + 1, 0xee);
      std::vector<std::uint8_t> short_reference(count * 3 + 1, 0xee);
      const std::uint8_t* from = &rgba[(1000 + 77 * offset) * 4];
      composite_over_black(from, count, short_vector.data());
      composite_over_black_bytewise(from, count, short_reference.data());
      EXPECT_EQ(short_vector, short_reference) << count << " pixels";  // the byte after them untouched too
    }
  }
}

// Compositing and summing in boxes, vector code beside the reference: every colour under
// every alpha, in boxes that hold whole vectors of pixels, parts of them, or more pixels
// than 16-bit sums could hold, ending with a part box or not.
TEST(Fitting, SummingOverBlackSameAsPixelByPixel) {
  std::vector<std::uint8_t> rgba;
  for (int alpha = 0; alpha < 256; ++alpha) {
    for (int colour = 0; colour < 256; ++colour) {
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(colour ^ 0x3c), static_cast<std::uint8_t>(colour),
                               static_cast<std::uint8_t>(255 - colour), static_cast<std::uint8_t>(alpha)});
    }
  }
  const std::size_t pixels = rgba.size() / 4;
  for (const std::size_t box_pixels : {1u, 3u, 4u, 5u, 40u, 257u, 1000u, 65536u}) {
    for (const std::size_t count : {pixels, pixels - 1, std::size_t{13}}) {
      SCOPED_TRACE(testing::Message() << count << " pixels in boxes of " << box_pixels);
      const std::size_t boxes = (count + box_pixels - 1) / box_pixels;
      std::vector<std::uint32_t> vector(boxes * 3 + 1, 7);
      std::vector<std::uint32_t> reference(boxes * 3 + 1, 7);
      add_over_black_to_sums(rgba.data() + 4 * (pixels - count), count, box_pixels, vector.data());
      add_over_black_to_sums_bytewise(rgba.data() + 4 * (pixels - count), count, box_pixels, reference.data());
      EXPECT_EQ(vector, reference);  // the sums after the last box untouched too
    }
  }
}

// Summing RGB in boxes, vector code beside the reference: boxes of whole steps of pixels
// and parts of them, the last box's part with a whole step of the row after it or not.
TEST(Fitting, SummingSameAsPixelByPixel) {
  std::vector<std::uint8_t> rgb(3 * 5000);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
  for (const std::size_t box_pixels : {1u, 2u, 15u, 16u, 17u, 40u, 100u, 4999u, 5000u}) {
    for (const std::size_t count : {std::size_t{5000}, std::size_t{4999}, std::size_t{31}, std::size_t{3}}) {
      SCOPED_TRACE(testing::Message() << count << " pixels in boxes of " << box_pixels);
      const std::size_t boxes = (count + box_pixels - 1) / box_pixels;
      std::vector<std::uint32_t> vector(boxes * 3 + 1, 7);
      std::vector<std::uint32_t> reference(boxes * 3 + 1, 7);
      // The row ends where its pixels do: nothing after it is read.
      const std::vector<std::uint8_t> row(rgb.begin(), rgb.begin() + static_cast<std::ptrdiff_t>(3 * count));
      add_to_sums(row.data(), count, box_pixels, vector.data());
      add_to_sums_bytewise(row.data(), count, box_pixels, reference.data());
      EXPECT_EQ(vector, reference);  // the sums after the last box untouched too
    }
  }
}

}  // namespace
}  // namespace image_conv::detail
