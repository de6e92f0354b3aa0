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

// Replaces or creates `path` with `bytes`, all or nothing: a temporary file in the same
// folder is written, synced and renamed over `path`, keeping an existing file's permissions.
// On failure the temporary file is removed and `path` is untouched; throws Error
// "cannot write <path>: <reason>".
void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace image_conv::detail
