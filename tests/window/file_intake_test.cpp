// SPDX-License-Identifier: MIT
// File intake in the real window: drops of checked, refused and failing files, the status
// message each drop ends with, the console lines, the previews and the path column width.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "handlers.hpp"
#include "registration_list.hpp"
#include "window_session.hpp"
#include "window_state.hpp"

namespace tessolan {
namespace {

using namespace window_session;
namespace fs = std::filesystem;

constexpr char unsupported[] = "対応外のファイルです。BMP, JPEG, PNG 以外は読み込めません。";
constexpr char too_many[] = "ファイル数が多すぎます。登録できるのは32ファイルまでです。";
constexpr char added[] = "ファイルを追加しました。";

void write_bytes(const fs::path& path, std::vector<std::uint8_t> bytes) { fixtures::write_file(path, bytes); }

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A PNG signature and a valid IHDR chunk for a picture of width x height, and nothing more.
std::vector<std::uint8_t> png_header_only(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> chunk{'I', 'H', 'D', 'R'};
  put_be32(chunk, width);
  put_be32(chunk, height);
  chunk.insert(chunk.end(), {8, 2, 0, 0, 0});
  put_be32(bytes, 13);
  bytes.insert(bytes.end(), chunk.begin(), chunk.end());
  put_be32(bytes, static_cast<std::uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
  return bytes;
}

// A valid 1x1 GIF89a picture.
const std::vector<std::uint8_t> gif_picture{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0,
                                            255, 255, 255, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44,
                                            0x01, 0, 0x3B};

// The files that the drops of these tests are made of, in one scratch folder.
class FileIntakeTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    fixtures::write_png(file("wide.png"), fixtures::filled(200, 100, 200, 100, 50));
    fixtures::write_jpeg(file("square.jpg"), fixtures::textured(64, 64, 3, 1));
    fixtures::write_bmp(file("small.bmp"), fixtures::filled(30, 30, 10, 200, 30));
    fixtures::write_png(file("exact.png"), fixtures::textured(64, 64, 3, 2));
    fixtures::write_png(file("png named.jpg"), fixtures::filled(10, 10, 1, 2, 3));
    fixtures::write_png(file("png_without_extension"), fixtures::filled(10, 10, 4, 5, 6));
    write_bytes(file("notes.txt"), {'s', 'h', 'o', 'p', '\n'});
    write_bytes(file("text named.png"), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e', '\n'});
    write_bytes(file("picture.gif"), gif_picture);
    write_bytes(file("huge.png"), png_header_only(60000, 60000));
    fixtures::write_jpeg(file("full.jpg"), fixtures::textured(128, 128, 3, 3));
    std::vector<std::uint8_t> jpeg = fixtures::read_file(file("full.jpg"));
    jpeg.resize(jpeg.size() / 2);
    write_bytes(file("truncated.jpg"), jpeg);
    fs::create_directory(file("folder.png"));
  }

  fs::path file(const std::string& name) const { return scratch_ / name; }

  fixtures::ScratchFolder scratch_;
};

// One drop onto a list holding `registered_before` pictures, and what it leaves.
struct DropCase {
  const char* name;
  int registered_before;
  std::vector<std::string> dropped;  // names in the scratch folder
  const char* message;
  int count_after;
  // The drop's console lines before "file_num = ..."; "!name" stands for an error text that
  // names that file.
  std::vector<std::string> lines;
  // Path values of the slots from registered_before on, as names in the scratch folder.
  std::vector<std::string> slots;
};

// Names the case in test listings (and so in ctest's names).
void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }

class DropTableTest : public FileIntakeTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropTableTest, StatusCounterSlotsAndConsole) {
  const DropCase& c = GetParam();
  for (int i = 0; i < c.registered_before; ++i) drop({file("small.bmp")});
  ASSERT_EQ(main_window.file_total_number, c.registered_before);

  std::vector<fs::path> dropped;
  for (const std::string& name : c.dropped) dropped.push_back(file(name));
  const std::vector<std::string> lines = console_lines_of([&] { drop(dropped); });

  EXPECT_EQ(var(msg), c.message);
  EXPECT_EQ(main_window.file_total_number, c.count_after);
  char counter[32];
  std::snprintf(counter, sizeof counter, "%02d/32[ファイル]", c.count_after);
  EXPECT_EQ(var(file_num_msg), counter);
  EXPECT_EQ(text({save_button, "cget", "-state"}), c.count_after == 0 ? "disabled" : "normal");
  EXPECT_EQ(text({"winfo", "manager", front_mes_label}), c.count_after == 0 ? "place" : "");

  ASSERT_EQ(lines.size(), c.lines.size() + 2) << ::testing::PrintToString(lines);
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    if (c.lines[i].starts_with("!")) {
      EXPECT_NE(lines[i].find(file(c.lines[i].substr(1)).string()), std::string::npos)
          << "line " << i << " should name " << c.lines[i].substr(1) << ": " << lines[i];
    } else {
      EXPECT_EQ(lines[i], c.lines[i]) << "line " << i;
    }
  }
  EXPECT_EQ(lines[c.lines.size()], "file_num = " + std::to_string(c.count_after));
  EXPECT_EQ(lines[c.lines.size() + 1], "val_max = " + std::to_string(number({tv, "column", col_Filepath, "-width"})));

  for (std::size_t i = 0; i < c.slots.size(); ++i) {
    const int slot = c.registered_before + static_cast<int>(i);
    SCOPED_TRACE(item_id(slot));
    EXPECT_EQ(path_value(slot), c.slots[i].empty() ? "" : file(c.slots[i]).string());
    EXPECT_EQ(shows_blank_preview(slot), slot >= c.count_after) << "registered slots show their picture";
    EXPECT_EQ(row_image(slot), main_window.file_64_images[slot].name());
  }
  for (int slot = c.registered_before + static_cast<int>(c.slots.size()); slot < FILE_NUM_MAX; ++slot) {
    EXPECT_EQ(path_value(slot), "") << item_id(slot) << " is untouched";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Drops, DropTableTest,
    ::testing::Values(
        DropCase{"Empty", 0, {}, added, 0, {}, {}},
        DropCase{"PngTextJpeg", 0, {"wide.png", "notes.txt", "square.jpg"}, unsupported, 2,
                 {"PNG", "!notes.txt", "JPEG"}, {"wide.png", "square.jpg"}},
        DropCase{"AllThreeFormats", 0, {"wide.png", "square.jpg", "small.bmp"}, added, 3,
                 {"PNG", "JPEG", "BMP"}, {"wide.png", "square.jpg", "small.bmp"}},
        DropCase{"RefusedThenRegistered", 0, {"notes.txt", "wide.png"}, unsupported, 1, {"!notes.txt", "PNG"},
                 {"wide.png"}},
        DropCase{"ThirtyPlusFour", 30, {"wide.png", "square.jpg", "wide.png", "square.jpg"}, too_many, 32,
                 {"PNG", "JPEG", "PNG", "JPEG"}, {"wide.png", "square.jpg"}},
        DropCase{"ThirtyPlusFourThenRefused", 30, {"wide.png", "square.jpg", "wide.png", "square.jpg", "notes.txt"},
                 unsupported, 32, {"PNG", "JPEG", "PNG", "JPEG", "!notes.txt"}, {"wide.png", "square.jpg"}},
        DropCase{"FullListGoodPicture", 32, {"wide.png"}, too_many, 32, {"PNG"}, {}},
        DropCase{"FullListRefusedFile", 32, {"notes.txt"}, unsupported, 32, {"!notes.txt"}, {}},
        // Passes the check but cannot be decoded: its path text stays in the first free row.
        DropCase{"TruncatedJpeg", 1, {"truncated.jpg"}, unsupported, 1, {"JPEG", "!truncated.jpg"},
                 {"truncated.jpg"}},
        DropCase{"TruncatedJpegThenGood", 1, {"truncated.jpg", "wide.png"}, unsupported, 2,
                 {"JPEG", "!truncated.jpg", "PNG"}, {"wide.png", ""}},
        // The previews are fitted ahead for as many pictures as there are free slots; a
        // failure among them leaves a slot for a picture beyond them, which is still registered.
        DropCase{"ThirtyWithFailuresBetween", 30, {"truncated.jpg", "wide.png", "notes.txt", "square.jpg", "small.bmp"},
                 too_many, 32, {"JPEG", "!truncated.jpg", "PNG", "!notes.txt", "JPEG", "BMP"},
                 {"wide.png", "square.jpg"}},
        DropCase{"HugePngHeader", 0, {"huge.png"}, unsupported, 0, {"PNG", "!huge.png"}, {"huge.png"}},
        DropCase{"Folder", 0, {"folder.png"}, unsupported, 0, {"!folder.png"}, {""}},
        DropCase{"MissingFile", 0, {"missing.png"}, unsupported, 0, {"!missing.png"}, {""}},
        // The content decides, not the name; a GIF is refused without a line from the check.
        DropCase{"ContentNotName", 0, {"png named.jpg", "png_without_extension"}, added, 2, {"PNG", "PNG"},
                 {"png named.jpg", "png_without_extension"}},
        DropCase{"TextNamedPng", 0, {"text named.png"}, unsupported, 0, {"!text named.png"}, {""}},
        DropCase{"Gif", 2, {"picture.gif"}, unsupported, 2, {}, {""}},
        DropCase{"SameFileTwice", 0, {"wide.png", "wide.png"}, added, 2, {"PNG", "PNG"}, {"wide.png", "wide.png"}}));

TEST_F(FileIntakeTest, PreviewsAreFittedOnBlack) {
  drop({file("wide.png"), file("small.bmp"), file("exact.png")});
  ASSERT_EQ(main_window.file_total_number, 3);

  // 200x100 reduced to 64x32 at line 16; 30x30 not enlarged, at (17, 17).
  const std::vector<std::uint8_t> wide = photo_pixels(row_image(0)).rgb;
  const std::vector<std::uint8_t> small = photo_pixels(row_image(1)).rgb;
  ASSERT_EQ(wide.size(), 64u * 64 * 3);
  auto pixel = [](const std::vector<std::uint8_t>& rgb, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 64 + x) * 3;
    return std::vector<int>{rgb[i], rgb[i + 1], rgb[i + 2]};
  };
  const std::vector<int> black{0, 0, 0};
  EXPECT_EQ(pixel(wide, 20, 15), black);
  EXPECT_EQ(pixel(wide, 20, 16), (std::vector<int>{200, 100, 50}));
  EXPECT_EQ(pixel(wide, 20, 47), (std::vector<int>{200, 100, 50}));
  EXPECT_EQ(pixel(wide, 20, 48), black);
  EXPECT_EQ(pixel(small, 16, 30), black);
  EXPECT_EQ(pixel(small, 17, 17), (std::vector<int>{10, 200, 30}));
  EXPECT_EQ(pixel(small, 46, 46), (std::vector<int>{10, 200, 30}));
  EXPECT_EQ(pixel(small, 47, 46), black);

  // A picture of exactly 64x64 is shown as it is, pixel for pixel.
  EXPECT_EQ(photo_pixels(row_image(2)).rgb, fixtures::textured(64, 64, 3, 2).pixels);
}

TEST_F(FileIntakeTest, PathColumnWidthFollowsTheWidestText) {
  // A path about 700 pixels wide in the rows' font.
  fs::path deep = scratch_.path();
  while (number({"font", "measure", font_item, (deep / "long.png").string()}) < 700) deep /= "deeper_folder_name";
  fs::create_directories(deep);
  fixtures::write_png(deep / "long.png", fixtures::filled(8, 8, 9, 9, 9));
  const fs::path long_path = deep / "long.png";
  const int long_width = number({"font", "measure", font_item, long_path.string()}) + 20;

  drop({file("wide.png")});
  EXPECT_EQ(number({tv, "column", col_Filepath, "-width"}), 600);
  std::vector<std::string> lines = console_lines_of([&] { drop({long_path}); });
  EXPECT_EQ(number({tv, "column", col_Filepath, "-width"}), long_width);
  EXPECT_EQ(lines.back(), "val_max = " + std::to_string(long_width));

  // Removing that picture leaves the width; the next drop computes it afresh.
  call({tv, "selection", "set", item_id(1)});
  delete_selected_item();
  EXPECT_EQ(number({tv, "column", col_Filepath, "-width"}), long_width);
  drop({});
  EXPECT_EQ(number({tv, "column", col_Filepath, "-width"}), 600);

  // A leftover path text of a failed registration counts as well.
  const fs::path long_truncated = deep / "truncated.jpg";
  fs::copy_file(file("truncated.jpg"), long_truncated);
  drop({long_truncated});
  EXPECT_EQ(path_value(1), long_truncated.string());
  EXPECT_EQ(number({tv, "column", col_Filepath, "-width"}),
            number({"font", "measure", font_item, long_truncated.string()}) + 20);
}

// Bad input keeps the window working: each file gets its message, nothing else changes, and
// the next drop and output work.
TEST_F(FileIntakeTest, BadInputKeepsTheWindowWorking) {
  drop({file("wide.png"), file("square.jpg")});
  ASSERT_EQ(main_window.file_total_number, 2);
  const std::string preview_0 = row_image(0);

  std::vector<fs::path> bad{file("folder.png"),  file("missing.png"),  file("text named.png"),
                            file("picture.gif"), file("truncated.jpg"), file("huge.png")};
  const fs::path bmp_suite = fs::path(TESSOLAN_TESTDATA_DIR) / "bmpsuite" / "b";
  for (const char* name : {"badbitcount.bmp", "reallybig.bmp", "shortfile.bmp", "badrle.bmp"}) {
    if (fs::exists(bmp_suite / name)) bad.push_back(bmp_suite / name);
  }
  for (const fs::path& path : bad) {
    SCOPED_TRACE(path.string());
    drop({path});
    EXPECT_EQ(var(msg), unsupported);
    EXPECT_EQ(main_window.file_total_number, 2);
    EXPECT_EQ(var(file_num_msg), "02/32[ファイル]");
    EXPECT_EQ(path_values(0, 1), (std::vector<std::string>{file("wide.png").string(), file("square.jpg").string()}));
    EXPECT_EQ(row_image(0), preview_0);
    EXPECT_TRUE(shows_blank_preview(2));
  }

  drop({file("small.bmp")});
  EXPECT_EQ(var(msg), added);
  EXPECT_EQ(path_value(2), file("small.bmp").string());

  tk::eval_fixed(main_window.interp, "proc tk_getSaveFile {args} {return $::test_output_file}");
  tk::set_var(main_window.interp, "test_output_file", file("upload.mid").string());
  output_midi();
  EXPECT_EQ(var(msg), "MIDIファイルの出力が完了しました。");
  EXPECT_EQ(fs::file_size(file("upload.mid")), 33u + 10 + 11 + 3 * (8969 + 11));
}

// Each dropped file is opened once: the check's open file is the one its preview is read
// from. Onto one free slot: a picture that fails to decode leaves the slot to the next one,
// and a picture after the list is full is only checked. The openings are counted by inotify.
TEST_F(FileIntakeTest, EachDroppedFileIsOpenedOnce) {
  for (int i = 0; i < FILE_NUM_MAX - 1; ++i) drop({file("small.bmp")});
  const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watcher, 0);
  ASSERT_GE(inotify_add_watch(watcher, scratch_.path().c_str(), IN_OPEN), 0);
  const std::vector<std::string> dropped = {"truncated.jpg", "notes.txt", "wide.png", "square.jpg"};
  std::vector<fs::path> paths;
  for (const std::string& name : dropped) paths.push_back(file(name));
  drop(paths);
  EXPECT_EQ(var(msg), too_many);
  EXPECT_EQ(path_value(FILE_NUM_MAX - 1), file("wide.png").string());

  std::map<std::string, int> openings;
  alignas(inotify_event) char events[4096];
  for (ssize_t length; (length = read(watcher, events, sizeof events)) > 0;) {
    for (char* at = events; at < events + length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len > 0) ++openings[event->name];
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watcher);
  std::map<std::string, int> once;
  for (const std::string& name : dropped) once[name] = 1;
  EXPECT_EQ(openings, once);
}

TEST_F(FileIntakeTest, ThirtyThreeGoodFilesOntoAnEmptyList) {
  std::vector<fs::path> files;
  for (int i = 0; i < 33; ++i) {
    files.push_back(file(std::string("p").append(std::to_string(i)).append(".png")));
    fixtures::write_png(files.back(), fixtures::filled(4, 4, static_cast<std::uint8_t>(i), 0, 0));
  }
  const std::vector<std::string> lines = console_lines_of([&] { drop(files); });
  EXPECT_EQ(var(msg), too_many);
  EXPECT_EQ(var(file_num_msg), "32/32[ファイル]");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "PNG"), 33) << "the 33rd file is still checked";
  for (int slot = 0; slot < FILE_NUM_MAX; ++slot) EXPECT_EQ(path_value(slot), files[slot].string());

  // The window goes on: one removal, then the next drop fills the freed slot.
  call({tv, "selection", "set", item_id(0)});
  delete_selected_item();
  drop({files[32]});
  EXPECT_EQ(var(msg), added);
  EXPECT_EQ(path_value(31), files[32].string());
  EXPECT_EQ(path_value(0), files[1].string());
}

}  // namespace
}  // namespace tessolan
