// SPDX-License-Identifier: MIT
// Undoing PNG's per-line filters (PNG's section 9): each line's bytes were stored as the
// difference from a prediction made of the byte a pixel to the left (a), the one above (b)
// and the one above and to the left (c). Unfiltering is, after inflating, most of what
// decoding a smooth picture (a wallpaper, a screenshot) costs, so on x86-64 the lines of 3-
// and 4-byte pixels are unfiltered with SSE2 (png_unfilter_sse2.cpp); elsewhere, and for
// other pixel sizes, one byte at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace image_conv::detail {

// Unfilters `line` in place: its filter type byte, then its filtered bytes; `previous` is the
// line above as unfiltered (zeros above the first), as long as `line`. `pixel_bytes` is the
// bytes of a pixel, at least 1 (lower depths count as 1). Answers false, leaving the line as
// it was, for a filter type other than 0 to 4.
bool unfilter_line(std::span<std::uint8_t> line, std::span<const std::uint8_t> previous, std::size_t pixel_bytes);

// Unfilters two lines in a row in place: `first` against `previous`, then `second` against
// `first`, all three as long. Answers false, leaving both lines as they were, for a filter
// type other than 0 to 4 in either.
bool unfilter_lines(std::span<std::uint8_t> first, std::span<std::uint8_t> second,
                    std::span<const std::uint8_t> previous, std::size_t pixel_bytes);

// The same as unfilter_line, one byte at a time, for every pixel size: the reference the
// vector code is tested against.
bool unfilter_line_bytewise(std::span<std::uint8_t> line, std::span<const std::uint8_t> previous,
                            std::size_t pixel_bytes);

}  // namespace image_conv::detail
