// SPDX-License-Identifier: MIT
#include "console_lines.hpp"

namespace tessolan {

std::string quoted_texts(char open, const std::vector<std::string>& texts, char close) {
  std::string line(1, open);
  for (const std::string& text : texts) {
    if (line.size() > 1) line += ", ";
    line += '\'';
    line += text;
    line += '\'';
  }
  line += close;
  return line;
}

}  // namespace tessolan
