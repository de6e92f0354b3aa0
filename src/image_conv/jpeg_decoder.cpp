// SPDX-License-Identifier: MIT
// JPEG through libjpeg-turbo: baseline and progressive, any chroma subsampling, grey, RGB,
// CMYK and YCCK, delivered as 8-bit RGB.
//
// The sink says how many pixels it needs; libjpeg's DCT scaling then decodes only as many
// (M/8 of each side, the smallest M that is still enough), which for large photos makes
// decoding several times faster. Otherwise libjpeg decodes with its defaults (accurate
// integer IDCT, fancy upsampling), so that a picture used pixel for pixel is the one that
// other programs show; on large photos at 1/8, 1/4 and 1/2 scale the faster settings saved
// nothing measurable.
//
// A progressive file may have any number of scans, and each is decoded over the whole
// picture: a few hundred bytes of scans that set nothing but runs of zeros can keep libjpeg
// busy for seconds. Real writers make about 10 (libjpeg's own progression), optimisers a few
// dozen. A file with more than MAX_SCANS is refused once libjpeg reaches its next scan,
// before that costs much (a scan of a 24-megapixel photo takes some 5 ms).
//
// libjpeg reports errors by longjmp. Every libjpeg call runs inside guarded(), whose frame
// holds the setjmp and nothing with a destructor; the C++ exception is thrown only after the
// jump has landed. Warnings about the data (corrupt data, premature end) are failures too:
// libjpeg would otherwise pad the picture with grey and carry on.

#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <new>
#include <string>
#include <vector>

#include "decode.hpp"

namespace image_conv::detail {
namespace {

// libjpeg's error manager extended with where to jump and what happened; plain data.
struct JpegFailure {
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
  bool truncated = false;
  bool out_of_memory = false;
  bool unsupported = false;
  bool too_many_scans = false;
  char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void fail(j_common_ptr info) {
  auto* failure = reinterpret_cast<JpegFailure*>(info->err);
  failure->truncated = info->err->msg_code == JWRN_JPEG_EOF;
  failure->out_of_memory = info->err->msg_code == JERR_OUT_OF_MEMORY;
  // Valid files of a kind this build of libjpeg does not decode: 12-bit samples, lossless
  // and hierarchical coding.
  failure->unsupported = info->err->msg_code == JERR_BAD_PRECISION || info->err->msg_code == JERR_SOF_UNSUPPORTED ||
                         info->err->msg_code == JERR_NOT_COMPILED;
  info->err->format_message(info, failure->message);
  std::longjmp(failure->jump, 1);
}

void on_jpeg_error(j_common_ptr info) { fail(info); }

// Level -1 is a warning; higher levels are trace messages. Every warning is about damaged
// data except that of a JFIF version newer than libjpeg knows (2.01, say), whose marker it
// reads as any other.
void on_jpeg_message(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code != JWRN_JFIF_MAJOR) fail(info);
}

constexpr int MAX_SCANS = 64;

// libjpeg's progress monitor with the failure it reports to; plain data.
struct ScanLimit {
  jpeg_progress_mgr manager{};  // first, so that libjpeg's pointer to it is one to the whole
  JpegFailure* failure = nullptr;
};

// Called before each step of reading the input, and so at the start of every scan.
void count_scans(j_common_ptr info) {
  auto* limit = reinterpret_cast<ScanLimit*>(reinterpret_cast<j_decompress_ptr>(info)->progress);
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= MAX_SCANS) return;
  limit->failure->too_many_scans = true;
  std::longjmp(limit->failure->jump, 1);
}

template <class Steps>
bool guarded(JpegFailure& failure, const Steps& steps) {
  if (setjmp(failure.jump) != 0) return false;
  steps();
  return true;
}

class JpegDecompressor {
 public:
  JpegDecompressor() {
    info_.err = jpeg_std_error(&failure_.manager);
    failure_.manager.error_exit = on_jpeg_error;
    failure_.manager.emit_message = on_jpeg_message;
    if (!guarded(failure_, [&] { jpeg_create_decompress(&info_); })) throw std::bad_alloc();
  }
  JpegDecompressor(const JpegDecompressor&) = delete;
  JpegDecompressor& operator=(const JpegDecompressor&) = delete;
  ~JpegDecompressor() { jpeg_destroy_decompress(&info_); }

  j_decompress_ptr info() { return &info_; }
  JpegFailure& failure() { return failure_; }

 private:
  JpegFailure failure_;
  jpeg_decompress_struct info_{};
};

Error jpeg_error_for(const std::string& name, const JpegFailure& failure) {
  if (failure.out_of_memory) return out_of_memory_error(name);
  if (failure.truncated) return read_error(name, "the file is truncated");
  if (failure.too_many_scans) {
    return read_error(name, "the JPEG has too many scans (more than " + std::to_string(MAX_SCANS) + ")");
  }
  if (failure.unsupported) {
    return read_error(name, std::string("it is a kind of JPEG this tool does not read (") + failure.message + ")");
  }
  return read_error(name, std::string("the JPEG data is damaged (") + failure.message + ")");
}

// The smallest M whose M/8 scaling still gives at least the wanted size on both sides
// (libjpeg rounds the scaled sides up).
unsigned scale_in_eighths(Size stored, Size wanted) {
  for (unsigned eighths = 1; eighths < 8; ++eighths) {
    const std::uint64_t width = (std::uint64_t{stored.width} * eighths + 7) / 8;
    const std::uint64_t height = (std::uint64_t{stored.height} * eighths + 7) / 8;
    if (width >= wanted.width && height >= wanted.height) return eighths;
  }
  return 8;
}

// CMYK to RGB by the usual multiplicative rule. Adobe's files store the inks inverted
// (255 = no ink), which is what the Adobe marker says.
void cmyk_to_rgb(const JSAMPLE* cmyk, std::uint8_t* rgb, std::uint32_t width, bool inverted) {
  for (std::uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const unsigned key = inverted ? cmyk[3] : 255u - cmyk[3];
    for (int channel = 0; channel < 3; ++channel) {
      const unsigned ink = inverted ? cmyk[channel] : 255u - cmyk[channel];
      rgb[channel] = static_cast<std::uint8_t>((ink * key + 127) / 255);
    }
  }
}

// libjpeg's source manager for a stdio stream, as jpeg_stdio_src but reading 64 KB at a time:
// libjpeg-turbo's fast Huffman decoder runs only while the buffer holds 512 bytes for each
// block of an MCU ahead, so with jpeg_stdio_src's 4 KB much of a large photo is decoded on the
// slow path (about a tenth more time). Plain data, as the longjmp requires.
struct StdioSource {
  jpeg_source_mgr manager{};  // first, so that libjpeg's pointer to it is one to the whole
  std::FILE* file = nullptr;
  JOCTET* buffer = nullptr;
  std::size_t buffer_size = 0;
  bool start_of_file = true;
};

StdioSource& source_of(j_decompress_ptr info) { return *reinterpret_cast<StdioSource*>(info->src); }

void start_source(j_decompress_ptr info) { source_of(info).start_of_file = true; }

// As jpeg_stdio_src: an empty file is an error; data that ends early is a warning (which
// refuses the file as truncated) after which libjpeg sees an EOI marker.
boolean fill_source(j_decompress_ptr info) {
  StdioSource& source = source_of(info);
  std::size_t count = std::fread(source.buffer, 1, source.buffer_size, source.file);
  if (count == 0) {
    if (source.start_of_file) ERREXIT(info, JERR_INPUT_EMPTY);
    WARNMS(info, JWRN_JPEG_EOF);
    source.buffer[0] = 0xFF;
    source.buffer[1] = JPEG_EOI;
    count = 2;
  }
  source.manager.next_input_byte = source.buffer;
  source.manager.bytes_in_buffer = count;
  source.start_of_file = false;
  return TRUE;
}

void skip_source(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr& manager = source_of(info).manager;
  while (count > static_cast<long>(manager.bytes_in_buffer)) {
    count -= static_cast<long>(manager.bytes_in_buffer);
    fill_source(info);
  }
  manager.next_input_byte += count;
  manager.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void end_source(j_decompress_ptr) {}

// libjpeg reading `file` through a StdioSource, its header read: everything up to the first
// scan's header. Throws Error for a file that libjpeg refuses there, or that is too large.
class JpegFile {
 public:
  JpegFile(std::FILE* file, const std::string& name) : source_buffer_(64 * 1024) {
    source_.manager.init_source = start_source;
    source_.manager.fill_input_buffer = fill_source;
    source_.manager.skip_input_data = skip_source;
    source_.manager.resync_to_restart = jpeg_resync_to_restart;
    source_.manager.term_source = end_source;
    source_.file = file;
    source_.buffer = source_buffer_.data();
    source_.buffer_size = source_buffer_.size();
    j_decompress_ptr info = decompressor_.info();
    if (!guarded(decompressor_.failure(), [&] {
          info->src = &source_.manager;
          jpeg_read_header(info, TRUE);
        })) {
      throw jpeg_error_for(name, decompressor_.failure());
    }
    check_picture_size(info->image_width, info->image_height, name);
  }
  JpegFile(const JpegFile&) = delete;
  JpegFile& operator=(const JpegFile&) = delete;

  j_decompress_ptr info() { return decompressor_.info(); }
  JpegFailure& failure() { return decompressor_.failure(); }

 private:
  JpegDecompressor decompressor_;
  std::vector<JOCTET> source_buffer_;
  StdioSource source_;  // libjpeg points into it: the object never moves
};

}  // namespace

DecodingNeeds jpeg_decoding_needs(std::FILE* file, const std::string& name) {
  JpegFile jpeg(file, name);
  j_decompress_ptr info = jpeg.info();
  // libjpeg's row buffers: per component an iMCU row of scaled samples with its context rows;
  // the picture is scaled so that it keeps at most about 128 pixels plus an eighth of a side.
  const std::uint64_t scaled_width = 128 + std::uint64_t{info->image_width} / 8;
  std::uint64_t bytes = std::uint64_t{48} * static_cast<unsigned>(info->num_components) * scaled_width;
  // A progressive file, or one whose first scan leaves components out, is decoded from
  // libjpeg's whole coefficient buffer: 64 coefficients of 2 bytes per 8x8 block of every
  // component, each component's blocks rounded up to whole MCUs.
  if (jpeg_has_multiple_scans(info)) {
    for (int c = 0; c < info->num_components; ++c) {
      const jpeg_component_info& component = info->comp_info[c];
      const auto whole_mcus = [](std::uint64_t blocks, int sampling) {
        return (blocks + sampling - 1) / sampling * sampling;
      };
      bytes += 128 * whole_mcus(component.width_in_blocks, component.h_samp_factor) *
               whole_mcus(component.height_in_blocks, component.v_samp_factor);
    }
  }
  // Every coefficient is Huffman-decoded whatever the scale: about 4 ns a pixel of 4:2:0, and
  // three times as much where the scans are decoded into the coefficient buffer first.
  const std::uint64_t pixels = std::uint64_t{info->image_width} * info->image_height;
  const std::uint64_t nanoseconds =
      pixels * static_cast<unsigned>(info->num_components) * (jpeg_has_multiple_scans(info) ? 12 : 4) / 3;
  return {static_cast<std::size_t>(bytes), Size{info->image_width, info->image_height}, 3, RowOrder::top_down,
          nanoseconds};
}

void decode_jpeg(std::FILE* file, const std::string& name, RowSink& sink) {
  JpegFile jpeg(file, name);
  j_decompress_ptr info = jpeg.info();
  JpegFailure& failure = jpeg.failure();
  const Size stored{info->image_width, info->image_height};
  const Size wanted = sink.wanted_size(stored);

  const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  const bool inverted = cmyk && info->saw_Adobe_marker;
  ScanLimit scan_limit;
  scan_limit.manager.progress_monitor = count_scans;
  scan_limit.failure = &failure;
  info->progress = &scan_limit.manager;
  if (!guarded(failure, [&] {
        info->scale_num = scale_in_eighths(stored, wanted);
        info->scale_denom = 8;
        info->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
        jpeg_start_decompress(info);
      })) {
    throw jpeg_error_for(name, failure);
  }

  const Size delivered{info->output_width, info->output_height};
  const unsigned rows_per_read = static_cast<unsigned>(info->rec_outbuf_height);
  const std::size_t decoded_row_bytes = checked_bytes(delivered.width, 1, info->output_components, name);
  std::vector<JSAMPLE> decoded(checked_bytes(decoded_row_bytes, rows_per_read, 1, name));
  std::vector<JSAMPROW> decoded_rows(rows_per_read);
  for (unsigned row = 0; row < rows_per_read; ++row) decoded_rows[row] = decoded.data() + row * decoded_row_bytes;
  std::vector<std::uint8_t> rgb(cmyk ? checked_bytes(delivered.width, 1, 3, name) : 0);

  sink.begin(delivered, 3, RowOrder::top_down);
  while (info->output_scanline < info->output_height) {
    const JDIMENSION first = info->output_scanline;
    JDIMENSION count = 0;
    if (!guarded(failure, [&] { count = jpeg_read_scanlines(info, decoded_rows.data(), rows_per_read); })) {
      throw jpeg_error_for(name, failure);
    }
    if (count == 0) throw read_error(name, "the file is truncated");
    for (JDIMENSION row = 0; row < count; ++row) {
      if (cmyk) {
        cmyk_to_rgb(decoded_rows[row], rgb.data(), delivered.width, inverted);
        sink.row(first + row, rgb.data());
      } else {
        sink.row(first + row, decoded_rows[row]);
      }
    }
  }
  if (!guarded(failure, [&] { jpeg_finish_decompress(info); })) throw jpeg_error_for(name, failure);
}

}  // namespace image_conv::detail
