// SPDX-License-Identifier: MIT
// Compositing goes four pixels a step in 16-bit lanes: t = colour * alpha + 127, and t / 255 as
// (t + (t >> 8) + 1) >> 8, which is exact for every t up to 255 * 255 + 127. The alpha
// lanes come out as 0 and are dropped when the pixels are packed to RGB.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "over_black.hpp"

namespace image_conv::detail {
namespace {

// Two pixels of 16-bit lanes (R G B A R G B A) times their own alpha, divided by 255.
__m128i times_alpha(__m128i pixels) {
  const __m128i alphas = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels, 0xff), 0xff);
  // Colour lanes only: the alpha lanes become 0 * alpha.
  const __m128i colours = _mm_and_si128(pixels, _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1));
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(colours, alphas), _mm_set1_epi16(127));
  const __m128i sum = _mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(1));
  return _mm_srli_epi16(sum, 8);
}

// Two RGB0 pixels in the low 8 bytes of `pixels` as 6 bytes of RGB.
void put_two(std::uint8_t* rgb, std::uint64_t pixels) {
  const std::uint64_t packed = (pixels & 0xffffff) | ((pixels >> 8) & 0xffffff000000);
  std::memcpy(rgb, &packed, 6);
}

}  // namespace

void composite_over_black(const std::uint8_t* rgba, std::size_t count, std::uint8_t* rgb) {
  const __m128i zero = _mm_setzero_si128();
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4, rgba += 16, rgb += 12) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba));
    const __m128i low = times_alpha(_mm_unpacklo_epi8(pixels, zero));
    const __m128i high = times_alpha(_mm_unpackhi_epi8(pixels, zero));
    const __m128i bytes = _mm_packus_epi16(low, high);
    put_two(rgb, static_cast<std::uint64_t>(_mm_cvtsi128_si64(bytes)));
    put_two(rgb + 6, static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(bytes, bytes))));
  }
  composite_over_black_bytewise(rgba, count - k, rgb);
}

// Four pixels a step, their composited colours added in 16-bit lanes (two pixels' worth a
// lane each step) for up to 64 steps, which cannot overflow, then into 32-bit totals.
void add_over_black_to_sums(const std::uint8_t* rgba, std::size_t count, std::size_t box_pixels, std::uint32_t* sums) {
  constexpr std::size_t STEPS_IN_16_BITS = 64;
  const __m128i zero = _mm_setzero_si128();
  for (; count > 0; sums += 3) {
    const std::size_t in_box = std::min(count, box_pixels);
    __m128i total = zero;  // 32-bit lanes: red, green, blue, 0
    std::size_t k = 0;
    while (k + 4 <= in_box) {
      __m128i pairs = zero;  // 16-bit lanes: red, green, blue, 0, twice
      for (std::size_t step = 0; step < STEPS_IN_16_BITS && k + 4 <= in_box; ++step, k += 4, rgba += 16) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba));
        pairs = _mm_add_epi16(pairs, _mm_add_epi16(times_alpha(_mm_unpacklo_epi8(pixels, zero)),
                                                   times_alpha(_mm_unpackhi_epi8(pixels, zero))));
      }
      total = _mm_add_epi32(total, _mm_add_epi32(_mm_unpacklo_epi16(pairs, zero), _mm_unpackhi_epi16(pairs, zero)));
    }
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), total);
    for (int c = 0; c < 3; ++c) sums[c] += lanes[c];
    add_over_black_to_sums_bytewise(rgba, in_box - k, box_pixels, sums);
    rgba += (in_box - k) * 4;
    count -= in_box;
  }
}

// Sixteen pixels a step, as three registers of 16 bytes: each channel's bytes masked out of
// each and summed by psadbw, which adds eight bytes into a 64-bit lane. A box's last pixels
// go the same way with the bytes past them masked too, where the row goes on for a whole
// step; otherwise one at a time.
void add_to_sums(const std::uint8_t* rgb, std::size_t count, std::size_t box_pixels, std::uint32_t* sums) {
  const __m128i zero = _mm_setzero_si128();
  // channel_masks[register][channel]: the bytes of that channel in that register of a step.
  __m128i channel_masks[3][3];
  __m128i byte_numbers[3];
  for (int r = 0; r < 3; ++r) {
    alignas(16) std::uint8_t masks[3][16];
    alignas(16) std::uint8_t numbers[16];
    for (int i = 0; i < 16; ++i) {
      for (int c = 0; c < 3; ++c) masks[c][i] = (16 * r + i) % 3 == c ? 0xff : 0;
      numbers[i] = static_cast<std::uint8_t>(16 * r + i);
    }
    for (int c = 0; c < 3; ++c) channel_masks[r][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(masks[c]));
    byte_numbers[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(numbers));
  }
  __m128i totals[3];
  const auto add_step = [&](const std::uint8_t* pixels, __m128i kept_bytes) {
    for (int r = 0; r < 3; ++r) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * r));
      const __m128i kept = _mm_and_si128(bytes, _mm_cmpgt_epi8(kept_bytes, byte_numbers[r]));
      for (int c = 0; c < 3; ++c) {
        totals[c] = _mm_add_epi64(totals[c], _mm_sad_epu8(_mm_and_si128(kept, channel_masks[r][c]), zero));
      }
    }
  };
  const std::size_t row_pixels = count;
  std::size_t at = 0;  // pixels of the row before the box
  for (; at < row_pixels; sums += 3) {
    const std::size_t in_box = std::min(row_pixels - at, box_pixels);
    const std::uint8_t* pixels = rgb + 3 * at;
    for (int c = 0; c < 3; ++c) totals[c] = zero;
    std::size_t k = 0;
    for (; k + 16 <= in_box; k += 16, pixels += 48) add_step(pixels, _mm_set1_epi8(48));
    const std::size_t rest = in_box - k;
    const bool rest_as_step = rest > 0 && at + k + 16 <= row_pixels;
    if (rest_as_step) add_step(pixels, _mm_set1_epi8(static_cast<char>(3 * rest)));
    for (int c = 0; c < 3; ++c) {
      sums[c] += static_cast<std::uint32_t>(_mm_cvtsi128_si64(totals[c]) +
                                            _mm_cvtsi128_si64(_mm_unpackhi_epi64(totals[c], totals[c])));
    }
    if (!rest_as_step) add_to_sums_bytewise(pixels, rest, box_pixels, sums);
    at += in_box;
  }
}

}  // namespace image_conv::detail
