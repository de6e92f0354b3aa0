// SPDX-License-Identifier: MIT
// Where paths meet the operating system. Paths are UTF-8 text on every platform; one source
// per platform implements these declarations (system_files_posix.cpp, system_files_windows.cpp),
// chosen in CMake, so that the rest of the library never asks which platform it runs on.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "file_handles.hpp"

namespace image_conv::detail {

// Opens the file at `path` for reading as a binary stdio stream, once: without waiting for
// anything (a pipe's writer), and what was opened is checked to be a file on a disk before it
// is read. Throws Error "cannot read <path>: <reason>" with a reason a user understands: "no
// such file", "it is a folder", "it is a pipe or a device, not a file", "permission to read it
// is denied", or the system's own text.
InputFile open_input_file(const std::string& path);

// Replaces or creates the file that `path` names with `bytes`, all or nothing: a temporary
// file in the same folder, with the final permissions from the start (an existing file's, or
// 0666 less the umask), is written, synced and renamed over it. A symbolic link is followed
// (its chain too, a relative target from the link's folder): the link stays and the file it
// leads to is replaced, or created where it does not exist yet. Where the temporary file may
// not be created or renamed but the existing file may be written, that file is written in
// place. A name that is no regular file (a pipe, a device, a socket) is refused before anything
// is written: "it is a pipe or a device, not a file". On failure no temporary file is left and
// an existing file is untouched (unless written in place); throws Error
// "cannot write <path>: <reason>".
void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace image_conv::detail
