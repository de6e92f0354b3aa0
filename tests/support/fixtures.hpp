// SPDX-License-Identifier: MIT
// Fixtures for the tests of the decoders, the conversion and the window alike: pictures made
// in the test and written as files, and a scratch folder. (png_fixture.hpp and
// jpeg_fixture.hpp write files byte by byte, or with libjpeg's every setting.)
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fixtures {

// A picture in memory: width x height pixels of `channels` (3 or 4) bytes, lines from the top.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 3;
  std::vector<std::uint8_t> pixels;

  std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return &pixels[(std::size_t{y} * width + x) * channels]; }
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
    return &pixels[(std::size_t{y} * width + x) * channels];
  }
  // The pixel as RGBA, opaque where the picture has no alpha.
  std::vector<int> rgba(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* pixel = at(x, y);
    return {pixel[0], pixel[1], pixel[2], channels == 4 ? pixel[3] : 255};
  }
};

Picture filled(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b);
// Deterministic detail at every scale: smooth gradients, edges and noise. `seed` varies it.
Picture textured(std::uint32_t width, std::uint32_t height, int channels, std::uint32_t seed);

// An RGBA picture composited over black, as fitting does: RGB, each colour times alpha / 255,
// rounded; an RGB picture as it is.
Picture over_black(const Picture& picture);

// RGB as a BMP stores it: 24 bits (or 32, the fourth byte unused), bottom-up unless told.
void write_bmp(const std::filesystem::path& path, const Picture& picture, int bits = 24, bool top_down = false);
void write_png(const std::filesystem::path& path, const Picture& picture);  // RGB or RGBA, 8-bit
void write_jpeg(const std::filesystem::path& path, const Picture& picture, int quality = 90);

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A fresh folder under /tmp, removed with everything in it when the object goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Writes `bytes` as the file `name` in the folder; answers its path.
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  // Names of the entries in the folder, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

}  // namespace fixtures
