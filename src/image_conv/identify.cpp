// SPDX-License-Identifier: MIT
// Naming a picture file's format from its first bytes, decoding it with its format's decoder,
// and the size limits that every decoder applies before it allocates anything.

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include "decode.hpp"
#include "image_conv.hpp"
#include "picture_formats.hpp"
#include "system_files.hpp"

namespace image_conv {
namespace detail {
namespace {

std::string size_text(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + "×" + std::to_string(height);
}

// The leading bytes of picture formats that are not read here (those that are have theirs
// in the table of formats); a format is named as it is commonly known, so that a caller can
// tell "a GIF picture" from "not a picture".
struct Signature {
  std::string_view bytes;
  const char* format;
};

using namespace std::string_view_literals;

constexpr std::array OTHER_SIGNATURES{
    Signature{"GIF87a"sv, "GIF"},
    Signature{"GIF89a"sv, "GIF"},
    Signature{"II*\0"sv, "TIFF"},
    Signature{"MM\0*"sv, "TIFF"},
    Signature{"II+\0"sv, "TIFF"},
    Signature{"MM\0+"sv, "TIFF"},
    Signature{"\0\0\1\0"sv, "ICO"},
    Signature{"\0\0\2\0"sv, "CUR"},
    Signature{"8BPS"sv, "PSD"},
    Signature{"qoif"sv, "QOI"},
    Signature{"\0\0\0\x0cjP  \r\n\x87\n"sv, "JPEG2000"},
    Signature{"\xff\x4f\xff\x51"sv, "JPEG2000"},
    Signature{"\0\0\0\x0cJXL \r\n\x87\n"sv, "JXL"},
    Signature{"\xff\x0a"sv, "JXL"},
    Signature{"icns"sv, "ICNS"},
    Signature{"DDS "sv, "DDS"},
    Signature{"v/1\1"sv, "EXR"},
};

bool has_at(std::string_view head, std::size_t offset, std::string_view bytes) {
  return head.size() >= offset + bytes.size() && head.substr(offset, bytes.size()) == bytes;
}

// RIFF containers name their content after the chunk length.
bool is_webp(std::string_view head) { return has_at(head, 0, "RIFF") && has_at(head, 8, "WEBP"); }

// ISO base media files (HEIF, AVIF) say what they are in the major brand of their first box.
const char* iso_media_format(std::string_view head) {
  if (!has_at(head, 4, "ftyp") || head.size() < 12) return nullptr;
  std::string_view brand = head.substr(8, 4);
  if (brand == "avif" || brand == "avis") return "AVIF";
  for (std::string_view heif : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"}) {
    if (brand == heif) return "HEIF";
  }
  return nullptr;
}

// Netpbm files begin with "P1" to "P7" and white space.
bool is_netpbm(std::string_view head) {
  return head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' &&
         std::string_view(" \t\r\n").find(head[2]) != std::string_view::npos;
}

std::string_view format_of(std::string_view head) {
  for (const PictureFormat& format : readable_formats()) {
    if (has_at(head, 0, format.signature)) return format.name;
  }
  for (const Signature& signature : OTHER_SIGNATURES) {
    if (has_at(head, 0, signature.bytes)) return signature.format;
  }
  if (is_webp(head)) return "WEBP";
  if (const char* format = iso_media_format(head)) return format;
  if (is_netpbm(head)) return "PPM";
  return {};
}

}  // namespace

Error read_error(const std::string& name, const std::string& reason) {
  return Error("cannot read " + name + ": " + reason);
}

Error out_of_memory_error(const std::string& name) {
  return read_error(name, "there is not enough memory to decode it");
}

void check_picture_size(std::uint64_t width, std::uint64_t height, const std::string& name) {
  if (width == 0 || height == 0) {
    throw read_error(name, "the picture has no pixels (its size is " + size_text(width, height) + ")");
  }
  if (width > MAX_PICTURE_PIXELS / height) {
    throw read_error(name, "the picture is " + size_text(width, height) +
                               " pixels, larger than this tool reads");
  }
}

std::size_t checked_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel,
                          const std::string& name) {
  constexpr std::uint64_t limit = std::numeric_limits<std::size_t>::max();
  if (width != 0 && height != 0 && bytes_per_pixel != 0 &&
      (height > limit / width || bytes_per_pixel > limit / (width * height))) {
    throw read_error(name, "the picture is " + size_text(width, height) +
                               " pixels, larger than this tool reads");
  }
  return static_cast<std::size_t>(width * height * bytes_per_pixel);
}

std::string identify_stream(std::FILE* file, const std::string& name) {
  const long start = std::ftell(file);
  std::array<char, 16> buffer{};
  const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file);
  if (count == 0 && std::ferror(file)) throw read_error(name, std::strerror(errno));
  if (count == 0) throw read_error(name, "the file is empty");
  const std::string_view format = format_of(std::string_view(buffer.data(), count));
  if (format.empty()) throw read_error(name, "not a " + readable_format_names() + " picture");
  if (start < 0 || std::fseek(file, start, SEEK_SET) != 0) {
    throw read_error(name, std::strerror(errno));
  }
  return std::string(format);
}

void decode_picture(std::FILE* file, const std::string& name, RowSink& sink) {
  const std::string format_name = identify_stream(file, name);
  const PictureFormat* format = readable_format(format_name);
  if (format == nullptr) {
    throw read_error(name, "it is in the " + format_name + " format, not a " + readable_format_names() + " picture");
  }
  // Running out of memory, in a decoder or in the sink, is one more reason why this file
  // cannot be read; the memory it held is free again once the exception gets here.
  try {
    format->decode(file, name, sink);
  } catch (const std::bad_alloc&) {
    throw out_of_memory_error(name);
  }
}

void decode_picture(const std::string& path, RowSink& sink) {
  InputFile file = open_input_file(path);
  decode_picture(file.get(), path, sink);
}

}  // namespace detail

std::string identifyFormat(const std::string& path) {
  detail::InputFile file = detail::open_input_file(path);
  return detail::identify_stream(file.get(), path);
}

}  // namespace image_conv
