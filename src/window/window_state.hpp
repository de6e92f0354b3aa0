// SPDX-License-Identifier: MIT
// The state of the one main window and the registration list operations that every handler
// uses. Start-up (main_window.cpp) creates all of it; the handlers of intake, output and
// removal read and change it. Everything runs on the thread of the Tk event loop.
//
// Errors: the functions here throw tk::Error when Tk refuses a command.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image_conv.hpp"
#include "tk.hpp"
#include "version.hpp"

namespace tessolan {

inline constexpr int FILE_NUM_MAX = 32;
inline constexpr int IMAGE_WIDTH = 64;
inline constexpr int IMAGE_HEIGHT = 64;

// Colours of the dark theme. The output button is drawn as macOS draws its native button
// (which takes no background colour from Tk): light, with dark text; under the pointer a
// little darker. On X11 and Windows Tk paints the button in these colours, which keep its
// dark text readable.
inline constexpr char theme_back[] = "#1f1f1f";
inline constexpr char theme_label[] = "#1f1f1f";
inline constexpr char theme_button[] = "#e3e3e3";
inline constexpr char theme_button_active[] = "#cccccc";
inline constexpr char theme_string[] = "#eeeeee";

// Tk path names of the widgets.
inline constexpr char root[] = ".";
inline constexpr char frame_title[] = ".frame_title";
inline constexpr char frame_top[] = ".frame_top";
inline constexpr char frame_bottom[] = ".frame_bottom";
inline constexpr char frame_ex_bottom[] = ".frame_ex_bottom";
inline constexpr char frame_ex_bottom2[] = ".frame_ex_bottom2";
inline constexpr char l_frame_exp[] = ".frame_top.l_frame_exp";
inline constexpr char l_frame_chk[] = ".frame_top.l_frame_chk";
inline constexpr char title_label[] = ".frame_title.title_label";
inline constexpr char topcomment_label[] = ".frame_top.l_frame_exp.topcomment_label";
inline constexpr char chkbox_isOutReset[] = ".frame_top.l_frame_chk.chkbox_isOutReset";
inline constexpr char chkbox_isOutSetUI[] = ".frame_top.l_frame_chk.chkbox_isOutSetUI";
inline constexpr char chkbox_isDrawImage[] = ".frame_top.l_frame_chk.chkbox_isDrawImage";
inline constexpr char save_button[] = ".frame_top.save_button";
inline constexpr char tv[] = ".frame_bottom.tv";
inline constexpr char v_scr[] = ".frame_bottom.tv.v_scr";
inline constexpr char h_scr[] = ".frame_bottom.h_scr";
inline constexpr char front_mes_label[] = ".frame_bottom.tv.front_mes_label";
inline constexpr char rmenu[] = ".frame_bottom.tv.rmenu";
inline constexpr char file_num_label[] = ".frame_ex_bottom.file_num_label";
inline constexpr char message_label[] = ".frame_ex_bottom2.message_label";

// Names of the global Tcl variables: the status line, the counter text and the three flags
// (each "1" when ticked, "0" when not).
inline constexpr char msg[] = "msg";
inline constexpr char file_num_msg[] = "file_num_msg";
inline constexpr char chkbox_isOutReset_var[] = "chkbox_isOutReset_var";
inline constexpr char chkbox_isOutSetUI_var[] = "chkbox_isOutSetUI_var";
inline constexpr char chkbox_isDrawImage_var[] = "chkbox_isDrawImage_var";

// Names of the Tk fonts; font_title and font_item measure texts with `font measure`.
inline constexpr char font_titleMessage[] = "font_titleMessage";
inline constexpr char font_topMessage[] = "font_topMessage";
inline constexpr char font_labelframe[] = "font_labelframe";
inline constexpr char font_chkbox[] = "font_chkbox";
inline constexpr char font_bottomMessage[] = "font_bottomMessage";
inline constexpr char font_subMessage[] = "font_subMessage";
inline constexpr char font_button[] = "font_button";
inline constexpr char font_title[] = "font_title";
inline constexpr char font_item[] = "font_item";
inline constexpr char font_overlay[] = "font_overlay";
inline constexpr char font_tooltip[] = "font_tooltip";

// Ids of the list's data columns.
inline constexpr char col_Number[] = "col_Number";
inline constexpr char col_Filepath[] = "col_Filepath";

// The window's state. Slots 0 to file_total_number-1 of the list are the registered pictures,
// in upload order; every other slot is free and shows a blank preview.
struct WindowState {
  Tcl_Interp* interp = nullptr;
  double scale = 1;  // the desktop's scale factor, 1 or more, read at start-up
  tk::Photo photoimg;  // the window icon
  int file_total_number = 0;
  int default_filepath_col_width = 0;  // 600 from the creation of the list on
  // 32 entries; entry i is what row i shows: the 64x64 preview, enlarged on a scaled desktop
  std::vector<tk::Photo> file_64_images;
  image_conv::PreviewPicture reset_image;  // 64x64 RGB of (31, 31, 31), source of blank previews
  int drop_refusals = 0;  // how many DropsRefused live
  // Slot i's path as its bytes are, which the path column shows as shown_path(); none while
  // the slot has never held a path.
  std::array<std::optional<std::string>, FILE_NUM_MAX> path_values;
  // The list's focus ring, drawn over its border: theme_string while it has the focus, and
  // nothing (transparent) while it lacks it.
  tk::Photo focus_ring;
  tk::Photo no_focus_ring;
  // The row that Shift+Up or Shift+Down last moved the selection's end to, and the row the
  // selection ran from then (tv's focus item, which the pointer moves too).
  std::string selection_end;
  std::string selection_end_anchor;
};

extern WindowState main_window;

// A size of the window, given in pixels at 96 dpi, in pixels of this desktop: times the
// desktop's scale factor, rounded to a whole pixel. At 96 dpi every size is as given.
int scaled(int pixels);

// The side of a preview on screen: the 64x64 preview with each of its pixels drawn as a block
// of whole screen pixels (1 or 2 at a factor of 1.5, 2x2 at 2), never smoothed.
inline int shown_preview_size() { return scaled(IMAGE_WIDTH); }

// Runs one Tk command in the window's interpreter (see tk::call).
tk::Obj call(std::initializer_list<tk::Arg> words);

// Writes one diagnostic line to standard output at once (console_posix.cpp, console_windows.cpp).
void console_line(std::string_view line);

// Texts in single quotes, separated by ", ", between open and close: ['/a/b.png', '/c/d.jpg'].
std::string quoted_texts(char open, const std::vector<std::string>& texts, char close);

// The row id of a slot: "Item_%02d".
std::string item_id(int slot);

// A slot's path, as its bytes are; none while the slot has never held a path.
std::optional<std::string> read_path_value(int slot);

// Sets a slot's path; its path column shows shown_path(path).
void set_path_value(int slot, const std::string& path);

// A path as the list shows it: UTF-8 text, with U+FFFD for each byte that is no UTF-8 (a file
// name on Linux is bytes, such as those of a name unpacked from an old Shift-JIS archive).
std::string shown_path(std::string_view path);

// Makes a new photo image of picture, puts it in entry slot of file_64_images (releasing the
// image that stood there) and makes the slot's row show it. Throws tk::Error when the picture
// is not 64x64 with 3 or 4 bytes per pixel.
void set_preview(int slot, const image_conv::PreviewPicture& picture);

// Sets the counter text file_num_msg from file_total_number.
void update_subMessage();

// Shows the empty-list hint and disables save_button while no picture is registered, and
// hides the hint and enables the button otherwise.
void manageDrawings();

// While one lives, the window takes no drop: the drag source is told so as soon as it moves
// over the window, and a drop that comes all the same changes nothing. The output command
// holds one from its start to its end, save dialog included, since the dialog's wait takes
// events; the drop handler holds one while it works.
class DropsRefused {
 public:
  DropsRefused() noexcept { ++main_window.drop_refusals; }
  ~DropsRefused() { --main_window.drop_refusals; }
  DropsRefused(const DropsRefused&) = delete;
  DropsRefused& operator=(const DropsRefused&) = delete;
};

// Whether a DropsRefused lives: the drop targets of each platform ask it before they take a drop.
inline bool drops_refused() { return main_window.drop_refusals > 0; }

// While it lives, the busy cursor (watch) shows over the whole main window. It is sent to the
// display at once, before the work begins; the cursor that was there before comes back at
// the end.
class BusyCursor {
 public:
  BusyCursor();
  ~BusyCursor();
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  tk::Obj previous_;
};

// The row from which Up and Down go on: the one that Shift+Up or Shift+Down last moved the
// selection's end to, else tv's focus item (set by the keys and by clicks); empty before any.
std::string keyboard_row();

// Removes the picture in the slot with the given row id and moves the later pictures up one
// slot; a free slot is ignored. Prints a line per moved picture and "file num = %d".
void deleteItem(const std::string& row_id);

}  // namespace tessolan
