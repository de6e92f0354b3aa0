// SPDX-License-Identifier: MIT
// Naming a file's format from its first bytes, as file intake does before it accepts a
// file, and the errors for what is no picture at all: text, an empty file, a folder, a pipe
// or a device, a missing path.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "as_ordinary_user.hpp"
#include "decode.hpp"
#include "decoded_picture.hpp"
#include "file_handles.hpp"
#include "image_conv.hpp"
#include "picture_formats.hpp"

namespace decoder_test {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text, std::size_t padding = 16) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.resize(bytes.size() + padding, 0);
  return bytes;
}

using namespace std::string_view_literals;

// One entry per readable format, which everything that tells formats apart asks: its
// signature names it, its name is accepted (by the window too, through isReadableFormat), the
// sentences that list them list it, the open dialog offers its suffixes, and decode_picture and the memory estimate use its
// decoder's own reading. Any other name is refused, even spelt otherwise.
TEST(PictureFormats, EachReadableFormatIsOneEntryOfTheTable) {
  using image_conv::detail::PictureFormat;
  using image_conv::detail::readable_format;
  using image_conv::detail::readable_formats;
  std::vector<std::string> names;
  ScratchFolder folder;
  for (const PictureFormat& format : readable_formats()) {
    SCOPED_TRACE(std::string(format.name));
    names.emplace_back(format.name);
    const std::string path = folder.write("picture", bytes_of(format.signature));
    EXPECT_EQ(image_conv::identifyFormat(path), format.name);
    EXPECT_TRUE(image_conv::isReadableFormat(std::string(format.name)));
    EXPECT_EQ(readable_format(format.name), &format);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"PNG", "JPEG", "BMP"}));
  EXPECT_EQ(image_conv::detail::readable_format_names(), "PNG, JPEG or BMP");
  EXPECT_EQ(image_conv::readableFileSuffixes(),
            (std::vector<std::string>{".png", ".jpg", ".jpeg", ".jpe", ".jfif", ".bmp"}));
  for (const char* other : {"GIF", "TIFF", "WEBP", "ICO", "PPM", "png", "Jpeg", ""}) {
    EXPECT_FALSE(image_conv::isReadableFormat(other)) << other;
    EXPECT_EQ(readable_format(other), nullptr) << other;
  }
}

// Only the first bytes count, so a signature padded with zeros stands for a whole file.
TEST(IdentifyFormat, NamesFormatsByTheirSignature) {
  struct Case {
    const char* file_name;
    std::vector<std::uint8_t> bytes;
    const char* format;
  };
  const Case cases[] = {
      {"a.png", bytes_of("\x89PNG\r\n\x1a\n"sv), "PNG"},
      {"a.bmp", bytes_of("BM"sv), "BMP"},
      {"a.jpg", bytes_of("\xff\xd8\xff\xe0"sv), "JPEG"},
      {"a.gif", bytes_of("GIF89a"sv), "GIF"},
      {"old.gif", bytes_of("GIF87a"sv), "GIF"},
      {"intel.tif", bytes_of("II*\0"sv), "TIFF"},
      {"motorola.tif", bytes_of("MM\0*"sv), "TIFF"},
      {"a.webp", bytes_of("RIFF\x24\0\0\0WEBPVP8 "sv), "WEBP"},
      {"a.ico", bytes_of("\0\0\1\0\1\0"sv), "ICO"},
      {"a.psd", bytes_of("8BPS"sv), "PSD"},
      {"a.qoi", bytes_of("qoif"sv), "QOI"},
      {"a.jp2", bytes_of("\0\0\0\x0cjP  \r\n\x87\n"sv), "JPEG2000"},
      {"a.heic", bytes_of("\0\0\0\x18" "ftypheic"sv), "HEIF"},
      {"a.avif", bytes_of("\0\0\0\x1c" "ftypavif"sv), "AVIF"},
      {"a.ppm", bytes_of("P6\n64 64\n255\n"sv), "PPM"},
      // the content decides, not the name
      {"png-named.jpg", bytes_of("\x89PNG\r\n\x1a\n"sv), "PNG"},
      {"no-extension", bytes_of("\xff\xd8\xff\xdb"sv), "JPEG"},
      {"short.bmp", bytes_of("BM"sv, 0), "BMP"},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    EXPECT_EQ(image_conv::identifyFormat(folder.write(c.file_name, c.bytes)), c.format) << c.file_name;
  }
}

std::string identify_error(const std::string& path) {
  try {
    return "identified as " + image_conv::identifyFormat(path);
  } catch (const image_conv::Error& error) {
    return error.what();
  }
}

TEST(IdentifyFormat, RefusesWhatIsNoPictureNamingTheFile) {
  ScratchFolder folder;
  struct Case {
    std::string path;
    const char* reason;
  };
  std::filesystem::create_directory(folder.path() / "pictures.png");
  // Opening a pipe would wait for a writer that never comes.
  ASSERT_EQ(mkfifo((folder.path() / "pipe.png").c_str(), 0600), 0);
  ASSERT_EQ(mknod((folder.path() / "socket.png").c_str(), S_IFSOCK | 0600, 0), 0);
  const Case cases[] = {
      {folder.write("notes.png", bytes_of("just some text\n"sv, 0)), "not a PNG, JPEG or BMP picture"},
      {folder.write("sound.webp", bytes_of("RIFF\x24\0\0\0WAVEfmt "sv)), "not a PNG, JPEG or BMP picture"},
      {folder.write("empty.png", {}), "the file is empty"},
      {(folder.path() / "pictures.png").string(), "it is a folder"},
      {(folder.path() / "pipe.png").string(), "it is a pipe or a device, not a file"},
      {(folder.path() / "socket.png").string(), "it is a pipe or a device, not a file"},
      {"/dev/null", "it is a pipe or a device, not a file"},
      {(folder.path() / "missing.png").string(), "no such file"},
      {(folder.path() / "notes.png" / "inside.png").string(), "no such file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(identify_error(c.path), "cannot read " + c.path + ": " + c.reason);
  }
}

// The name may become a pipe between any look at it and its opening: a file is opened once,
// without waiting, and what was opened is checked. Another thread swaps a picture and a pipe
// under one name while it is identified again and again; an opening that waited for a writer
// (by name, after a check of the name's status) is let go by opening the pipe for writing now
// and then, and then finds the pipe empty, so that the test fails instead of hanging.
TEST(IdentifyFormat, NeverWaitsForAPipeSwappedInForTheFile) {
  ScratchFolder folder;
  const std::string path = folder.write("swapped.png", bytes_of("\x89PNG\r\n\x1a\n"sv));
  const std::string other = (folder.path() / "other").string();
  ASSERT_EQ(mkfifo(other.c_str(), 0600), 0);
  std::atomic<bool> identifying{true};
  std::jthread swapper([&] {
    for (int swaps = 0; identifying; ++swaps) {
      renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
      if (swaps % 64 != 0) continue;
      for (const std::string& name : {path, other}) {
        const int writer = open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) close(writer);
      }
    }
  });
  int pipes = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string outcome = identify_error(path);
    if (outcome == "cannot read " + path + ": it is a pipe or a device, not a file") {
      ++pipes;
    } else {
      ASSERT_EQ(outcome, "identified as PNG");
    }
  }
  identifying = false;
  std::cout << pipes << " of 3000 openings found the pipe\n";
}

// Root may read any file, so the test takes an ordinary user's rights; the folder is open
// to that user, so it is the file's own mode that refuses.
TEST(IdentifyFormat, RefusesAFileItMayNotRead) {
  ScratchFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string path = folder.write("locked.png", bytes_of("\x89PNG\r\n\x1a\n"sv));
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  test_support::AsOrdinaryUser ordinary_user;
  if (ordinary_user.failed()) GTEST_SKIP() << "cannot take an ordinary user's rights to lock a file";
  if (image_conv::detail::InputFile(std::fopen(path.c_str(), "rb")).get() != nullptr) {
    GTEST_SKIP() << "this user may read a file whose mode forbids it";
  }
  EXPECT_EQ(identify_error(path), "cannot read " + path + ": permission to read it is denied");
}

// Identification reads from where the stream stands and puts it back there, so that the
// decoder that follows starts at the signature.
TEST(IdentifyStream, LeavesTheStreamWhereItWas) {
  image_conv::detail::InputFile file(std::tmpfile());
  ASSERT_NE(file.get(), nullptr);
  std::fputs("xyBM and more", file.get());
  std::fseek(file.get(), 2, SEEK_SET);
  EXPECT_EQ(image_conv::detail::identify_stream(file.get(), "stream"), "BMP");
  EXPECT_EQ(std::ftell(file.get()), 2);
}

// A picture of another format is named in the error that refuses to decode it.
TEST(DecodePicture, RefusesOtherPictureFormatsByName) {
  ScratchFolder folder;
  const std::string path = folder.write("anim.png", bytes_of("GIF89a"sv));
  EXPECT_EQ(message_of(path), "cannot read " + path + ": it is in the GIF format, not a PNG, JPEG or BMP picture");
}

}  // namespace
}  // namespace decoder_test
