// SPDX-License-Identifier: MIT
#include "jpeg_fixture.hpp"

#include <algorithm>
#include <cstdlib>

namespace decoder_test {

void PrintTo(const Compression& how, std::ostream* out) { *out << how.name; }

std::vector<std::uint8_t> gradient(int width, int height) {
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      rgb.push_back(static_cast<std::uint8_t>(x * 255 / (width - 1)));
      rgb.push_back(static_cast<std::uint8_t>(y * 255 / (height - 1)));
      rgb.push_back(static_cast<std::uint8_t>(64 + (x + y) * 128 / (width + height)));
    }
  }
  return rgb;
}

std::uint8_t grey_of(const std::uint8_t* rgb) {
  return static_cast<std::uint8_t>((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
}

namespace {
constexpr unsigned INVERTED_BLACK = 204;  // 20 per cent black ink, inverted
}  // namespace

std::vector<std::uint8_t> inverted_cmyk_for(const std::vector<std::uint8_t>& rgb) {
  std::vector<std::uint8_t> cmyk;
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    for (int c = 0; c < 3; ++c) cmyk.push_back(static_cast<std::uint8_t>(std::min(255u, rgb[i + c] * 255u / INVERTED_BLACK)));
    cmyk.push_back(INVERTED_BLACK);
  }
  return cmyk;
}

std::vector<jpeg_scan_info> finest_scan_script(int refinements) {
  std::vector<jpeg_scan_info> scans{{3, {0, 1, 2, 0}, 0, 0, 0, 0}};
  for (int component = 0; component < 3; ++component) {
    for (int coefficient = 1; coefficient < 64; ++coefficient) {
      scans.push_back({1, {component, 0, 0, 0}, coefficient, coefficient, 0, refinements});
      for (int bit = refinements; bit > 0; --bit) {
        scans.push_back({1, {component, 0, 0, 0}, coefficient, coefficient, bit, bit - 1});
      }
    }
  }
  return scans;
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& rgb, int width, int height,
                                   const Compression& how, const std::vector<jpeg_scan_info>& scans) {
  std::vector<std::uint8_t> input = rgb;
  int components = 3;
  J_COLOR_SPACE input_space = JCS_RGB;
  if (how.stored == JCS_GRAYSCALE) {
    input.clear();
    for (std::size_t i = 0; i < rgb.size(); i += 3) input.push_back(grey_of(&rgb[i]));
    components = 1;
    input_space = JCS_GRAYSCALE;
  } else if (how.stored == JCS_CMYK || how.stored == JCS_YCCK) {
    input = inverted_cmyk_for(rgb);
    components = 4;
    input_space = JCS_CMYK;
  }

  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = input_space;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, how.stored);
  info.write_Adobe_marker = how.adobe_marker;
  jpeg_set_quality(&info, how.quality, TRUE);
  info.comp_info[0].h_samp_factor = how.luma_h;
  info.comp_info[0].v_samp_factor = how.luma_v;
  if (how.progressive) jpeg_simple_progression(&info);
  if (how.progressive && !scans.empty()) {
    info.scan_info = scans.data();
    info.num_scans = static_cast<int>(scans.size());
  }
  jpeg_start_compress(&info, TRUE);
  const std::size_t row_bytes = static_cast<std::size_t>(width) * components;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = input.data() + info.next_scanline * row_bytes;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return bytes;
}

std::vector<std::uint8_t> standard_decode(const std::vector<std::uint8_t>& jpeg) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  std::vector<std::uint8_t> rgb(std::size_t{info.output_width} * info.output_height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = &rgb[std::size_t{info.output_scanline} * info.output_width * 3];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return rgb;
}

}  // namespace decoder_test
