// SPDX-License-Identifier: MIT
// Where the console lines go (console_line, window_state.hpp): standard output, and on Windows
// the console that the program was started from (console_posix.cpp, console_windows.cpp).
#pragma once

namespace tessolan {

// Makes standard output and standard error reach the console of the program that started
// this one where the platform does not do so itself: Windows gives a GUI program started from
// cmd or PowerShell no console. Output redirected to a file or a pipe stays there. Called
// first thing in main.
void attach_starting_console();

}  // namespace tessolan
