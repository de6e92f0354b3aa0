// SPDX-License-Identifier: MIT
// POSIX systems: a program started from a terminal writes to it through standard output.
#include <iostream>
#include <string_view>

#include "platform.hpp"

namespace tessolan {

void attach_starting_console() {}

void console_line(std::string_view line) { std::cout << line << std::endl; }

void report_start_failure(std::string_view reason) { std::cerr << reason << std::endl; }

}  // namespace tessolan
