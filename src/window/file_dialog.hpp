// SPDX-License-Identifier: MIT
// The platform's modal file dialogs, as Tk shows them (tk_getSaveFile, tk_getOpenFile), with
// what a platform needs around them, the patterns of their file types and the form of the
// paths they give: file_dialog_posix.cpp (X11, macOS) and file_dialog_windows.cpp.
//
// Errors: throws tk::Error when Tk refuses the options.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tk.hpp"

namespace tessolan {

// Shows Tk's file dialog `command` ("tk_getSaveFile" or "tk_getOpenFile") with `options` (its
// option names and values, in pairs) and waits for the user. Returns the dialog's result: the
// chosen path or paths, empty when the user cancels.
tk::Obj ask_file_dialog(const char* command, std::initializer_list<tk::Arg> options);

// The patterns of a dialog's file type for names that end in one of `suffixes` (lower case,
// with the dot): each as it is where the dialog matches names without regard to case
// (Windows), and in upper case besides where it matches by case (Tk's dialog on X11).
std::vector<std::string> suffix_patterns(const std::vector<std::string>& suffixes);

// A path as the platform itself writes it, which every message, tooltip and console line
// shows: Tk's dialogs give forward slashes on Windows, whose own form has backslashes (as a
// drop brings it); elsewhere the path as it is.
std::string native_path(std::string_view path);

}  // namespace tessolan
