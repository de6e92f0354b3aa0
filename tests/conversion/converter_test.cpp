// SPDX-License-Identifier: MIT
// mageConvFromFileList from picture files to the file on disk, as the output command uses it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "as_ordinary_user.hpp"
#include "device_messages.hpp"
#include "fixtures.hpp"
#include "mido_reading.hpp"
#include "image_conv.hpp"
#include "upload_file.hpp"

namespace image_conv {
namespace {

using Bytes = std::vector<std::uint8_t>;

class Converter : public testing::Test {
 protected:
  void SetUp() override {
    fixtures::write_bmp(scratch / "wide.bmp", fixtures::textured(200, 100, 3, 1));
    exact = fixtures::textured(64, 64, 4, 2);
    fixtures::write_png(scratch / "exact.png", exact);
    fixtures::write_jpeg(scratch / "tall.jpg", fixtures::textured(96, 128, 3, 3));
  }
  std::string path(const std::string& name) const { return (scratch / name).string(); }

  fixtures::ScratchFolder scratch;
  fixtures::Picture exact;
};

std::string hex_of_line(const fixtures::Picture& picture, int number, int y) {
  Bytes rgb;
  for (std::uint32_t x = 0; x < picture.width; ++x) rgb.insert(rgb.end(), picture.at(x, y), picture.at(x, y) + 3);
  const detail::LineWriteMessage message = detail::line_write_message(number, y, detail::PictureLine(rgb.data(), rgb.size()));
  std::string hex;
  for (std::uint8_t byte : message) {
    hex += "0123456789abcdef"[byte >> 4];
    hex += "0123456789abcdef"[byte & 15];
  }
  return hex;
}

TEST_F(Converter, WritesAFileThatMidoReads) {
  const std::vector<std::string> files = {path("wide.bmp"), path("exact.png"), path("tall.jpg")};
  mageConvFromFileList(files, path("out.mid"), true, true, true);
  EXPECT_EQ(fixtures::read_file(scratch / "out.mid").size(), 33u + 10 + 11 + (8'969 + 11) * 3);

  const fixtures::MidiFileView view = fixtures::read_with_mido(scratch / "out.mid");
  EXPECT_EQ(view.format, 0);
  EXPECT_EQ(view.ticks_per_beat, 480);
  ASSERT_EQ(view.events.size(), 1 + 2 + 3 * 65 + 3 + 1u);
  EXPECT_EQ(view.events[3].type, "text");
  EXPECT_EQ(view.events[3].tick, 481u);
  // The 64x64 PNG is written as stored, composited over black: no resampling touches it.
  const fixtures::Picture exact_over_black = fixtures::over_black(exact);
  for (int y = 0; y < IMAGE_HEIGHT; ++y) {
    const fixtures::MidiEvent& event = view.events[3 + 65 + 1 + y];
    EXPECT_EQ(event.type, "sysex");
    EXPECT_EQ(event.payload, hex_of_line(exact_over_black, 1, y)) << "line " << y;
  }
  EXPECT_EQ(view.events.back().type, "end_of_track");
  EXPECT_EQ(view.events.back().tick, 480u + 65 * 3 + 240 * 3);
}

TEST_F(Converter, SameInputsGiveTheSameFile) {
  const std::vector<std::string> files = {path("tall.jpg"), path("wide.bmp")};
  mageConvFromFileList(files, path("first.mid"), true, false, true);
  mageConvFromFileList(files, path("second.mid"), true, false, true);
  EXPECT_EQ(fixtures::read_file(scratch / "first.mid"), fixtures::read_file(scratch / "second.mid"));
}

TEST_F(Converter, SamePathTwiceDiffersOnlyInPictureNumbers) {
  mageConvFromFileList({path("wide.bmp"), path("wide.bmp")}, path("out.mid"), false, false, false);
  const Bytes file = fixtures::read_file(scratch / "out.mid");
  ASSERT_EQ(file.size(), 33u + 8'969 * 2);
  const std::size_t first = 22 + 7, second = first + 8'969;
  for (std::size_t i = 0; i < 8'969; ++i) {
    // Byte 9 of each 140-byte line-write event after the marker is its picture number.
    const bool picture_number = i >= 9 && (i - 9) % 140 == 9;
    EXPECT_EQ(file[first + i] + (picture_number ? 1 : 0), file[second + i]) << "byte " << i << " of the picture";
  }
}

// Pictures are fitted on several threads; the file is the same as fitting them one by one.
TEST_F(Converter, ManyPicturesComeOutInListOrder) {
  std::vector<std::string> files;
  std::vector<FittedPicture> one_by_one;
  for (int i = 0; i < 12; ++i) {
    files.push_back(path("picture" + std::to_string(i) + ".bmp"));
    fixtures::write_bmp(files.back(), fixtures::textured(150 + 40 * i, 100 + 15 * i, 3, 10 + i));
    one_by_one.push_back(fitForUpload(files.back()));
  }
  mageConvFromFileList(files, path("out.mid"), true, true, true);
  EXPECT_EQ(fixtures::read_file(scratch / "out.mid"), detail::compose_upload_file(one_by_one, true, true, true));
}

// A missing file fails at once, a truncated JPEG only when its data runs out: while one
// thread still decodes the JPEG another has found the missing file. The error is still
// that of the first failing file in the list.
TEST_F(Converter, ReportsTheFirstFailingFileInListOrder) {
  fixtures::write_jpeg(scratch / "large.jpg", fixtures::textured(3000, 2000, 3, 5));
  Bytes truncated = fixtures::read_file(scratch / "large.jpg");
  truncated.resize(truncated.size() * 9 / 10);
  fixtures::write_file(scratch / "truncated.jpg", truncated);
  const std::vector<std::string> files = {path("truncated.jpg"), path("gone.bmp"), path("wide.bmp")};
  try {
    mageConvFromFileList(files, path("out.mid"), true, true, true);
    FAIL() << "the conversion succeeded";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find(path("truncated.jpg")), std::string::npos) << error.what();
  }
  EXPECT_FALSE(std::filesystem::exists(scratch / "out.mid"));
}

// A thread that has taken a picture from the list fits it even when another thread fails
// meanwhile; were it to give up, a later file's error could be reported instead. That
// window is a few instructions wide, so the call is repeated; it shows the fault only now
// and then, but any failure here is a real one.
TEST_F(Converter, FirstFailingFileIsReportedEveryTime) {
  std::vector<std::string> files;
  for (int i = 0; i < 32; ++i) files.push_back(path("gone" + std::to_string(i) + ".png"));
  const std::string first_error = "cannot read " + files[0] + ": no such file";
  for (int round = 0; round < 2000; ++round) {
    try {
      mageConvFromFileList(files, path("out.mid"), true, true, true);
      FAIL() << "the conversion succeeded";
    } catch (const Error& error) {
      ASSERT_EQ(error.what(), first_error) << "round " << round;
    }
  }
}

TEST_F(Converter, EmptyListWritesOnlyTheFraming) {
  mageConvFromFileList({}, path("empty.mid"), true, true, true);
  EXPECT_EQ(fixtures::read_file(scratch / "empty.mid").size(), 54u);
  mageConvFromFileList({}, path("empty.mid"), false, false, true);
  EXPECT_EQ(fixtures::read_file(scratch / "empty.mid").size(), 33u);
}

TEST_F(Converter, FailuresWriteNothingAndKeepTheOldFile) {
  const Bytes truncated = [&] {
    fixtures::write_jpeg(scratch / "whole.jpg", fixtures::textured(300, 200, 3, 4));
    Bytes bytes = fixtures::read_file(scratch / "whole.jpg");
    bytes.resize(bytes.size() / 2);
    return bytes;
  }();
  fixtures::write_file(scratch / "truncated.jpg", truncated);
  std::filesystem::create_directory(scratch / "locked");
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);

  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string output;
    std::string named_in_error;
    bool locked_folder = false;
  };
  const Case cases[] = {
      {"second file missing", {path("wide.bmp"), path("gone.png")}, path("out.mid"), path("gone.png")},
      {"truncated JPEG", {path("wide.bmp"), path("truncated.jpg")}, path("out.mid"), path("truncated.jpg")},
      {"unwritable folder and file", {path("wide.bmp")}, path("locked/out.mid"), path("locked/out.mid"), true},
      {"missing folder", {path("wide.bmp")}, path("nowhere/out.mid"), path("nowhere/out.mid")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes old_content(500, 0x42);
    const bool has_old_file = std::filesystem::exists(std::filesystem::path(c.output).parent_path());
    if (has_old_file) fixtures::write_file(c.output, old_content);
    if (c.locked_folder) {
      // A file that may be written is written in place even where its folder is locked.
      ASSERT_EQ(::chmod(c.output.c_str(), 0444), 0);
      ASSERT_EQ(::chmod((scratch / "locked").c_str(), 0555), 0);
    }
    const std::vector<std::string> before = scratch.entries();
    {
      // As root every folder is writable.
      test_support::AsOrdinaryUser ordinary_user;
      if (ordinary_user.failed()) GTEST_SKIP() << "cannot take an ordinary user's rights to lock a folder";
      try {
        mageConvFromFileList(c.files, c.output, true, true, true);
        ADD_FAILURE() << "the conversion succeeded";
      } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find(c.named_in_error), std::string::npos) << error.what();
      }
    }
    EXPECT_EQ(scratch.entries(), before);
    if (has_old_file) {
      EXPECT_EQ(fixtures::read_file(c.output), old_content);
    } else {
      EXPECT_FALSE(std::filesystem::exists(c.output));
    }
    if (c.locked_folder) {
      EXPECT_EQ(std::filesystem::directory_iterator(scratch / "locked")->path().filename(), "out.mid");
      ASSERT_EQ(::chmod((scratch / "locked").c_str(), 0755), 0);
    }
  }
}

}  // namespace
}  // namespace image_conv
