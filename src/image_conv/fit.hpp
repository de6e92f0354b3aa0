// SPDX-License-Identifier: MIT
// Fitting a picture into the instrument's 64x64 box: reduced with a bicubic filter to fit
// the box keeping its aspect ratio (never enlarged), then placed in the middle of a black
// canvas. FittingSink does this while a decoder delivers the rows, so the memory it needs
// does not depend on the picture's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode.hpp"
#include "image_conv.hpp"

namespace image_conv::detail {

// The size a picture of `stored` size is reduced to: unchanged when neither side exceeds
// 64, else the longer side becomes 64 and the other its proportional size rounded, at least 1.
Size reduced_size(Size stored);

// The bytes a FittingSink holds for a picture of `stored` size delivered with `channels`
// components in `order`, beyond a fixed part of some tens of KB (its filter weights and the
// reduced picture's accumulators): with alpha, a row composited over black; for an interlaced
// picture, whose passes fill every box a little, the sums of all boxes (three 32-bit sums
// each) until the last pass; boxes keep at least twice the reduced size, at most a few
// hundred a side.
std::size_t fitting_bytes(Size stored, int channels, RowOrder order);

// Fits the rows it is fed. A picture with alpha is composited over black, the canvas's
// colour, first: a transparent pixel is black, whatever colour the file stores under it, and a
// half-transparent one is blended with black. The reduction is a box pre-reduction by whole factors that keeps
// at least twice the reduced size, then a separable bicubic (Keys, a = -0.5) whose support
// widens with the reduction so that every source pixel counts. Rows may come in either order,
// or interlaced in parts.
class FittingSink final : public RowSink {
 public:
  Size wanted_size(Size stored) override;
  void begin(Size delivered, int channels, RowOrder order) override;
  void row(std::uint32_t y, const std::uint8_t* pixels) override;
  void row_start(std::uint32_t y, const std::uint8_t* pixels, std::uint32_t count) override;
  void black_rows(std::uint32_t first, std::uint32_t count) override;
  void row_part(std::uint32_t y, std::uint32_t x0, std::uint32_t step, std::uint32_t count,
                const std::uint8_t* pixels) override;
  // Takes BMP's blue, green, red rows as stored: the box sums are the same, only their
  // order within each box differs, and is put right once per box row.
  bool begin_stored_bgr(Size delivered, int pixel_bytes, RowOrder order) override;

  // After the last row: the reduced picture on the black canvas.
  FittedPicture fitted() const;
  // After the last row: fitted() as a preview picture (RGB).
  PreviewPicture preview() const;

 private:
  // How one axis of the box-reduced picture maps onto the reduced picture.
  struct AxisTaps {
    std::uint32_t factor = 1;            // source pixels per box
    std::uint32_t boxes = 0;             // boxes along the axis; the last may be partial
    std::vector<std::uint32_t> first;    // per reduced pixel: its first box
    std::vector<std::uint32_t> offset;   // per reduced pixel: its first weight, plus an end
    std::vector<float> weights;          // each divided by the source pixels of its box
  };

  // Boxes of `factor` source pixels keeping at least twice the reduced size along the
  // axis, then the bicubic weights from the boxes to the reduced pixels. `span` is how many
  // of the delivered pixels the picture fills: all of them, or less than a pixel fewer
  // where a decoder scaled and rounded up.
  static AxisTaps make_taps(std::uint32_t delivered, double span, std::uint32_t reduced);
  // `count` pixels of `channels_` components as RGB composited over black, in opaque_.
  const std::uint8_t* over_black(const std::uint8_t* pixels, std::uint32_t count);
  // Adds `count` pixels from the row's start, RGB or, from begin_stored_bgr(), BGR of
  // PixelBytes bytes each, to the sums of the box row being gathered.
  template <int PixelBytes>
  void add_to_box_sums(const std::uint8_t* pixels, std::uint32_t count);
  // Counts `rows` more rows of box row `box_row` as gathered; filters it once it is complete.
  void gathered(std::uint32_t box_row, std::uint32_t rows);
  void finish_box_row(std::uint32_t box_row, const std::uint32_t* sums);

  Size stored_{};
  Size reduced_{};
  Size delivered_{};
  int channels_ = 3;  // as delivered; everything after over_black() is RGB
  RowOrder order_ = RowOrder::top_down;
  // Rows taken as BMP stores them (begin_stored_bgr()): blue first, pixels of this many bytes.
  bool stored_bgr_ = false;
  int stored_pixel_bytes_ = 3;
  bool resampling_ = false;
  std::vector<std::uint8_t> opaque_;  // a delivered row or row part, composited over black
  // Without resampling: the delivered pixels in RGB.
  std::vector<std::uint8_t> copied_;
  // With resampling: the RGB sums of the box row being gathered (of every box, for an
  // interlaced picture, whose box rows fill up only with its last pass), that row filtered
  // horizontally, and the reduced picture's RGB accumulators.
  AxisTaps columns_;
  AxisTaps lines_;
  std::vector<std::uint32_t> box_sums_;
  std::uint32_t rows_in_box_row_ = 0;
  std::uint64_t pixels_to_come_ = 0;
  std::vector<float> filtered_row_;
  std::vector<float> accumulated_;
};

}  // namespace image_conv::detail
