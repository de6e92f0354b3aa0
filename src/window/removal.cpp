// The removal commands: the Delete key and the list's context menu take the selected
// registrations, or all of them, out of the list.

#include <algorithm>
#include <string>
#include <vector>

#include "handlers.hpp"
#include "window_state.hpp"

namespace tessolan {

void keyInput() { delete_selected_item(); }

void right_click_menu_show(int x_root, int y_root) { call({"tk_popup", rmenu, x_root, y_root}); }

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
