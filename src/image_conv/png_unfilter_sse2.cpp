// SPDX-License-Identifier: MIT
// Lines of 3- and 4-byte pixels (8-bit RGB and RGBA, 16-bit grey with alpha) unfiltered with
// SSE2, which every x86-64 processor has. Sub, Average and Paeth depend on the pixel to the
// left, so they go a pixel at a time, its bytes side by side in one register; Up has no
// such dependency and goes 16 bytes at a time. Other pixel sizes go one byte at a time.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "png_unfilter.hpp"

namespace image_conv::detail {
namespace {

// A pixel's N bytes in the low bytes of a register, the rest zero; and back. Reads and
// writes stay within the pixel, never past the end of the line, and go through a general
// register: a 3-byte pixel put together in memory and read back as 4 bytes would stall on
// every pixel.
template <std::size_t N>
__m128i load_pixel(const std::uint8_t* bytes) {
  std::uint32_t value = 0;
  if constexpr (N == 4) {
    std::memcpy(&value, bytes, 4);
  } else {
    std::uint16_t low = 0;
    std::memcpy(&low, bytes, 2);
    value = low | std::uint32_t{bytes[2]} << 16;
  }
  return _mm_cvtsi32_si128(static_cast<int>(value));
}

template <std::size_t N>
void store_pixel(std::uint8_t* bytes, __m128i pixel) {
  const auto value = static_cast<std::uint32_t>(_mm_cvtsi128_si32(pixel));
  if constexpr (N == 4) {
    std::memcpy(bytes, &value, 4);
  } else {
    const auto low = static_cast<std::uint16_t>(value);
    std::memcpy(bytes, &low, 2);
    bytes[2] = static_cast<std::uint8_t>(value >> 16);
  }
}

__m128i select(__m128i mask, __m128i if_set, __m128i if_clear) {
  return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
}

// |v| of 16-bit lanes (SSE2 has no pabsw).
__m128i absolute(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

void unfilter_up(std::uint8_t* x, const std::uint8_t* b, std::size_t count) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i sum = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x + i), sum);
  }
  for (; i < count; ++i) x[i] = static_cast<std::uint8_t>(x[i] + b[i]);
}

// The first pixel's a and c are zero: Sub leaves it, Average adds b / 2, Paeth adds b, all
// as the loops below do with a and c starting at zero.
template <std::size_t N>
void unfilter_sub(std::uint8_t* x, std::size_t count) {
  __m128i a = _mm_setzero_si128();
  for (std::size_t i = 0; i < count; i += N) {
    a = _mm_add_epi8(load_pixel<N>(x + i), a);
    store_pixel<N>(x + i, a);
  }
}

template <std::size_t N>
void unfilter_average(std::uint8_t* x, const std::uint8_t* b, std::size_t count) {
  const __m128i ones = _mm_set1_epi8(1);
  __m128i a = _mm_setzero_si128();
  for (std::size_t i = 0; i < count; i += N) {
    const __m128i above = load_pixel<N>(b + i);
    // pavgb rounds up; (a + b) / 2 rounds down, one less where a + b is odd.
    const __m128i average = _mm_sub_epi8(_mm_avg_epu8(a, above), _mm_and_si128(_mm_xor_si128(a, above), ones));
    a = _mm_add_epi8(load_pixel<N>(x + i), average);
    store_pixel<N>(x + i, a);
  }
}

// Paeth's choice between a, b and c is a serial chain through a, the pixel just unfiltered;
// b and c are known for the whole line beforehand. With e = a - c and d = b - c the
// distances are |d| (to a), |e| (to b) and |d + e| (to c), so for given b and c each
// predictor wins on one range of e: with D = |d| and h = D / 2 (rounded down), c wins for
// -2D < e < -h and b for -h - 1 < e < D where d >= 0, c for h < e < 2D and b for -D < e < h + 1
// where d < 0, and a everywhere else (the ranges already hold the ties). Those ranges are
// worked out ahead, 8 bytes at a time, for a block of pixels; the chain then costs two
// comparisons of a against them and a few additions, about half of comparing the distances.
//
// A range L < e < H is one signed comparison: e - L - 1 is below W = H - L - 1 as an unsigned
// number, and adding 0x8000 to both sides turns that into a signed comparison.
// Pixels whose ranges are worked out at a time: their 6 arrays stay in the first-level cache.
constexpr std::size_t PAETH_BLOCK_PIXELS = 128;
constexpr std::size_t PAETH_BLOCK_BYTES = PAETH_BLOCK_PIXELS * 4;

struct PaethRanges {
  // Per byte of the line, in 16-bit lanes: a - c_start below c_width picks c, a - b_start
  // below b_width picks b (both biased by 0x8000); and b and c themselves.
  alignas(16) std::uint16_t c_start[PAETH_BLOCK_BYTES + 8];
  alignas(16) std::uint16_t c_width[PAETH_BLOCK_BYTES + 8];
  alignas(16) std::uint16_t b_start[PAETH_BLOCK_BYTES + 8];
  alignas(16) std::uint16_t b_width[PAETH_BLOCK_BYTES + 8];
  alignas(16) std::uint16_t b[PAETH_BLOCK_BYTES + 8];
  alignas(16) std::uint16_t c[PAETH_BLOCK_BYTES + 8];
};

// The ranges of 8 bytes, from their b and c (16-bit lanes), stored at `at`.
inline void store_paeth_ranges(PaethRanges& ranges, std::size_t at, __m128i b, __m128i c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi16(1);
  const __m128i bias = _mm_set1_epi16(-0x8000);
  const __m128i d = _mm_sub_epi16(b, c);
  const __m128i negative = _mm_cmpgt_epi16(zero, d);
  const __m128i distance = absolute(d);
  const __m128i half = _mm_srli_epi16(distance, 1);
  const __m128i twice = _mm_add_epi16(distance, distance);
  const __m128i c_low = select(negative, half, _mm_sub_epi16(zero, twice));
  const __m128i b_low = select(negative, _mm_sub_epi16(zero, distance), _mm_sub_epi16(zero, _mm_add_epi16(half, one)));
  // 2D - h - 1 is -1 where d = 0: then no e picks c.
  const __m128i c_width = _mm_max_epi16(_mm_sub_epi16(_mm_sub_epi16(twice, half), one), zero);
  const __m128i b_width = _mm_add_epi16(distance, half);
  const auto put = [at](std::uint16_t* lanes, __m128i value) {
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + at), value);
  };
  put(ranges.c_start, _mm_add_epi16(_mm_add_epi16(c, c_low), _mm_add_epi16(one, bias)));
  put(ranges.c_width, _mm_add_epi16(c_width, bias));
  put(ranges.b_start, _mm_add_epi16(_mm_add_epi16(c, b_low), _mm_add_epi16(one, bias)));
  put(ranges.b_width, _mm_add_epi16(b_width, bias));
  put(ranges.b, b);
  put(ranges.c, c);
}

// The ranges of the bytes [first, first + count) of a line of `line_bytes` bytes, and of the
// byte after them, from the line above, `b`; c is the byte N before, zero for the first
// pixel. Reads stay within the line above.
template <std::size_t N>
void find_paeth_ranges(PaethRanges& ranges, const std::uint8_t* b, std::size_t first, std::size_t count,
                       std::size_t line_bytes) {
  const __m128i zero = _mm_setzero_si128();
  for (std::size_t k = 0; k <= count; k += 8) {
    const std::size_t at = first + k;
    __m128i b_bytes, c_bytes;
    if (at >= N && at + 8 <= line_bytes) {
      b_bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + at));
      c_bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + at - N));
    } else {
      // The edges, through a copy with zeros before the line and after its end.
      std::uint8_t above[16 + N] = {};
      for (std::size_t j = 0; j < 8 + N; ++j) {
        if (at + j >= N && at + j - N < line_bytes) above[j] = b[at + j - N];
      }
      c_bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(above));
      b_bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(above + N));
    }
    store_paeth_ranges(ranges, k, _mm_unpacklo_epi8(b_bytes, zero), _mm_unpacklo_epi8(c_bytes, zero));
  }
}

// Each byte of a, and so of the sums below, stays in the low byte of its 16-bit lane, the
// high byte zero: byte-wise additions wrap around as the filter's arithmetic does.
template <std::size_t N>
void unfilter_paeth(std::uint8_t* x, const std::uint8_t* b, std::size_t count) {
  const __m128i zero = _mm_setzero_si128();
  const auto lanes = [](const std::uint16_t* at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)); };
  PaethRanges ranges;
  __m128i a = zero;
  for (std::size_t first = 0; first < count; first += PAETH_BLOCK_PIXELS * N) {
    const std::size_t block = std::min(PAETH_BLOCK_PIXELS * N, count - first);
    find_paeth_ranges<N>(ranges, b, first, block, count);
    std::uint8_t* pixel = x + first;
    for (std::size_t i = 0; i < block; i += N, pixel += N) {
      const __m128i pick_c = _mm_cmpgt_epi16(lanes(ranges.c_width + i), _mm_sub_epi16(a, lanes(ranges.c_start + i)));
      const __m128i pick_b = _mm_cmpgt_epi16(lanes(ranges.b_width + i), _mm_sub_epi16(a, lanes(ranges.b_start + i)));
      // The predictor is a, plus c - a where c wins, plus b - a where b wins.
      const __m128i to_c = _mm_and_si128(pick_c, _mm_sub_epi8(lanes(ranges.c + i), a));
      const __m128i to_b = _mm_and_si128(pick_b, _mm_sub_epi8(lanes(ranges.b + i), a));
      const __m128i filtered = _mm_unpacklo_epi8(load_pixel<N>(pixel), zero);
      a = _mm_add_epi8(_mm_add_epi8(filtered, a), _mm_add_epi8(to_c, to_b));
      store_pixel<N>(pixel, _mm_packus_epi16(a, a));
    }
  }
}

// Two Paeth lines at once, the second a pixel behind the first, in the two halves of one
// register: pixel x of the second line needs pixels x - 1 and x of the first (its c and b)
// and pixel x - 1 of its own (its a), all known one step before. The two chains then run
// side by side, and the work on b and c is done for both in the same instructions. The
// ranges are those of unfilter_paeth, reached through f = e, or -e where d < 0, for which
// c wins for -2D < f < -h and b for -h - 1 < f < D.
template <std::size_t N>
void unfilter_paeth_pair(std::uint8_t* first, std::uint8_t* second, const std::uint8_t* above, std::size_t count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi16(1);
  const __m128i bias = _mm_set1_epi16(-0x8000);
  // Both lines' a (the pixels unfiltered last), b and c.
  __m128i a = zero;
  __m128i b = zero;
  __m128i c = zero;
  // Step k unfilters pixel k of the first line (k < count / N) and pixel k - 1 of the
  // second (k > 0).
  const std::size_t pixels = count / N;
  for (std::size_t k = 0; k <= pixels; ++k) {
    const std::size_t at = k * N;
    const bool first_pixel = k < pixels;
    const __m128i first_above = first_pixel ? load_pixel<N>(above + at) : zero;
    const __m128i first_filtered = first_pixel ? load_pixel<N>(first + at) : zero;
    const __m128i second_filtered = k > 0 ? load_pixel<N>(second + at - N) : zero;
    c = b;
    b = _mm_unpacklo_epi64(_mm_unpacklo_epi8(first_above, zero), a);
    const __m128i filtered = _mm_unpacklo_epi8(_mm_unpacklo_epi32(first_filtered, second_filtered), zero);

    const __m128i d = _mm_sub_epi16(b, c);
    const __m128i negative = _mm_cmpgt_epi16(zero, d);
    const __m128i distance = absolute(d);
    const __m128i half = _mm_srli_epi16(distance, 1);
    const __m128i twice = _mm_add_epi16(distance, distance);
    // f - L - 1 for c (L = -2D) and b (L = -h - 1), with f = (e ^ negative) - negative.
    const __m128i c_offset = _mm_sub_epi16(_mm_add_epi16(twice, _mm_sub_epi16(bias, one)), negative);
    const __m128i b_offset = _mm_sub_epi16(_mm_add_epi16(half, bias), negative);
    // H - L - 1: for c 2D - h - 1, none where d = 0; for b D + h.
    const __m128i c_width = _mm_add_epi16(_mm_subs_epu16(_mm_sub_epi16(twice, half), one), bias);
    const __m128i b_width = _mm_add_epi16(_mm_add_epi16(distance, half), bias);

    const __m128i flipped = _mm_xor_si128(_mm_sub_epi16(a, c), negative);
    const __m128i pick_c = _mm_cmpgt_epi16(c_width, _mm_add_epi16(flipped, c_offset));
    const __m128i pick_b = _mm_cmpgt_epi16(b_width, _mm_add_epi16(flipped, b_offset));
    const __m128i to_c = _mm_and_si128(pick_c, _mm_sub_epi8(c, a));
    const __m128i to_b = _mm_and_si128(pick_b, _mm_sub_epi8(b, a));
    a = _mm_add_epi8(_mm_add_epi8(filtered, a), _mm_add_epi8(to_c, to_b));

    const __m128i bytes = _mm_packus_epi16(a, a);
    if (first_pixel) store_pixel<N>(first + at, bytes);
    if (k > 0) {
      store_pixel<N>(second + at - N, _mm_srli_si128(bytes, 4));
    } else {
      a = _mm_move_epi64(a);  // the second line's first pixel has a = 0, as c = 0 already
    }
  }
}

template <std::size_t N>
void unfilter_pixels(std::uint8_t filter, std::uint8_t* x, const std::uint8_t* b, std::size_t count) {
  switch (filter) {
    case 1:
      unfilter_sub<N>(x, count);
      break;
    case 3:
      unfilter_average<N>(x, b, count);
      break;
    default:
      unfilter_paeth<N>(x, b, count);
      break;
  }
}

}  // namespace

bool unfilter_line(std::span<std::uint8_t> line, std::span<const std::uint8_t> previous, std::size_t pixel_bytes) {
  const std::uint8_t filter = line[0];
  if (filter > 4) return false;
  std::uint8_t* x = line.data() + 1;
  const std::uint8_t* b = previous.data() + 1;
  const std::size_t count = line.size() - 1;
  if (filter == 0) return true;
  if (filter == 2) {
    unfilter_up(x, b, count);
  } else if (count % pixel_bytes != 0) {
    return unfilter_line_bytewise(line, previous, pixel_bytes);
  } else if (pixel_bytes == 3) {
    unfilter_pixels<3>(filter, x, b, count);
  } else if (pixel_bytes == 4) {
    unfilter_pixels<4>(filter, x, b, count);
  } else {
    return unfilter_line_bytewise(line, previous, pixel_bytes);
  }
  return true;
}

bool unfilter_lines(std::span<std::uint8_t> first, std::span<std::uint8_t> second,
                    std::span<const std::uint8_t> previous, std::size_t pixel_bytes) {
  if (first[0] > 4 || second[0] > 4) return false;
  const std::size_t count = first.size() - 1;
  if (first[0] != 4 || second[0] != 4 || count % pixel_bytes != 0 || (pixel_bytes != 3 && pixel_bytes != 4)) {
    unfilter_line(first, previous, pixel_bytes);
    unfilter_line(second, first, pixel_bytes);
  } else if (pixel_bytes == 3) {
    unfilter_paeth_pair<3>(first.data() + 1, second.data() + 1, previous.data() + 1, count);
  } else {
    unfilter_paeth_pair<4>(first.data() + 1, second.data() + 1, previous.data() + 1, count);
  }
  return true;
}

}  // namespace image_conv::detail
