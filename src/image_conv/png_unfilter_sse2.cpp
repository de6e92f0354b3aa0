// SPDX-License-Identifier: MIT
// Lines of 3- and 4-byte pixels (8-bit RGB and RGBA, 16-bit grey with alpha) unfiltered with
// SSE2, which every x86-64 processor has. Sub, Average and Paeth depend on the pixel to the
// left, so they go a pixel at a time, its bytes side by side in one register; Up has no
// such dependency and goes 16 bytes at a time. Other pixel sizes go one byte at a time.
#include <emmintrin.h>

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

// In 16-bit lanes, so that a + b - c and the distances from it need no care for overflow.
template <std::size_t N>
void unfilter_paeth(std::uint8_t* x, const std::uint8_t* b, std::size_t count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low_byte = _mm_set1_epi16(0xff);
  __m128i a = zero;
  __m128i c = zero;
  for (std::size_t i = 0; i < count; i += N) {
    const __m128i above = _mm_unpacklo_epi8(load_pixel<N>(b + i), zero);
    const __m128i filtered = _mm_unpacklo_epi8(load_pixel<N>(x + i), zero);
    // With p = a + b - c: p - a = b - c, p - b = a - c, p - c = (b - c) + (a - c).
    const __m128i to_a = _mm_sub_epi16(above, c);
    const __m128i to_b = _mm_sub_epi16(a, c);
    const __m128i pa = absolute(to_a);
    const __m128i pb = absolute(to_b);
    const __m128i pc = absolute(_mm_add_epi16(to_a, to_b));
    const __m128i nearest = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
    // Ties go to a, then to b, as the predictor is defined.
    const __m128i predictor =
        select(_mm_cmpeq_epi16(nearest, pa), a, select(_mm_cmpeq_epi16(nearest, pb), above, c));
    a = _mm_and_si128(_mm_add_epi16(filtered, predictor), low_byte);
    c = above;
    store_pixel<N>(x + i, _mm_packus_epi16(a, a));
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

}  // namespace image_conv::detail
