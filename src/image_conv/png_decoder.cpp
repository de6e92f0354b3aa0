// PNG through libpng: every colour type and bit depth, expanded to 8-bit RGB or RGBA.
//
// libpng reports errors by longjmp. Every libpng call runs inside guarded(), whose frame holds
// the setjmp and nothing with a destructor; the C++ exception is thrown only after the jump
// has landed, so no destructor is ever skipped.

#include <png.h>

#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "decode.hpp"

namespace image_conv::detail {
namespace {

// Follows the chunks through the bytes that libpng reads, so that the IDAT chunk in which
// the last line ends can still have its CRC checked once libpng is stopped inside it.
class ChunkTracker {
 public:
  void pass(const png_byte* data, std::size_t length) {
    while (length > 0) {
      std::size_t taken = length;
      if (signature_left_ > 0) {
        taken = std::min<std::size_t>(length, signature_left_);
        signature_left_ -= taken;
      } else if (header_bytes_ < 8) {
        taken = std::min<std::size_t>(length, 8 - header_bytes_);
        std::copy_n(data, taken, header_ + header_bytes_);
        header_bytes_ += taken;
        if (header_bytes_ == 8) start_chunk();
      } else if (data_left_ > 0) {
        taken = static_cast<std::size_t>(std::min<std::uint64_t>(length, data_left_));
        crc_ = crc32(crc_, data, static_cast<uInt>(taken));
        data_left_ -= taken;
      } else {
        taken = std::min<std::size_t>(length, 4 - crc_bytes_);
        std::copy_n(data, taken, stored_crc_ + crc_bytes_);
        crc_bytes_ += taken;
        if (crc_bytes_ == 4) header_bytes_ = 0;
      }
      data += taken;
      length -= taken;
    }
  }

  // Reads the rest of the chunk libpng stopped in, if that is IDAT, and answers false when
  // its CRC is wrong. A file that ends first is taken as it is: the pixels are all there.
  bool idat_crc_holds(std::FILE* file) {
    if (header_bytes_ < 8 || std::memcmp(header_ + 4, "IDAT", 4) != 0) return true;
    png_byte buffer[16384];
    while (header_bytes_ == 8) {
      const std::size_t wanted = data_left_ > 0 ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                                      sizeof buffer, data_left_))
                                                : 4 - crc_bytes_;
      const std::size_t count = std::fread(buffer, 1, wanted, file);
      if (count == 0) return true;
      pass(buffer, count);
    }
    const png_uint_32 stored = png_get_uint_32(stored_crc_);
    return stored == static_cast<png_uint_32>(crc_);
  }

 private:
  void start_chunk() {
    data_left_ = png_get_uint_32(header_);
    crc_ = crc32(0, header_ + 4, 4);
    crc_bytes_ = 0;
  }

  std::size_t signature_left_ = 8;
  png_byte header_[8] = {};  // the chunk's length and type
  std::size_t header_bytes_ = 0;
  std::uint64_t data_left_ = 0;
  uLong crc_ = 0;
  png_byte stored_crc_[4] = {};
  std::size_t crc_bytes_ = 0;
};

// What the callbacks share with the C++ side; plain data, written before any longjmp.
struct PngFailure {
  std::FILE* file = nullptr;
  ChunkTracker chunks;
  png_uint_32 height = 0;     // once the header is read
  bool rows_complete = false;  // the read stopped because the last line was decoded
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
// pixels from being read correctly, so warnings are not failures.
void on_png_warning(png_structp, png_const_charp) {}

// Whether libpng has decoded the last line: its row counter has passed the last line of a
// plain picture, or its pass counter the seventh pass of an interlaced one.
bool all_lines_decoded(png_structp png, png_uint_32 height) {
  return height != 0 && (png_get_current_pass_number(png) >= 7 || png_get_current_row_number(png) >= height);
}

// Reads on while the pixels need data. Once the last line is decoded, libpng would go on to
// inflate whatever compressed data follows it, gigabytes in a hostile file, and check the
// chunks after it; neither can change the pixels, so the read stops there instead.
void read_from_file(png_structp png, png_bytep data, png_size_t length) {
  auto* failure = static_cast<PngFailure*>(png_get_io_ptr(png));
  if (all_lines_decoded(png, failure->height)) {
    failure->rows_complete = true;
    png_error(png, "the last line is decoded");
  }
  if (std::fread(data, 1, length, failure->file) != length) {
    failure->truncated = true;
    png_error(png, "the file is truncated");
  }
  failure->chunks.pass(data, length);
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

Error png_error_for(const std::string& name, const PngFailure& failure) {
  if (failure.out_of_memory) return out_of_memory_error(name);
  if (failure.truncated) return read_error(name, "the file is truncated");
  return read_error(name, std::string("the PNG data is damaged (") + failure.message + ")");
}

// Deflate's largest compression ratio: one bit for a 258-byte match and one for its distance.
constexpr std::uint64_t MAX_DEFLATE_RATIO = 1032;

// Whether the bytes left in the file could hold, compressed, the first line that libpng
// unfilters (its filter byte and its samples as stored; an interlaced picture's first pass
// has every eighth pixel). libpng allocates two lines of the whole width before it reads
// any data, gigabytes for a picture of 178 million pixels in one line; a file of a few bytes
// that claims one is refused first.
bool could_hold_first_line(std::FILE* file, png_uint_32 width, int bits_per_pixel, bool interlaced) {
  const long at = std::ftell(file);
  if (at < 0 || std::fseek(file, 0, SEEK_END) != 0) return true;
  const long end = std::ftell(file);
  if (end < at || std::fseek(file, at, SEEK_SET) != 0) return true;
  const std::uint64_t pixels = interlaced ? (std::uint64_t{width} + 7) / 8 : width;
  const std::uint64_t line_bytes = 1 + (pixels * bits_per_pixel + 7) / 8;
  return static_cast<std::uint64_t>(end - at) * MAX_DEFLATE_RATIO >= line_bytes;
}

}  // namespace

// The pass's pixels of each of its lines, handed on as they are decoded: no buffer larger
// than one line, whatever the picture's size.
template <class ReadRow>
void read_interlaced(png_uint_32 width, png_uint_32 height, std::size_t row_bytes, const ReadRow& read_row,
                     RowSink& sink) {
  std::vector<png_byte> row(row_bytes);
  for (int pass = 0; pass < 7; ++pass) {
    const png_uint_32 columns = PNG_PASS_COLS(width, pass);
    const png_uint_32 lines = PNG_PASS_ROWS(height, pass);
    // libpng skips a pass that holds no pixels.
    if (columns == 0 || lines == 0) continue;
    for (png_uint_32 line = 0; line < lines; ++line) {
      read_row(row.data());
      sink.row_part(PNG_ROW_FROM_PASS_ROW(line, pass), PNG_COL_FROM_PASS_COL(0, pass),
                    png_uint_32{1} << PNG_PASS_COL_SHIFT(pass), columns, row.data());
    }
  }
}

void decode_png(std::FILE* file, const std::string& name, RowSink& sink) {
  PngFailure failure;
  failure.file = file;
  PngReader reader(failure);
  png_structp png = reader.png();
  png_infop info = reader.info();

  png_uint_32 width = 0;
  png_uint_32 height = 0;
  bool has_alpha = false;
  bool interlaced = false;
  const bool header_read = guarded(png, [&] {
    png_set_read_fn(png, &failure, read_from_file);
    // The size limit is ours (check_picture_size); libpng's own would refuse wide pictures.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Only the palette and tRNS matter for the pixels; every other ancillary chunk (text,
    // profiles, suggested palettes, ...) is skipped unread, so that a file claiming one of
    // gigabytes costs no memory, and none may ask for more than a palette's worth.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(png, MAX_CHUNK_BYTES);
    // Reading stops at the last line, before the zlib stream's Adler-32 would be compared, so
    // computing it is wasted (a twentieth of the decoding time); each chunk's CRC still
    // guards the compressed data. Builds of libpng without the option (Debian 13's) compute it.
#ifdef PNG_IGNORE_ADLER32
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
  });
  if (!header_read) throw png_error_for(name, failure);
  check_picture_size(width, height, name);
  const int bits_per_pixel = png_get_bit_depth(png, info) * png_get_channels(png, info);
  if (!could_hold_first_line(file, width, bits_per_pixel, png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)) {
    throw read_error(name, "the file is truncated");
  }
  failure.height = height;
  sink.wanted_size(Size{width, height});

  const bool transforms_set = guarded(png, [&] {
    const int colour_type = png_get_color_type(png, info);
    has_alpha = (colour_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    png_set_expand(png);  // palette to RGB, low bit depths to 8, tRNS to an alpha channel
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
  });
  if (!transforms_set) throw png_error_for(name, failure);

  const int channels = has_alpha ? 4 : 3;
  const std::size_t row_bytes = checked_bytes(width, 1, channels, name);
  if (png_get_rowbytes(png, info) != row_bytes) {
    throw read_error(name, "the PNG data is damaged (unexpected row layout)");
  }
  // The last line is complete when libpng stops at what follows it; the data it came in
  // must still be as written.
  const auto read_row = [&](png_bytep row) {
    if (guarded(png, [&] { png_read_row(png, row, nullptr); })) return;
    if (!failure.rows_complete) throw png_error_for(name, failure);
    if (!failure.chunks.idat_crc_holds(file)) throw read_error(name, "the PNG data is damaged (IDAT: CRC error)");
  };

  // Without libpng's interlace handling, an interlaced picture comes as its seven passes,
  // each a small picture of its own, whose pixels go to the sink where they belong.
  if (interlaced) {
    sink.begin(Size{width, height}, channels, RowOrder::interlaced);
    read_interlaced(width, height, row_bytes, read_row, sink);
  } else {
    sink.begin(Size{width, height}, channels, RowOrder::top_down);
    std::vector<png_byte> row(row_bytes);
    for (png_uint_32 y = 0; y < height; ++y) {
      read_row(row.data());
      sink.row(y, row.data());
    }
  }
}

}  // namespace image_conv::detail
