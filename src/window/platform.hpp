// SPDX-License-Identifier: MIT
// Everything of the window that differs between the platforms, declared once. Each function
// is implemented by one source per platform, which CMake chooses (src/window/CMakeLists.txt):
// *_x11.cpp or *_posix.cpp on Linux, *_windows.cpp on Windows. The common code calls these and
// never asks which platform it runs on.
#pragma once

#include <tcl.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tk.hpp"

namespace tessolan {

// --- Start-up (script_library_*.cpp) -------------------------------------------------------

// Tells interp where to find Tcl's and Tk's own scripts (init.tcl, tk.tcl, ...) and the
// packages that the window loads, before Tcl_Init and Tk_Init run: an installed Tcl knows its
// library itself, while the Windows program carries them in lib/ beside itself, wherever it was
// unpacked. Throws tk::Error when the program's own folder cannot be named, or when the scripts
// that it carries are not there (with a reason that names the missing file and what to do).
void locate_script_libraries(Tcl_Interp* interp);

// --- The console (console_*.cpp) -------------------------------------------------------------

// Makes standard output and standard error reach the console of the program that started
// this one where the platform does not do so itself: Windows gives a GUI program started from
// cmd or PowerShell no console. Output redirected to a file or a pipe stays there. Called
// first thing in main.
void attach_starting_console();

// Writes one diagnostic line to standard output at once (and on Windows to the console that the
// program was started from).
void console_line(std::string_view line);

// Tells the user why the program cannot start, as the platform's programs do, before it ends:
// on standard error, which a terminal shows; on Windows also in a message box, since a
// program started from Explorer or the Start menu has no console.
void report_start_failure(std::string_view reason);

// --- The desktop's scale (desktop_scale_*.cpp) --------------------------------------------------

// The resolution that every platform draws at 1x, and that the window's sizes are given at.
inline constexpr double DOTS_PER_INCH_AT_1X = 96;

// The scale factor that the desktop asks programs to draw at, as the platform states it: 1 on a
// screen of DOTS_PER_INCH_AT_1X (96) dots per inch, 1.5 at 144, 2 at 192. Read once, after Tk_Init (Tk's display
// connection and its first `tk scaling` are read on X11). May be below 1 where the desktop says
// so; the caller decides what to make of that.
double desktop_scale_factor(Tcl_Interp* interp);

// The work area of the monitor that a new window opens on: the screen less the desktop's
// panels and task bar, in screen pixels. frame_width and frame_height are what the window
// manager's frame adds to a window's inside, where the platform knows it before the window
// shows (on Windows; 0 on X11, whose window managers keep a window's frame inside the work
// area themselves). Read after Tk_Init, like the scale factor.
struct WorkArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int frame_width = 0;
  int frame_height = 0;
};
WorkArea desktop_work_area(Tcl_Interp* interp);

// --- Keys and buttons (platform_events_*.cpp) ----------------------------------------------------

// What the platform's users press, as Tk's bindings name it.
struct PlatformEvents {
  const char* command_modifier;  // the modifier of Ctrl+O and Ctrl+A: "Control" ("Command" on macOS)
  const char* secondary_button;  // the button that opens the context menu: "<Button-3>" ("<Button-2>" on macOS)
  const char* menu_key;          // the keyboard's menu key: "<Key-Menu>" ("<Key-App>" on Windows)
};
PlatformEvents platform_events();

// --- File dialogs (file_dialog_*.cpp) -------------------------------------------------------

// Shows Tk's modal file dialog `command` ("tk_getSaveFile" or "tk_getOpenFile") with `options`
// (its option names and values, in pairs), with what the platform needs around it, and waits
// for the user. Returns the dialog's result: the chosen path or paths, empty when the user
// cancels. Throws tk::Error when Tk refuses the options.
tk::Obj ask_file_dialog(const char* command, std::initializer_list<tk::Arg> options);

// The patterns of a dialog's file type for names that end in one of `suffixes` (lower case,
// with the dot): each as it is where the dialog matches names without regard to case
// (Windows), and in upper case besides where it matches by case (Tk's dialog on X11).
std::vector<std::string> suffix_patterns(const std::vector<std::string>& suffixes);

// A path as the platform itself writes it, which every message, tooltip and console line
// shows: Tk's dialogs give forward slashes on Windows, whose own form has backslashes (as a
// drop brings it); elsewhere the path as it is.
std::string native_path(std::string_view path);

// --- File drops (file_drop_*.cpp) -----------------------------------------------------------

// Makes the whole main window a drop target for files and delivers each drop to drop_treeview
// (handlers.hpp): through tkdnd and the window's own XDND handling on X11, through an OLE drop
// target on the toplevel's window on Windows. Throws tk::Error when a step is refused.
void register_file_drop();

}  // namespace tessolan
