// SPDX-License-Identifier: MIT
// The registration list: the 32 slots of tv with their previews and paths, the operations
// that every handler uses on them, and the start-up steps that build it.
//
// Errors: the functions here throw tk::Error when Tk refuses a command.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "image_conv.hpp"

namespace tessolan {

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
// is not 64x64 RGB.
void set_preview(int slot, const image_conv::PreviewPicture& picture);

// Sets the counter text file_num_msg from file_total_number.
void update_subMessage();

// Shows the empty-list hint and disables save_button while no picture is registered, and
// hides the hint and enables the button otherwise.
void manageDrawings();

// The row from which Up and Down go on: the one that Shift+Up or Shift+Down last moved the
// selection's end to, else tv's focus item (set by the keys and by clicks); empty before any.
std::string keyboard_row();

// Removes the picture in the slot with the given row id and moves the later pictures up one
// slot; a free slot is ignored. Prints a line per moved picture and "file num = %d".
void deleteItem(const std::string& row_id);

// --- Start-up ------------------------------------------------------------------------------
// The steps that build the list; start-up (main_window.cpp) runs them in this order, with its
// own steps between them.

// Creates tv in frame_bottom with its columns, headings and widths.
void create_registration_list();

// Prints the names of the widget themes, selects the plain default theme and styles the
// headings and rows.
void style_registration_list();

// Draws a ring in theme_string over the list's border while the list has the keyboard focus,
// as the buttons draw theme_string rings; without the focus the border shows as before.
void style_list_focus_ring();

// Creates the empty-list hint inside the list, not yet shown.
void create_empty_list_hint();

// Fills file_64_images with 32 blank previews and inserts the 32 rows.
void fill_registration_list();

// Creates h_scr and v_scr and couples them with the list.
void create_scroll_bars();

// Packs v_scr, h_scr and the list, in this order.
void arrange_registration_list();

}  // namespace tessolan
