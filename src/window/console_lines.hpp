// SPDX-License-Identifier: MIT
// The shape of the diagnostic lines that the handlers print (console_line, platform.hpp).
#pragma once

#include <string>
#include <vector>

namespace tessolan {

// Texts in single quotes, separated by ", ", between open and close: ['/a/b.png', '/c/d.jpg'].
std::string quoted_texts(char open, const std::vector<std::string>& texts, char close);

}  // namespace tessolan
