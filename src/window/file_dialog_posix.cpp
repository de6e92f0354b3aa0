// SPDX-License-Identifier: MIT
// X11 and macOS: Tk's file dialogs as they stand.
#include <vector>

#include "platform.hpp"
#include "window_state.hpp"

namespace tessolan {

tk::Obj ask_file_dialog(const char* command, std::initializer_list<tk::Arg> options) {
  std::vector<tk::Obj> words;
  words.emplace_back(command);
  for (const tk::Arg& option : options) words.push_back(tk::Obj::from(option.get()));
  return tk::call(main_window.interp, words);
}

}  // namespace tessolan
