// PNG through libpng: every colour type and bit depth, expanded to 8-bit RGB or RGBA.
//
// libpng reports errors by longjmp. Every libpng call runs inside guarded(), whose frame holds
// the setjmp and nothing with a destructor; the C++ exception is thrown only after the jump
// has landed, so no destructor is ever skipped.

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <new>
#include <vector>

#include "decode.hpp"

namespace image_conv::detail {
namespace {

// What the callbacks leave for the C++ side; plain data, written before the longjmp.
struct PngFailure {
  bool truncated = false;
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

void read_from_file(png_structp png, png_bytep data, png_size_t length) {
  auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
  if (std::fread(data, 1, length, file) != length) {
    static_cast<PngFailure*>(png_get_error_ptr(png))->truncated = true;
    png_error(png, "the file is truncated");
  }
}

class PngReader {
 public:
  explicit PngReader(PngFailure& failure)
      : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning)),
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
  if (failure.truncated) return read_error(name, "the file is truncated");
  return read_error(name, std::string("the PNG data is damaged (") + failure.message + ")");
}

}  // namespace

void decode_png(std::FILE* file, const std::string& name, RowSink& sink) {
  PngFailure failure;
  PngReader reader(failure);
  png_structp png = reader.png();
  png_infop info = reader.info();

  // The size limit is ours (check_picture_size); libpng's own would refuse wide pictures.
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  bool has_alpha = false;
  int passes = 1;
  const bool header_read = guarded(png, [&] {
    png_set_read_fn(png, file, read_from_file);
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
  });
  if (!header_read) throw png_error_for(name, failure);
  check_picture_size(width, height, name);
  sink.wanted_size(Size{width, height});

  const bool transforms_set = guarded(png, [&] {
    const int colour_type = png_get_color_type(png, info);
    has_alpha = (colour_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);  // palette to RGB, low bit depths to 8, tRNS to an alpha channel
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
  });
  if (!transforms_set) throw png_error_for(name, failure);

  const int channels = has_alpha ? 4 : 3;
  const std::size_t row_bytes = checked_bytes(width, 1, channels, name);
  if (png_get_rowbytes(png, info) != row_bytes) {
    throw read_error(name, "the PNG data is damaged (unexpected row layout)");
  }
  sink.begin(Size{width, height}, channels, RowOrder::top_down);

  if (passes == 1) {
    std::vector<png_byte> row(row_bytes);
    for (png_uint_32 y = 0; y < height; ++y) {
      if (!guarded(png, [&] { png_read_row(png, row.data(), nullptr); })) throw png_error_for(name, failure);
      sink.row(y, row.data());
    }
  } else {
    // Adam7 fills every row a little in each pass: the whole picture is needed at once.
    std::vector<png_byte> picture(checked_bytes(width, height, channels, name));
    for (int pass = 0; pass < passes; ++pass) {
      for (png_uint_32 y = 0; y < height; ++y) {
        png_bytep row = picture.data() + y * row_bytes;
        if (!guarded(png, [&] { png_read_row(png, row, nullptr); })) throw png_error_for(name, failure);
      }
    }
    for (png_uint_32 y = 0; y < height; ++y) sink.row(y, picture.data() + y * row_bytes);
  }

  if (!guarded(png, [&] { png_read_end(png, nullptr); })) throw png_error_for(name, failure);
}

}  // namespace image_conv::detail
