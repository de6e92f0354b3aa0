// SPDX-License-Identifier: MIT
// The output command in the real window, with the save dialog answered by the test: a Tcl
// procedure of the test's stands in for tk_getSaveFile, records how it was asked and gives
// the test's answer. The written file is compared with the converter's own output for the
// file list and flags that the command should have passed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "handlers.hpp"
#include "image_conv.hpp"
#include "registration_list.hpp"
#include "window_session.hpp"
#include "window_state.hpp"

namespace tessolan {
namespace {

using namespace window_session;
namespace fs = std::filesystem;

constexpr char written[] = "MIDIファイルの出力が完了しました。";
constexpr char failed[] = "何らかの理由でMIDIファイルを出力できません。再度試して下さい。";

class OutputCommandTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    tk::eval_fixed(main_window.interp,
                   "proc tk_getSaveFile {args} {lappend ::test_dialog_calls $args; return $::test_dialog_answer}");
    for (int i = 0; i < FILE_NUM_MAX; ++i) {
      pictures_.push_back(scratch_ / ("picture " + std::to_string(i) + ".png"));
      fixtures::write_png(pictures_.back(), fixtures::filled(16, 8, static_cast<std::uint8_t>(8 * i), 100, 0));
    }
  }

  // Registers pictures_[i] for each i, in this order.
  void register_pictures(const std::vector<int>& indices) {
    std::vector<fs::path> files;
    for (int i : indices) files.push_back(pictures_[i]);
    drop(files);
    ASSERT_EQ(main_window.file_total_number, static_cast<int>(indices.size()));
  }

  // Runs the output command with the dialog answering `answer`; returns the console lines.
  std::vector<std::string> output(const std::string& answer) {
    tk::set_var(main_window.interp, "test_dialog_answer", answer);
    return console_lines_of([] { output_midi(); });
  }

  int dialog_calls() { return number({"llength", tk::get_var(main_window.interp, "test_dialog_calls")}); }

  std::vector<std::uint8_t> converted(const std::vector<std::string>& paths, bool reset, bool ui, bool draw) {
    const fs::path reference = scratch_ / "reference.mid";
    image_conv::mageConvFromFileList(paths, reference.string(), reset, ui, draw);
    return fixtures::read_file(reference);
  }

  fixtures::ScratchFolder scratch_;
  std::vector<fs::path> pictures_;
};

std::string quoted_list(const std::vector<std::string>& paths) {
  std::string text = "[";
  for (std::size_t i = 0; i < paths.size(); ++i) text += (i > 0 ? ", '" : "'") + paths[i] + "'";
  return text + "]";
}

TEST_F(OutputCommandTest, AsksThePlatformsSaveDialog) {
  register_pictures({0});
  tk::set_var(main_window.interp, "test_dialog_calls", "");
  output("");
  ASSERT_EQ(dialog_calls(), 1);
  const tk::Obj call_args = call({"lindex", tk::get_var(main_window.interp, "test_dialog_calls"), 0});
  std::vector<std::string> options;
  for (const tk::Obj& word : call_args.elements(main_window.interp)) options.push_back(word.text());
  EXPECT_EQ(options, (std::vector<std::string>{"-title", "名前を付けて保存", "-filetypes", "{MIDIシーケンス .mid}",
                                               "-initialdir", "./", "-defaultextension", ".mid", "-parent", "."}));
  EXPECT_EQ(texts({"lindex", options[3], 0}), (std::vector<std::string>{"MIDIシーケンス", ".mid"}));
}

// Which slots are registered, how the flags are set, and the file and lines that follow.
struct OutputCase {
  const char* name;
  std::vector<int> dropped;          // pictures_ indices, dropped in this order
  std::vector<int> removed_rows;     // slots selected and removed afterwards
  bool reset, ui, draw;
  std::vector<int> expected_list;    // pictures_ indices in the file list
};

// Names the case in test listings (and so in ctest's names).
void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

class OutputTableTest : public OutputCommandTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputTableTest, PassesTheSlotsInOrderAndTheFlags) {
  const OutputCase& c = GetParam();
  register_pictures(c.dropped);
  for (int slot : c.removed_rows) call({tv, "selection", "add", item_id(slot)});
  if (!c.removed_rows.empty()) delete_selected_item();
  tk::set_var(main_window.interp, chkbox_isOutReset_var, c.reset ? 1 : 0);
  tk::set_var(main_window.interp, chkbox_isOutSetUI_var, c.ui ? 1 : 0);
  tk::set_var(main_window.interp, chkbox_isDrawImage_var, c.draw ? 1 : 0);
  call({"set", msg, "an earlier message"});

  const fs::path target = scratch_ / "upload.mid";
  const std::vector<std::string> lines = output(target.string());

  std::vector<std::string> paths;
  for (int i : c.expected_list) paths.push_back(pictures_[i].string());
  std::vector<std::string> expected_lines = paths;
  expected_lines.insert(expected_lines.end(), {"filelist", quoted_list(paths), quoted_list(paths),
                                               std::string(c.reset ? "True" : "False") + " " + (c.ui ? "True" : "False")});
  EXPECT_EQ(lines, expected_lines);
  EXPECT_EQ(var(msg), written);
  EXPECT_EQ(fixtures::read_file(target), converted(paths, c.reset, c.ui, c.draw));
  EXPECT_EQ(main_window.file_total_number, static_cast<int>(paths.size())) << "the list is left as it was";
}

std::vector<int> first(int n) {
  std::vector<int> indices;
  for (int i = 0; i < n; ++i) indices.push_back(i);
  return indices;
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputTableTest,
    ::testing::Values(OutputCase{"OnePicture", {5}, {}, true, true, true, {5}},
                      OutputCase{"ThirtyTwoPictures", first(32), {}, true, true, true, first(32)},
                      OutputCase{"AllFlagsOff", {0, 1, 2}, {}, false, false, false, {0, 1, 2}},
                      OutputCase{"ResetOnly", {0, 1}, {}, true, false, false, {0, 1}},
                      OutputCase{"UiAndDrawOnly", {0, 1}, {}, false, true, true, {0, 1}},
                      // After removals the slots are closed up: picture numbers follow the slots.
                      OutputCase{"AfterRemovals", {3, 4, 5, 6, 7}, {1, 3}, true, true, true, {3, 5, 7}},
                      OutputCase{"DropOrderIsSlotOrder", {9, 2, 7}, {}, true, true, true, {9, 2, 7}}));

// While the converter writes the file, the busy cursor shows over the window; seen as the X
// server shows it, with the pointer over the list.
TEST_F(OutputCommandTest, BusyCursorWhileTheFileIsWritten) {
  std::vector<fs::path> files;
  for (int i = 0; i < 6; ++i) {
    files.push_back(scratch_ / ("large " + std::to_string(i) + ".png"));
    fixtures::write_png(files.back(), fixtures::filled(3000, 3000, static_cast<std::uint8_t>(40 * i), 90, 30));
  }
  drop(files);
  ASSERT_EQ(main_window.file_total_number, 6);
  const auto [x, y] = centre_of(tv);
  xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  expect_busy_cursor_during([&] { output((scratch_ / "upload.mid").string()); });
  EXPECT_EQ(var(msg), written);
}

TEST_F(OutputCommandTest, NothingRegisteredOnlyEmptiesTheStatusLine) {
  call({"set", msg, "an earlier message"});
  tk::set_var(main_window.interp, "test_dialog_calls", "");
  EXPECT_EQ(output((scratch_ / "upload.mid").string()), std::vector<std::string>{});
  EXPECT_EQ(var(msg), "");
  EXPECT_EQ(dialog_calls(), 0);
  EXPECT_FALSE(fs::exists(scratch_ / "upload.mid"));
}

TEST_F(OutputCommandTest, CancelledDialogAfterASuccessWritesNothing) {
  register_pictures({0, 1});
  output((scratch_ / "first.mid").string());
  ASSERT_EQ(var(msg), written);
  const std::vector<std::string> entries = scratch_.entries();

  EXPECT_EQ(output(""), std::vector<std::string>{"file not selected"});
  EXPECT_EQ(var(msg), "") << "the earlier message is cleared";
  EXPECT_EQ(scratch_.entries(), entries);
}

TEST_F(OutputCommandTest, RegisteredFileGoneBeforeTheOutput) {
  register_pictures({0, 1, 2});
  fs::remove(pictures_[1]);
  const fs::path target = scratch_ / "upload.mid";
  fixtures::write_file(target, {'o', 'l', 'd'});

  const std::vector<std::string> lines = output(target.string());
  const std::vector<std::string> paths{pictures_[0].string(), pictures_[1].string(), pictures_[2].string()};
  ASSERT_EQ(lines.size(), 6u) << ::testing::PrintToString(lines);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{paths[0], paths[1], paths[2], "filelist", quoted_list(paths)}));
  EXPECT_NE(lines[5].find(paths[1]), std::string::npos) << "the error names the missing file: " << lines[5];
  EXPECT_EQ(var(msg), failed);
  EXPECT_EQ(fixtures::read_file(target), (std::vector<std::uint8_t>{'o', 'l', 'd'})) << "the old file stays";
  EXPECT_EQ(main_window.file_total_number, 3);
  EXPECT_EQ(path_values(0, 2), paths);

  // Once the file is back, the same output works.
  fixtures::write_png(pictures_[1], fixtures::filled(16, 8, 8, 100, 0));
  output(target.string());
  EXPECT_EQ(var(msg), written);
  EXPECT_EQ(fixtures::read_file(target), converted(paths, true, true, true));
}

TEST_F(OutputCommandTest, UnwritableTargetShowsTheFailure) {
  register_pictures({0});
  const std::vector<std::string> lines = output((scratch_ / "no such folder" / "upload.mid").string());
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[3].find("no such folder"), std::string::npos) << lines[3];
  EXPECT_EQ(var(msg), failed);
}

TEST_F(OutputCommandTest, LeftoverPathTextIsNotInTheList) {
  register_pictures({0});
  fixtures::write_file(scratch_ / "broken.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0});
  drop({scratch_ / "broken.jpg"});
  ASSERT_EQ(path_value(1), (scratch_ / "broken.jpg").string());
  ASSERT_EQ(main_window.file_total_number, 1);

  const fs::path target = scratch_ / "upload.mid";
  const std::vector<std::string> lines = output(target.string());
  EXPECT_EQ(lines.front(), pictures_[0].string());
  EXPECT_EQ(lines.at(1), "filelist");
  EXPECT_EQ(fixtures::read_file(target), converted({pictures_[0].string()}, true, true, true));
}

TEST_F(OutputCommandTest, AnExistingFileIsReplaced) {
  register_pictures({0, 1});
  const fs::path target = scratch_ / "upload.mid";
  fixtures::write_file(target, std::vector<std::uint8_t>(100000, 0x55));
  output(target.string());
  EXPECT_EQ(var(msg), written);
  EXPECT_EQ(fixtures::read_file(target), converted({pictures_[0].string(), pictures_[1].string()}, true, true, true));
}

}  // namespace
}  // namespace tessolan
