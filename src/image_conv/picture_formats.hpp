// SPDX-License-Identifier: MIT
// The picture formats this library reads, one entry each: the name that identifyFormat
// gives it, the bytes its files begin with, the suffixes its files' names end in (which
// guide the open dialog; a file's content alone decides its format), what decoding one takes (from its decoder's own
// reading of the header) and its decoder. Identifying a file, estimating its memory for the
// fitting scheduler, decoding it and the window's check of a dropped file all ask this table,
// so that a new format is one more entry.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "decode.hpp"

namespace image_conv::detail {

struct PictureFormat {
  std::string_view name;       // "PNG", as identifyFormat names it
  std::string_view signature;  // the file's first bytes
  std::string_view suffixes;   // ".jpg .jpeg": lower case, with the dot, separated by blanks
  DecodingNeeds (*decoding_needs)(std::FILE* file, const std::string& name);
  void (*decode)(std::FILE* file, const std::string& name, RowSink& sink);
};

// Every format read here, in the order the user is told them ("PNG, JPEG or BMP").
std::span<const PictureFormat> readable_formats();

// The readable format named `name`, or null for any other name.
const PictureFormat* readable_format(std::string_view name);

// The readable formats' names as a sentence lists them: "PNG, JPEG or BMP".
std::string readable_format_names();

}  // namespace image_conv::detail
