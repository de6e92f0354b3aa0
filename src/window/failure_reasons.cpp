// SPDX-License-Identifier: MIT
// The status line's tooltip, through tklib's tooltip package, which start-up has loaded and
// given the window's font, colours and delay.
#include "failure_reasons.hpp"

#include <string>
#include <vector>

#include "platform.hpp"
#include "window_state.hpp"

namespace tessolan {

namespace {

std::vector<std::string> reasons;

// An empty text takes the tooltip away. Only a text beginning with "-" is marked with "--" as
// the end of the tooltip command's options: tooltip 2.0 takes the argument after "--" as well
// and then finds no message, so any other text goes alone.
void set_status_tooltip(const std::string& text) {
  if (text.starts_with('-')) {
    call({"tooltip::tooltip", message_label, "--", text});
  } else {
    call({"tooltip::tooltip", message_label, text});
  }
}

}  // namespace

void forget_failure_reasons() {
  reasons.clear();
  set_status_tooltip("");
}

void report_failure_reason(std::string_view reason) {
  console_line(reason);
  reasons.emplace_back(reason);
}

void show_failure_reasons() {
  std::string text;
  for (const std::string& reason : reasons) {
    if (!text.empty()) text += '\n';
    text += reason;
  }
  set_status_tooltip(text);
}

}  // namespace tessolan
