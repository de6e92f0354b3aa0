// SPDX-License-Identifier: MIT
// The conversion library: picture files in, the Quenlyra mini upload file out.
//
// Every function here throws image_conv::Error (a std::runtime_error) on failure; its what()
// is a sentence a user can act on and names the file concerned. Nothing else is thrown
// except std::bad_alloc.
//
// Pixels are taken as the file stores them: no EXIF orientation and no colour profile.
// A picture with alpha is composited over black, the canvas's colour, before it is fitted,
// for the upload and the preview alike: a transparent pixel is black.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace image_conv {

// The instrument's picture size, in pixels.
inline constexpr int IMAGE_WIDTH = 64;
inline constexpr int IMAGE_HEIGHT = 64;

// Pictures with more pixels than this are refused before anything is allocated.
inline constexpr std::uint64_t MAX_PICTURE_PIXELS = 178'956'970;

// A picture file that cannot be read or an upload file that cannot be written.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Names a file's picture format from its content alone, without decoding pixels:
// "PNG", "BMP", "JPEG", or another format's name ("GIF", "TIFF", "WEBP", "ICO", ...).
// Throws Error when the file cannot be read or is no picture format known here.
std::string identifyFormat(const std::string& path);

// Whether `format`, a name that identifyFormat gives, is one that this library decodes and
// fits: "PNG", "JPEG" or "BMP".
bool isReadableFormat(const std::string& format);

// The suffixes that the names of those formats' files end in, lower case with the dot, format
// by format: ".png", ".jpg", ".jpeg", ".jpe", ".jfif", ".bmp". They only guide a file dialog:
// a file's content decides its format.
std::vector<std::string> readableFileSuffixes();

// A 64x64 picture in 8-bit RGB, line by line from the top, each line left to right.
struct FittedPicture {
  std::array<std::uint8_t, IMAGE_WIDTH * IMAGE_HEIGHT * 3> rgb{};
};

// A 64x64 picture for display: 3 bytes per pixel (RGB; alpha is composited), lines from the top.
struct PreviewPicture {
  std::vector<std::uint8_t> pixels;
};

// Decodes a BMP, JPEG or PNG file and fits it for upload: converted to RGB, reduced with
// a bicubic filter into 64x64 keeping its aspect ratio (never enlarged) and centred on black.
FittedPicture fitForUpload(const std::string& path);

// The same fitting for a slot's preview.
PreviewPicture fitForPreview(const std::string& path);

// One file's preview, or what fitting it threw instead.
struct PreviewOutcome {
  PreviewPicture picture;
  std::exception_ptr error;  // null when `picture` holds the preview
};

// fitForPreview for several files at once, on the threads and under the memory budget that
// mageConvFromFileList fits with; outcome i is that of paths[i]. Every file is fitted, and a
// file that fails gives its error in its outcome; nothing is thrown but std::bad_alloc.
std::vector<PreviewOutcome> fitForPreviews(const std::vector<std::string>& paths);

// Every read of a file here (by the functions above, below and mageConvFromFileList alike)
// runs on the fitting threads, and the work on one file, its opening or its fitting, is given
// up when it has not ended within 10 s (a network share that stops answering): it fails with
// "cannot read <path>: reading it did not finish within 10 s", and its thread is left to
// finish the read on its own, with the file's descriptor and buffers, which it alone holds
// from then on.

namespace detail {
struct OpenedFile;
}

// A picture file that openPictures opened and identified; it stays open as long as a copy of
// this lives, so that its preview is fitted from the very file that was checked.
struct OpenedPicture {
  std::string format;  // as identifyFormat names it
  std::shared_ptr<detail::OpenedFile> file;
};

// One file's opened picture, or what opening or identifying it threw instead.
struct OpeningOutcome {
  OpenedPicture picture;
  std::exception_ptr error;  // null when `picture` holds the file
};

// identifyFormat for several files at once; outcome i is that of paths[i]. Each file is
// opened once, without waiting (a pipe is refused, not waited for), checked to be a file and
// kept open in its outcome. Nothing is thrown but std::bad_alloc.
std::vector<OpeningOutcome> openPictures(const std::vector<std::string>& paths);

// fitForPreviews for files that openPictures opened, each read on through its open file; an
// outcome that holds an error gives that error again.
std::vector<PreviewOutcome> fitForPreviews(const std::vector<OpeningOutcome>& pictures);

// Writes the upload file for the pictures in file_list (picture number = position in the list).
// Throws image_conv::Error whose what() names the file and the reason.
// Nothing is written unless every picture converts; an existing file is replaced atomically.
void mageConvFromFileList(const std::vector<std::string>& file_list, const std::string& output_file_name,
                          bool isOutReset, bool isOutSetUI, bool isDrawImage);

}  // namespace image_conv
