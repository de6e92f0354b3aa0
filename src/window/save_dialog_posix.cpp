// SPDX-License-Identifier: MIT
// X11 and macOS: Tk's save dialog as it stands.
#include <vector>

#include "save_dialog.hpp"
#include "window_state.hpp"

namespace tessolan {

std::string ask_save_file_name(std::initializer_list<tk::Arg> options) {
  std::vector<tk::Obj> words;
  words.emplace_back("tk_getSaveFile");
  for (const tk::Arg& option : options) words.push_back(tk::Obj::from(option.get()));
  return tk::call(main_window.interp, words).text();
}

}  // namespace tessolan
