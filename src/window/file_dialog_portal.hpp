// SPDX-License-Identifier: MIT
// The desktop's own file chooser on Linux, asked for through the XDG desktop portal
// (org.freedesktop.portal.FileChooser on the session bus), as GTK and Qt programs ask for it:
// GNOME's, KDE's or the GTK backend's dialog, with the user's places and language. Used by
// file_dialog_posix.cpp, which falls back to Tk's dialogs where the portal is not there.
//
// The bus is spoken to with GLib's GDBus on a main context of its own, whose events are taken
// into Tk's event loop while a question is out: no thread of this module's calls Tk.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessolan::portal {

// One entry of the dialog's file type menu: its label and its glob patterns ("*.mid").
struct FileFilter {
  std::string label;
  std::vector<std::string> patterns;
};

// What the dialog asks. A save dialog chooses one file, an open dialog one or (multiple) several.
struct ChooserQuestion {
  bool save = false;
  std::string title;
  std::string parent_window;   // "x11:" and the X window id in hexadecimal, or empty
  std::vector<FileFilter> filters;  // the first is chosen when the dialog opens
  std::string current_folder;  // an absolute path, as its bytes are
  std::string current_name;    // the save dialog's proposed name
  bool multiple = false;
};

// Whether the session bus has the desktop portal with a file chooser. Asked once, the first
// time, within a few seconds; says on standard error which dialogs the program uses.
bool file_chooser_available();

// Shows the desktop's dialog and waits for the user, while the window redraws and takes its
// events. Result: the chosen files' URIs, as the portal gives them (file: URIs for the files
// of this computer), none when the user cancels; no result at all when the portal did not
// take the question (it failed, or gave no answer in time), after which
// file_chooser_available() is false and Tk's dialogs are used.
std::optional<std::vector<std::string>> ask(const ChooserQuestion& question);

}  // namespace tessolan::portal
