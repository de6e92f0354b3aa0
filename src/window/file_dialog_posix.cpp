// SPDX-License-Identifier: MIT
// X11 and macOS: Tk's file dialogs as they stand. Tk's own dialog on X11 matches a file type's
// patterns by case, so a picture named PHOTO.JPG needs the pattern .JPG too.
#include <algorithm>
#include <cctype>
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

std::vector<std::string> suffix_patterns(const std::vector<std::string>& suffixes) {
  std::vector<std::string> patterns = suffixes;
  for (std::string suffix : suffixes) {
    std::ranges::transform(suffix, suffix.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    patterns.push_back(suffix);
  }
  return patterns;
}

std::string native_path(std::string_view path) { return std::string(path); }

}  // namespace tessolan
