// SPDX-License-Identifier: MIT
#include "fit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "over_black.hpp"

namespace image_conv {

namespace detail {

namespace {

// A box holds at most MAX_PICTURE_PIXELS / 128 source pixels, so its sums fit 32 bits: with
// boxes along both axes, a quarter of the pixels over the at least 64 reduced ones; with
// boxes along the longer side alone (a picture of one line, say), that side over 2 x 64.
static_assert(MAX_PICTURE_PIXELS / 128 * 255 <= std::numeric_limits<std::uint32_t>::max());

// Keys' cubic convolution kernel with a = -0.5 (Catmull-Rom), support 2.
double keys_cubic(double x) {
  constexpr double a = -0.5;
  x = std::abs(x);
  if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
  if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
  return 0.0;
}

std::uint8_t to_byte(float value) {
  if (value <= 0.0f) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<std::uint8_t>(value + 0.5f);
}

// How many of the delivered pixels the stored picture fills along each side. A decoder that
// scaled by M/8 rounded the sides up, so the delivered size overstates the picture by up to
// a pixel; fitted as if it filled them, the picture would come out stretched by as much (a
// sharp edge near the right or bottom up to half a reduced pixel off).
struct Span {
  double width;
  double height;
};

Span stored_span(Size stored, unsigned eighths) {
  return {static_cast<double>(std::uint64_t{stored.width} * eighths) / UNSCALED,
          static_cast<double>(std::uint64_t{stored.height} * eighths) / UNSCALED};
}

// Source pixels per box along an axis of `side` pixels reduced to `reduced`: the boxes keep
// at least twice the reduced size.
std::uint32_t box_factor(std::uint32_t side, std::uint32_t reduced) { return std::max<std::uint32_t>(1, side / (2 * reduced)); }

}  // namespace

Size reduced_size(Size stored) {
  const std::uint64_t w = stored.width;
  const std::uint64_t h = stored.height;
  if (w <= IMAGE_WIDTH && h <= IMAGE_HEIGHT) return stored;
  // Round to nearest, halves up, in integers so that no size is off by one from rounding.
  const auto proportional = [](std::uint64_t side, std::uint64_t other, std::uint64_t box) {
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (2 * box * other + side) / (2 * side)));
  };
  if (w >= h) return {IMAGE_WIDTH, proportional(w, h, IMAGE_HEIGHT)};
  return {proportional(h, w, IMAGE_WIDTH), IMAGE_HEIGHT};
}

std::size_t fitting_bytes(Size stored, int channels, RowOrder order) {
  std::uint64_t bytes = channels == 4 ? std::uint64_t{stored.width} * 3 : 0;
  if (order == RowOrder::interlaced) {
    const Size reduced = reduced_size(stored);
    const auto boxes = [](std::uint32_t side, std::uint32_t reduced_side) {
      const std::uint64_t factor = box_factor(side, reduced_side);
      return (side + factor - 1) / factor;
    };
    bytes += 12 * boxes(stored.width, reduced.width) * boxes(stored.height, reduced.height);
  }
  return static_cast<std::size_t>(bytes);
}

Size FittingSink::wanted_size(Size stored) {
  stored_ = stored;
  reduced_ = reduced_size(stored);
  return {std::min(stored.width, 2 * reduced_.width), std::min(stored.height, 2 * reduced_.height)};
}

// Weights are normalised per reduced pixel, then divided by the source pixels in each box
// so that they apply to box sums directly.
FittingSink::AxisTaps FittingSink::make_taps(std::uint32_t delivered, double span, std::uint32_t reduced) {
  AxisTaps taps;
  taps.factor = box_factor(delivered, reduced);
  taps.boxes = (delivered + taps.factor - 1) / taps.factor;
  const std::uint32_t last_box_pixels = delivered - (taps.boxes - 1) * taps.factor;
  const auto box_pixels = [&](std::uint32_t j) { return j + 1 < taps.boxes ? taps.factor : last_box_pixels; };
  // How much of the picture a box shows, in pixels: less than its pixels only in the last
  // box, where a decoder's rounding up leaves its last pixel partial.
  const double last_box_span = span - static_cast<double>(taps.boxes - 1) * taps.factor;
  const auto box_span = [&](std::uint32_t j) { return j + 1 < taps.boxes ? taps.factor : last_box_span; };
  // The picture spans span / factor boxes, so the geometry stays that of the source.
  const double scale = span / taps.factor / reduced;
  const double filter_scale = std::max(scale, 1.0);
  const double support = 2.0 * filter_scale;
  taps.first.assign(reduced, 0);
  taps.offset.assign(reduced + 1, 0);
  std::vector<double> window;
  for (std::uint32_t i = 0; i < reduced; ++i) {
    const double centre = (i + 0.5) * scale;
    const auto lo = static_cast<std::uint32_t>(std::max(0.0, std::floor(centre - support + 0.5)));
    const auto hi = static_cast<std::uint32_t>(std::min<double>(taps.boxes, std::floor(centre + support + 0.5)));
    window.clear();
    double total = 0.0;
    for (std::uint32_t j = lo; j < hi; ++j) {
      // A partial last box is a partial pixel: its centre lies in the middle of the source
      // pixels it holds, and its weight shrinks with them.
      const double coverage = box_span(j) / taps.factor;
      window.push_back(keys_cubic((j + 0.5 * coverage - centre) / filter_scale) * coverage);
      total += window.back();
    }
    taps.first[i] = lo;
    taps.offset[i] = static_cast<std::uint32_t>(taps.weights.size());
    for (std::uint32_t j = lo; j < hi; ++j) {
      taps.weights.push_back(static_cast<float>(window[j - lo] / total / box_pixels(j)));
    }
  }
  taps.offset[reduced] = static_cast<std::uint32_t>(taps.weights.size());
  return taps;
}

void FittingSink::begin(Size delivered, int channels, RowOrder order, unsigned eighths) {
  delivered_ = delivered;
  channels_ = channels;
  order_ = order;
  stored_bgr_ = false;
  resampling_ = delivered.width != reduced_.width || delivered.height != reduced_.height;
  if (!resampling_) {
    copied_.assign(std::size_t{delivered.width} * delivered.height * 3, 0);
    return;
  }
  // The box sums do the bulk of the averaging cheaply; the bicubic after them still sees
  // every detail that the reduced picture can show.
  const Span span = stored_span(stored_, eighths);
  columns_ = make_taps(delivered.width, span.width, reduced_.width);
  lines_ = make_taps(delivered.height, span.height, reduced_.height);
  const std::uint32_t box_rows = order == RowOrder::interlaced ? lines_.boxes : 1;
  box_sums_.assign(std::size_t{columns_.boxes} * box_rows * 3, 0);
  rows_in_box_row_ = 0;
  pixels_to_come_ = std::uint64_t{delivered.width} * delivered.height;
  filtered_row_.assign(std::size_t{reduced_.width} * 3, 0.0f);
  accumulated_.assign(std::size_t{reduced_.width} * reduced_.height * 3, 0.0f);
}

const std::uint8_t* FittingSink::over_black(const std::uint8_t* pixels, std::uint32_t count) {
  if (channels_ == 3) return pixels;
  // Taken with the first row, not at begin(): a decoder that refuses its file before
  // delivering a row has then cost nothing here, whatever width the header claims.
  if (opaque_.size() < std::size_t{count} * 3) opaque_.resize(std::size_t{count} * 3);
  composite_over_black(pixels, count, opaque_.data());
  return opaque_.data();
}

template <int PixelBytes>
void FittingSink::add_to_box_sums(const std::uint8_t* pixels, std::uint32_t count_in_row) {
  std::uint32_t* sums = box_sums_.data();
  std::uint32_t left = count_in_row;
  while (left > 0) {
    const std::uint32_t count = std::min(left, columns_.factor);
    std::uint32_t r = 0, g = 0, b = 0;
    std::uint32_t k = 0;
    // Four pixels a step, in pairs: shorter chains of dependent additions run the sums of a
    // large picture, the bulk of the fitting's time, more than twice as fast.
    for (; k + 4 <= count; k += 4, pixels += 4 * PixelBytes) {
      r += (pixels[0] + pixels[PixelBytes]) + (pixels[2 * PixelBytes] + pixels[3 * PixelBytes]);
      g += (pixels[1] + pixels[PixelBytes + 1]) + (pixels[2 * PixelBytes + 1] + pixels[3 * PixelBytes + 1]);
      b += (pixels[2] + pixels[PixelBytes + 2]) + (pixels[2 * PixelBytes + 2] + pixels[3 * PixelBytes + 2]);
    }
    for (; k < count; ++k, pixels += PixelBytes) {
      r += pixels[0];
      g += pixels[1];
      b += pixels[2];
    }
    sums[0] += r;
    sums[1] += g;
    sums[2] += b;
    sums += 3;
    left -= count;
  }
}

void FittingSink::finish_box_row(std::uint32_t box_row, const std::uint32_t* row_sums) {
  for (std::uint32_t x = 0; x < reduced_.width; ++x) {
    const std::uint32_t* sums = &row_sums[std::size_t{columns_.first[x]} * 3];
    float r = 0.0f, g = 0.0f, b = 0.0f;
    for (std::uint32_t k = columns_.offset[x]; k < columns_.offset[x + 1]; ++k, sums += 3) {
      const float weight = columns_.weights[k];
      r += weight * static_cast<float>(sums[0]);
      g += weight * static_cast<float>(sums[1]);
      b += weight * static_cast<float>(sums[2]);
    }
    filtered_row_[3 * x] = r;
    filtered_row_[3 * x + 1] = g;
    filtered_row_[3 * x + 2] = b;
  }
  // Every reduced line whose window holds this box row takes its share now, so the row
  // order of the decoder does not matter and no box row is kept.
  for (std::uint32_t y = 0; y < reduced_.height; ++y) {
    const std::uint32_t first = lines_.first[y];
    if (box_row < first || box_row - first >= lines_.offset[y + 1] - lines_.offset[y]) continue;
    const float weight = lines_.weights[lines_.offset[y] + (box_row - first)];
    float* line = &accumulated_[std::size_t{y} * reduced_.width * 3];
    for (std::size_t k = 0; k < filtered_row_.size(); ++k) line[k] += weight * filtered_row_[k];
  }
}

bool FittingSink::begin_stored_bgr(Size delivered, int pixel_bytes, RowOrder order) {
  if (order == RowOrder::interlaced || (pixel_bytes != 3 && pixel_bytes != 4)) return false;
  begin(delivered, 3, order, UNSCALED);
  stored_bgr_ = true;
  stored_pixel_bytes_ = pixel_bytes;
  return true;
}

void FittingSink::gathered(std::uint32_t box_row, std::uint32_t rows) {
  // The rows of one box row arrive one after another in either row order.
  rows_in_box_row_ += rows;
  if (rows_in_box_row_ == std::min(lines_.factor, delivered_.height - box_row * lines_.factor)) {
    if (stored_bgr_) {
      for (std::size_t box = 0; box < box_sums_.size(); box += 3) std::swap(box_sums_[box], box_sums_[box + 2]);
    }
    finish_box_row(box_row, box_sums_.data());
    std::fill(box_sums_.begin(), box_sums_.end(), 0);
    rows_in_box_row_ = 0;
  }
}

void FittingSink::row(std::uint32_t y, const std::uint8_t* pixels) { row_start(y, pixels, delivered_.width); }

void FittingSink::row_start(std::uint32_t y, const std::uint8_t* delivered_pixels, std::uint32_t count) {
  if (resampling_ && channels_ == 4) {
    // Composited and summed in one pass: the composited row is never needed as such.
    add_over_black_to_sums(delivered_pixels, count, columns_.factor, box_sums_.data());
    gathered(y / lines_.factor, 1);
    return;
  }
  const std::uint8_t* pixels = stored_bgr_ ? delivered_pixels : over_black(delivered_pixels, count);
  if (!resampling_) {
    std::uint8_t* out = &copied_[std::size_t{y} * delivered_.width * 3];
    if (!stored_bgr_) {
      std::copy_n(pixels, std::size_t{count} * 3, out);
      return;
    }
    for (std::uint32_t x = 0; x < count; ++x, pixels += stored_pixel_bytes_, out += 3) {
      out[0] = pixels[2];
      out[1] = pixels[1];
      out[2] = pixels[0];
    }
    return;
  }
  if (stored_bgr_ && stored_pixel_bytes_ == 4) {
    add_to_box_sums<4>(pixels, count);
  } else {
    add_to_sums(pixels, count, columns_.factor, box_sums_.data());
  }
  gathered(y / lines_.factor, 1);
}

void FittingSink::black_rows(std::uint32_t first, std::uint32_t count) {
  // Black adds nothing to the sums: only the box rows' counts go on, a box row at a time.
  if (!resampling_) return;  // the copied picture starts black
  const bool from_top = order_ != RowOrder::bottom_up;
  while (count > 0) {
    const std::uint32_t y = from_top ? first : first + count - 1;  // the next to arrive
    const std::uint32_t box_row = y / lines_.factor;
    const std::uint32_t box_first = box_row * lines_.factor;
    const std::uint32_t box_last = std::min(delivered_.height - 1, box_first + (lines_.factor - 1));
    const std::uint32_t rows = std::min(count, from_top ? box_last - y + 1 : y - box_first + 1);
    gathered(box_row, rows);
    if (from_top) first += rows;
    count -= rows;
  }
}

void FittingSink::row_part(std::uint32_t y, std::uint32_t x0, std::uint32_t step, std::uint32_t count,
                           const std::uint8_t* delivered_pixels) {
  const std::uint8_t* pixels = over_black(delivered_pixels, count);
  if (!resampling_) {
    for (std::uint32_t k = 0, x = x0; k < count; ++k, x += step, pixels += 3) {
      const std::size_t at = (std::size_t{y} * delivered_.width + x) * 3;
      std::copy_n(pixels, 3, copied_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return;
  }
  std::uint32_t* row_sums = &box_sums_[std::size_t{y / lines_.factor} * columns_.boxes * 3];
  for (std::uint32_t k = 0, x = x0; k < count; ++k, x += step, pixels += 3) {
    std::uint32_t* sums = row_sums + std::size_t{x / columns_.factor} * 3;
    sums[0] += pixels[0];
    sums[1] += pixels[1];
    sums[2] += pixels[2];
  }
  // With the last pixel every box is complete; the box rows are then filtered in turn.
  pixels_to_come_ -= count;
  if (pixels_to_come_ == 0) {
    for (std::uint32_t box_row = 0; box_row < lines_.boxes; ++box_row) {
      finish_box_row(box_row, &box_sums_[std::size_t{box_row} * columns_.boxes * 3]);
    }
  }
}

FittedPicture FittingSink::fitted() const {
  FittedPicture picture;
  // An odd surplus leaves the extra black column on the right and the extra line at the bottom.
  const std::uint32_t x0 = (IMAGE_WIDTH - reduced_.width) / 2;
  const std::uint32_t y0 = (IMAGE_HEIGHT - reduced_.height) / 2;
  for (std::uint32_t y = 0; y < reduced_.height; ++y) {
    std::uint8_t* out = &picture.rgb[((y0 + y) * IMAGE_WIDTH + x0) * 3];
    for (std::uint32_t x = 0; x < reduced_.width; ++x) {
      const std::size_t at = std::size_t{y} * reduced_.width + x;
      for (int c = 0; c < 3; ++c) {
        *out++ = resampling_ ? to_byte(accumulated_[at * 3 + c]) : copied_[at * 3 + c];
      }
    }
  }
  return picture;
}

PreviewPicture FittingSink::preview() const {
  const FittedPicture picture = fitted();
  return {std::vector<std::uint8_t>(picture.rgb.begin(), picture.rgb.end())};
}

}  // namespace detail

FittedPicture fitForUpload(const std::string& path) {
  detail::FittingSink sink;
  detail::decode_picture(path, sink);
  return sink.fitted();
}

PreviewPicture fitForPreview(const std::string& path) {
  detail::FittingSink sink;
  detail::decode_picture(path, sink);
  return sink.preview();
}

}  // namespace image_conv
