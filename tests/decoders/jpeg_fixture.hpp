// SPDX-License-Identifier: MIT
// JPEG files made in a test with libjpeg's compressor, from a smooth picture.
#pragma once

#include <cstdint>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <ostream>
#include <vector>

namespace decoder_test {

struct Compression {
  const char* name;
  J_COLOR_SPACE stored = JCS_YCbCr;  // the colour space inside the file
  int luma_h = 2, luma_v = 2;        // sampling factors of the first component
  bool progressive = false;
  bool adobe_marker = true;          // CMYK only: without it the inks count as not inverted
  int quality = 95;
};

// How a Compression shows in test listings: its name, instead of the struct's bytes.
void PrintTo(const Compression& how, std::ostream* out);

// A smooth picture, so that lossy compression stays close: red across, green down, blue
// along the diagonal. RGB, rows from the top.
std::vector<std::uint8_t> gradient(int width, int height);

// The grey level libjpeg stores for an RGB pixel.
std::uint8_t grey_of(const std::uint8_t* rgb);

// The ink values, in Adobe's inverted form (255 = no ink), that a CMYK or YCCK fixture
// stores for `rgb`: cyan, magenta and yellow carry the colour, black a steady 20 per cent.
std::vector<std::uint8_t> inverted_cmyk_for(const std::vector<std::uint8_t>& rgb);

// A progressive scan script for three components with as many scans as the JPEG standard
// lets a file have: the DC coefficients in one scan, then each AC coefficient of each
// component on its own, first at its lowest precision and then refined bit by bit
// `refinements` times (at most 10, for 8-bit samples): 1 + 3 x 63 x (refinements + 1) scans.
std::vector<jpeg_scan_info> finest_scan_script(int refinements);

// Compresses `rgb` (width x height) as `how` says, into the bytes of a JPEG file; a
// progressive one with `scans` as its scan script where that is given, else libjpeg's own.
std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& rgb, int width, int height,
                                   const Compression& how, const std::vector<jpeg_scan_info>& scans = {});

// The RGB pixels that libjpeg's decoder with its default settings gives for `jpeg`: the
// standard decode, which other programs show.
std::vector<std::uint8_t> standard_decode(const std::vector<std::uint8_t>& jpeg);

}  // namespace decoder_test
