// SPDX-License-Identifier: MIT
// The status line's tooltip, through the window's tooltips (tooltips.hpp), which start-up has
// set up.
#include "failure_reasons.hpp"

#include <string>
#include <vector>

#include "platform.hpp"
#include "tooltips.hpp"
#include "window_state.hpp"

namespace tessolan {

namespace {

std::vector<std::string> reasons;

void set_status_tooltip(const std::string& text) { set_tooltip(message_label, text); }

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
