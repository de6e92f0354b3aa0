// SPDX-License-Identifier: MIT
// Where the console lines go (console_line, window_state.hpp): standard output, and on Windows
// the console that the program was started from; and how the reason why the program cannot
// start reaches the user (console_posix.cpp, console_windows.cpp).
#pragma once

#include <string_view>

namespace tessolan {

// Makes standard output and standard error reach the console of the program that started
// this one where the platform does not do so itself: Windows gives a GUI program started from
// cmd or PowerShell no console. Output redirected to a file or a pipe stays there. Called
// first thing in main.
void attach_starting_console();

// Tells the user why the program cannot start, as the platform's programs do, before it ends:
// on standard error, which a terminal shows; on Windows also in a message box, since a
// program started from Explorer or the Start menu has no console.
void report_start_failure(std::string_view reason);

}  // namespace tessolan
