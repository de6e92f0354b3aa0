// SPDX-License-Identifier: MIT
// The platform's modal save dialog, as Tk shows it (tk_getSaveFile), with what a platform needs
// around it: save_dialog_posix.cpp (X11, macOS) and save_dialog_windows.cpp.
//
// Errors: throws tk::Error when Tk refuses the options.
#pragma once

#include <initializer_list>
#include <string>

#include "tk.hpp"

namespace tessolan {

// Shows the save dialog with `options` (tk_getSaveFile's option names and values, in pairs)
// and waits for the user. Returns the chosen path, or "" when the user cancels.
std::string ask_save_file_name(std::initializer_list<tk::Arg> options);

}  // namespace tessolan
