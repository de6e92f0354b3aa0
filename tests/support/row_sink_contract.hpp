// SPDX-License-Identifier: MIT
// The RowSink contract (decode.hpp) that every decoder keeps, checked call by call: by the
// decoder tests' sink, where a breach fails the test, and by the fuzz targets' one, where it
// stops the fuzzer. Each check answers whether the call kept the contract, so that a sink
// never touches the pixels of a call that did not.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "decode.hpp"

namespace row_sink_contract {

using image_conv::detail::RowOrder;
using image_conv::detail::Size;

class Checker {
 public:
  // Told what a decoder did wrong, each time it does.
  using Breach = void (*)(const std::string& what);
  explicit Checker(Breach breach) : breach_(breach) {}

  // wanted_size(stored), which the sink answered with `wanted`.
  bool wanted_size(Size stored, Size wanted) {
    if (state_ != State::fresh) return breach("wanted_size must come first and once");
    if (stored.width == 0 || stored.height == 0) return breach("a stored size with a side of zero");
    state_ = State::asked;
    stored_ = stored;
    wanted_ = wanted;
    return true;
  }

  bool begin(Size delivered, int channels, RowOrder order, unsigned eighths) {
    if (state_ != State::asked) return breach("begin must follow wanted_size, once");
    state_ = State::begun;
    delivered_ = delivered;
    order_ = order;
    bool kept = true;
    if (channels != 3 && channels != 4) kept = breach("channels other than 3 and 4: " + std::to_string(channels));
    if (delivered.width == 0 || delivered.height == 0) kept = breach("a delivered size with a side of zero");
    // The delivered size is the stored one scaled by eighths/8, rounded up, and never below
    // the wanted size.
    if (eighths < 1 || eighths > image_conv::detail::UNSCALED) {
      return breach("a scale of " + std::to_string(eighths) + " eighths");
    }
    if (delivered.width != (std::uint64_t{stored_.width} * eighths + 7) / 8 ||
        delivered.height != (std::uint64_t{stored_.height} * eighths + 7) / 8) {
      kept = breach("a delivered size other than the stored one scaled by " + std::to_string(eighths) + "/8");
    }
    if (delivered.width < std::min(stored_.width, wanted_.width) ||
        delivered.height < std::min(stored_.height, wanted_.height)) {
      kept = breach("fewer pixels delivered than wanted");
    }
    return kept;
  }

  // row(y) (count: the whole width) or row_start(y, count).
  bool row_start(std::uint32_t y, std::uint32_t count) {
    if (count > delivered_.width) return breach("more pixels than the row has");
    return take_row(y);
  }

  bool black_rows(std::uint32_t first, std::uint32_t count) {
    if (std::uint64_t{first} + count > delivered_.height) return breach("black rows beyond the picture");
    for (std::uint32_t k = 0; k < count; ++k) {
      if (!take_row(order_ == RowOrder::bottom_up ? first + count - 1 - k : first + k)) return false;
    }
    return true;
  }

  bool row_part(std::uint32_t y, std::uint32_t x0, std::uint32_t step, std::uint32_t count) {
    if (state_ != State::begun) return breach("row part before begin");
    if (order_ != RowOrder::interlaced) return breach("a row part of a picture that is not interlaced");
    if (y >= delivered_.height) return breach("a row part below the picture");
    if (step == 0 || count == 0) return breach("a row part of no pixels");
    if (x0 + std::uint64_t{count - 1} * step >= delivered_.width) return breach("pixels beyond the line's end");
    seen_.resize(std::size_t{delivered_.width} * delivered_.height);
    for (std::uint32_t k = 0, x = x0; k < count; ++k, x += step) {
      const std::size_t at = std::size_t{y} * delivered_.width + x;
      if (seen_[at]) return breach("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") arrived twice");
      seen_[at] = true;
    }
    pixels_ += count;
    return true;
  }

  // After a decoder returned normally: every row, or every pixel, arrived.
  bool complete() const {
    if (state_ != State::begun) return breach("a decoder returned without beginning");
    if (order_ == RowOrder::interlaced) {
      if (pixels_ != std::uint64_t{delivered_.width} * delivered_.height) return breach("pixels missing");
    } else if (rows_ != delivered_.height) {
      return breach("rows missing");
    }
    return true;
  }

  Size stored() const { return stored_; }
  Size delivered() const { return delivered_; }
  RowOrder order() const { return order_; }

 private:
  // Checks that row y is the one that comes next and counts it.
  bool take_row(std::uint32_t y) {
    if (state_ != State::begun) return breach("row before begin");
    if (order_ == RowOrder::interlaced) return breach("a whole row of an interlaced picture");
    if (rows_ >= delivered_.height) return breach("more rows than the picture has");
    const std::uint32_t expected = order_ == RowOrder::top_down ? rows_ : delivered_.height - 1 - rows_;
    if (y != expected) return breach("rows out of the announced order");
    ++rows_;
    return true;
  }

  bool breach(const std::string& what) const {
    breach_(what);
    return false;
  }

  enum class State { fresh, asked, begun };
  Breach breach_;
  State state_ = State::fresh;
  Size stored_;
  Size wanted_;
  Size delivered_;
  RowOrder order_ = RowOrder::top_down;
  std::uint32_t rows_ = 0;
  std::uint64_t pixels_ = 0;
  std::vector<bool> seen_;
};

}  // namespace row_sink_contract
