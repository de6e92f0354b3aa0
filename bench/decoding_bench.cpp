// SPDX-License-Identifier: MIT
// Sets each format's decoding beside its limit in the same run, for bench/run:
//
//   png FILE...    one core: fitting each PNG beside ISA-L inflating its pixel data alone,
//                  from memory (the least any PNG decoder must do);
//   bmp FILE...    one core: fitting each BMP beside the reducer alone, fed the same rows
//                  from memory (what is left when reading and converting the rows is free);
//                  and beside the reducer plus reading the file alone, since a decoder that
//                  does not map the file (a file that shrinks would then crash it) has the
//                  kernel copy it out of the page cache before it can look at the pixels;
//   cores FILE...  every file fitted alone on one core, then mageConvFromFileList over them
//                  all on every core the process may use: the limit is the larger of the
//                  costliest single file and the one-core time shared by the cores.
//
// Usage: decoding_bench png|bmp|cores ROUNDS FILE...
// Each side's best time of ROUNDS alternating rounds counts. Prints one line per file
// ("file NAME ours S limit S ratio R") and a last line "total ours S limit S ratio R";
// bmp adds "with_reading ours S limit S ratio R" for each file and in all.
#include <isa-l/igzip_lib.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "decode.hpp"
#include "fit.hpp"
#include "image_conv.hpp"

namespace {

using image_conv::detail::RowOrder;
using image_conv::detail::Size;

double seconds_of(const std::function<void()>& action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t big_endian(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// The zlib stream of a PNG: its IDAT chunks' data, one after another.
std::vector<std::uint8_t> pixel_data(const std::string& path) {
  const std::vector<std::uint8_t> bytes = file_bytes(path);
  std::vector<std::uint8_t> data;
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t length = big_endian(&bytes[at]);
    if (std::memcmp(&bytes[at + 4], "IDAT", 4) == 0) {
      data.insert(data.end(), bytes.begin() + at + 8, bytes.begin() + at + 8 + length);
    }
    at += 12 + length;
  }
  return data;
}

// Inflates the whole stream into a buffer of 64 KB used over and over, as a decoder inflates
// into its line buffers; answers the bytes inflated.
std::size_t inflate_alone(const std::vector<std::uint8_t>& stream) {
  static std::vector<std::uint8_t> out(64 * 1024);
  inflate_state state;
  isal_inflate_init(&state);
  state.crc_flag = ISAL_ZLIB;
  state.next_in = const_cast<std::uint8_t*>(stream.data());
  state.avail_in = static_cast<std::uint32_t>(stream.size());
  std::size_t total = 0;
  while (state.block_state != ISAL_BLOCK_FINISH) {
    state.next_out = out.data();
    state.avail_out = static_cast<std::uint32_t>(out.size());
    if (isal_inflate(&state) != ISAL_DECOMP_OK) throw std::runtime_error("ISA-L cannot inflate the pixel data");
    total += out.size() - state.avail_out;
    if (state.avail_out == out.size() && state.avail_in == 0) break;
  }
  return total;
}

// Reads the whole file in pieces of 256 KB into one buffer used over and over, as the BMP
// decoder reads its rows, and looks at nothing.
void read_alone(const std::string& path) {
  static std::vector<char> buffer(256 * 1024);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error(path + " cannot be read");
  while (std::fread(buffer.data(), 1, buffer.size(), file) == buffer.size()) {
  }
  std::fclose(file);
}

// The rows a decoder delivers, kept in memory in the order they came.
class KeptRows final : public image_conv::detail::RowSink {
 public:
  Size wanted_size(Size stored) override { return stored; }
  void begin(Size delivered, int channels, RowOrder order, unsigned eighths) override {
    eighths_ = eighths;
    delivered_ = delivered;
    channels_ = channels;
    order_ = order;
  }
  void row(std::uint32_t y, const std::uint8_t* pixels) override { row_start(y, pixels, delivered_.width); }
  void row_start(std::uint32_t y, const std::uint8_t* pixels, std::uint32_t count) override {
    ys_.push_back(y);
    pixels_.insert(pixels_.end(), pixels, pixels + std::size_t{count} * channels_);
    pixels_.resize(pixels_.size() + std::size_t{delivered_.width - count} * channels_, 0);
  }
  void black_rows(std::uint32_t first, std::uint32_t count) override {
    for (std::uint32_t k = 0; k < count; ++k) {
      row_start(order_ == RowOrder::bottom_up ? first + count - 1 - k : first + k, nullptr, 0);
    }
  }
  void row_part(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t*) override {
    throw std::runtime_error("an interlaced picture has no whole rows to keep");
  }

  // Fits the kept rows as if they were being decoded.
  void feed(image_conv::detail::FittingSink& sink) const {
    sink.wanted_size(delivered_);
    sink.begin(delivered_, channels_, order_, eighths_);
    const std::size_t stride = std::size_t{delivered_.width} * channels_;
    for (std::size_t k = 0; k < ys_.size(); ++k) sink.row(ys_[k], &pixels_[k * stride]);
  }

 private:
  Size delivered_{};
  int channels_ = 3;
  RowOrder order_ = RowOrder::top_down;
  unsigned eighths_ = image_conv::detail::UNSCALED;
  std::vector<std::uint32_t> ys_;
  std::vector<std::uint8_t> pixels_;
};

int usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

std::string base_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

void print(const std::string& what, double ours, double limit) {
  std::printf("%s ours %.4f limit %.4f ratio %.3f\n", what.c_str(), ours, limit, ours / limit);
}

double best_of(int rounds, const std::function<void()>& action) {
  double best = 1e9;
  for (int round = 0; round < rounds; ++round) best = std::min(best, seconds_of(action));
  return best;
}

// ours(i) and limit(i) for every file, alternating, best of `rounds` each; where `reading` is
// given, ours also beside limit(i) + reading(i).
void per_file(int rounds, const std::vector<std::string>& files, const std::function<void(std::size_t)>& ours,
              const std::function<void(std::size_t)>& limit,
              const std::function<void(std::size_t)>& reading = nullptr) {
  double ours_total = 0.0;
  double limit_total = 0.0;
  double reading_total = 0.0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    double best_ours = 1e9;
    double best_limit = 1e9;
    double best_reading = 1e9;
    for (int round = 0; round < rounds; ++round) {
      best_ours = std::min(best_ours, seconds_of([&] { ours(i); }));
      best_limit = std::min(best_limit, seconds_of([&] { limit(i); }));
      if (reading) best_reading = std::min(best_reading, seconds_of([&] { reading(i); }));
    }
    print("file " + base_name(files[i]), best_ours, best_limit);
    if (reading) print("with_reading " + base_name(files[i]), best_ours, best_limit + best_reading);
    ours_total += best_ours;
    limit_total += best_limit;
    reading_total += best_reading;
  }
  if (reading) print("with_reading", ours_total, limit_total + reading_total);
  print("total", ours_total, limit_total);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s png|bmp|cores ROUNDS FILE...\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const int rounds = std::max(1, std::atoi(argv[2]));
  const std::vector<std::string> files(argv + 3, argv + argc);
  try {
    if (mode == "png") {
      std::vector<std::vector<std::uint8_t>> streams;
      for (const std::string& file : files) streams.push_back(pixel_data(file));
      per_file(
          rounds, files, [&](std::size_t i) { image_conv::fitForUpload(files[i]); },
          [&](std::size_t i) { inflate_alone(streams[i]); });
    } else if (mode == "bmp") {
      std::vector<KeptRows> kept(files.size());
      for (std::size_t i = 0; i < files.size(); ++i) image_conv::detail::decode_picture(files[i], kept[i]);
      per_file(
          rounds, files, [&](std::size_t i) { image_conv::fitForUpload(files[i]); },
          [&](std::size_t i) {
            image_conv::detail::FittingSink sink;
            kept[i].feed(sink);
            sink.fitted();
          },
          [&](std::size_t i) { read_alone(files[i]); });
    } else if (mode == "cores") {
      double costliest = 0.0;
      double one_core = 0.0;
      for (const std::string& file : files) {
        const double best = best_of(rounds, [&] { image_conv::fitForUpload(file); });
        costliest = std::max(costliest, best);
        one_core += best;
      }
      const std::string output = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                                 "/decoding_bench_" + std::to_string(getpid()) + ".mid";
      const double all_cores =
          best_of(rounds, [&] { image_conv::mageConvFromFileList(files, output, true, true, true); });
      std::remove(output.c_str());
      const int cpus = usable_cpus();
      std::printf("cpus %d costliest %.4f one_core %.4f\n", cpus, costliest, one_core);
      print("total", all_cores, std::max(costliest, one_core / cpus));
    } else {
      std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
      return 2;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
