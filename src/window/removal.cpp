// SPDX-License-Identifier: MIT
// The removal commands: the Delete key and the list's context menu (opened with the pointer
// or from the keyboard) take the selected registrations, or all of them, out of the list.

#include <algorithm>
#include <string>
#include <vector>

#include "handlers.hpp"
#include "registration_list.hpp"
#include "window_state.hpp"

namespace tessolan {

void keyInput() { delete_selected_item(); }

void right_click_menu_show(int x_root, int y_root) { call({"tk_popup", rmenu, x_root, y_root}); }

namespace {

// The row the menu key points at: the keyboard's row where it is selected, else the top
// selected row; with nothing selected the first row in view.
std::string row_for_the_menu_key() {
  std::vector<std::string> selection;
  for (const tk::Obj& row_id : call({tv, "selection"}).elements(main_window.interp)) selection.push_back(row_id.text());
  const std::string row = keyboard_row();
  if (std::find(selection.begin(), selection.end(), row) != selection.end()) return row;
  if (!selection.empty()) return *std::min_element(selection.begin(), selection.end());
  for (int slot = 0; slot < FILE_NUM_MAX; ++slot) {
    if (!call({tv, "bbox", item_id(slot)}).text().empty()) return item_id(slot);
  }
  return item_id(0);
}

}  // namespace

// The menu's corner goes where the pointer would be to right-click that row: at the start of
// its path text, half-way down the row (at the row's start while the list is scrolled so far
// sideways that the path column is out of view).
void menu_key_show() {
  const std::string row = row_for_the_menu_key();
  call({tv, "see", row});
  call({"update", "idletasks"});
  std::vector<tk::Obj> cell = call({tv, "bbox", row, col_Filepath}).elements(main_window.interp);
  if (cell.size() != 4) cell = call({tv, "bbox", row}).elements(main_window.interp);
  if (cell.size() != 4) return;
  const int x = cell[0].integer(main_window.interp) + 10;
  const int y = cell[1].integer(main_window.interp) + cell[3].integer(main_window.interp) / 2;
  right_click_menu_show(call({"winfo", "rootx", tv}).integer(main_window.interp) + x,
                        call({"winfo", "rooty", tv}).integer(main_window.interp) + y);
}

// Removes from the highest selected slot down: each removal moves only the slots after it,
// so every row id still to be handled names the picture that the user selected.
void delete_selected_item() {
  std::vector<std::string> selection;
  for (const tk::Obj& row_id : call({tv, "selection"}).elements(main_window.interp)) {
    selection.push_back(row_id.text());
  }
  if (selection.empty()) return;
  // Row ids are "Item_%02d", so their text order is the slot order, top row first.
  std::sort(selection.begin(), selection.end());
  for (auto row_id = selection.rbegin(); row_id != selection.rend(); ++row_id) deleteItem(*row_id);

  std::vector<tk::Obj> rows(selection.begin(), selection.end());
  call({tv, "selection", "remove", tk::list(rows)});
  update_subMessage();
}

void right_click_delete_all() {
  for (int slot = 0; slot < main_window.file_total_number; ++slot) call({tv, "selection", "add", item_id(slot)});
  delete_selected_item();
}

}  // namespace tessolan
