// SPDX-License-Identifier: MIT
// BMP, read by our own code: Windows headers of 40, 52, 56, 108 and 124 bytes, OS/2 headers
// of 12 and 64 bytes and the 64-byte one cut short after any of its fields (16, 20, ... 60
// bytes; of these 40, 52 and 56 are read as Windows headers, which they equal there); 1, 2,
// 4, 8 bits through a palette, 16 and 32 bits through bit masks (alpha when the file gives an
// alpha mask), 24 bits; RLE4 and RLE8; bottom-up and top-down.
//
// Every length and offset in the headers is checked against the file's size before it is
// used, so a damaged header is refused before anything is allocated or read from it. Fields
// that decoding does not need (the file's size, the pixel data's size, the pixel density,
// the plane count) are not checked: common writers get them wrong in files whose pixels are
// all there. Rows are handed on in the order the file stores them; nothing holds the whole
// picture.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "decode.hpp"

namespace image_conv::detail {
namespace {

// Compression codes of the Windows info header.
enum Compression : std::uint32_t {
  BI_RGB = 0,
  BI_RLE8 = 1,
  BI_RLE4 = 2,
  BI_BITFIELDS = 3,
  BI_JPEG = 4,
  BI_PNG = 5,
  BI_ALPHABITFIELDS = 6,
};

constexpr std::size_t FILE_HEADER_SIZE = 14;

std::uint16_t u16(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8); }
std::uint32_t u32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}
std::int32_t i32(const std::uint8_t* bytes) { return static_cast<std::int32_t>(u32(bytes)); }

// One colour component held in a bit mask, scaled to 8 bits with rounding so that the
// largest stored value becomes 255.
struct MaskedChannel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint64_t max = 0;

  MaskedChannel() = default;
  explicit MaskedChannel(std::uint32_t bits)
      : mask(bits), shift(bits == 0 ? 0 : std::countr_zero(bits)), max(bits == 0 ? 0 : bits >> shift) {}
  std::uint8_t operator()(std::uint32_t value) const {
    return static_cast<std::uint8_t>((((value & mask) >> shift) * 255 + max / 2) / max);
  }
};

struct RgbColour {
  std::uint8_t red = 0, green = 0, blue = 0;
};

struct BmpLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool top_down = false;
  int bits_per_pixel = 0;
  std::uint32_t compression = BI_RGB;
  std::array<MaskedChannel, 3> colour_masks{};
  MaskedChannel alpha_mask{};
  std::vector<RgbColour> palette;
  std::uint64_t pixel_offset = 0;

  bool has_alpha() const { return alpha_mask.mask != 0; }
  int channels() const { return has_alpha() ? 4 : 3; }
};

// Reads the stream from where the BMP starts, knowing how long it is, so that every read
// past the end is reported as the truncation it is.
class BmpStream {
 public:
  BmpStream(std::FILE* file, const std::string& name) : file_(file), name_(name) {
    start_ = std::ftell(file_);
    if (start_ < 0 || std::fseek(file_, 0, SEEK_END) != 0) throw read_error(name_, "the file cannot be read");
    const long end = std::ftell(file_);
    if (end < start_ || std::fseek(file_, start_, SEEK_SET) != 0) throw read_error(name_, "the file cannot be read");
    size_ = static_cast<std::uint64_t>(end - start_);
  }

  std::uint64_t size() const { return size_; }

  void read(void* buffer, std::size_t length) {
    if (std::fread(buffer, 1, length, file_) != length) throw truncated();
  }
  // The next byte of compressed data, or -1 at the end of the file.
  int next_byte() { return std::getc(file_); }

  void seek(std::uint64_t offset) {
    if (offset > size_ || std::fseek(file_, start_ + static_cast<long>(offset), SEEK_SET) != 0) throw truncated();
  }

  Error truncated() const { return read_error(name_, "the file is truncated"); }
  Error damaged(const std::string& detail) const {
    return read_error(name_, "the BMP data is damaged (" + detail + ")");
  }
  Error unsupported(const std::string& detail) const {
    return read_error(name_, "it is a kind of BMP this tool does not read (" + detail + ")");
  }

 private:
  std::FILE* file_;
  const std::string& name_;
  long start_ = 0;
  std::uint64_t size_ = 0;
};

bool is_contiguous(std::uint32_t mask) {
  const std::uint32_t shifted = mask >> std::countr_zero(mask);
  return (shifted & (shifted + 1)) == 0;
}

void check_masks(const BmpLayout& layout, BmpStream& stream) {
  static constexpr const char* COLOUR_NAMES[] = {"red", "green", "blue"};
  const std::uint64_t pixel_bits = (std::uint64_t{1} << layout.bits_per_pixel) - 1;
  std::uint32_t seen = 0;
  for (int index = 0; index < 4; ++index) {
    const std::uint32_t mask = index < 3 ? layout.colour_masks[index].mask : layout.alpha_mask.mask;
    if (index == 3 && mask == 0) break;
    const std::string name = index < 3 ? COLOUR_NAMES[index] : "alpha";
    if (mask == 0) throw stream.damaged("its " + name + " bit mask is empty");
    if (!is_contiguous(mask) || (mask & ~pixel_bits) != 0 || (mask & seen) != 0) {
      throw stream.damaged("its " + name + " bit mask is not a run of bits within the pixel");
    }
    seen |= mask;
  }
}

std::string compression_name(std::uint32_t compression) {
  switch (compression) {
    case BI_JPEG:
      return "a JPEG picture inside";
    case BI_PNG:
      return "a PNG picture inside";
    default:
      return "compression " + std::to_string(compression);
  }
}

// Reads the headers, the bit masks and the palette, and checks them against each other and
// against the file's size.
BmpLayout read_layout(BmpStream& stream, const std::string& name) {
  std::array<std::uint8_t, FILE_HEADER_SIZE + 4> start{};
  stream.read(start.data(), start.size());
  // 1. the file header: "BM", the file's size (unused), two reserved words, the pixel data
  //    offset
  if (start[0] != 'B' || start[1] != 'M') throw stream.damaged("no BMP signature");

  // 2. the info header, whose size tells its version
  const std::uint32_t header_size = u32(&start[14]);
  bool os2_long = false;  // OS/2's 64-byte header, whole or cut short after a field
  switch (header_size) {
    case 12: case 40: case 52: case 56: case 108: case 124:
      break;
    case 16: case 20: case 24: case 28: case 32: case 36: case 42: case 44: case 46: case 48: case 60: case 64:
      os2_long = true;
      break;
    default:
      throw stream.unsupported("a header of " + std::to_string(header_size) + " bytes");
  }
  std::array<std::uint8_t, 124> header{};
  stream.read(header.data() + 4, header_size - 4);

  BmpLayout layout;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t colours_used = 0;
  // Fields skipped here: the plane count (always 1 in practice), and in the longer headers
  // the pixel data's size and the pixel density.
  if (header_size == 12) {
    width = u16(&header[4]);
    height = u16(&header[6]);
    layout.bits_per_pixel = u16(&header[10]);
  } else {
    width = i32(&header[4]);
    height = i32(&header[8]);
    layout.bits_per_pixel = u16(&header[14]);
    layout.compression = u32(&header[16]);
    colours_used = u32(&header[32]);
  }

  if (width <= 0) throw stream.damaged("a width of " + std::to_string(width));
  if (height == 0 || height == INT32_MIN) throw stream.damaged("a height of " + std::to_string(height));
  layout.top_down = height < 0;
  check_picture_size(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height < 0 ? -height : height),
                     name);
  layout.width = static_cast<std::uint32_t>(width);
  layout.height = static_cast<std::uint32_t>(height < 0 ? -height : height);

  // 3. the compression, which for OS/2's long header means other things than for Windows,
  //    and the pixel size that goes with it
  const std::uint32_t compression = layout.compression;
  const bool masked = compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;
  if (os2_long && compression != BI_RGB && compression != BI_RLE8 && compression != BI_RLE4) {
    throw stream.unsupported("OS/2 compression " + std::to_string(compression));
  }
  if (compression != BI_RGB && compression != BI_RLE8 && compression != BI_RLE4 && !masked) {
    throw stream.unsupported(compression_name(compression));
  }
  const int bits = layout.bits_per_pixel;
  switch (bits) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32:
      break;
    default:
      throw stream.unsupported(std::to_string(bits) + " bits per pixel");
  }
  if (compression == BI_RLE8 || compression == BI_RLE4) {
    if (bits != (compression == BI_RLE8 ? 8 : 4)) {
      throw stream.damaged("run-length compression of " + std::to_string(bits) + "-bit pixels");
    }
    if (layout.top_down) throw stream.damaged("run-length compressed rows stored from the top");
  } else if (masked && bits != 16 && bits != 32) {
    throw stream.damaged("bit masks for " + std::to_string(bits) + "-bit pixels");
  }

  // 4. the bit masks: inside the longer headers, or after the 40-byte one
  std::uint64_t header_end = FILE_HEADER_SIZE + header_size;
  if (masked) {
    std::array<std::uint8_t, 16> mask_bytes{};
    const bool in_header = header_size >= 52;
    const bool with_alpha = compression == BI_ALPHABITFIELDS || (in_header && header_size >= 56);
    if (in_header) {
      std::memcpy(mask_bytes.data(), &header[40], with_alpha ? 16 : 12);
    } else {
      const std::size_t mask_count = compression == BI_ALPHABITFIELDS ? 4 : 3;
      stream.read(mask_bytes.data(), mask_count * 4);
      header_end += mask_count * 4;
    }
    for (int index = 0; index < 3; ++index) layout.colour_masks[index] = MaskedChannel(u32(&mask_bytes[index * 4]));
    if (with_alpha) layout.alpha_mask = MaskedChannel(u32(&mask_bytes[12]));
    check_masks(layout, stream);
  } else if (bits == 16) {
    layout.colour_masks = {MaskedChannel(0x7c00), MaskedChannel(0x03e0), MaskedChannel(0x001f)};
  } else if (bits == 32) {
    layout.colour_masks = {MaskedChannel(0xff0000), MaskedChannel(0x00ff00), MaskedChannel(0x0000ff)};
  }

  // 5. the pixel data offset, which must lie after the headers and within the file; whether
  //    the pixels are all there is up to the pixels themselves
  layout.pixel_offset = u32(&start[10]);
  if (layout.pixel_offset < header_end || layout.pixel_offset > stream.size()) {
    throw stream.damaged("pixel data at offset " + std::to_string(layout.pixel_offset));
  }

  // 6. the palette: BGR triples for OS/2's short header, which has no count and keeps what
  //    fits before the pixels; BGR and a spare byte otherwise, as many as the header says
  if (bits <= 8) {
    const std::uint64_t addressable = std::uint64_t{1} << bits;
    const std::uint64_t entry_size = header_size == 12 ? 3 : 4;
    std::uint64_t entries = colours_used != 0 ? colours_used : addressable;
    if (header_size == 12) entries = std::min(addressable, (layout.pixel_offset - header_end) / entry_size);
    if (entries == 0) throw stream.damaged("an empty palette");
    if (header_end + entries * entry_size > stream.size()) throw stream.truncated();
    layout.palette.resize(std::min(entries, addressable));
    std::array<std::uint8_t, 4> entry{};
    for (RgbColour& colour : layout.palette) {
      stream.read(entry.data(), entry_size);
      colour = RgbColour{entry[2], entry[1], entry[0]};
    }
  }
  return layout;
}

// Turns one stored row of an uncompressed picture into RGB or RGBA.
class RowConverter {
 public:
  RowConverter(const BmpLayout& layout, BmpStream& stream) : layout_(layout), stream_(stream) {}

  void convert(const std::uint8_t* stored, std::uint8_t* out) const {
    const std::uint32_t width = layout_.width;
    switch (layout_.bits_per_pixel) {
      case 1: case 2: case 4: case 8: {
        const int bits = layout_.bits_per_pixel;
        const int per_byte = 8 / bits;
        const unsigned index_mask = (1u << bits) - 1;
        for (std::uint32_t x = 0; x < width; ++x) {
          const int shift = 8 - bits * (static_cast<int>(x % per_byte) + 1);
          put_palette_colour((stored[x / per_byte] >> shift) & index_mask, out + x * 3);
        }
        break;
      }
      case 24:
        for (std::uint32_t x = 0; x < width; ++x, stored += 3, out += 3) {
          out[0] = stored[2];
          out[1] = stored[1];
          out[2] = stored[0];
        }
        break;
      case 16:
        for (std::uint32_t x = 0; x < width; ++x) put_masked(u16(stored + x * 2), out + x * layout_.channels());
        break;
      case 32:
        for (std::uint32_t x = 0; x < width; ++x) put_masked(u32(stored + x * 4), out + x * layout_.channels());
        break;
    }
  }

  void put_palette_colour(unsigned index, std::uint8_t* out) const {
    if (index >= layout_.palette.size()) {
      throw stream_.damaged("colour " + std::to_string(index) + " is not in its palette of " +
                            std::to_string(layout_.palette.size()));
    }
    const RgbColour& colour = layout_.palette[index];
    out[0] = colour.red;
    out[1] = colour.green;
    out[2] = colour.blue;
  }

 private:
  void put_masked(std::uint32_t value, std::uint8_t* out) const {
    for (int channel = 0; channel < 3; ++channel) out[channel] = layout_.colour_masks[channel](value);
    if (layout_.has_alpha()) out[3] = layout_.alpha_mask(value);
  }

  const BmpLayout& layout_;
  BmpStream& stream_;
};

// The bytes of a pixel where the file stores blue, green, red as the sink may take them
// (RowSink::begin_stored_bgr): 24 bits, or 32 with the usual byte masks and no alpha; 0 for
// every other layout, whose rows are converted.
int stored_bgr_pixel_bytes(const BmpLayout& layout) {
  if (layout.compression == BI_RLE8 || layout.compression == BI_RLE4) return 0;
  if (layout.bits_per_pixel == 24) return 3;
  const bool byte_masks = layout.colour_masks[0].mask == 0xff0000 && layout.colour_masks[1].mask == 0x00ff00 &&
                          layout.colour_masks[2].mask == 0x0000ff;
  return layout.bits_per_pixel == 32 && byte_masks && !layout.has_alpha() ? 4 : 0;
}

// Rows are read several at a time, in reads of about this size, so that reading costs one
// call for many rows of a large picture.
constexpr std::uint64_t READ_BYTES = 256 * 1024;

void decode_uncompressed(const BmpLayout& layout, BmpStream& stream, const std::string& name, RowSink& sink,
                         bool rows_as_stored) {
  const std::uint64_t stride = (std::uint64_t{layout.width} * layout.bits_per_pixel + 31) / 32 * 4;
  if (layout.pixel_offset + stride * layout.height > stream.size()) throw stream.truncated();
  const std::uint32_t rows_per_read =
      static_cast<std::uint32_t>(std::clamp<std::uint64_t>(READ_BYTES / stride, 1, layout.height));
  std::vector<std::uint8_t> stored(checked_bytes(stride, rows_per_read, 1, name));
  std::vector<std::uint8_t> out(rows_as_stored ? 0 : checked_bytes(layout.width, 1, layout.channels(), name));
  const RowConverter converter(layout, stream);
  stream.seek(layout.pixel_offset);
  for (std::uint32_t row = 0; row < layout.height;) {
    const std::uint32_t rows = std::min(rows_per_read, layout.height - row);
    stream.read(stored.data(), static_cast<std::size_t>(stride * rows));
    for (std::uint32_t k = 0; k < rows; ++k, ++row) {
      const std::uint8_t* pixels = &stored[static_cast<std::size_t>(stride * k)];
      if (!rows_as_stored) {
        converter.convert(pixels, out.data());
        pixels = out.data();
      }
      sink.row(layout.top_down ? row : layout.height - 1 - row, pixels);
    }
  }
}

// Run-length data fills the rows from the bottom; pixels that its jumps and early end skip
// stay black. Each row goes to the sink as soon as the data leaves it, as far as the data
// filled it, and the rows it skips as black rows: a file of a few bytes that claims lines of
// millions of pixels, or millions of lines, costs what it fills, not what it claims.
//
// Common writers compress each line as it would be stored uncompressed, padded to whole
// 32-bit words (a 53-pixel 8-bit line carries 56 pixels), so runs may reach into that padding:
// those pixels are dropped. Runs and jumps beyond it are damage.
class RleDecoder {
 public:
  RleDecoder(const BmpLayout& layout, BmpStream& stream, const std::string& name, RowSink& sink)
      : layout_(layout), stream_(stream), sink_(sink), converter_(layout, stream),
        padded_width_((std::uint64_t{layout.width} * layout.bits_per_pixel + 31) / 32 * 32 / layout.bits_per_pixel),
        row_bytes_(checked_bytes(layout.width, 1, 3, name)) {}

  void decode() {
    stream_.seek(layout_.pixel_offset);
    for (;;) {
      const int count = next();
      const int code = next();
      if (count > 0) {
        put_run(static_cast<std::uint32_t>(count), static_cast<unsigned>(code));
      } else if (code == 0) {  // end of line
        if (rows_done_ == layout_.height) throw stream_.damaged("compressed data beyond the last row");
        finish_row();
      } else if (code == 1) {  // end of bitmap
        break;
      } else if (code == 2) {  // jump right and up
        const std::uint32_t right = static_cast<std::uint32_t>(next());
        const std::uint32_t up = static_cast<std::uint32_t>(next());
        if (x_ + right > padded_width_ || rows_done_ + up > layout_.height) {
          throw stream_.damaged("a jump beyond the picture's edge");
        }
        x_ += right;
        for (std::uint32_t step = 0; step < up; ++step) finish_row(x_);
      } else {
        put_literal(static_cast<std::uint32_t>(code));
      }
    }
    if (rows_done_ == layout_.height) return;
    finish_row();
    sink_.black_rows(0, layout_.height - rows_done_);
  }

 private:
  int next() {
    const int byte = stream_.next_byte();
    if (byte < 0) throw stream_.truncated();
    return byte;
  }

  void check_room(std::uint32_t pixels) const {
    if (rows_done_ == layout_.height || x_ + std::uint64_t{pixels} > padded_width_) {
      throw stream_.damaged("compressed pixels beyond the picture's edge");
    }
  }

  void put(unsigned index) {
    if (x_ < layout_.width) {
      if (row_.size() < static_cast<std::size_t>(x_ + 1) * 3) grow_row();
      converter_.put_palette_colour(index, &row_[static_cast<std::size_t>(x_) * 3]);
      filled_ = std::max(filled_, x_ + 1);
    }
    ++x_;
  }

  // Makes room for the pixel at x_, beyond what the row holds so far.
  void grow_row() {
    const std::size_t needed = static_cast<std::size_t>(x_ + 1) * 3;
    row_.resize(std::min(row_bytes_, std::max({needed, 2 * row_.size(), std::size_t{4096}})));
  }

  void put_run(std::uint32_t count, unsigned colours) {
    check_room(count);
    for (std::uint32_t pixel = 0; pixel < count; ++pixel) {
      put(layout_.bits_per_pixel == 8 ? colours : (pixel % 2 == 0 ? colours >> 4 : colours & 0x0f));
    }
  }

  void put_literal(std::uint32_t count) {
    check_room(count);
    const bool eight_bit = layout_.bits_per_pixel == 8;
    const std::uint32_t bytes = eight_bit ? count : (count + 1) / 2;
    int byte = 0;
    for (std::uint32_t pixel = 0; pixel < count; ++pixel) {
      if (eight_bit) {
        put(static_cast<unsigned>(next()));
      } else {
        if (pixel % 2 == 0) byte = next();
        put(pixel % 2 == 0 ? static_cast<unsigned>(byte) >> 4 : static_cast<unsigned>(byte) & 0x0f);
      }
    }
    if (bytes % 2 != 0) next();  // literals are padded to a whole number of 16-bit words
  }

  // Hands the current row on, blanks it for the next one and moves there, to column x.
  void finish_row(std::uint64_t x = 0) {
    const std::uint32_t y = layout_.height - 1 - rows_done_;
    if (filled_ == 0) {
      sink_.black_rows(y, 1);
    } else {
      sink_.row_start(y, row_.data(), static_cast<std::uint32_t>(filled_));
      std::fill_n(row_.begin(), static_cast<std::size_t>(filled_) * 3, 0);
    }
    filled_ = 0;
    ++rows_done_;
    x_ = x;
  }

  const BmpLayout& layout_;
  BmpStream& stream_;
  RowSink& sink_;
  RowConverter converter_;
  std::uint64_t padded_width_;
  std::size_t row_bytes_;           // a whole row's RGB
  std::vector<std::uint8_t> row_;   // the row's first filled_ pixels, and black room after them
  std::uint64_t filled_ = 0;        // pixels of the row up to the last one the data set
  std::uint64_t x_ = 0;
  std::uint32_t rows_done_ = 0;
};

}  // namespace

DecodingNeeds bmp_decoding_needs(std::FILE* file, const std::string& name) {
  BmpStream stream(file, name);
  const BmpLayout layout = read_layout(stream, name);
  // The stored rows of one read (padded to 4 bytes each, about READ_BYTES, at least one),
  // and one or two rows of RGB(A).
  const std::uint64_t stored_row = (std::uint64_t{layout.width} * layout.bits_per_pixel + 31) / 32 * 4;
  const std::uint64_t stored_rows = std::max(stored_row, std::min(READ_BYTES, stored_row * layout.height));
  return {static_cast<std::size_t>(stored_rows + std::uint64_t{2} * 4 * layout.width), Size{layout.width, layout.height},
          layout.channels(), layout.top_down ? RowOrder::top_down : RowOrder::bottom_up,
          // Reading and the fitting's sums: about 1.5 ns a pixel.
          std::uint64_t{layout.width} * layout.height * 3 / 2};
}

void decode_bmp(std::FILE* file, const std::string& name, RowSink& sink) {
  BmpStream stream(file, name);
  const BmpLayout layout = read_layout(stream, name);
  sink.wanted_size(Size{layout.width, layout.height});
  const Size size{layout.width, layout.height};
  const RowOrder order = layout.top_down ? RowOrder::top_down : RowOrder::bottom_up;
  const int stored_bgr_bytes = stored_bgr_pixel_bytes(layout);
  const bool rows_as_stored = stored_bgr_bytes != 0 && sink.begin_stored_bgr(size, stored_bgr_bytes, order);
  if (!rows_as_stored) sink.begin(size, layout.channels(), order);
  if (layout.compression == BI_RLE8 || layout.compression == BI_RLE4) {
    RleDecoder(layout, stream, name, sink).decode();
  } else {
    decode_uncompressed(layout, stream, name, sink, rows_as_stored);
  }
}

}  // namespace image_conv::detail
