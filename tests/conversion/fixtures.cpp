// SPDX-License-Identifier: MIT
#include "fixtures.hpp"

#include <jpeglib.h>
#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fixtures {

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File open_for_writing(const std::filesystem::path& path) {
  File file(std::fopen(path.c_str(), "wb"), &std::fclose);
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

struct JpegWriter {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  JpegWriter() {
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
  }
  JpegWriter(const JpegWriter&) = delete;
  JpegWriter& operator=(const JpegWriter&) = delete;
  ~JpegWriter() { jpeg_destroy_compress(&cinfo); }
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
  File file = open_for_writing(path);
  JpegWriter writer;
  jpeg_stdio_dest(&writer.cinfo, file.get());
  writer.cinfo.image_width = picture.width;
  writer.cinfo.image_height = picture.height;
  writer.cinfo.input_components = 3;
  writer.cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&writer.cinfo);
  jpeg_set_quality(&writer.cinfo, quality, TRUE);
  jpeg_start_compress(&writer.cinfo, TRUE);
  std::vector<std::uint8_t> line(std::size_t{picture.width} * 3);
  while (writer.cinfo.next_scanline < picture.height) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      std::copy_n(picture.at(x, writer.cinfo.next_scanline), 3, &line[std::size_t{x} * 3]);
    }
    JSAMPROW row = line.data();
    jpeg_write_scanlines(&writer.cinfo, &row, 1);
  }
  jpeg_finish_compress(&writer.cinfo);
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
  std::string name = "/tmp/tessolan-conversion-XXXXXX";
  if (!mkdtemp(name.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = name;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string run_python(const std::string& script, const std::vector<std::string>& arguments) {
  ScratchFolder scratch;
  std::string command = std::string("'") + TESSOLAN_PYTHON3 + "' '" + CONVERSION_TEST_DIR + "/" + script + "'";
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  command += " >'" + (scratch / "out").string() + "' 2>'" + (scratch / "err").string() + "'";
  const int status = std::system(command.c_str());
  const std::vector<std::uint8_t> out = read_file(scratch / "out");
  if (status != 0) {
    const std::vector<std::uint8_t> err = read_file(scratch / "err");
    throw std::runtime_error(script + " failed: " + std::string(err.begin(), err.end()));
  }
  return {out.begin(), out.end()};
}

MidiFileView read_with_mido(const std::filesystem::path& path) {
  std::istringstream lines(run_python("midi_events.py", {path.string()}));
  MidiFileView view;
  std::string word;
  lines >> word >> view.format >> view.ticks_per_beat >> view.tracks;
  lines.ignore(1);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    MidiEvent event;
    fields >> event.tick >> event.type;
    fields.ignore(1);
    std::getline(fields, event.payload);
    view.events.push_back(event);
  }
  return view;
}

}  // namespace fixtures
