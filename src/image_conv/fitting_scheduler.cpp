#include "fitting_scheduler.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "decode.hpp"
#include "file_handles.hpp"
#include "fit.hpp"
#include "image_conv.hpp"
#include "system_files.hpp"

namespace image_conv {

namespace detail {

namespace {

// What every fitting holds whatever the picture's size: the decoder's own structures (libjpeg's
// tables, libpng's state, ISA-L's inflate state of 87 KB with its window and the PNG decoder's
// 64 KB read buffer, a stdio buffer), the fitting's accumulators and filter weights, and room
// for ancillary chunks libpng reads.
constexpr std::size_t FIXED_BYTES = std::size_t{1} << 20;

std::uint32_t big_endian(const std::uint8_t* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

std::uint32_t little_endian(const std::uint8_t* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// Whether the decoders take a picture of this size at all; one they refuse fails at once.
bool decodable_size(std::uint64_t width, std::uint64_t height) {
  return width != 0 && height != 0 && width <= MAX_PICTURE_PIXELS / height;
}

// 1. IHDR must be the first chunk: its length (13) and type, then width, height, bit depth,
//    colour type, compression, filter and interlace method.
std::size_t png_bytes(std::FILE* file) {
  std::array<std::uint8_t, 8 + 8 + 13> head{};
  if (std::fread(head.data(), 1, head.size(), file) != head.size()) return 0;
  const std::uint8_t* ihdr = head.data() + 16;
  const std::uint64_t width = big_endian(ihdr, 4);
  const std::uint64_t height = big_endian(ihdr + 4, 4);
  if (!decodable_size(width, height)) return 0;
  const bool sixteen_bits = ihdr[8] == 16;
  const bool interlaced = ihdr[12] == 1;
  // The decoder keeps the line being read and the previous one for unfiltering, as stored
  // (at most RGBA of 16 bits a sample), and one line expanded to RGB(A).
  const std::uint64_t widest_pixel = sixteen_bits ? 8 : 4;
  std::uint64_t bytes = 2 * (width + 8) * widest_pixel + width * 4;
  // Adam7 fills every box a little in each pass, so the fitting keeps the sums of all boxes
  // (three 32-bit sums each) until the last pass: boxes that keep at least twice the
  // reduced size, at most a few hundred a side.
  if (interlaced) {
    const Size reduced = reduced_size(Size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)});
    const auto boxes = [](std::uint64_t side, std::uint64_t reduced_side) {
      const std::uint64_t factor = std::max<std::uint64_t>(1, side / (2 * reduced_side));
      return (side + factor - 1) / factor;
    };
    bytes += 12 * boxes(width, reduced.width) * boxes(height, reduced.height);
  }
  return static_cast<std::size_t>(bytes);
}

// A frame header's size and sampling, and whether the first scan holds every component.
struct JpegFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool progressive = false;
  int components = 0;
  std::array<int, 10> h_sampling{};  // libjpeg takes at most 10 components
  std::array<int, 10> v_sampling{};
  int components_in_first_scan = 0;
};

// 1. Markers: FF, any fill bytes FF, the marker code; all but SOI, EOI, RSTn and TEM carry a
//    two-byte length that counts itself.
// 2. SOFn (C0-CF but C4 DHT, C8 JPG, CC DAC): precision, height, width, component count,
//    then per component its id, sampling factors (H in the high nibble) and quantisation table.
//    SOF2, SOF6, SOF10 and SOF14 are progressive.
// 3. SOS: the count of the components in the scan comes first.
bool read_jpeg_frame(std::FILE* file, JpegFrame& frame) {
  std::uint8_t soi[2];
  if (std::fread(soi, 1, 2, file) != 2 || soi[0] != 0xFF || soi[1] != 0xD8) return false;
  bool frame_seen = false;
  for (;;) {
    if (std::fgetc(file) != 0xFF) return false;
    int marker = 0xFF;
    while (marker == 0xFF) marker = std::fgetc(file);
    if (marker == EOF || marker == 0xD9) return false;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    std::uint8_t length_bytes[2];
    if (std::fread(length_bytes, 1, 2, file) != 2) return false;
    const std::uint32_t length = big_endian(length_bytes, 2);
    if (length < 2) return false;
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      std::array<std::uint8_t, 6 + 3 * 10> sof{};
      if (length < 8 || std::fread(sof.data(), 1, 6, file) != 6) return false;
      frame.height = big_endian(&sof[1], 2);
      frame.width = big_endian(&sof[3], 2);
      frame.components = sof[5];
      frame.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      if (frame.components < 1 || frame.components > 10 || length != 8u + 3 * frame.components) return false;
      if (std::fread(&sof[6], 3, frame.components, file) != static_cast<std::size_t>(frame.components)) return false;
      for (int c = 0; c < frame.components; ++c) {
        frame.h_sampling[c] = sof[6 + 3 * c + 1] >> 4;
        frame.v_sampling[c] = sof[6 + 3 * c + 1] & 15;
        if (frame.h_sampling[c] < 1 || frame.h_sampling[c] > 4 || frame.v_sampling[c] < 1 ||
            frame.v_sampling[c] > 4) {
          return false;
        }
      }
      frame_seen = true;
      continue;
    }
    if (marker == 0xDA) {
      frame.components_in_first_scan = std::fgetc(file);
      return frame_seen;
    }
    if (std::fseek(file, length - 2, SEEK_CUR) != 0) return false;
  }
}

std::size_t jpeg_bytes(std::FILE* file) {
  JpegFrame frame;
  if (!read_jpeg_frame(file, frame) || !decodable_size(frame.width, frame.height)) return 0;
  // libjpeg's row buffers: per component an iMCU row of scaled samples with its context rows;
  // the picture is scaled so that it keeps at most about 128 pixels plus an eighth of a side.
  const std::uint64_t scaled_width = 128 + frame.width / 8;
  std::uint64_t bytes = std::uint64_t{48} * frame.components * scaled_width;
  // A progressive file, or one whose first scan leaves components out, is decoded from
  // libjpeg's whole coefficient buffer: 64 coefficients of 2 bytes per 8x8 block of every
  // component, each component's blocks rounded up to whole MCUs.
  if (frame.progressive || frame.components_in_first_scan < frame.components) {
    const int max_h = *std::max_element(frame.h_sampling.begin(), frame.h_sampling.begin() + frame.components);
    const int max_v = *std::max_element(frame.v_sampling.begin(), frame.v_sampling.begin() + frame.components);
    const auto blocks = [](std::uint64_t side, int sampling, int max_sampling) {
      const std::uint64_t across = (side * sampling + 8 * max_sampling - 1) / (8 * max_sampling);
      return (across + sampling - 1) / sampling * sampling;
    };
    for (int c = 0; c < frame.components; ++c) {
      bytes += 128 * blocks(frame.width, frame.h_sampling[c], max_h) * blocks(frame.height, frame.v_sampling[c], max_v);
    }
  }
  return static_cast<std::size_t>(bytes);
}

// 1. File header (14 bytes), then the info header's size. A 12-byte OS/2 header has 16-bit
//    width and height, then planes and the bit count; all others 32-bit width and height
//    (negative height: top-down), planes and the bit count.
std::size_t bmp_bytes(std::FILE* file) {
  std::array<std::uint8_t, 30> head{};
  if (std::fread(head.data(), 1, head.size(), file) != head.size()) return 0;
  const std::uint32_t header_size = little_endian(&head[14], 4);
  std::int64_t width = 0, height = 0, bits = 0;
  if (header_size == 12) {
    width = little_endian(&head[18], 2);
    height = little_endian(&head[20], 2);
    bits = little_endian(&head[24], 2);
  } else {
    width = static_cast<std::int32_t>(little_endian(&head[18], 4));
    height = static_cast<std::int32_t>(little_endian(&head[22], 4));
    bits = little_endian(&head[28], 2);
  }
  height = height < 0 ? -height : height;
  if (width < 0 || !decodable_size(width, height) || bits > 32) return 0;
  // One stored row, padded to 4 bytes, and one or two rows of RGB(A).
  const std::uint64_t stored_row = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  return static_cast<std::size_t>(stored_row + std::uint64_t{2} * 4 * width);
}

}  // namespace

std::size_t fitting_memory_estimate(const std::string& path) {
  std::size_t bytes = 0;
  try {
    InputFile file = open_input_file(path);
    const std::string format = identify_stream(file.get(), path);
    if (format == "PNG") {
      bytes = png_bytes(file.get());
    } else if (format == "JPEG") {
      bytes = jpeg_bytes(file.get());
    } else if (format == "BMP") {
      bytes = bmp_bytes(file.get());
    }
  } catch (const Error&) {
    // The fitting reports why the file cannot be read, and fails before it holds much.
  }
  return FIXED_BYTES + bytes;
}

// One call of run(): its pictures, and what became of them.
struct FittingScheduler::Run {
  std::span<const std::size_t> estimates;
  const std::function<void(std::size_t)>& fit;
  AfterFailure after_failure;
  std::vector<std::exception_ptr> errors;
  std::size_t next = 0;      // the next picture to start
  std::size_t finished = 0;  // fitted, failed or left out
};

FittingScheduler::FittingScheduler(unsigned threads, std::size_t memory_budget) : memory_budget_(memory_budget) {
  try {
    while (workers_.size() + 1 < threads) workers_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // Fewer threads only make fitting slower: the caller of run() fits as well.
  }
}

FittingScheduler::~FittingScheduler() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

bool FittingScheduler::can_start() const {
  if (waiting_.empty()) return false;
  const Run& run = *waiting_.front();
  return fitting_ == 0 || memory_in_use_ + run.estimates[run.next] <= memory_budget_;
}

void FittingScheduler::fit_next(std::unique_lock<std::mutex>& lock) {
  Run& run = *waiting_.front();
  const std::size_t i = run.next++;
  if (run.next == run.estimates.size()) waiting_.pop_front();
  const std::size_t estimate = run.estimates[i];
  memory_in_use_ += estimate;
  ++fitting_;
  std::exception_ptr error;
  lock.unlock();
  try {
    run.fit(i);
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  memory_in_use_ -= estimate;
  --fitting_;
  ++run.finished;
  if (error) {
    run.errors[i] = error;
    // Every picture before this one has been started and will be finished.
    if (run.after_failure == AfterFailure::leave_the_rest && run.next < run.estimates.size()) {
      waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &run));
      run.finished += run.estimates.size() - run.next;
      run.next = run.estimates.size();
    }
  }
  changed_.notify_all();
}

void FittingScheduler::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || can_start(); });
    if (stopping_) return;
    fit_next(lock);
  }
}

std::vector<std::exception_ptr> FittingScheduler::run(std::span<const std::size_t> estimates,
                                                      const std::function<void(std::size_t)>& fit,
                                                      AfterFailure after_failure) {
  if (estimates.empty()) return {};
  Run run{estimates, fit, after_failure, std::vector<std::exception_ptr>(estimates.size())};
  std::unique_lock lock(mutex_);
  waiting_.push_back(&run);
  changed_.notify_all();
  // The caller fits its own pictures too, when theirs are next; it leaves others' to the workers.
  for (;;) {
    changed_.wait(lock, [&] {
      return run.finished == estimates.size() || (can_start() && waiting_.front() == &run);
    });
    if (run.finished == estimates.size()) break;
    fit_next(lock);
  }
  return std::move(run.errors);
}

FittingScheduler& fitting_scheduler() {
  static FittingScheduler scheduler(std::max(1u, std::thread::hardware_concurrency()), FITTING_MEMORY_BUDGET);
  return scheduler;
}

std::vector<std::exception_ptr> fit_files(const std::vector<std::string>& paths,
                                          const std::function<void(std::size_t)>& fit, AfterFailure after_failure) {
  std::vector<std::size_t> estimates;
  estimates.reserve(paths.size());
  for (const std::string& path : paths) estimates.push_back(fitting_memory_estimate(path));
  return fitting_scheduler().run(estimates, fit, after_failure);
}

}  // namespace detail

std::vector<PreviewOutcome> fitForPreviews(const std::vector<std::string>& paths) {
  std::vector<PreviewOutcome> outcomes(paths.size());
  const std::vector<std::exception_ptr> errors = detail::fit_files(
      paths, [&](std::size_t i) { outcomes[i].picture = fitForPreview(paths[i]); },
      detail::AfterFailure::fit_the_rest);
  for (std::size_t i = 0; i < paths.size(); ++i) outcomes[i].error = errors[i];
  return outcomes;
}

}  // namespace image_conv
