// Where paths meet the operating system. Paths are UTF-8 text on every platform; one source
// per platform implements these declarations (system_files_posix.cpp, system_files_windows.cpp),
// chosen in CMake, so that the rest of the library never asks which platform it runs on.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "file_handles.hpp"

namespace image_conv::detail {

// Opens the file at `path` for reading as a binary stdio stream. A folder is told apart by
// its status before anything is opened. Throws Error "cannot read <path>: <reason>" with a
// reason a user understands: "no such file", "it is a folder", "permission to read it is
// denied", or the system's own text.
InputFile open_input_file(const std::string& path);

// Replaces or creates `path` with `bytes`, all or nothing: a temporary file in the same
// folder is written, synced and renamed over `path`, keeping an existing file's permissions.
// On failure the temporary file is removed and `path` is untouched; throws Error
// "cannot write <path>: <reason>".
void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace image_conv::detail
