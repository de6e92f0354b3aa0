// SPDX-License-Identifier: MIT
#include "picture_formats.hpp"

#include <array>
#include <string>
#include <vector>

#include "image_conv.hpp"

namespace image_conv {
namespace detail {
namespace {

using namespace std::string_view_literals;

constexpr std::array FORMATS{
    PictureFormat{"PNG", "\x89PNG\r\n\x1a\n"sv, ".png", png_decoding_needs, decode_png},
    // .jpe and .jfif: the names under which Windows' browsers save some JPEG pictures.
    PictureFormat{"JPEG", "\xff\xd8\xff"sv, ".jpg .jpeg .jpe .jfif", jpeg_decoding_needs, decode_jpeg},
    PictureFormat{"BMP", "BM"sv, ".bmp", bmp_decoding_needs, decode_bmp},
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

std::vector<std::string> readableFileSuffixes() {
  std::vector<std::string> suffixes;
  for (const detail::PictureFormat& format : detail::readable_formats()) {
    for (std::string_view rest = format.suffixes; !rest.empty();) {
      const std::size_t blank = rest.find(' ');
      suffixes.emplace_back(rest.substr(0, blank));
      rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
  }
  return suffixes;
}

}  // namespace image_conv
