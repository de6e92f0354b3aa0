#include "upload_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "device_messages.hpp"
#include "fixtures.hpp"
#include "system_files.hpp"

namespace image_conv::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

FittedPicture textured_picture(std::uint32_t seed) {
  const fixtures::Picture picture = fixtures::textured(IMAGE_WIDTH, IMAGE_HEIGHT, 3, seed);
  FittedPicture fitted;
  std::copy(picture.pixels.begin(), picture.pixels.end(), fitted.rgb.begin());
  return fitted;
}

std::vector<FittedPicture> textured_pictures(int count) {
  std::vector<FittedPicture> pictures;
  for (int i = 0; i < count; ++i) pictures.push_back(textured_picture(i));
  return pictures;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::ostringstream out;
  for (std::uint8_t byte : bytes) out << std::hex << std::setw(2) << std::setfill('0') << int(byte);
  return out.str();
}

Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t count) {
  return Bytes(bytes.begin() + offset, bytes.begin() + offset + count);
}

struct Flags {
  bool reset, ui, draw;
};

constexpr Flags ALL_FLAG_SETTINGS[] = {{false, false, false}, {true, false, false}, {false, true, false},
                                       {false, false, true},  {true, true, false},  {true, false, true},
                                       {false, true, true},   {true, true, true}};

TEST(UploadFile, SizesTable) {
  struct Case {
    int pictures;
    Flags flags;
    std::size_t bytes;
  };
  const Case cases[] = {{0, {true, true, true}, 54},        {0, {false, false, false}, 33},
                        {1, {true, true, true}, 9'034},     {1, {false, false, false}, 9'002},
                        {32, {true, true, true}, 287'414},  {32, {false, false, false}, 287'041}};
  for (const Case& c : cases) {
    const Bytes file = compose_upload_file(textured_pictures(c.pictures), c.flags.reset, c.flags.ui, c.flags.draw);
    EXPECT_EQ(file.size(), c.bytes) << c.pictures << " pictures";
  }
  // Every mix of flags: 33 + 10 R + 11 U + (8,969 + 11 D) n bytes, the track 22 fewer.
  for (const Flags& flags : ALL_FLAG_SETTINGS) {
    for (int n : {0, 2, 5}) {
      const Bytes file = compose_upload_file(textured_pictures(n), flags.reset, flags.ui, flags.draw);
      const std::size_t expected = 33 + 10 * flags.reset + 11 * flags.ui + (8'969 + 11 * flags.draw) * n;
      EXPECT_EQ(file.size(), expected) << n << " pictures, flags " << flags.reset << flags.ui << flags.draw;
      const std::size_t track_length = std::size_t(file[18]) << 24 | file[19] << 16 | file[20] << 8 | file[21];
      EXPECT_EQ(track_length, expected - 22);
    }
  }
}

TEST(UploadFile, OneWhitePictureWithAllFlags) {
  FittedPicture white;
  white.rgb.fill(255);
  const Bytes file = compose_upload_file(std::vector{white}, true, true, true);
  ASSERT_EQ(file.size(), 9'034u);
  EXPECT_EQ(slice(file, 0, 14), (Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0}));  // format 0
  EXPECT_EQ(slice(file, 14, 8), (Bytes{'M', 'T', 'r', 'k', 0x00, 0x00, 0x23, 0x34}));
  EXPECT_EQ(slice(file, 22, 7), (Bytes{0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}));
  EXPECT_EQ(slice(file, 29, 10), (Bytes{0x00, 0xF0, 0x07, 0x00, 0x48, 0x05, 0x7F, 0x00, 0x00, 0xF7}));
  EXPECT_EQ(slice(file, 39, 11), (Bytes{0x83, 0x60, 0xF0, 0x07, 0x00, 0x48, 0x05, 0x7F, 0x03, 0x04, 0xF7}));
  EXPECT_EQ(slice(file, 50, 9), (Bytes{0x01, 0xFF, 0x01, 0x05, 's', 'p', 'a', 'c', 'e'}));
  for (int y = 0; y < IMAGE_HEIGHT; ++y) {
    SCOPED_TRACE(testing::Message() << "line " << y);
    const std::size_t at = 59 + 140 * std::size_t(y);
    EXPECT_EQ(slice(file, at, 11), (Bytes{0x01, 0xF0, 0x81, 0x08, 0x00, 0x48, 0x05, 0x7F, 0x20, 0x00, Bytes::value_type(y)}));
    EXPECT_EQ(slice(file, at + 11, 128), Bytes(128, 0x7F));
    EXPECT_EQ(file[at + 139], 0xF7);
  }
  EXPECT_EQ(slice(file, 9'019, 11), (Bytes{0x81, 0x70, 0xF0, 0x07, 0x00, 0x48, 0x05, 0x7F, 0x26, 0x00, 0xF7}));
  EXPECT_EQ(slice(file, 9'030, 4), (Bytes{0x00, 0xFF, 0x2F, 0x00}));
}

fixtures::MidiFileView compose_and_read(const std::vector<FittedPicture>& pictures, Flags flags) {
  fixtures::ScratchFolder scratch;
  fixtures::write_file(scratch / "upload.mid", compose_upload_file(pictures, flags.reset, flags.ui, flags.draw));
  return fixtures::read_with_mido(scratch / "upload.mid");
}

// Read back by mido, an independent parser: every event with its absolute tick and data.
TEST(UploadFile, EventsAndTicksAsMidoReadsThem) {
  const std::vector<FittedPicture> pictures = textured_pictures(3);
  for (const Flags& flags : ALL_FLAG_SETTINGS) {
    SCOPED_TRACE(testing::Message() << "flags " << flags.reset << flags.ui << flags.draw);
    const fixtures::MidiFileView view = compose_and_read(pictures, flags);
    EXPECT_EQ(view.format, 0);
    EXPECT_EQ(view.ticks_per_beat, 480);
    EXPECT_EQ(view.tracks, 1);

    std::vector<fixtures::MidiEvent> expected = {{0, "set_tempo", "1000000"}};
    if (flags.reset) expected.push_back({0, "sysex", "0048057f0000"});
    if (flags.ui) expected.push_back({480, "sysex", "0048057f0304"});
    const std::uint32_t t0 = flags.ui ? 480 : 0;
    for (std::uint32_t k = 0; k < pictures.size(); ++k) {
      expected.push_back({t0 + 65 * k + 1, "text", "space"});
      for (int y = 0; y < IMAGE_HEIGHT; ++y) {
        const PictureLine line(&pictures[k].rgb[std::size_t(y) * IMAGE_WIDTH * 3], IMAGE_WIDTH * 3);
        expected.push_back({t0 + 65 * k + 2 + y, "sysex", hex(line_write_message(int(k), y, line))});
      }
    }
    for (std::uint32_t i = 0; flags.draw && i < pictures.size(); ++i) {
      expected.push_back({t0 + 65 * 3 + 240 * (i + 1), "sysex", hex(draw_message(int(i)))});
    }
    expected.push_back({expected.back().tick, "end_of_track", ""});

    ASSERT_EQ(view.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(view.events[i].tick, expected[i].tick) << "event " << i;
      EXPECT_EQ(view.events[i].type, expected[i].type) << "event " << i;
      EXPECT_EQ(view.events[i].payload, expected[i].payload) << "event " << i;
    }
  }
}

TEST(UploadFile, TicksWithOnlyDrawAndTwoPictures) {
  const fixtures::MidiFileView view = compose_and_read(textured_pictures(2), {false, false, true});
  std::vector<std::uint32_t> markers, line_writes, draws;
  for (const fixtures::MidiEvent& event : view.events) {
    if (event.type == "text") markers.push_back(event.tick);
    if (event.type == "sysex" && event.payload.starts_with("0048057f20")) line_writes.push_back(event.tick);
    if (event.type == "sysex" && event.payload.starts_with("0048057f26")) draws.push_back(event.tick);
  }
  EXPECT_EQ(markers, (std::vector<std::uint32_t>{1, 66}));
  ASSERT_EQ(line_writes.size(), 128u);
  EXPECT_EQ(line_writes.front(), 2u);
  EXPECT_EQ(line_writes[63], 65u);
  EXPECT_EQ(line_writes[64], 67u);
  EXPECT_EQ(line_writes.back(), 130u);
  EXPECT_EQ(draws, (std::vector<std::uint32_t>{370, 610}));
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(WriteFileAtomically, CreatesANewFileWithTheUsualMode) {
  fixtures::ScratchFolder scratch;
  const mode_t mask = ::umask(022);
  write_file_atomically((scratch / "new.mid").string(), Bytes{1, 2, 3});
  ::umask(mask);
  EXPECT_EQ(fixtures::read_file(scratch / "new.mid"), (Bytes{1, 2, 3}));
  EXPECT_EQ(mode_of(scratch / "new.mid"), 0644u);
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"new.mid"});
}

TEST(WriteFileAtomically, ReplacesAFileKeepingItsMode) {
  fixtures::ScratchFolder scratch;
  fixtures::write_file(scratch / "old.mid", Bytes(1000, 9));
  ASSERT_EQ(::chmod((scratch / "old.mid").c_str(), 0604), 0);
  write_file_atomically((scratch / "old.mid").string(), Bytes{4, 5});
  EXPECT_EQ(fixtures::read_file(scratch / "old.mid"), (Bytes{4, 5}));
  EXPECT_EQ(mode_of(scratch / "old.mid"), 0604u);
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"old.mid"});
}

// A failure after the temporary file exists (here the rename onto a folder) removes it.
TEST(WriteFileAtomically, FailureLeavesNoTemporaryFile) {
  fixtures::ScratchFolder scratch;
  std::filesystem::create_directory(scratch / "taken");
  const std::string target = (scratch / "taken").string();
  try {
    write_file_atomically(target, Bytes{1});
    FAIL() << "writing onto a folder succeeded";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), ("cannot write " + target + ": Is a directory").c_str());
  }
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"taken"});
  EXPECT_TRUE(std::filesystem::is_empty(scratch / "taken"));
}

}  // namespace
}  // namespace image_conv::detail
