// SPDX-License-Identifier: MIT
// The removal commands in the real window, driven as a user does: rows selected with clicks
// (Control adds a row), the Delete key, and the context menu opened with the secondary button.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "registration_list.hpp"
#include "window_session.hpp"
#include "window_state.hpp"

namespace tessolan {
namespace {

using namespace window_session;
namespace fs = std::filesystem;

constexpr char counter_sentinel[] = "counter not rewritten";

class RemovalTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    for (const char* name : {"V.png", "W.png", "X.png", "Y.png", "Z.png"}) {
      pictures_.push_back(scratch_ / name);
      fixtures::write_png(pictures_.back(), fixtures::filled(8, 8, static_cast<std::uint8_t>(name[0]), 0, 0));
    }
  }

  std::string picture(char name) const { return (scratch_ / (std::string(1, name) + ".png")).string(); }

  void register_pictures(int count) {
    drop(std::vector<fs::path>(pictures_.begin(), pictures_.begin() + count));
    ASSERT_EQ(main_window.file_total_number, count);
  }

  // The screen point in the middle of a slot's row, scrolled into view first.
  std::pair<int, int> row_point(int slot) {
    call({tv, "see", item_id(slot)});
    pump();
    const std::vector<std::string> box = texts({tv, "bbox", item_id(slot)});
    return {number({"winfo", "rootx", tv}) + std::stoi(box.at(0)) + std::stoi(box.at(2)) / 2,
            number({"winfo", "rooty", tv}) + std::stoi(box.at(1)) + std::stoi(box.at(3)) / 2};
  }

  void click_row(int slot, const std::vector<std::string>& modifiers = {}, const char* button = "1") {
    const auto [x, y] = row_point(slot);
    xdotool({"mousemove", std::to_string(x), std::to_string(y)});
    for (const std::string& key : modifiers) xdotool({"keydown", key});
    xdotool({"click", button});
    for (const std::string& key : modifiers) xdotool({"keyup", key});
  }

  // Selects the slots with clicks, the first alone and the others added with Control.
  void select_rows(const std::vector<int>& slots) {
    for (std::size_t i = 0; i < slots.size(); ++i) {
      click_row(slots[i], i == 0 ? std::vector<std::string>{} : std::vector<std::string>{"ctrl"});
    }
    std::vector<std::string> expected;
    for (int slot : slots) expected.push_back(item_id(slot));
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(texts({tv, "selection"}), expected);
    ASSERT_EQ(text({"focus"}), tv) << "a click gives the list the focus";
  }

  // Opens the context menu over a slot's row and chooses an entry ("削除" or "全て削除").
  void choose_from_menu(int over_slot, const std::string& label) {
    const auto [x, y] = row_point(over_slot);
    click_row(over_slot, {}, "3");
    ASSERT_EQ(text({"winfo", "ismapped", rmenu}), "1");
    EXPECT_EQ(number({"winfo", "rootx", rmenu}), x) << "the menu's corner is at the pointer";
    EXPECT_EQ(number({"winfo", "rooty", rmenu}), y);
    const int entry = number({rmenu, "index", label});
    const int top = number({rmenu, "yposition", entry});
    const int bottom = entry < number({rmenu, "index", "end"}) ? number({rmenu, "yposition", entry + 1})
                                                               : number({"winfo", "height", rmenu});
    xdotool({"mousemove", std::to_string(number({"winfo", "rootx", rmenu}) + 20),
             std::to_string(number({"winfo", "rooty", rmenu}) + (top + bottom) / 2)});
    xdotool({"click", "1"});
  }

  fixtures::ScratchFolder scratch_;
  std::vector<fs::path> pictures_;
};

TEST_F(RemovalTest, DeleteKeyRemovesFromTheHighestSelectedSlotDown) {
  register_pictures(5);
  call({"set", msg, "the last drop's message"});
  const int width = number({tv, "column", col_Filepath, "-width"});
  select_rows({3, 1});

  const std::vector<std::string> lines = console_lines_of([&] { xdotool({"key", "Delete"}); });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Item_03 Item_04 ('04', '" + picture('Z') + "')",
                       "file num = 4",
                       "Item_01 Item_02 ('02', '" + picture('X') + "')",
                       "Item_02 Item_03 ('03', '" + picture('Z') + "')",
                       "file num = 3",
                   }));
  EXPECT_EQ(path_values(0, 4), (std::vector<std::string>{picture('V'), picture('X'), picture('Z'), "", ""}));
  EXPECT_EQ(var(file_num_msg), "03/32[ファイル]");
  EXPECT_EQ(texts({tv, "selection"}), std::vector<std::string>{});
  EXPECT_EQ(var(msg), "the last drop's message");
  EXPECT_EQ(number({tv, "column", col_Filepath, "-width"}), width);
  EXPECT_TRUE(shows_blank_preview(3));
  EXPECT_TRUE(shows_blank_preview(4));
}

TEST_F(RemovalTest, DeleteAllFromTheMenu) {
  register_pictures(3);
  const std::vector<std::string> lines = console_lines_of([&] { choose_from_menu(1, "全て削除"); });
  EXPECT_EQ(lines, (std::vector<std::string>{"file num = 2", "file num = 1", "file num = 0"}));
  EXPECT_EQ(var(file_num_msg), "00/32[ファイル]");
  EXPECT_EQ(text({"winfo", "manager", front_mes_label}), "place") << "the empty-list hint is shown";
  EXPECT_EQ(text({save_button, "cget", "-state"}), "disabled");
  EXPECT_EQ(texts({tv, "selection"}), std::vector<std::string>{});
  EXPECT_EQ(path_values(0, 2), (std::vector<std::string>{"", "", ""}));
}

// The menu's entries act on the selection as it was, not on the row under the pointer.
TEST_F(RemovalTest, MenuDeleteRemovesTheSelectedRowsNotTheOneUnderThePointer) {
  register_pictures(5);
  select_rows({0});
  const std::vector<std::string> lines = console_lines_of([&] { choose_from_menu(3, "削除"); });
  EXPECT_EQ(lines.back(), "file num = 4");
  EXPECT_EQ(path_values(0, 4), (std::vector<std::string>{picture('W'), picture('X'), picture('Y'), picture('Z'), ""}));
}

TEST_F(RemovalTest, MenuDeleteWithoutSelectionDoesNothing) {
  register_pictures(2);
  tk::set_var(main_window.interp, file_num_msg, counter_sentinel);
  EXPECT_EQ(console_lines_of([&] { choose_from_menu(1, "削除"); }), std::vector<std::string>{});
  EXPECT_EQ(main_window.file_total_number, 2);
  EXPECT_EQ(var(file_num_msg), counter_sentinel) << "an empty selection rewrites nothing";
}

TEST_F(RemovalTest, DeleteAllWithNothingRegisteredDoesNothing) {
  tk::set_var(main_window.interp, file_num_msg, counter_sentinel);
  EXPECT_EQ(console_lines_of([&] { choose_from_menu(2, "全て削除"); }), std::vector<std::string>{});
  EXPECT_EQ(var(file_num_msg), counter_sentinel);
}

// Free rows only: the selection is cleared and the counter rewritten with the same count.
TEST_F(RemovalTest, SelectedFreeRowsAreOnlyDeselected) {
  for (const char* label : {"削除", "全て削除"}) {
    SCOPED_TRACE(label);
    select_rows({1, 2});
    tk::set_var(main_window.interp, file_num_msg, counter_sentinel);
    EXPECT_EQ(console_lines_of([&] { choose_from_menu(4, label); }), std::vector<std::string>{});
    EXPECT_EQ(texts({tv, "selection"}), std::vector<std::string>{});
    EXPECT_EQ(var(file_num_msg), "00/32[ファイル]");
    EXPECT_EQ(main_window.file_total_number, 0);
  }
}

TEST_F(RemovalTest, LeftoverPathTextStaysInItsFreeRow) {
  register_pictures(2);
  const fs::path broken = scratch_ / "broken.jpg";
  fixtures::write_file(broken, {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0});
  drop({broken});
  ASSERT_EQ(path_value(2), broken.string());

  select_rows({2});
  xdotool({"key", "Delete"});
  EXPECT_EQ(path_value(2), broken.string());
  EXPECT_EQ(main_window.file_total_number, 2);

  choose_from_menu(0, "全て削除");
  EXPECT_EQ(main_window.file_total_number, 0);
  EXPECT_EQ(path_values(0, 2), (std::vector<std::string>{"", "", broken.string()}));
}

TEST_F(RemovalTest, BackspaceAndDeleteElsewhereDoNothing) {
  register_pictures(3);
  select_rows({0});
  EXPECT_EQ(console_lines_of([&] { xdotool({"key", "BackSpace"}); }), std::vector<std::string>{});
  EXPECT_EQ(main_window.file_total_number, 3);

  // Tab moves the keyboard focus on from the list; Delete then reaches another widget.
  xdotool({"key", "Tab"});
  ASSERT_NE(text({"focus"}), tv);
  EXPECT_EQ(console_lines_of([&] { xdotool({"key", "Delete"}); }), std::vector<std::string>{});
  EXPECT_EQ(main_window.file_total_number, 3);
  EXPECT_EQ(texts({tv, "selection"}), std::vector<std::string>{item_id(0)});
}

}  // namespace
}  // namespace tessolan
