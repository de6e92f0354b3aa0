// SPDX-License-Identifier: MIT
// The main window and its registration list, built for real in this process on the X server
// that with-xvfb started, and read back through Tk.
#include <gtest/gtest.h>
#include <tk.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "icon.hpp"
#include "main_window.hpp"
#include "registration_list.hpp"
#include "tk.hpp"
#include "window_session.hpp"
#include "window_state.hpp"

namespace tessolan {
namespace {

using namespace std::chrono_literals;
using namespace window_session;

bool hint_shown() { return text({"winfo", "manager", front_mes_label}) == "place"; }

class MainWindowTest : public WindowTest {};

TEST_F(MainWindowTest, FreshStart) {
  EXPECT_EQ(text({"wm", "title", root}), "Tessolan Ver.1.1.0_linux(20261218)");
  EXPECT_EQ(text({"winfo", "width", root}), "850");
  EXPECT_EQ(text({"winfo", "height", root}), "700");
  EXPECT_EQ(text({"wm", "minsize", root}), "850 500");
  EXPECT_EQ(text({"tk", "appname"}), "tessolan");

  // The one start-up line: the names of the widget themes; the plain default one is in use.
  EXPECT_EQ(startup_output_, text({"ttk::style", "theme", "names"}) + "\n");
  EXPECT_EQ(text({"ttk::style", "theme", "use"}), "default");

  EXPECT_EQ(var(file_num_msg), "00/32[ファイル]");
  EXPECT_EQ(text({file_num_label, "cget", "-textvariable"}), file_num_msg);
  EXPECT_EQ(var(msg), "");
  EXPECT_EQ(text({message_label, "cget", "-textvariable"}), msg);
  EXPECT_EQ(text({save_button, "cget", "-state"}), "disabled");
  EXPECT_EQ(text({save_button, "cget", "-command"}), "output_midi");
  for (const char* check : {chkbox_isOutReset, chkbox_isOutSetUI, chkbox_isDrawImage}) {
    SCOPED_TRACE(check);
    const std::string variable = text({check, "cget", "-variable"});
    EXPECT_EQ(var(variable.c_str()), text({check, "cget", "-onvalue"})) << "the check button is not ticked";
    EXPECT_EQ(var(variable.c_str()), "1");
  }
  EXPECT_EQ(text({chkbox_isOutReset, "cget", "-variable"}), chkbox_isOutReset_var);
  EXPECT_EQ(text({chkbox_isOutSetUI, "cget", "-variable"}), chkbox_isOutSetUI_var);
  EXPECT_EQ(text({chkbox_isDrawImage, "cget", "-variable"}), chkbox_isDrawImage_var);

  // The hint lies over the list at 20 % of its width and 40 % of its height.
  EXPECT_TRUE(hint_shown());
  EXPECT_EQ(text({"winfo", "ismapped", front_mes_label}), "1");
  const std::vector<std::string> place = texts({"place", "info", front_mes_label});
  std::string relx, rely;
  for (std::size_t i = 0; i + 1 < place.size(); i += 2) {
    if (place[i] == "-relx") relx = place[i + 1];
    if (place[i] == "-rely") rely = place[i + 1];
  }
  EXPECT_EQ(relx, "0.2");
  EXPECT_EQ(rely, "0.4");
  const int list_width = number({"winfo", "width", tv});
  const int list_height = number({"winfo", "height", tv});
  EXPECT_NEAR(number({"winfo", "x", front_mes_label}), 0.2 * list_width, 1.0);
  EXPECT_NEAR(number({"winfo", "y", front_mes_label}), 0.4 * list_height, 1.0);
}

TEST_F(MainWindowTest, ListHasThirtyTwoBlankSlots) {
  std::vector<std::string> expected_ids;
  for (int slot = 0; slot < FILE_NUM_MAX; ++slot) expected_ids.push_back(item_id(slot));
  EXPECT_EQ(texts({tv, "children", ""}), expected_ids);
  EXPECT_EQ(expected_ids.front(), "Item_00");
  EXPECT_EQ(expected_ids.back(), "Item_31");

  ASSERT_EQ(main_window.file_64_images.size(), 32u);
  std::set<std::string> images;
  for (int slot = 0; slot < FILE_NUM_MAX; ++slot) {
    SCOPED_TRACE(item_id(slot));
    char number_text[8];
    std::snprintf(number_text, sizeof number_text, "%02d", slot);
    EXPECT_EQ(texts({tv, "item", item_id(slot), "-values"}), std::vector<std::string>{number_text});
    EXPECT_EQ(path_value(slot), "");
    EXPECT_EQ(texts({tv, "item", item_id(slot), "-tags"}), std::vector<std::string>{"tag_item"});
    EXPECT_EQ(row_image(slot), main_window.file_64_images[slot].name());
    EXPECT_TRUE(is_filled_with(row_image(slot), 31, 31, 31)) << "a blank preview is the list's background";
    images.insert(row_image(slot));
  }
  EXPECT_EQ(images.size(), 32u) << "blank previews are not shared between rows";
  EXPECT_EQ(main_window.file_total_number, 0);
}

TEST_F(MainWindowTest, ListColumnsAndLook) {
  EXPECT_EQ(texts({tv, "cget", "-columns"}), (std::vector<std::string>{col_Number, col_Filepath}));
  EXPECT_EQ(text({tv, "cget", "-selectmode"}), "extended");
  EXPECT_EQ(text({tv, "heading", "#0", "-text"}), " 画像(原寸)");
  EXPECT_EQ(text({tv, "heading", col_Number, "-text"}), "画面番号");
  EXPECT_EQ(text({tv, "heading", col_Filepath, "-text"}), "ファイルパス");
  const int number_width = number({"font", "measure", font_title, "画面番号"}) + 10;
  struct Column {
    const char* id;
    int width;
  };
  for (const Column& column : {Column{"#0", 100}, Column{col_Number, number_width}, Column{col_Filepath, 600}}) {
    SCOPED_TRACE(column.id);
    EXPECT_EQ(number({tv, "column", column.id, "-width"}), column.width);
    EXPECT_EQ(number({tv, "column", column.id, "-minwidth"}), column.width);
    EXPECT_EQ(text({tv, "column", column.id, "-stretch"}), "0");
    EXPECT_EQ(text({tv, "column", column.id, "-anchor"}), "w");
    EXPECT_EQ(text({tv, "heading", column.id, "-anchor"}), "w");
  }
  EXPECT_EQ(main_window.default_filepath_col_width, 600);

  EXPECT_EQ(text({"ttk::style", "lookup", "Treeview", "-rowheight"}), "69");
  EXPECT_EQ(text({"ttk::style", "lookup", "Treeview", "-background"}), theme_label);
  EXPECT_EQ(text({"ttk::style", "lookup", "Treeview", "-fieldbackground"}), theme_label);
  EXPECT_EQ(text({"ttk::style", "lookup", "Treeview", "-foreground"}), theme_string);
  EXPECT_EQ(text({"ttk::style", "lookup", "Treeview.Heading", "-font"}), font_title);
  EXPECT_EQ(text({"ttk::style", "lookup", "Treeview.Heading", "-background"}), theme_back);
  EXPECT_EQ(text({"ttk::style", "lookup", "Treeview.Heading", "-foreground"}), theme_string);
  EXPECT_EQ(text({"ttk::style", "lookup", "Treeview.Heading", "-relief"}), "solid");
  EXPECT_EQ(text({tv, "tag", "configure", "tag_item", "-font"}), font_item);

  // Scroll bars: h_scr below the list across frame_bottom, v_scr inside the list on its right.
  EXPECT_EQ(text({"winfo", "parent", h_scr}), frame_bottom);
  EXPECT_EQ(text({"winfo", "parent", v_scr}), tv);
  EXPECT_EQ(number({"winfo", "width", h_scr}), number({"winfo", "width", tv}));
  EXPECT_EQ(number({"winfo", "y", h_scr}), number({"winfo", "y", tv}) + number({"winfo", "height", tv}));
  EXPECT_EQ(number({"winfo", "height", v_scr}), number({"winfo", "height", tv}));
  EXPECT_EQ(number({"winfo", "x", v_scr}) + number({"winfo", "width", v_scr}), number({"winfo", "width", tv}));
  EXPECT_EQ(texts({tv, "cget", "-yscrollcommand"}), (std::vector<std::string>{v_scr, "set"}));
  EXPECT_EQ(texts({tv, "cget", "-xscrollcommand"}), (std::vector<std::string>{h_scr, "set"}));
}

TEST_F(MainWindowTest, OnlyTheListAreaGrowsWithTheWindow) {
  const char* rows[] = {frame_title, frame_top, frame_bottom, frame_ex_bottom, frame_ex_bottom2};
  std::vector<int> heights;
  for (const char* row : rows) heights.push_back(number({"winfo", "height", row}));

  call({"wm", "geometry", root, "1000x900"});
  pump();
  ASSERT_EQ(number({"winfo", "width", root}), 1000);
  ASSERT_EQ(number({"winfo", "height", root}), 900);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i]);
    EXPECT_EQ(number({"winfo", "width", rows[i]}), 1000);
    EXPECT_EQ(number({"winfo", "height", rows[i]}), heights[i] + (rows[i] == frame_bottom ? 200 : 0));
  }

  // The window cannot be made smaller than 850 by 500.
  call({"wm", "geometry", root, "600x300"});
  pump();
  EXPECT_EQ(number({"winfo", "width", root}), 850);
  EXPECT_EQ(number({"winfo", "height", root}), 500);
}

TEST_F(MainWindowTest, WindowIconIsAGifWithTransparentCorners) {
  tk::Photo icon = get_photo_image4icon(main_window.interp);
  const PhotoPixels picture = photo_pixels(icon.name());
  ASSERT_EQ(picture.width, 64);
  ASSERT_EQ(picture.height, 64);
  for (int index : {0, 63, 63 * 64, 64 * 64 - 1}) EXPECT_EQ(picture.alpha[index], 0) << "corner pixel " << index;
  EXPECT_EQ(picture.alpha[32 * 64 + 32], 255) << "the picture itself is opaque";
  for (std::size_t i = 0; i < picture.rgb.size(); i += 3) {
    if (picture.alpha[i / 3] == 0) continue;
    ASSERT_TRUE(picture.rgb[i] == picture.rgb[i + 1] && picture.rgb[i] == picture.rgb[i + 2]) << "grey shades only";
  }
  EXPECT_NE(icon.name(), main_window.photoimg.name()) << "each call makes a new image";

  // The Base64 text is carried in lines of 64 characters, which Tk's decoder reads through.
  const std::string data = icon_data;
  EXPECT_NE(data.find('\n'), std::string::npos);
  std::size_t start = 0;
  while (start < data.size()) {
    const std::size_t end = std::min(data.find('\n', start), data.size());
    EXPECT_LE(end - start, 64u);
    start = end + 1;
  }
}

TEST_F(MainWindowTest, CounterText) {
  struct Case {
    int count;
    const char* counter;
  };
  for (const Case& c : {Case{5, "05/32[ファイル]"}, Case{32, "32/32[ファイル]"}, Case{0, "00/32[ファイル]"}}) {
    main_window.file_total_number = c.count;
    update_subMessage();
    EXPECT_EQ(var(file_num_msg), c.counter);
  }
}

TEST_F(MainWindowTest, HintAndButtonFollowTheCount) {
  main_window.file_total_number = 3;
  manageDrawings();
  pump();
  EXPECT_FALSE(hint_shown());
  EXPECT_EQ(text({"winfo", "exists", front_mes_label}), "1");
  EXPECT_EQ(text({save_button, "cget", "-state"}), "normal");
  manageDrawings();
  EXPECT_FALSE(hint_shown());
  EXPECT_EQ(text({save_button, "cget", "-state"}), "normal");

  main_window.file_total_number = 0;
  manageDrawings();
  pump();
  EXPECT_TRUE(hint_shown());
  EXPECT_EQ(text({"winfo", "ismapped", front_mes_label}), "1");
  EXPECT_EQ(text({save_button, "cget", "-state"}), "disabled");
}

// The inside of a widget on the screen, within its border and focus ring, as x y width height.
struct Box {
  int x, y, width, height;
};
Box inside_of(const char* widget) {
  const int edge = number({widget, "cget", "-borderwidth"}) + number({widget, "cget", "-highlightthickness"}) + 2;
  return {number({"winfo", "rootx", widget}) + edge, number({"winfo", "rooty", widget}) + edge,
          number({"winfo", "width", widget}) - 2 * edge, number({"winfo", "height", widget}) - 2 * edge};
}

ShownColours shown_inside(const char* widget) {
  const Box box = inside_of(widget);
  return shown_colours(box.x, box.y, box.width, box.height);
}

void move_pointer_to(std::pair<int, int> point) {
  xdotool({"mousemove", std::to_string(point.first), std::to_string(point.second)});
}

// The output button as the X server draws it, as a native button is drawn where Tk cannot
// colour it: light, with dark text that reads well; a little darker under the pointer; and,
// while disabled, with text plainly dimmer than when it can be pressed.
TEST_F(MainWindowTest, OutputButtonLooksLikeANativeButton) {
  EXPECT_EQ(text({save_button, "cget", "-background"}), theme_button);
  EXPECT_EQ(text({save_button, "cget", "-activebackground"}), theme_button_active);
  move_pointer_to(centre_of(title_label));
  ASSERT_EQ(text({save_button, "cget", "-state"}), "disabled");
  const ShownColours disabled = shown_inside(save_button);

  main_window.file_total_number = 1;
  manageDrawings();
  const ShownColours enabled = shown_inside(save_button);
  move_pointer_to(centre_of(save_button));
  ASSERT_EQ(text({save_button, "cget", "-state"}), "active");
  const ShownColours pointed = shown_inside(save_button);

  SCOPED_TRACE("disabled " + disabled.background + "/" + disabled.text + ", enabled " + enabled.background + "/" +
               enabled.text + ", under the pointer " + pointed.background + "/" + pointed.text);
  EXPECT_EQ(enabled.text, "#1f1f1f");
  EXPECT_EQ(pointed.text, "#1f1f1f");
  EXPECT_GE(contrast(enabled.background, theme_back), 4.5) << "a light button on the dark window";
  EXPECT_GE(contrast(enabled.text, enabled.background), 7.0);
  EXPECT_GE(contrast(pointed.text, pointed.background), 7.0);
  EXPECT_GT(contrast(pointed.background, theme_back), 3.0);
  EXPECT_LT(contrast(pointed.background, theme_back), contrast(enabled.background, theme_back))
      << "under the pointer the button is darker";
  EXPECT_LT(contrast(pointed.background, enabled.background), 1.5) << "only a little darker";
  EXPECT_EQ(disabled.background, enabled.background);
  EXPECT_LT(contrast(disabled.text, disabled.background), contrast(enabled.text, enabled.background) / 3)
      << "the disabled text is plainly dimmer";
  EXPECT_GE(contrast(disabled.text, disabled.background), 2.0) << "and still there";
}

// Tab moves the keyboard focus through the check buttons and the output button; the ring that
// shows where it is stands out on the dark window.
TEST_F(MainWindowTest, KeyboardFocusRingIsSeenOnTheDarkWindow) {
  main_window.file_total_number = 1;
  manageDrawings();
  move_pointer_to(centre_of(title_label));
  call({"focus", "-force", root});
  for (const char* widget : {chkbox_isOutReset, chkbox_isOutSetUI, chkbox_isDrawImage, save_button}) {
    SCOPED_TRACE(widget);
    xdotool({"key", "Tab"});
    ASSERT_EQ(text({"focus"}), widget);
    EXPECT_EQ(text({widget, "cget", "-highlightcolor"}), theme_string);
    const int left = number({"winfo", "rootx", widget});
    const int middle = number({"winfo", "rooty", widget}) + number({"winfo", "height", widget}) / 2;
    EXPECT_EQ(shown_pixel(left, middle), theme_string) << "the ring at the widget's left edge";
    EXPECT_EQ(shown_pixel(number({"winfo", "rootx", chkbox_isOutReset}), number({"winfo", "rooty", chkbox_isOutReset}) +
                                                                             number({"winfo", "height", chkbox_isOutReset}) / 2),
              std::string(widget) == chkbox_isOutReset ? theme_string : theme_back)
        << "no ring where the focus is not";
  }
}

// The list's headings read the same with the pointer over them as without.
TEST_F(MainWindowTest, HeadingsStayReadableUnderThePointer) {
  const int list_x = number({"winfo", "rootx", tv});
  const int list_y = number({"winfo", "rooty", tv});
  // The path column's heading, found as the pointer finds it.
  const int path_x = 100 + number({tv, "column", col_Number, "-width"}) + 20;
  int top = -1, bottom = -1;
  for (int y = 0; y < 60; ++y) {
    if (text({tv, "identify", "region", path_x, y}) != "heading") continue;
    if (top < 0) top = y;
    bottom = y;
  }
  ASSERT_GT(bottom - top, 8) << "no heading found";
  for (const bool pointed : {false, true}) {
    SCOPED_TRACE(pointed ? "under the pointer" : "without the pointer");
    move_pointer_to(pointed ? std::pair{list_x + path_x + 40, list_y + (top + bottom) / 2} : centre_of(title_label));
    const ShownColours heading = shown_colours(list_x + path_x, list_y + top + 2, 150, bottom - top - 3);
    EXPECT_EQ(heading.background, theme_back);
    EXPECT_GE(contrast(heading.text, heading.background), 7.0) << heading.text << " on " << heading.background;
  }
  for (const char* state : {"active", "pressed", "focus", "disabled", "selected", "background"}) {
    SCOPED_TRACE(state);
    EXPECT_EQ(text({"ttk::style", "lookup", "Treeview.Heading", "-background", state}), theme_back);
    EXPECT_EQ(text({"ttk::style", "lookup", "Treeview.Heading", "-foreground", state}), theme_string);
  }
}

// Each tooltip: shown 0.1 s after the pointer comes over its widget, not at once.
TEST_F(MainWindowTest, TooltipsAppearAfterATenthOfASecond) {
  struct Case {
    const char* widget;
    const char* text;
  };
  const Case cases[] = {
      {chkbox_isOutReset, "MIDIファイルの最初に、リセット命令(Quenlyra Reset)を挿入します。"},
      {chkbox_isOutSetUI, "MIDIファイルの最初に、画像表示のための画面モードに変更するコマンド(UI Type Set)を挿入します。"},
      {chkbox_isDrawImage,
       "MIDIファイルの最後に、画像表示コマンドを挿入します。\n画像番号順に、240tick(約0.5秒)ずつ画像を表示します。"},
      {file_num_label, "最大32種の画像を登録できます。"},
  };
  // The tooltip as a user sees it: a widget outside the main window, shown on the screen, that
  // holds the text; where tklib keeps it in its own windows differs from version to version.
  tk::eval_fixed(main_window.interp, R"(
    proc shown_with_text {text {w .}} {
      if {[winfo toplevel $w] ne "." && [winfo viewable $w]
          && ![catch {$w cget -text} shown] && $shown eq $text} {
        return $w
      }
      foreach child [winfo children $w] {
        set found [shown_with_text $text $child]
        if {$found ne ""} {return $found}
      }
      return ""
    })");
  // Unlike xdotool(), this handles no event while the pointer moves: its arrival over a widget
  // is handled only after the clock below has started.
  auto move_pointer = [](int x, int y) {
    const std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.widget);
    const auto [away_x, away_y] = centre_of(title_label);
    move_pointer(away_x, away_y);
    pump_for(150ms);
    ASSERT_EQ(text({"shown_with_text", c.text}), "");

    const auto [x, y] = centre_of(c.widget);
    move_pointer(x, y);
    const auto moved = std::chrono::steady_clock::now();
    pump_for(50ms);
    EXPECT_EQ(text({"shown_with_text", c.text}), "") << "shown at once";
    std::string label;
    while (label.empty() && std::chrono::steady_clock::now() - moved < 2s) {
      pump_for(5ms);
      label = text({"shown_with_text", c.text});
    }
    ASSERT_NE(label, "") << "the tooltip did not show";
    EXPECT_GE(std::chrono::steady_clock::now() - moved, 100ms);

    EXPECT_EQ(text({label, "cget", "-font"}), font_tooltip);
    EXPECT_EQ(text({label, "cget", "-foreground"}), theme_string);
    EXPECT_EQ(text({label, "cget", "-background"}), theme_back);
  }
}

// A picture of one colour per slot, so that a moved preview can be told by its pixels.
image_conv::PreviewPicture test_picture(int slot) {
  image_conv::PreviewPicture picture;
  for (int i = 0; i < IMAGE_WIDTH * IMAGE_HEIGHT; ++i) {
    picture.pixels.push_back(static_cast<std::uint8_t>(slot * 7));
    picture.pixels.push_back(100);
    picture.pixels.push_back(static_cast<std::uint8_t>(200 - slot));
  }
  return picture;
}

std::string test_path(int slot) {
  // One path with blanks and braces shows that the cell texts are read as a list.
  return slot == 2 ? "/my pictures/a {b} 02.png" : "/pictures/p" + std::to_string(100 + slot) + ".png";
}

constexpr char leftover_path[] = "/pictures/left over.png";

struct DeleteCase {
  const char* name;
  int count;             // pictures registered before
  const char* row_id;    // the row removed
  bool leftover;         // a failed registration left its path in slot `count`
  std::vector<std::string> expected_lines;  // empty: computed below for 32 pictures
};

void PrintTo(const DeleteCase& c, std::ostream* out) { *out << c.name; }

class DeleteItemTest : public MainWindowTest, public ::testing::WithParamInterface<DeleteCase> {};

// The picture that slot `slot` holds after `removed` of `count` was taken out; -1 for none.
int source_after_removal(int slot, int removed, int count) {
  if (removed >= count) return slot < count ? slot : -1;
  if (slot < removed) return slot;
  if (slot < count - 1) return slot + 1;
  return -1;
}

TEST_P(DeleteItemTest, RemovesAndClosesTheGap) {
  const DeleteCase& c = GetParam();
  for (int slot = 0; slot < c.count; ++slot) {
    set_path_value(slot, test_path(slot));
    set_preview(slot, test_picture(slot));
  }
  if (c.leftover) set_path_value(c.count, leftover_path);
  main_window.file_total_number = c.count;
  manageDrawings();
  std::vector<std::string> images_before;
  for (const tk::Photo& photo : main_window.file_64_images) images_before.push_back(photo.name());

  const std::string output = console_output_of([&] { deleteItem(c.row_id); });
  pump();

  const int removed = std::stoi(std::string(c.row_id).substr(5));
  const bool changes = c.count > 0 && removed < c.count;
  const int count_after = changes ? c.count - 1 : c.count;
  std::vector<std::string> expected_lines = c.expected_lines;
  if (expected_lines.empty() && changes) {
    char line[128];
    for (int j = removed; j < c.count - 1; ++j) {
      std::snprintf(line, sizeof line, "Item_%02d Item_%02d ('%02d', '%s')", j, j + 1, j + 1, test_path(j + 1).c_str());
      expected_lines.push_back(line);
    }
    expected_lines.push_back("file num = " + std::to_string(count_after));
  }
  std::string expected_output;
  for (const std::string& line : expected_lines) expected_output += line + "\n";
  EXPECT_EQ(output, expected_output);

  EXPECT_EQ(main_window.file_total_number, count_after);
  ASSERT_EQ(main_window.file_64_images.size(), 32u);
  for (int slot = 0; slot < FILE_NUM_MAX; ++slot) {
    SCOPED_TRACE(item_id(slot));
    const int source = changes ? source_after_removal(slot, removed, c.count) : (slot < c.count ? slot : -1);
    char number_text[8];
    std::snprintf(number_text, sizeof number_text, "%02d", slot);
    EXPECT_EQ(text({tv, "set", item_id(slot), col_Number}), number_text);
    EXPECT_EQ(row_image(slot), main_window.file_64_images[slot].name()) << "entry i is what row i shows";
    if (source >= 0) {
      EXPECT_EQ(path_value(slot), test_path(source));
      EXPECT_EQ(row_image(slot), images_before[source]) << "the same image object moves";
      EXPECT_TRUE(is_filled_with(row_image(slot), static_cast<std::uint8_t>(source * 7), 100,
                                 static_cast<std::uint8_t>(200 - source)));
    } else {
      EXPECT_EQ(path_value(slot), c.leftover && slot == c.count ? leftover_path : "");
      EXPECT_TRUE(is_filled_with(row_image(slot), 31, 31, 31));
    }
  }
  if (changes) {
    const std::vector<std::string> images = texts({"image", "names"});
    const std::set<std::string> existing(images.begin(), images.end());
    EXPECT_EQ(existing.count(images_before[removed]), 0u) << "the removed preview is released";
    EXPECT_EQ(existing.count(main_window.file_64_images[c.count - 1].name()), 1u);
    EXPECT_NE(main_window.file_64_images[c.count - 1].name(), images_before[c.count - 1])
        << "the vacated slot gets a new blank preview";
  } else {
    for (int slot = 0; slot < FILE_NUM_MAX; ++slot) EXPECT_EQ(row_image(slot), images_before[slot]);
  }
  EXPECT_EQ(hint_shown(), count_after == 0);
  EXPECT_EQ(text({save_button, "cget", "-state"}), count_after == 0 ? "disabled" : "normal");
  // Only the caller rewrites the counter, once after all its removals.
  EXPECT_EQ(var(file_num_msg), "00/32[ファイル]");
  EXPECT_EQ(var(msg), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteItemTest,
    ::testing::Values(
        DeleteCase{"OnlyPicture", 1, "Item_00", false, {"file num = 0"}},
        DeleteCase{"FreeSlotOfOne", 1, "Item_01", false, {}},
        DeleteCase{"FirstOfFour", 4, "Item_00", false,
                   {"Item_00 Item_01 ('01', '/pictures/p101.png')", "Item_01 Item_02 ('02', '/my pictures/a {b} 02.png')",
                    "Item_02 Item_03 ('03', '/pictures/p103.png')", "file num = 3"}},
        DeleteCase{"SecondOfFour", 4, "Item_01", false,
                   {"Item_01 Item_02 ('02', '/my pictures/a {b} 02.png')", "Item_02 Item_03 ('03', '/pictures/p103.png')",
                    "file num = 3"}},
        DeleteCase{"LastOfFour", 4, "Item_03", false, {"file num = 3"}},
        DeleteCase{"FreeSlotOfFour", 4, "Item_20", false, {}},
        DeleteCase{"FirstOfFourWithLeftoverPath", 4, "Item_00", true, {}},
        DeleteCase{"LeftoverPathRowOfFour", 4, "Item_04", true, {}},
        DeleteCase{"FirstOfThirtyTwo", 32, "Item_00", false, {}},
        DeleteCase{"MiddleOfThirtyTwo", 32, "Item_15", false, {}},
        DeleteCase{"LastOfThirtyTwo", 32, "Item_31", false, {"file num = 31"}},
        DeleteCase{"AnySlotWhileEmpty", 0, "Item_00", false, {}}),
    [](const ::testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

// Whatever a command of this program throws ends as a Tcl error, never unwinding through Tcl.
TEST(TkBinding, AnExceptionOfACommandBecomesItsError) {
  tk::Interp interp;
  tk::create_command(interp.get(), "fails", [](std::span<Tcl_Obj* const> args) {
    if (args.empty()) throw tk::Error("no argument");
    throw 42;
  });
  EXPECT_THROW(
      {
        try {
          tk::call(interp.get(), {"fails"});
        } catch (const tk::Error& e) {
          EXPECT_STREQ(e.what(), "no argument");
          throw;
        }
      },
      tk::Error);
  EXPECT_THROW(tk::call(interp.get(), {"fails", "x"}), tk::Error);
}

// The program itself, started as a user would start it.
TEST(Program, EndsWithTheToolkitsErrorWithoutADisplay) {
  const std::string command = std::string("env -u DISPLAY ") + TESSOLAN_PROGRAM + " 2>&1";
  FILE* program = popen(command.c_str(), "r");
  ASSERT_NE(program, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, program) != nullptr) output += buffer;
  const int status = pclose(program);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "status " << status;
  EXPECT_NE(output.find("display"), std::string::npos) << output;
}

}  // namespace
}  // namespace tessolan
