// SPDX-License-Identifier: MIT
// Helpers for the conversion tests: pictures written in the test, a scratch folder, and an
// independent reading of upload files through mido.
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
  // Names of the entries in the folder, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

// Runs Debian's python3 on a script of this folder with the arguments; returns its standard
// output, or throws with its standard error when it fails.
std::string run_python(const std::string& script, const std::vector<std::string>& arguments);

// One event of an upload file as mido reads it: absolute tick, mido's message type, and the
// payload (System Exclusive data without F0/F7 in hex, the tempo, the text).
struct MidiEvent {
  std::uint32_t tick = 0;
  std::string type;
  std::string payload;
};

struct MidiFileView {
  int format = -1;
  int ticks_per_beat = 0;
  int tracks = 0;
  std::vector<MidiEvent> events;
};

MidiFileView read_with_mido(const std::filesystem::path& path);

}  // namespace fixtures
