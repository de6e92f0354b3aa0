// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "platform.hpp"
#include "uri_list.hpp"
#include "window_state.hpp"

namespace tessolan {

namespace {

// Whether an entry is a URI: a scheme (a letter, then letters, digits, +, - or .) and a colon.
// Tk's dialogs give absolute paths, which never begin so: a Windows drive is one letter.
bool is_uri(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

DroppedFile chosen_file(const tk::Obj& entry) {
  const std::string text = entry.text();
  if (is_uri(text)) {
    std::vector<DroppedFile> files = files_of_uri_list(text);
    if (files.size() == 1) return std::move(files.front());
    return {{}, "cannot read " + text + ": the dialog gave no single file"};
  }
  return {native_path(text), {}};
}

}  // namespace tessolan
