// SPDX-License-Identifier: MIT
// The platform's modal file dialogs, as Tk shows them (tk_getSaveFile, tk_getOpenFile), with
// what a platform needs around them: file_dialog_posix.cpp (X11, macOS) and
// file_dialog_windows.cpp.
//
// Errors: throws tk::Error when Tk refuses the options.
#pragma once

#include <initializer_list>

#include "tk.hpp"

namespace tessolan {

// Shows Tk's file dialog `command` ("tk_getSaveFile" or "tk_getOpenFile") with `options` (its
// option names and values, in pairs) and waits for the user. Returns the dialog's result: the
// chosen path or paths, empty when the user cancels.
tk::Obj ask_file_dialog(const char* command, std::initializer_list<tk::Arg> options);

}  // namespace tessolan
