// SPDX-License-Identifier: MIT
#include "upload_file.hpp"

#include <exception>

#include "device_messages.hpp"
#include "fitting_scheduler.hpp"
#include "system_files.hpp"

namespace image_conv {

namespace detail {

namespace {

// Timing of the sequence, in ticks of 1/480 s (480 per quarter note at 60 beats per minute).
constexpr std::uint16_t TICKS_PER_QUARTER_NOTE = 480;
constexpr std::uint32_t MICROSECONDS_PER_QUARTER_NOTE = 1'000'000;
constexpr std::uint32_t UI_TYPE_SET_DELAY = 480;
constexpr std::uint32_t sysex_time_block = 1;  // before each picture's text marker
constexpr std::uint32_t LINE_INTERVAL = 1;
constexpr std::uint32_t sysex_time_show = 240;  // between draw messages, half a second

constexpr std::uint8_t META_TEXT = 0x01;
constexpr std::uint8_t META_END_OF_TRACK = 0x2F;
constexpr std::uint8_t META_SET_TEMPO = 0x51;

// Seven bits a byte, most significant group first, the top bit set in all but the last.
void append_variable_length(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t groups[5];
  int count = 0;
  do {
    groups[count++] = value & 0x7F;
    value >>= 7;
  } while (value != 0);
  while (count > 1) out.push_back(groups[--count] | 0x80);
  out.push_back(groups[0]);
}

void append_big_endian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// delta, F0, the count of the bytes after it up to and including F7, the data, F7.
void append_sysex(std::vector<std::uint8_t>& track, std::uint32_t delta, std::span<const std::uint8_t> data) {
  append_variable_length(track, delta);
  track.push_back(0xF0);
  append_variable_length(track, static_cast<std::uint32_t>(data.size() + 1));
  track.insert(track.end(), data.begin(), data.end());
  track.push_back(0xF7);
}

// delta, FF, the meta type, the data's length, the data.
void append_meta(std::vector<std::uint8_t>& track, std::uint32_t delta, std::uint8_t type,
                 std::span<const std::uint8_t> data) {
  append_variable_length(track, delta);
  track.push_back(0xFF);
  track.push_back(type);
  append_variable_length(track, static_cast<std::uint32_t>(data.size()));
  track.insert(track.end(), data.begin(), data.end());
}

}  // namespace

std::vector<FittedPicture> fit_pictures(const std::vector<std::string>& file_list) {
  // Decoding is nearly all of the conversion's time and each picture is independent, so the
  // pictures are fitted on every core, as many at once as the memory budget admits. Only the
  // first failure in list order is reported, so the pictures after a failure are left out.
  std::vector<Fitting> fittings = fit_files(file_list, AfterFailure::leave_the_rest);
  std::vector<FittedPicture> pictures;
  pictures.reserve(fittings.size());
  for (const Fitting& fitting : fittings) {
    if (fitting.error) std::rethrow_exception(fitting.error);
    pictures.push_back(fitting.picture);
  }
  return pictures;
}

std::vector<std::uint8_t> compose_upload_file(std::span<const FittedPicture> pictures, bool isOutReset,
                                              bool isOutSetUI, bool isDrawImage) {
  std::vector<std::uint8_t> track;
  track.reserve(64 + pictures.size() * (9 + IMAGE_HEIGHT * (LINE_WRITE_SIZE + 5) + 11));
  const std::uint8_t tempo[] = {MICROSECONDS_PER_QUARTER_NOTE >> 16 & 0xFF, MICROSECONDS_PER_QUARTER_NOTE >> 8 & 0xFF,
                                MICROSECONDS_PER_QUARTER_NOTE & 0xFF};
  append_meta(track, 0, META_SET_TEMPO, tempo);
  if (isOutReset) append_sysex(track, 0, reset_message());
  if (isOutSetUI) append_sysex(track, UI_TYPE_SET_DELAY, ui_type_set_message());
  int image_num = 0;
  for (const FittedPicture& picture : pictures) {
    const std::uint8_t marker[] = {'s', 'p', 'a', 'c', 'e'};
    append_meta(track, sysex_time_block, META_TEXT, marker);
    for (int y = 0; y < IMAGE_HEIGHT; ++y) {
      const PictureLine line(&picture.rgb[std::size_t{3} * IMAGE_WIDTH * y], 3 * IMAGE_WIDTH);
      append_sysex(track, LINE_INTERVAL, line_write_message(image_num, y, line));
    }
    ++image_num;
  }
  if (isDrawImage) {
    for (int i = 0; i < image_num; ++i) append_sysex(track, sysex_time_show, draw_message(i));
  }
  append_meta(track, 0, META_END_OF_TRACK, {});

  // 1. Header chunk: "MThd", length 6, format 0, one track, ticks per quarter note.
  std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd'};
  append_big_endian(file, 6, 4);
  append_big_endian(file, 0, 2);
  append_big_endian(file, 1, 2);
  append_big_endian(file, TICKS_PER_QUARTER_NOTE, 2);
  // 2. Track chunk: "MTrk", the length of the events, the events.
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  append_big_endian(file, static_cast<std::uint32_t>(track.size()), 4);
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

}  // namespace detail

void mageConvFromFileList(const std::vector<std::string>& file_list, const std::string& output_file_name,
                          bool isOutReset, bool isOutSetUI, bool isDrawImage) {
  const std::vector<FittedPicture> pictures = detail::fit_pictures(file_list);
  const std::vector<std::uint8_t> file = detail::compose_upload_file(pictures, isOutReset, isOutSetUI, isDrawImage);
  detail::write_file_atomically(output_file_name, file);
}

}  // namespace image_conv
