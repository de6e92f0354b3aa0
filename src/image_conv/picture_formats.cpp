// SPDX-License-Identifier: MIT
#include "picture_formats.hpp"

#include <array>

#include "image_conv.hpp"

namespace image_conv {
namespace detail {
namespace {

using namespace std::string_view_literals;

constexpr std::array FORMATS{
    PictureFormat{"PNG", "\x89PNG\r\n\x1a\n"sv, png_decoding_needs, decode_png},
    PictureFormat{"JPEG", "\xff\xd8\xff"sv, jpeg_decoding_needs, decode_jpeg},
    PictureFormat{"BMP", "BM"sv, bmp_decoding_needs, decode_bmp},
};

}  // namespace

std::span<const PictureFormat> readable_formats() { return FORMATS; }

const PictureFormat* readable_format(std::string_view name) {
  for (const PictureFormat& format : FORMATS) {
    if (format.name == name) return &format;
  }
  return nullptr;
}

std::string readable_format_names() {
  std::string names;
  for (std::size_t i = 0; i < FORMATS.size(); ++i) {
    if (i > 0) names += i + 1 < FORMATS.size() ? ", " : " or ";
    names += FORMATS[i].name;
  }
  return names;
}

}  // namespace detail

bool isReadableFormat(const std::string& format) { return detail::readable_format(format) != nullptr; }

}  // namespace image_conv
