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
// At 1/8 scale a progressive file is read only as far as its pixels need. A component that
// libjpeg scales by 1/8 has a 1x1 IDCT: its pixel is its block's DC coefficient alone, final
// once the DC scans are read. (Chroma of 4:2:0 is scaled by 2/8 instead, to be upsampled by
// 1:1, and its 2x2 IDCT reads the AC coefficients too: those components wait for all of
// theirs.) libjpeg's buffered-image mode stops there and decodes what it holds, which is the
// picture that the whole file gives; the scans after it, typically the luma's last
// refinement and often the largest, are never read: they count not against MAX_SCANS, and
// damage or a cut in them goes unseen.
// Before that, writers put the AC scans of the luma, which hold most of the file, ahead of
// the DC's last bit (libjpeg's own progression does). A 1x1 IDCT never reads them, so the
// source leaves them out of what libjpeg reads: from the first scan's data on, each scan
// whose header is that of an AC scan of one such component, well formed, is skipped with its
// entropy-coded data, up to the next marker that is not a stuffed 0xFF, a restart marker or
// fill. Everything else passes as it is: DC scans, the scans of components with larger
// IDCTs, the segments between scans, and any scan header that libjpeg would refuse. A scan
// left out still counts against MAX_SCANS, and a file that ends inside one is truncated;
// damage to its data, and whether its place in the progression is right, go unseen. The
// filter only ever drops bytes, in place in the source's buffer, with a marker or scan
// header cut by the end of a read set aside for the next, so it costs a search for 0xFF
// bytes over what it drops.
// Block smoothing stays off: it would guess the missing AC coefficients and from them adjust
// the DC ones.
//
// libjpeg reports errors by longjmp. Every libjpeg call runs inside guarded(), whose frame
// holds the setjmp and nothing with a destructor; the C++ exception is thrown only after the
// jump has landed. Warnings about the data (corrupt data, premature end) are failures too:
// libjpeg would otherwise pad the picture with grey and carry on.

#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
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

[[noreturn]] void refuse_too_many_scans(j_common_ptr info) {
  auto* failure = reinterpret_cast<JpegFailure*>(info->err);
  failure->too_many_scans = true;
  std::longjmp(failure->jump, 1);
}

// libjpeg's progress monitor: called before each step of reading the input, and so at the
// start of every scan.
void count_scans(j_common_ptr info) {
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > MAX_SCANS) refuse_too_many_scans(info);
}

// Whether every coefficient that the output reads is complete: in the scans read so far,
// each has had its last bit (coef_bits, set as each scan starts, is -1 before any bit and
// then the lowest bit still to come).
bool shown_coefficients_complete(j_decompress_ptr info) {
  for (int c = 0; c < info->num_components; ++c) {
    const int read_by_idct = info->comp_info[c].DCT_scaled_size == 1 ? 1 : DCTSIZE2;
    for (int k = 0; k < read_by_idct; ++k) {
      if (info->coef_bits[c][k] != 0) return false;
    }
  }
  return true;
}

// In buffered-image mode, reads scans until the coefficients the output reads are complete
// or the file ends, holding them to the same limit on scans as a whole read.
void read_scans_shown(j_decompress_ptr info) {
  for (;;) {
    const int reached = jpeg_consume_input(info);
    if (reached == JPEG_REACHED_EOI) return;
    if (reached == JPEG_REACHED_SOS) count_scans(reinterpret_cast<j_common_ptr>(info));
    if (reached == JPEG_SCAN_COMPLETED && shown_coefficients_complete(info)) return;
  }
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
  return UNSCALED;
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

// Where the scan filter is in the stream: in bytes that pass (entropy-coded data of a scan
// read, or what lies between segments), in a marker segment that passes, in a left-out scan's
// entropy-coded data, or after the end of the picture.
enum class StreamPart : unsigned char { passed, segment, left_out_scan, after_end };

// Marker codes, the byte after 0xFF, that jpeglib.h does not name.
constexpr JOCTET TEM = 0x01;
constexpr JOCTET SOI = 0xD8;
constexpr JOCTET SOS = 0xDA;

// The header of a scan of one component, from its marker on: all that an AC scan can have.
constexpr std::size_t SCAN_HEADER_BYTES = 10;

// Which AC scans the source leaves out of what libjpeg reads, and where it is; plain data.
struct ScanFilter {
  bool dc_only[256] = {};  // by component id: the component has a 1x1 IDCT
  StreamPart part = StreamPart::passed;
  std::size_t segment_left = 0;
  int scans_seen = 0;  // left out or not
  bool past_scan_limit = false;  // the bytes handed out end before scan MAX_SCANS + 1
  // The start of a marker or scan header cut by the end of a read, read again before the next.
  JOCTET unfinished[SCAN_HEADER_BYTES] = {};
  std::size_t unfinished_count = 0;
};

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
  ScanFilter filter;
};

StdioSource& source_of(j_decompress_ptr info) { return *reinterpret_cast<StdioSource*>(info->src); }

void start_source(j_decompress_ptr info) { source_of(info).start_of_file = true; }

// As jpeg_stdio_src at the end of the file: data that ends early is a warning (which refuses
// the file as truncated) after which libjpeg sees an EOI marker.
boolean end_of_file(j_decompress_ptr info) {
  StdioSource& source = source_of(info);
  WARNMS(info, JWRN_JPEG_EOF);
  source.buffer[0] = 0xFF;
  source.buffer[1] = JPEG_EOI;
  source.manager.next_input_byte = source.buffer;
  source.manager.bytes_in_buffer = 2;
  return TRUE;
}

// As jpeg_stdio_src: an empty file is an error.
boolean fill_source(j_decompress_ptr info) {
  StdioSource& source = source_of(info);
  const std::size_t count = std::fread(source.buffer, 1, source.buffer_size, source.file);
  if (count == 0) {
    if (source.start_of_file) ERREXIT(info, JERR_INPUT_EMPTY);
    return end_of_file(info);
  }
  source.manager.next_input_byte = source.buffer;
  source.manager.bytes_in_buffer = count;
  source.start_of_file = false;
  return TRUE;
}

// Whether the scan whose header (SCAN_HEADER_BYTES of it) starts at `header` is an AC scan
// of a component with a 1x1 IDCT, its header well formed, so that libjpeg would read it
// without complaint. Any other scan, a DC scan or one that libjpeg refuses, passes.
bool left_out(const ScanFilter& filter, const JOCTET* header) {
  // 1. length (2 bytes), 2. number of components, 3. their id and tables, 4. first and last
  // coefficient, 5. bit position before and after (4 bits each).
  const int length = header[2] << 8 | header[3];
  const int first = header[7], last = header[8];
  const int before = header[9] >> 4, after = header[9] & 0x0F;
  return length == 8 && header[4] == 1 && filter.dc_only[header[5]] && first > 0 && first <= last && last < DCTSIZE2 &&
         (before == 0 || before == after + 1) && after <= 13;
}

// Filters bytes[0, count), the next bytes of the stream, in place: returns how many are kept,
// at the front. A marker or scan header cut by the end is set aside in `unfinished`.
std::size_t filter_scans(ScanFilter& filter, JOCTET* bytes, std::size_t count) {
  std::size_t in = 0;
  std::size_t out = 0;
  const auto pass = [&](std::size_t n) {
    if (out != in) std::memmove(bytes + out, bytes + in, n);
    in += n;
    out += n;
  };
  const auto set_aside = [&] {
    filter.unfinished_count = count - in;
    std::memcpy(filter.unfinished, bytes + in, filter.unfinished_count);
    return out;
  };
  while (in < count) {
    if (filter.part == StreamPart::after_end) {
      pass(count - in);
    } else if (filter.part == StreamPart::segment) {
      const std::size_t n = std::min(filter.segment_left, count - in);
      pass(n);
      filter.segment_left -= n;
      if (filter.segment_left == 0) filter.part = StreamPart::passed;
    } else {
      const bool passing = filter.part == StreamPart::passed;
      const auto skip_or_pass = [&](std::size_t n) {
        if (passing) {
          pass(n);
        } else {
          in += n;
        }
      };
      const auto* marker = static_cast<const JOCTET*>(std::memchr(bytes + in, 0xFF, count - in));
      const std::size_t run = marker == nullptr ? count - in : static_cast<std::size_t>(marker - (bytes + in));
      skip_or_pass(run);
      if (marker == nullptr) break;
      if (count - in < 2) return set_aside();
      const JOCTET code = bytes[in + 1];
      // A stuffed 0xFF data byte, a restart marker or a fill byte belongs to the scan.
      const bool in_scan = code == 0 || (code >= JPEG_RST0 && code <= JPEG_RST0 + 7);
      if (in_scan || code == 0xFF) {
        skip_or_pass(in_scan ? 2 : 1);
      } else if (!passing) {
        filter.part = StreamPart::passed;  // the left-out scan ends at this marker
      } else if (code == JPEG_EOI) {
        pass(2);
        filter.part = StreamPart::after_end;
      } else if (code == TEM || code == SOI) {  // markers without a length
        pass(2);
      } else if (count - in < (code == SOS ? SCAN_HEADER_BYTES : 4)) {
        return set_aside();
      } else if (code == SOS && ++filter.scans_seen > MAX_SCANS) {
        filter.past_scan_limit = true;
        return out;
      } else if (code == SOS && left_out(filter, bytes + in)) {
        in += SCAN_HEADER_BYTES;
        filter.part = StreamPart::left_out_scan;
      } else {
        // A segment, or the header of a scan that libjpeg reads, passes whole (its length
        // counts itself).
        filter.segment_left = static_cast<std::size_t>(bytes[in + 2] << 8 | bytes[in + 3]);
        filter.segment_left -= std::min<std::size_t>(filter.segment_left, 2);
        pass(4);
        if (filter.segment_left > 0) filter.part = StreamPart::segment;
      }
    }
  }
  return out;
}

// The next bytes of the stream with the left-out scans taken out: reads until some are kept.
boolean fill_filtered_source(j_decompress_ptr info) {
  StdioSource& source = source_of(info);
  ScanFilter& filter = source.filter;
  for (;;) {
    if (filter.past_scan_limit) refuse_too_many_scans(reinterpret_cast<j_common_ptr>(info));
    const std::size_t unfinished = filter.unfinished_count;
    std::memcpy(source.buffer, filter.unfinished, unfinished);
    filter.unfinished_count = 0;
    const std::size_t count = std::fread(source.buffer + unfinished, 1, source.buffer_size - unfinished, source.file);
    std::size_t kept = 0;
    if (count > 0) {
      kept = filter_scans(filter, source.buffer, unfinished + count);
    } else if (filter.part == StreamPart::left_out_scan || unfinished == 0) {
      return end_of_file(info);
    } else {
      kept = unfinished;  // a marker cut by the end of the file: libjpeg finds it cut
      filter.part = StreamPart::after_end;
    }
    if (kept > 0) {
      source.manager.next_input_byte = source.buffer;
      source.manager.bytes_in_buffer = kept;
      return TRUE;
    }
  }
}

void skip_source(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr& manager = source_of(info).manager;
  while (count > static_cast<long>(manager.bytes_in_buffer)) {
    count -= static_cast<long>(manager.bytes_in_buffer);
    manager.fill_input_buffer(info);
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

  // From here on libjpeg reads no AC scan of a component with a 1x1 IDCT, whose pixels are
  // its DC coefficients alone. For a progressive file, once jpeg_start_decompress has set the
  // scale and before the first scan's data is read.
  void leave_out_scans_not_shown() {
    j_decompress_ptr info = decompressor_.info();
    ScanFilter& filter = source_.filter;
    bool any_dc_only = false;
    for (int c = 0; c < info->num_components; ++c) {
      if (info->comp_info[c].DCT_scaled_size != 1) continue;
      filter.dc_only[info->comp_info[c].component_id & 0xFF] = true;
      any_dc_only = true;
    }
    // An id that two components share is 1x1 only if both are.
    for (int c = 0; c < info->num_components; ++c) {
      if (info->comp_info[c].DCT_scaled_size != 1) filter.dc_only[info->comp_info[c].component_id & 0xFF] = false;
    }
    if (!any_dc_only) return;
    // What libjpeg holds of the stream, read with its header, is filtered as the rest will be.
    filter.scans_seen = info->input_scan_number;
    jpeg_source_mgr& manager = source_.manager;
    JOCTET* held = source_.buffer + (manager.next_input_byte - source_.buffer);
    manager.bytes_in_buffer = filter_scans(filter, held, manager.bytes_in_buffer);
    manager.fill_input_buffer = fill_filtered_source;
  }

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
  // Every coefficient is Huffman-decoded whatever the scale (but those of the scans that 1/8
  // scale leaves out of a progressive file, which the scale not yet known overestimates):
  // about 4 ns a pixel of 4:2:0, and three times as much where the scans are decoded into the
  // coefficient buffer first.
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
  jpeg_progress_mgr scan_limit{};
  scan_limit.progress_monitor = count_scans;
  info->progress = &scan_limit;
  const unsigned eighths = scale_in_eighths(stored, wanted);
  bool reads_only_scans_shown = false;
  if (!guarded(failure, [&] {
        info->scale_num = eighths;
        info->scale_denom = 8;
        info->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
        reads_only_scans_shown = info->progressive_mode && info->scale_num == 1;
        info->buffered_image = reads_only_scans_shown;
        if (reads_only_scans_shown) info->do_block_smoothing = FALSE;
        jpeg_start_decompress(info);
        if (reads_only_scans_shown) {
          jpeg.leave_out_scans_not_shown();
          read_scans_shown(info);
          jpeg_start_output(info, info->input_scan_number);
        }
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

  sink.begin(delivered, 3, RowOrder::top_down, eighths);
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
  // The scans not needed stay unread; destroying the decompressor ends its work.
  if (reads_only_scans_shown) return;
  if (!guarded(failure, [&] { jpeg_finish_decompress(info); })) throw jpeg_error_for(name, failure);
}

}  // namespace image_conv::detail
