// SPDX-License-Identifier: MIT
// Owning handle for a stdio stream, so that no error path of a decoder leaves a file open.
#pragma once

#include <cstdio>
#include <utility>

namespace image_conv::detail {

class InputFile {
 public:
  InputFile() noexcept : file_(nullptr) {}
  explicit InputFile(std::FILE* file) noexcept : file_(file) {}
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile(InputFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
  InputFile& operator=(InputFile&& other) noexcept {
    std::swap(file_, other.file_);
    return *this;
  }
  ~InputFile() {
    if (file_ != nullptr) std::fclose(file_);
  }

  std::FILE* get() const noexcept { return file_; }

 private:
  std::FILE* file_;
};

}  // namespace image_conv::detail
