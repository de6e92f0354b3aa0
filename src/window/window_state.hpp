// SPDX-License-Identifier: MIT
// The state of the one main window: the names of its widgets, variables, fonts and colours,
// and what it holds. Start-up (main_window.cpp) creates all of it; the handlers of intake,
// output and removal read and change it. Everything runs on the thread of the Tk event loop.
//
// Errors: call throws tk::Error when Tk refuses a command.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image_conv.hpp"
#include "platform.hpp"
#include "tk.hpp"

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
  WorkArea work_area;  // of the monitor that the window opened on, read at start-up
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
  // The check buttons' tick box, unticked and ticked, drawn at the scale factor; none at 1x.
  tk::Photo check_box;
  tk::Photo ticked_check_box;
  // The row that Shift+Up or Shift+Down last moved the selection's end to, and the row the
  // selection ran from then (tv's focus item, which the pointer moves too).
  std::string selection_end;
  std::string selection_end_anchor;
};

extern WindowState main_window;

// Runs one Tk command in the window's interpreter (see tk::call).
tk::Obj call(std::initializer_list<tk::Arg> words);

}  // namespace tessolan
