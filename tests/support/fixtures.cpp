// SPDX-License-Identifier: MIT
#include "fixtures.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <system_error>

#include "jpeg_fixture.hpp"

namespace fixtures {

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File open_for_writing(const std::filesystem::path& path) {
  File file(std::fopen(path.string().c_str(), "wb"), &std::fclose);
  if (!file) throw std::runtime_error("cannot create fixture " + path.string());
  return file;
}

std::uint32_t mix(std::uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352d;
  v ^= v >> 15;
  v *= 0x846ca68b;
  v ^= v >> 16;
  return v;
}

void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

struct PngWriter {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  PngWriter() = default;
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

}  // namespace

Picture filled(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Picture picture{width, height, 3, {}};
  picture.pixels.reserve(std::size_t{width} * height * 3);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) picture.pixels.insert(picture.pixels.end(), {r, g, b});
  return picture;
}

Picture textured(std::uint32_t width, std::uint32_t height, int channels, std::uint32_t seed) {
  Picture picture{width, height, channels, std::vector<std::uint8_t>(std::size_t{width} * height * channels)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* pixel = picture.at(x, y);
      for (int c = 0; c < channels; ++c) {
        const double wave = 80.0 * std::sin(x * 0.05 + c + seed) * std::cos(y * 0.037 + 0.5 * c);
        const double blocks = ((x / 17 + y / 23 + c) % 2) ? 25.0 : -25.0;
        const double noise = static_cast<double>(mix(x * 7919u ^ y * 104729u ^ (c + 4 * seed) * 15485863u) % 61) - 30.0;
        pixel[c] = static_cast<std::uint8_t>(std::clamp(128.0 + wave + blocks + noise, 0.0, 255.0));
      }
    }
  }
  return picture;
}

Picture over_black(const Picture& picture) {
  if (picture.channels == 3) return picture;
  Picture rgb{picture.width, picture.height, 3, {}};
  rgb.pixels.reserve(std::size_t{picture.width} * picture.height * 3);
  for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
    for (int c = 0; c < 3; ++c) rgb.pixels.push_back(static_cast<std::uint8_t>((picture.pixels[i + c] * picture.pixels[i + 3] + 127) / 255));
  }
  return rgb;
}

void write_bmp(const std::filesystem::path& path, const Picture& picture, int bits, bool top_down) {
  const std::uint32_t pixel_bytes = static_cast<std::uint32_t>(bits) / 8;
  const std::uint32_t stride = (picture.width * pixel_bytes + 3) / 4 * 4;
  const std::uint32_t data_size = stride * picture.height;
  std::vector<std::uint8_t> bytes = {'B', 'M'};
  put_le(bytes, 54 + data_size, 4);  // file size
  put_le(bytes, 0, 4);               // reserved
  put_le(bytes, 54, 4);              // offset of the pixels
  put_le(bytes, 40, 4);              // BITMAPINFOHEADER
  put_le(bytes, picture.width, 4);
  put_le(bytes, top_down ? 0u - picture.height : picture.height, 4);  // positive: bottom line first
  put_le(bytes, 1, 2);               // planes
  put_le(bytes, static_cast<std::uint32_t>(bits), 2);  // bits per pixel
  put_le(bytes, 0, 4);               // BI_RGB
  put_le(bytes, data_size, 4);
  put_le(bytes, 2835, 4);
  put_le(bytes, 2835, 4);
  put_le(bytes, 0, 4);
  put_le(bytes, 0, 4);
  for (std::uint32_t k = 0; k < picture.height; ++k) {
    const std::uint32_t line = top_down ? k : picture.height - 1 - k;
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const std::uint8_t* pixel = picture.at(x, line);
      bytes.insert(bytes.end(), {pixel[2], pixel[1], pixel[0]});
      if (pixel_bytes == 4) bytes.push_back(static_cast<std::uint8_t>(x * 37 + line));  // unused, not alpha
    }
    bytes.resize(bytes.size() + (stride - picture.width * pixel_bytes), 0);
  }
  write_file(path, bytes);
}

void write_png(const std::filesystem::path& path, const Picture& picture) {
  File file = open_for_writing(path);
  PngWriter writer;
  if (!writer.info || setjmp(png_jmpbuf(writer.png))) throw std::runtime_error("cannot write PNG " + path.string());
  png_init_io(writer.png, file.get());
  png_set_IHDR(writer.png, writer.info, picture.width, picture.height, 8,
               picture.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(writer.png, writer.info);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    png_write_row(writer.png, const_cast<std::uint8_t*>(picture.at(0, y)));
  }
  png_write_end(writer.png, nullptr);
}

void write_jpeg(const std::filesystem::path& path, const Picture& picture, int quality) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(std::size_t{picture.width} * picture.height * 3);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) rgb.insert(rgb.end(), picture.at(x, y), picture.at(x, y) + 3);
  }
  // libjpeg's defaults for an RGB picture: YCbCr in 4:2:0, a JFIF header and no Adobe marker.
  Compression how{"baseline"};
  how.adobe_marker = false;
  how.quality = quality;
  write_file(path, compress(rgb, static_cast<int>(picture.width), static_cast<int>(picture.height), how));
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write fixture " + path.string());
}

ScratchFolder::ScratchFolder() {
  // A name no other folder has, tried until one is new and then for its owner alone, as
  // mkdtemp makes them: with the standard library only, so that the Windows build has it.
  std::random_device random;
  do {
    // Of one length every time, so that a test's paths are as long in every run.
    char name[32];
    std::snprintf(name, sizeof name, "tessolan-test-%08x%08x", random(), random());
    path_ = std::filesystem::temp_directory_path() / name;
  } while (!std::filesystem::create_directory(path_));
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  const std::filesystem::path file = path_ / name;
  write_file(file, bytes);
  return file.string();
}

std::vector<std::string> ScratchFolder::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace fixtures
