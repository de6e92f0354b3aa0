// SPDX-License-Identifier: MIT
// PNG: every colour type and bit depth, expanded to 8-bit RGB or RGBA.
//
// libpng reads the signature and every chunk before the pixel data (the header, the palette,
// tRNS, and whatever ancillary chunks it skips), checking their CRCs. The pixel data itself,
// the IDAT chunks, is read here: its CRCs checked, inflated with ISA-L (see inflater.hpp),
// unfiltered and expanded line by line. Inflating is most of what decoding a photo costs, and
// libpng can only inflate with zlib, which takes twice as long.
//
// libpng reports errors by longjmp. Every libpng call runs inside guarded(), whose frame holds
// the setjmp and nothing with a destructor; the C++ exception is thrown only after the jump
// has landed, so no destructor is ever skipped.

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "decode.hpp"
#include "inflater.hpp"
#include "png_unfilter.hpp"

namespace image_conv::detail {
namespace {

// What the callbacks share with the C++ side; plain data, written before any longjmp.
struct PngFailure {
  std::FILE* file = nullptr;
  bool truncated = false;
  bool out_of_memory = false;
  char message[160] = {};
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

// Ancillary-chunk trouble (a bad CRC on text, an unknown sRGB profile) does not stop the
// pixels from being read correctly, so warnings are not failures; except that libpng drops a
// tRNS chunk whose CRC is wrong, with a warning, and the picture would then be shown opaque
// in colours the file meant to hide: that file is damaged. (PLTE is critical: libpng refuses
// a bad CRC there itself.)
void on_png_warning(png_structp png, png_const_charp message) {
  if (std::strcmp(message, "tRNS: CRC error") == 0) png_error(png, message);
}

void read_from_file(png_structp png, png_bytep data, png_size_t length) {
  auto* failure = static_cast<PngFailure*>(png_get_io_ptr(png));
  if (std::fread(data, 1, length, failure->file) != length) {
    failure->truncated = true;
    png_error(png, "the file is truncated");
  }
}

// libpng's allocations, through malloc as its own, but noting a failure so that it is
// reported as running out of memory rather than as damaged data.
png_voidp allocate(png_structp png, png_alloc_size_t size) {
  void* memory = std::malloc(size);
  if (memory == nullptr) static_cast<PngFailure*>(png_get_mem_ptr(png))->out_of_memory = true;
  return memory;
}

void release(png_structp, png_voidp memory) { std::free(memory); }

// The largest ancillary chunk libpng may hold: a palette's tRNS needs 256 bytes.
constexpr png_alloc_size_t MAX_CHUNK_BYTES = 64 * 1024;

class PngReader {
 public:
  explicit PngReader(PngFailure& failure)
      : png_(png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning, &failure,
                                      allocate, release)),
        info_(png_ != nullptr ? png_create_info_struct(png_) : nullptr) {
    if (info_ == nullptr) {
      png_destroy_read_struct(&png_, nullptr, nullptr);
      throw std::bad_alloc();
    }
  }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_;
  png_infop info_;
};

// Runs `steps` (libpng calls only, no objects with destructors) and answers false when
// libpng gave up on the file.
template <class Steps>
bool guarded(png_structp png, const Steps& steps) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  steps();
  return true;
}

Error damaged(const std::string& name, const std::string& what) {
  return read_error(name, "the PNG data is damaged (" + what + ")");
}

Error png_error_for(const std::string& name, const PngFailure& failure) {
  if (failure.out_of_memory) return out_of_memory_error(name);
  if (failure.truncated) return read_error(name, "the file is truncated");
  return damaged(name, failure.message);
}

// The components per pixel as delivered: RGBA where the file has alpha, by its colour type or
// a tRNS chunk, RGB otherwise.
int delivered_channels(png_const_structp png, png_const_inforp info) {
  const bool alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  return alpha ? 4 : 3;
}

// A chunk's framing: its data's length and its type, the data, then a CRC of the type and
// the data.
constexpr std::size_t CHUNK_HEADER_BYTES = 8;
constexpr std::size_t CRC_BYTES = 4;

struct ChunkHeader {
  std::uint32_t length = 0;
  bool idat = false;
};

ChunkHeader read_chunk_header(const std::uint8_t (&bytes)[CHUNK_HEADER_BYTES]) {
  return {png_get_uint_32(bytes), std::memcmp(bytes + 4, "IDAT", 4) == 0};
}

// Deflate's largest compression ratio: one bit for a 258-byte match and one for its distance.
constexpr std::uint64_t MAX_DEFLATE_RATIO = 1032;

// Refuses a file whose pixel data, the IDAT chunks from the stream's position on as far as
// the file really has them, could not hold, compressed, the first line that is unfiltered
// (its filter byte and its samples as stored; an interlaced picture's first pass has every
// eighth pixel), before anything is inflated: a file that claims a line of 178 million
// pixels but holds a few bytes of pixel data, however long it is after them, is refused for
// what it is, without reading on to its end. (Whatever passes this check still allocates
// only as much as its stream inflates to: see FilteredLines::read.) The stream is left where
// it was, at the start of the first IDAT chunk.
void refuse_too_little_data(std::FILE* file, png_uint_32 width, int bits_per_pixel, bool interlaced,
                            const std::string& name) {
  const std::uint64_t pixels = interlaced ? (std::uint64_t{width} + 7) / 8 : width;
  const std::uint64_t line_bytes = 1 + (pixels * bits_per_pixel + 7) / 8;
  const long start = std::ftell(file);
  if (start < 0 || std::fseek(file, 0, SEEK_END) != 0) return;
  const long end = std::ftell(file);
  if (end < start || std::fseek(file, start, SEEK_SET) != 0) return;
  // Only IDAT data counts, and only as much of it as the file holds.
  std::uint64_t data_bytes = 0;
  bool file_ended = false;
  for (;;) {
    std::uint8_t bytes[CHUNK_HEADER_BYTES];
    if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) {
      file_ended = true;
      break;
    }
    const ChunkHeader header = read_chunk_header(bytes);
    if (!header.idat) break;
    const long data_start = std::ftell(file);
    data_bytes += std::min<std::uint64_t>(header.length, static_cast<std::uint64_t>(end - data_start));
    if (data_bytes * MAX_DEFLATE_RATIO >= line_bytes) break;
    if (header.length + CRC_BYTES > static_cast<std::uint64_t>(end - data_start) ||
        std::fseek(file, static_cast<long>(header.length + CRC_BYTES), SEEK_CUR) != 0) {
      file_ended = true;
      break;
    }
  }
  if (std::fseek(file, start, SEEK_SET) != 0) throw read_error(name, "the file is truncated");
  if (data_bytes * MAX_DEFLATE_RATIO >= line_bytes) return;
  if (file_ended) throw read_error(name, "the file is truncated");
  throw damaged(name, "Not enough image data");
}

// The compressed pixel data: the data of consecutive IDAT chunks, each chunk's CRC checked
// once its data has been read. Reads never go past the chunk being read, so that once the
// stream has ended nothing after its chunk is read at all.
class IdatChunks {
 public:
  // Starts with the first IDAT chunk, at the stream's position.
  IdatChunks(std::FILE* file, const std::string& name) : file_(file), name_(name), buffer_(64 * 1024) {
    start_chunk(Ending::refused);
  }

  // The next compressed bytes, valid until the next call. Throws Error for a chunk other
  // than IDAT before the last line, a wrong CRC, a file that ends.
  std::span<const std::uint8_t> next() { return read_on(Ending::refused); }

  // After the last line: next(), except that where the pixel data ends (a chunk of another
  // kind follows) or the file does, it answers no bytes.
  std::span<const std::uint8_t> next_if_any() { return read_on(Ending::taken); }

  // Once the stream has ended, or the file: checks the CRC of the chunk it ended in, whose
  // data are the pixels'. A file that ends first is taken as it is: the pixels are all there.
  void finish() {
    if (!in_chunk_) return;
    while (left_ > 0) {
      const std::size_t count = std::fread(buffer_.data(), 1, std::min<std::size_t>(buffer_.size(), left_), file_);
      if (count == 0) return;
      crc_ = crc32_of(crc_, {buffer_.data(), count});
      left_ -= static_cast<std::uint32_t>(count);
    }
    std::uint8_t stored[CRC_BYTES];
    if (std::fread(stored, 1, sizeof stored, file_) != sizeof stored) return;
    if (png_get_uint_32(stored) != crc_) throw damaged(name_, "IDAT: CRC error");
  }

 private:
  // What the end of the pixel data or of the file is: an error while lines are missing,
  // the end of what is read after them.
  enum class Ending { refused, taken };

  std::span<const std::uint8_t> read_on(Ending ending) {
    while (left_ == 0) {
      if (!check_crc(ending) || !start_chunk(ending)) return {};
    }
    std::size_t count = std::min<std::size_t>(buffer_.size(), left_);
    if (ending == Ending::taken) {
      count = std::fread(buffer_.data(), 1, count, file_);  // a file cut short gives what it has
    } else {
      read(buffer_.data(), count, ending);
    }
    crc_ = crc32_of(crc_, {buffer_.data(), count});
    left_ -= static_cast<std::uint32_t>(count);
    return {buffer_.data(), count};
  }

  // 1. A chunk's length (at most 2^31 - 1) and type; its CRC covers the type and the data.
  bool start_chunk(Ending ending) {
    std::uint8_t bytes[CHUNK_HEADER_BYTES];
    if (!read(bytes, sizeof bytes, ending)) return false;
    const ChunkHeader header = read_chunk_header(bytes);
    if (!header.idat) {
      if (ending == Ending::refused) throw damaged(name_, "Not enough image data");
      return false;
    }
    left_ = header.length;
    if (left_ > PNG_UINT_31_MAX) throw damaged(name_, "IDAT: invalid chunk length");
    crc_ = crc32_of(0, {bytes + 4, 4});
    in_chunk_ = true;
    return true;
  }

  // 2. After the data, its CRC.
  bool check_crc(Ending ending) {
    std::uint8_t stored[CRC_BYTES];
    if (!read(stored, sizeof stored, ending)) return false;
    if (png_get_uint_32(stored) != crc_) throw damaged(name_, "IDAT: CRC error");
    in_chunk_ = false;
    return true;
  }

  // Whether the file had `count` more bytes; throws where it ends and that is refused.
  bool read(std::uint8_t* bytes, std::size_t count, Ending ending) {
    if (std::fread(bytes, 1, count, file_) == count) return true;
    if (ending == Ending::refused) throw read_error(name_, "the file is truncated");
    return false;
  }

  std::FILE* file_;
  const std::string& name_;
  std::vector<std::uint8_t> buffer_;
  bool in_chunk_ = false;   // whether a chunk's header has been read and its CRC not yet
  std::uint32_t left_ = 0;  // data bytes of the chunk being read not yet read
  std::uint32_t crc_ = 0;
};

// Decompressed data past the last line that is still inflated for the stream's Adler-32. A
// stream that goes on for longer (compressed data of gigabytes after the pixels costs nothing
// this way) is taken unchecked, as a file that ends before its checksum is.
constexpr std::size_t MAX_DATA_AFTER_LINES = std::size_t{1} << 20;

// The filtered lines, inflated from the IDAT chunks.
class FilteredLines {
 public:
  FilteredLines(std::FILE* file, const std::string& name) : chunks_(file, name), name_(name) {}

  // Fills the first `size` bytes of `lines` (lines' filter type bytes and their bytes as
  // filtered). A buffer shorter than that grows as the data arrives, so that a header
  // claiming a line of gigabytes costs only twice what the stream really inflates to before
  // it is refused.
  void read(std::vector<std::uint8_t>& lines, std::size_t size) {
    try {
      std::size_t filled = 0;
      for (;;) {
        if (filled == std::min(size, lines.size())) {
          if (filled == size) break;
          lines.resize(std::min(size, std::max(FIRST_LINE_BYTES, 2 * lines.size())));
        }
        const std::size_t written =
            inflater_.inflate(std::span(lines).first(std::min(size, lines.size())).subspan(filled));
        filled += written;
        if (filled == size) break;
        if (inflater_.finished()) throw damaged(name_, "Not enough image data");
        if (written == 0) inflater_.give(chunks_.next());
      }
    } catch (const DamagedStream& damage) {
      throw damaged_stream(damage);
    }
  }

  // After the last line: inflates on to the stream's end, so that its Adler-32 is compared
  // with that of the lines (and of anything after them), then checks the last chunk's CRC.
  void finish() {
    try {
      std::array<std::uint8_t, 4096> after_lines;
      std::size_t inflated_after_lines = 0;
      while (!inflater_.checked() && inflated_after_lines <= MAX_DATA_AFTER_LINES) {
        const std::size_t written = inflater_.inflate(after_lines);
        inflated_after_lines += written;
        if (written > 0 || inflater_.checked()) continue;
        const std::span<const std::uint8_t> more = chunks_.next_if_any();
        if (more.empty()) break;
        inflater_.give(more);
      }
    } catch (const DamagedStream& damage) {
      throw damaged_stream(damage);
    }
    chunks_.finish();
  }

 private:
  // A checksum that differs is the stream's last word: where the chunk that holds it has a
  // wrong CRC too, that is the damage to report, as it would have been before the checksum
  // was read.
  Error damaged_stream(const DamagedStream& damage) {
    if (inflater_.finished()) chunks_.finish();
    return damaged(name_, std::string("IDAT: ") + damage.what());
  }

  // What a line that grows starts with: as much as a few compressed chunks inflate to.
  static constexpr std::size_t FIRST_LINE_BYTES = std::size_t{1} << 20;

  IdatChunks chunks_;
  ZlibInflater inflater_;
  const std::string& name_;
};

// 1. A line's filter type: what was subtracted from each byte before compressing (see
//    png_unfilter.hpp).
void unfilter(std::span<std::uint8_t> line, std::span<const std::uint8_t> previous, std::size_t pixel_bytes,
              const std::string& name) {
  if (!unfilter_line(line, previous, pixel_bytes)) throw damaged(name, "bad adaptive filter value");
}

void unfilter(std::span<std::uint8_t> first, std::span<std::uint8_t> second, std::span<const std::uint8_t> previous,
              std::size_t pixel_bytes, const std::string& name) {
  if (!unfilter_lines(first, second, previous, pixel_bytes)) throw damaged(name, "bad adaptive filter value");
}

// 2. From the samples as stored to 8-bit RGB or RGBA: palette entries looked up, grey
//    repeated, low bit depths scaled to 8 bits, 16-bit samples cut to their high byte, and
//    tRNS turned into alpha (compared at the stored depth).
class LineExpander {
 public:
  LineExpander(png_structp png, png_infop info)
      : colour_type_(png_get_color_type(png, info)),
        bit_depth_(png_get_bit_depth(png, info)),
        channels_(delivered_channels(png, info)) {
    png_bytep trans_alpha = nullptr;
    int trans_count = 0;
    png_color_16p trans_colour = nullptr;
    has_trns_ = png_get_tRNS(png, info, &trans_alpha, &trans_count, &trans_colour) != 0;
    if (colour_type_ == PNG_COLOR_TYPE_PALETTE) {
      png_colorp palette = nullptr;
      int palette_size = 0;
      png_get_PLTE(png, info, &palette, &palette_size);
      // Indices past the palette show opaque black, as libpng's own reading does (tRNS
      // has no entries past the palette's end: libpng drops a longer one).
      palette_.fill({0, 0, 0, 255});
      for (int i = 0; i < std::min(palette_size, 256); ++i) {
        palette_[i] = {palette[i].red, palette[i].green, palette[i].blue, 255};
      }
      if (has_trns_) {
        for (int i = 0; i < std::min(trans_count, 256); ++i) palette_[i][3] = trans_alpha[i];
      }
    } else if (has_trns_) {
      // The transparent colour's samples are 16 bits whatever the depth; only the low bits,
      // as many as a sample has, count.
      const unsigned depth_mask = bit_depth_ == 16 ? 0xffffu : (1u << bit_depth_) - 1;
      transparent_ = {trans_colour->gray & depth_mask, trans_colour->red & depth_mask,
                      trans_colour->green & depth_mask, trans_colour->blue & depth_mask};
    }
  }

  int channels() const { return channels_; }
  // Whether a line as stored is already what expand() would make of it.
  bool keeps_lines() const {
    return bit_depth_ == 8 && !has_trns_ && (colour_type_ == PNG_COLOR_TYPE_RGB || colour_type_ == PNG_COLOR_TYPE_RGBA);
  }

  // `samples` holds `count` pixels as stored; `out` takes count * channels() bytes.
  void expand(const std::uint8_t* samples, std::uint32_t count, std::uint8_t* out) const {
    const int channels = this->channels();
    for (std::uint32_t x = 0; x < count; ++x, out += channels) {
      switch (colour_type_) {
        case PNG_COLOR_TYPE_PALETTE: {
          const std::array<std::uint8_t, 4>& entry = palette_[low_depth_sample(samples, x)];
          std::copy_n(entry.data(), channels, out);
          break;
        }
        case PNG_COLOR_TYPE_GRAY: {
          const unsigned stored = bit_depth_ < 8 ? low_depth_sample(samples, x) : sample(samples, x);
          const std::uint8_t grey = bit_depth_ < 8 ? static_cast<std::uint8_t>(stored * (255 / ((1u << bit_depth_) - 1)))
                                                   : high_byte(samples, x);
          out[0] = out[1] = out[2] = grey;
          if (has_trns_) out[3] = stored == transparent_[0] ? 0 : 255;
          break;
        }
        case PNG_COLOR_TYPE_GRAY_ALPHA:
          out[0] = out[1] = out[2] = high_byte(samples, 2 * x);
          out[3] = high_byte(samples, 2 * x + 1);
          break;
        case PNG_COLOR_TYPE_RGB:
          for (int c = 0; c < 3; ++c) out[c] = high_byte(samples, 3 * x + c);
          if (has_trns_) {
            const bool transparent = sample(samples, 3 * x) == transparent_[1] &&
                                     sample(samples, 3 * x + 1) == transparent_[2] &&
                                     sample(samples, 3 * x + 2) == transparent_[3];
            out[3] = transparent ? 0 : 255;
          }
          break;
        default:  // RGBA
          for (int c = 0; c < 4; ++c) out[c] = high_byte(samples, 4 * x + c);
          break;
      }
    }
  }

 private:
  // The i-th sample of 8 or 16 bits, and its high byte.
  unsigned sample(const std::uint8_t* samples, std::size_t i) const {
    return bit_depth_ == 16 ? unsigned{samples[2 * i]} << 8 | samples[2 * i + 1] : samples[i];
  }
  std::uint8_t high_byte(const std::uint8_t* samples, std::size_t i) const {
    return bit_depth_ == 16 ? samples[2 * i] : samples[i];
  }
  // The x-th sample of 1, 2, 4 or 8 bits, the leftmost pixel in a byte's high bits.
  unsigned low_depth_sample(const std::uint8_t* samples, std::uint32_t x) const {
    const std::size_t bit = std::size_t{x} * bit_depth_;
    const unsigned shift = 8 - bit_depth_ - bit % 8;
    return (samples[bit / 8] >> shift) & ((1u << bit_depth_) - 1);
  }

  int colour_type_;
  int bit_depth_;
  int channels_;
  bool has_trns_ = false;
  std::array<std::array<std::uint8_t, 4>, 256> palette_{};
  std::array<unsigned, 4> transparent_{};  // grey, red, green, blue
};

// Lines are inflated in batches of at least this many bytes: ISA-L inflates into a buffer
// this large at its full speed, and copies into smaller ones through a buffer of its own.
constexpr std::size_t BATCH_BYTES = std::size_t{64} << 10;

// The lines in a batch: an even number, so that they unfilter in pairs.
std::size_t batch_lines(std::size_t line_bytes) {
  return 2 * std::max<std::size_t>(1, (BATCH_BYTES + 2 * line_bytes - 1) / (2 * line_bytes));
}

// Reads the lines of one picture, or of one pass of an interlaced one, as a picture of its
// own: `columns` x `lines`, each line unfiltered against the one before, and hands each line
// on expanded. Lines are inflated a batch at a time and unfiltered two side by side (see
// unfilter_lines), the last one alone where their number is odd. The buffers of whole
// batches are taken once the first lines have been inflated: a stream that ends sooner has
// cost no more than it holds.
template <class HandLine>
void read_lines(FilteredLines& filtered, const LineExpander& expander, int bits_per_pixel, std::uint32_t columns,
                std::uint32_t lines, const std::string& name, const HandLine& hand_line) {
  const std::size_t line_bytes = 1 + (std::uint64_t{columns} * bits_per_pixel + 7) / 8;
  const std::size_t pixel_bytes = std::max(1, bits_per_pixel / 8);
  const std::size_t per_batch = batch_lines(line_bytes);
  std::vector<std::uint8_t> batch;
  std::vector<std::uint8_t> previous_batch;
  std::vector<std::uint8_t> zeros;  // the line above the first
  std::span<const std::uint8_t> above;
  std::vector<std::uint8_t> expanded;
  const auto hand_on = [&](std::uint32_t y, std::span<std::uint8_t> line) {
    if (expander.keeps_lines()) {
      hand_line(y, line.data() + 1);
    } else {
      if (expanded.empty()) expanded.resize(checked_bytes(columns, 1, expander.channels(), name));
      expander.expand(line.data() + 1, columns, expanded.data());
      hand_line(y, expanded.data());
    }
  };
  for (std::uint32_t y = 0; y < lines;) {
    const std::size_t count = std::min<std::size_t>(per_batch, lines - y);
    filtered.read(batch, count * line_bytes);
    if (y == 0) {
      zeros.resize(line_bytes);
      above = zeros;
    }
    for (std::size_t k = 0; k < count; k += 2, y += 2) {
      const std::span<std::uint8_t> first = std::span(batch).subspan(k * line_bytes, line_bytes);
      if (k + 1 < count) {
        const std::span<std::uint8_t> second = std::span(batch).subspan((k + 1) * line_bytes, line_bytes);
        unfilter(first, second, above, pixel_bytes, name);
        hand_on(y, first);
        hand_on(y + 1, second);
        above = second;
      } else {
        unfilter(first, above, pixel_bytes, name);
        hand_on(y, first);
        ++y;
        break;
      }
    }
    // The last line handed on stays where it is, as the line above the next batch.
    batch.swap(previous_batch);
  }
}

// What the header says about the pixels.
struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int bits_per_pixel = 0;
  bool interlaced = false;
  int channels = 3;  // as delivered
};

// Reads the file with libpng up to its first IDAT chunk (the palette and tRNS on the way),
// leaving the stream at that chunk's start, and checks the picture's size. Throws Error.
PngHeader read_header(const PngReader& reader, PngFailure& failure, const std::string& name) {
  png_structp png = reader.png();
  png_infop info = reader.info();
  PngHeader header;
  const bool header_read = guarded(png, [&] {
    png_set_read_fn(png, &failure, read_from_file);
    // The size limit is ours (check_picture_size); libpng's own would refuse wide pictures.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Only the palette and tRNS matter for the pixels; every other ancillary chunk (text,
    // profiles, suggested palettes, ...) is skipped unread, so that a file claiming one of
    // gigabytes costs no memory, and none may ask for more than a palette's worth.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(png, MAX_CHUNK_BYTES);
    png_read_info(png, info);
    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    header.bit_depth = png_get_bit_depth(png, info);
    header.bits_per_pixel = header.bit_depth * png_get_channels(png, info);
    header.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    header.channels = delivered_channels(png, info);
  });
  if (!header_read) throw png_error_for(name, failure);
  check_picture_size(header.width, header.height, name);
  // libpng stops right after the first IDAT chunk's header.
  if (std::fseek(failure.file, -static_cast<long>(CHUNK_HEADER_BYTES), SEEK_CUR) != 0) {
    throw read_error(name, "the file is truncated");
  }
  return header;
}

}  // namespace

DecodingNeeds png_decoding_needs(std::FILE* file, const std::string& name) {
  PngFailure failure;
  failure.file = file;
  PngReader reader(failure);
  const PngHeader header = read_header(reader, failure, name);
  // The decoder keeps the batch of lines being read and the one before it for unfiltering,
  // as stored (at most RGBA of 16 bits a sample), a line of zeros above the first, and one
  // line expanded to RGB(A).
  const std::uint64_t widest_pixel = header.bit_depth == 16 ? 8 : 4;
  const std::uint64_t line_bytes = (std::uint64_t{header.width} + 8) * widest_pixel;
  const std::uint64_t batch_bytes = BATCH_BYTES + 2 * line_bytes;  // of lines of any length up to that
  const std::uint64_t bytes = 2 * batch_bytes + line_bytes + std::uint64_t{header.width} * 4;
  return {static_cast<std::size_t>(bytes), Size{header.width, header.height},
          header.channels,
          header.interlaced ? RowOrder::interlaced : RowOrder::top_down,
          // Inflating, unfiltering and the fitting's sums: about 3 ns a byte of pixels.
          std::uint64_t{header.width} * header.height * static_cast<unsigned>(header.bits_per_pixel) * 3 / 8};
}

void decode_png(std::FILE* file, const std::string& name, RowSink& sink) {
  PngFailure failure;
  failure.file = file;
  PngReader reader(failure);
  png_structp png = reader.png();
  png_infop info = reader.info();
  const PngHeader header = read_header(reader, failure, name);
  const png_uint_32 width = header.width;
  const png_uint_32 height = header.height;
  const int bits_per_pixel = header.bits_per_pixel;
  const bool interlaced = header.interlaced;
  refuse_too_little_data(file, width, bits_per_pixel, interlaced, name);
  sink.wanted_size(Size{width, height});

  const LineExpander expander(png, info);
  FilteredLines filtered(file, name);
  // Without interlacing, the lines come from the top. With Adam7, they come as seven passes,
  // each a small picture of its own, whose pixels go to the sink where they belong.
  if (!interlaced) {
    sink.begin(Size{width, height}, expander.channels(), RowOrder::top_down, UNSCALED);
    read_lines(filtered, expander, bits_per_pixel, width, height, name,
               [&](std::uint32_t y, const std::uint8_t* pixels) { sink.row(y, pixels); });
  } else {
    sink.begin(Size{width, height}, expander.channels(), RowOrder::interlaced, UNSCALED);
    for (int pass = 0; pass < 7; ++pass) {
      const png_uint_32 columns = PNG_PASS_COLS(width, pass);
      const png_uint_32 lines = PNG_PASS_ROWS(height, pass);
      // A pass that holds no pixels has no lines in the file either.
      if (columns == 0 || lines == 0) continue;
      read_lines(filtered, expander, bits_per_pixel, columns, lines, name,
                 [&](std::uint32_t line, const std::uint8_t* pixels) {
                   sink.row_part(PNG_ROW_FROM_PASS_ROW(line, pass), PNG_COL_FROM_PASS_COL(0, pass),
                                 png_uint_32{1} << PNG_PASS_COL_SHIFT(pass), columns, pixels);
                 });
    }
  }
  filtered.finish();
}

}  // namespace image_conv::detail
