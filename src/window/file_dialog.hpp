// SPDX-License-Identifier: MIT
// The platform's modal file dialogs, asked as Tk asks them (tk_getSaveFile, tk_getOpenFile),
// with what a platform needs around them: file_dialog_posix.cpp (the desktop's own dialog
// through the XDG desktop portal where there is one, else Tk's) and file_dialog_windows.cpp.
//
// Errors: throws tk::Error when Tk refuses the options.
#pragma once

#include <initializer_list>

#include "handlers.hpp"
#include "tk.hpp"

namespace tessolan {

// Shows the file dialog of Tk's `command` ("tk_getSaveFile" or "tk_getOpenFile") with `options`
// (Tk's option names and values, in pairs) and waits for the user. Returns the dialog's result:
// the chosen entry (save) or list of entries (open), empty when the user cancels. An entry is
// a path, or the file: URI that the desktop's dialog gave, which chosen_file reads.
tk::Obj ask_file_dialog(const char* command, std::initializer_list<tk::Arg> options);

// One entry of a dialog's result as a drop brings it: a path in the platform's own form (Tk's
// dialog on Windows gives forward slashes), or a URI read as a dropped URI is, its bytes kept.
DroppedFile chosen_file(const tk::Obj& entry);

}  // namespace tessolan
