// SPDX-License-Identifier: MIT
// The event handlers that start-up binds, each defined by the module of its action:
//   file_intake.cpp       drop_treeview (called by the platform's drop target, platform.hpp),
//                         add_picture_files
//   output_command.cpp    output_midi
//   removal.cpp           keyInput, right_click_menu_show, menu_key_show, delete_selected_item,
//                         right_click_delete_all
//   registration_list.cpp move_selection, select_registered_edge, select_all_registered
// Start-up (main_window.cpp) creates the Tcl commands of the same names that call them, binds
// them to the output button, the keys, the secondary mouse button and the entries of rmenu,
// and calls register_file_drop (platform.hpp) once the list is complete. A handler that throws has its
// exception's text reported by Tk as a background error.
#pragma once

#include <string>
#include <vector>

#include "tk.hpp"

namespace tessolan {

// One entry of a drop: the path of a file, as its bytes are (on Linux a file name is bytes,
// which need not be UTF-8), or, for an entry that names no file of this computer, why not.
struct DroppedFile {
  std::string path;
  std::string refusal;  // empty for a path; else a console line that names the entry
};

// Registers the dropped files, in their order; a refused entry counts as a file that cannot
// be read. drop_data: their paths as one Tcl list (UTF-8), as the Tcl command gets them.
void drop_treeview(const std::vector<DroppedFile>& files);
void drop_treeview(const tk::Obj& drop_data);

// Ctrl+O: asks for picture files with the platform's open dialog and registers the chosen
// ones as one drop of them; does nothing while drops are refused (window_state.hpp).
void add_picture_files();

// The output button's command: asks for a file name and writes the upload file.
void output_midi();

// The Delete key on the list: removes the selected slots.
void keyInput();

// The secondary mouse button on the list: posts rmenu at the pointer's screen position.
void right_click_menu_show(int x_root, int y_root);

// The Menu key or Shift+F10 on the list: posts rmenu at the selected row, the one that the
// keyboard last moved to where that is selected, else the top one; at the first visible row
// when nothing is selected.
void menu_key_show();

// Up and Down on the list: selects the row `step` rows from the one that the keyboard or the
// pointer last chose (the first row when none was chosen yet), scrolled into view. With
// `extend` (Shift held) the selection runs from the row chosen without Shift to that row.
void move_selection(int step, bool extend);

// Home and End on the list: selects the first or the last registered slot alone; nothing
// happens while none is registered.
void select_registered_edge(bool last);

// Ctrl+A on the list: selects every registered slot, and only those.
void select_all_registered();

// rmenu's first entry: removes every registered picture whose slot is selected.
void delete_selected_item();

// rmenu's second entry: removes all registered pictures.
void right_click_delete_all();

}  // namespace tessolan
