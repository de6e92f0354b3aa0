// SPDX-License-Identifier: MIT
// The upload file: a Standard MIDI File, format 0 with its one track, 480 ticks per quarter
// note at 60 beats per minute, whose System Exclusive events store the fitted pictures
// line by line and, as the flags ask, reset the instrument, switch its screen mode and
// show the pictures. mageConvFromFileList (image_conv.hpp) is built from these steps.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image_conv.hpp"

namespace image_conv::detail {

// Fits every file for upload, in list order; throws the fitting error of the first file
// in list order that fails.
std::vector<FittedPicture> fit_pictures(const std::vector<std::string>& file_list);

// The bytes of the whole upload file; picture number = position in `pictures`.
std::vector<std::uint8_t> compose_upload_file(std::span<const FittedPicture> pictures, bool isOutReset,
                                              bool isOutSetUI, bool isDrawImage);

}  // namespace image_conv::detail
