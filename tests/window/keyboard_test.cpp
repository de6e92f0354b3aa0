// SPDX-License-Identifier: MIT
// The keyboard in the real window, keys pressed through XTEST (xdotool) and no pointer: the
// list's keys, the context menu from the keyboard, the focus order and its rings, Return on
// the output button, and Ctrl+O, whose open dialog a Tcl procedure of the test's stands in
// for (the real dialog is typed into by keyboard_road.py).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "handlers.hpp"
#include "registration_list.hpp"
#include "window_guards.hpp"
#include "window_session.hpp"
#include "window_state.hpp"

namespace tessolan {
namespace {

using namespace std::chrono_literals;
using namespace window_session;
namespace fs = std::filesystem;

class KeyboardTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    tk::eval_fixed(main_window.interp,
                   "proc tk_getOpenFile {args} {\n"
                   "  lappend ::test_dialog_calls $args\n"
                   "  lappend ::test_refused_in_dialog [::tessolan::drop::refused]\n"
                   "  return $::test_dialog_answer\n"
                   "}\n"
                   "proc tk_getSaveFile {args} {lappend ::test_save_calls $args; return {}}\n"
                   "set ::test_dialog_calls {}; set ::test_save_calls {}; set ::test_dialog_answer {}");
    for (int i = 0; i < 5; ++i) {
      pictures_.push_back(scratch_ / ("picture " + std::to_string(i) + ".png"));
      fixtures::write_png(pictures_.back(), fixtures::filled(8, 8, static_cast<std::uint8_t>(40 * i), 0, 0));
    }
    call({"focus", "-force", tv});
    pump();
  }

  void key(const std::string& keys) { xdotool({"key", keys}); }

  std::vector<std::string> selection() { return texts({tv, "selection"}); }

  std::vector<std::string> rows(int first, int last) {
    std::vector<std::string> ids;
    for (int slot = first; slot <= last; ++slot) ids.push_back(item_id(slot));
    return ids;
  }

  int dialog_calls() { return number({"llength", tk::get_var(main_window.interp, "test_dialog_calls")}); }
  int save_dialog_calls() { return number({"llength", tk::get_var(main_window.interp, "test_save_calls")}); }

  fixtures::ScratchFolder scratch_;
  std::vector<fs::path> pictures_;
};

TEST_F(KeyboardTest, TheListHasTheFocusAtStartUp) {
  // The fixture's focus -force only makes the X server give the window the focus it asked for.
  EXPECT_EQ(text({"focus", "-lastfor", root}), tv);
  EXPECT_EQ(text({"focus"}), tv);
}

// Up and Down move the selection over all rows, Shift extends it from the row chosen without
// Shift, Home and End go to the first and the last registered slot, Ctrl+A selects every
// registered slot; each key press and the selection after it, in order.
TEST_F(KeyboardTest, ListKeysMoveAndExtendTheSelection) {
  drop({pictures_.begin(), pictures_.end()});
  call({"focus", "-force", tv});
  struct Step {
    const char* keys;
    std::vector<std::string> selected;
  };
  const Step steps[] = {
      {"Down", rows(0, 0)},             // nothing chosen yet: the first row
      {"Down", rows(1, 1)},
      {"Down", rows(2, 2)},
      {"shift+Down", rows(2, 3)},
      {"shift+Down", rows(2, 4)},
      {"shift+Up", rows(2, 3)},
      {"shift+Up", rows(2, 2)},
      {"shift+Up", rows(1, 2)},
      {"Up", rows(0, 0)},               // from the end that Shift moved
      {"Up", rows(0, 0)},               // the top row stays
      {"End", rows(4, 4)},              // the last registered slot, not the last row
      {"Down", rows(5, 5)},             // free rows can be selected, as with the pointer
      {"Home", rows(0, 0)},
      {"shift+End", rows(4, 4)},        // Home and End do not extend
      {"ctrl+a", rows(0, 4)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.keys);
    key(step.keys);
    EXPECT_EQ(selection(), step.selected);
    EXPECT_EQ(text({"focus"}), tv);
  }
  // A click moves the row that Shift extends from.
  call({tv, "selection", "set", item_id(2)});
  call({tv, "focus", item_id(2)});
  key("shift+Up");
  EXPECT_EQ(selection(), rows(1, 2));

  // The last row stays at the bottom; the list scrolls to show the row chosen.
  for (int i = 0; i < FILE_NUM_MAX; ++i) key("Down");
  EXPECT_EQ(selection(), rows(31, 31));
  EXPECT_NE(text({tv, "bbox", item_id(31)}), "") << "the chosen row is in view";

  key("ctrl+a");
  EXPECT_EQ(selection(), rows(0, 4));
  EXPECT_EQ(console_lines_of([&] { key("Delete"); }),
            (std::vector<std::string>{"file num = 4", "file num = 3", "file num = 2", "file num = 1", "file num = 0"}));
  EXPECT_EQ(main_window.file_total_number, 0);
}

TEST_F(KeyboardTest, HomeEndAndCtrlAWithNothingRegistered) {
  call({tv, "selection", "set", item_id(3)});
  for (const char* keys : {"Home", "End"}) {
    key(keys);
    EXPECT_EQ(selection(), rows(3, 3)) << keys;
  }
  key("ctrl+a");
  EXPECT_EQ(selection(), std::vector<std::string>{}) << "no registered slot to select";
}

// The Menu key and Shift+F10 post the context menu where a right-click on the selected row
// would: at the start of its path text, half-way down the row, scrolled into view. Its
// entries are then chosen with the arrow keys and Return, and Escape closes it.
TEST_F(KeyboardTest, MenuKeyOpensTheContextMenuAtTheSelectedRow) {
  drop({pictures_.begin(), pictures_.end()});
  call({"focus", "-force", tv});
  for (const char* menu_key : {"Menu", "shift+F10"}) {
    SCOPED_TRACE(menu_key);
    key("End");
    key("shift+Up");  // slots 3 and 4, the keyboard's row being 3
    key(menu_key);
    ASSERT_EQ(text({"winfo", "ismapped", rmenu}), "1");
    const std::vector<std::string> cell = texts({tv, "bbox", item_id(3), col_Filepath});
    ASSERT_EQ(cell.size(), 4u);
    EXPECT_EQ(number({"winfo", "rootx", rmenu}), number({"winfo", "rootx", tv}) + std::stoi(cell[0]) + 10);
    EXPECT_EQ(number({"winfo", "rooty", rmenu}),
              number({"winfo", "rooty", tv}) + std::stoi(cell[1]) + std::stoi(cell[3]) / 2);
    key("Escape");
    EXPECT_EQ(text({"winfo", "ismapped", rmenu}), "0");
    EXPECT_EQ(selection(), rows(3, 4)) << "Escape changes nothing";
    EXPECT_EQ(main_window.file_total_number, 5);
  }

  // "削除" by keys: the first entry removes the selected slots.
  key("Menu");
  const std::vector<std::string> lines = console_lines_of([&] {
    key("Down");
    key("Return");
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"file num = 4", "file num = 3"}));
  EXPECT_EQ(main_window.file_total_number, 3);
  EXPECT_EQ(text({"focus"}), tv) << "the focus comes back to the list";

  // With nothing selected the menu opens at the first row in view; "全て削除" still works.
  call({tv, "yview", "moveto", "0.5"});
  pump();
  std::string first_in_view;
  for (int slot = 0; slot < FILE_NUM_MAX && first_in_view.empty(); ++slot) {
    if (!text({tv, "bbox", item_id(slot)}).empty()) first_in_view = item_id(slot);
  }
  ASSERT_NE(first_in_view, item_id(0));
  key("Menu");
  ASSERT_EQ(text({"winfo", "ismapped", rmenu}), "1");
  const std::vector<std::string> row = texts({tv, "bbox", first_in_view});
  EXPECT_EQ(number({"winfo", "rooty", rmenu}), number({"winfo", "rooty", tv}) + std::stoi(row[1]) + std::stoi(row[3]) / 2);
  key("Down");
  key("Down");
  key("Return");
  EXPECT_EQ(main_window.file_total_number, 0);
  EXPECT_EQ(var(file_num_msg), "00/32[ファイル]");
}

// Tab goes through the check buttons, the output button while it is enabled, and the list, and
// then round again; Shift+Tab goes back. Each shows its ring in theme_string, as the X server
// draws it; the list's lies over its border and is gone when the list loses the focus.
TEST_F(KeyboardTest, TabOrderAndFocusRings) {
  const std::vector<std::string> checks{chkbox_isOutReset, chkbox_isOutSetUI, chkbox_isDrawImage};
  auto list_left_edge = [] {
    return shown_pixel(number({"winfo", "rootx", tv}), number({"winfo", "rooty", tv}) + number({"winfo", "height", tv}) / 2);
  };
  EXPECT_EQ(list_left_edge(), theme_string) << "the list's ring while it has the focus";
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "output button enabled" : "output button disabled");
    main_window.file_total_number = enabled ? 1 : 0;
    manageDrawings();
    std::vector<std::string> order = checks;
    if (enabled) order.push_back(save_button);
    order.push_back(tv);
    for (const std::string& widget : order) {
      key("Tab");
      ASSERT_EQ(text({"focus"}), widget);
      if (widget != tv) {
        const int middle = number({"winfo", "rooty", widget}) + number({"winfo", "height", widget}) / 2;
        EXPECT_EQ(shown_pixel(number({"winfo", "rootx", widget}), middle), theme_string) << widget;
        EXPECT_NE(list_left_edge(), theme_string) << "no ring on the list while " << widget << " has the focus";
      }
    }
    EXPECT_EQ(list_left_edge(), theme_string);
    key("shift+Tab");
    EXPECT_EQ(text({"focus"}), order[order.size() - 2]);
    key("Tab");
  }
}

// Space ticks a check button; Space and Return press the output button, and Return on a
// disabled one does nothing.
TEST_F(KeyboardTest, SpaceAndReturnPressTheButtons) {
  call({"focus", "-force", chkbox_isOutSetUI});
  key("space");
  EXPECT_EQ(var(chkbox_isOutSetUI_var), "0");
  key("space");
  EXPECT_EQ(var(chkbox_isOutSetUI_var), "1");

  call({"focus", "-force", save_button});
  key("Return");
  pump_for(300ms);
  EXPECT_EQ(save_dialog_calls(), 0) << "the disabled button is not pressed";
  drop({pictures_[0]});
  call({"focus", "-force", save_button});
  // Tk shows the button pressed for a tenth of a second before it runs the command.
  int presses = 0;
  for (const char* keys : {"Return", "space"}) {
    ++presses;
    EXPECT_EQ(console_lines_of([&] {
                key(keys);
                for (int i = 0; i < 200 && save_dialog_calls() < presses; ++i) pump_for(10ms);
              }),
              std::vector<std::string>{"file not selected"})
        << keys;
  }
  EXPECT_EQ(save_dialog_calls(), 2);
}

// Ctrl+O anywhere in the window asks for several picture files and hands the chosen ones to
// the drop handler as one drop: the same console lines, status message and counter as a drop
// of those paths gives, in the dialog's order. Names that look like Tcl stay names.
TEST_F(KeyboardTest, CtrlOAddsTheChosenFilesAsOneDrop) {
  const fs::path notes = scratch_ / "[exec rm -rf ~] notes.png";
  fixtures::write_file(notes, {'t', 'e', 'x', 't'});
  const std::vector<fs::path> chosen{pictures_[1], notes, pictures_[0]};
  std::vector<tk::Obj> answer;
  for (const fs::path& path : chosen) answer.emplace_back(path.string());
  tk::set_var(main_window.interp, "test_dialog_answer", tk::list(answer));

  call({"focus", "-force", chkbox_isOutReset});
  const std::vector<std::string> lines = console_lines_of([&] { key("ctrl+o"); });
  ASSERT_EQ(dialog_calls(), 1);
  const std::vector<std::string> arguments = texts({"lindex", tk::get_var(main_window.interp, "test_dialog_calls"), 0});
  EXPECT_EQ(arguments,
            (std::vector<std::string>{"-multiple", "1", "-title", "画像ファイルを追加", "-filetypes",
                                      "{画像 {.png .jpg .jpeg .jpe .jfif .bmp .PNG .JPG .JPEG .JPE .JFIF .BMP}} {すべてのファイル *}",
                                      "-initialdir", "./", "-parent", "."}));
  EXPECT_EQ(text({"set", "::test_refused_in_dialog"}), "1") << "no drop is taken while the dialog is open";
  EXPECT_FALSE(drops_refused()) << "and drops are taken again after it";
  EXPECT_EQ(path_values(0, 2), (std::vector<std::string>{pictures_[1].string(), pictures_[0].string(), ""}));
  EXPECT_EQ(var(msg), "対応外のファイルです。BMP, JPEG, PNG 以外は読み込めません。");
  EXPECT_EQ(var(file_num_msg), "02/32[ファイル]");
  EXPECT_EQ(text({save_button, "cget", "-state"}), "normal");

  // The same paths dropped into a fresh window print the same lines.
  TearDown();
  interp_ = tk::Interp();
  WindowTest::SetUp();
  EXPECT_EQ(console_lines_of([&] { drop(chosen); }), lines);
}

// The busy cursor shows while the chosen files are worked on, as for a drop (the pointer
// is over the list only so that the X server shows the window's cursor).
TEST_F(KeyboardTest, BusyCursorWhileTheChosenFilesAreWorkedOn) {
  std::vector<tk::Obj> paths;
  for (int i = 0; i < 4; ++i) {
    const fs::path path = scratch_ / ("large " + std::to_string(i) + ".png");
    fixtures::write_png(path, fixtures::filled(3000, 3000, static_cast<std::uint8_t>(50 * i), 90, 30));
    paths.emplace_back(path.string());
  }
  tk::set_var(main_window.interp, "test_dialog_answer", tk::list(paths));
  const auto [x, y] = centre_of(tv);
  xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  expect_busy_cursor_during([&] { console_output_of([&] { key("ctrl+o"); }); });
  EXPECT_EQ(main_window.file_total_number, 4);
}

TEST_F(KeyboardTest, CtrlOCancelledChangesNothing) {
  drop({pictures_[0]});
  call({"focus", "-force", tv});
  const std::string message = var(msg);
  EXPECT_EQ(console_lines_of([&] { key("ctrl+o"); }), std::vector<std::string>{});
  EXPECT_EQ(dialog_calls(), 1);
  EXPECT_EQ(var(msg), message);
  EXPECT_EQ(main_window.file_total_number, 1);
}

// While an output or a drop is worked on, drops are refused, and so is Ctrl+O: no dialog.
TEST_F(KeyboardTest, CtrlODoesNothingWhileDropsAreRefused) {
  tk::set_var(main_window.interp, "test_dialog_answer", tk::list({pictures_[0].string()}));
  {
    const DropsRefused refused;
    EXPECT_EQ(console_lines_of([&] { key("ctrl+o"); }), std::vector<std::string>{});
    EXPECT_EQ(dialog_calls(), 0);
  }
  key("ctrl+o");
  EXPECT_EQ(dialog_calls(), 1);
  EXPECT_EQ(main_window.file_total_number, 1);
}

// Caps Lock held: Ctrl+O and Ctrl+A still work.
TEST_F(KeyboardTest, CapsLockDoesNotStopTheControlKeys) {
  tk::set_var(main_window.interp, "test_dialog_answer", tk::list({pictures_[0].string(), pictures_[1].string()}));
  key("Caps_Lock");
  key("ctrl+o");
  key("ctrl+a");
  key("Caps_Lock");
  EXPECT_EQ(main_window.file_total_number, 2);
  EXPECT_EQ(selection(), rows(0, 1));
}

}  // namespace
}  // namespace tessolan
