// SPDX-License-Identifier: MIT
// The desktop's scale factor applied to what Tk sizes itself: Tk's scaling (pixels per point,
// for the fonts and distances that Tk and its dialogs give in points and millimetres), the
// pixel sizes of Tk's plain default widget theme, and the pixel defaults of Tk's widgets. The
// sizes that the window names are scaled where it names them (scaled(), window_state.hpp).
//
// Errors: the functions throw tk::Error when Tk refuses a step.
#pragma once

#include <tcl.h>

#include <string>

namespace tessolan {

// Reads the desktop's scale factor into main_window.scale (never below 1) and sets Tk's
// scaling to match the desktop. Runs after Tk_Init and before any font or widget is made.
void use_desktop_scale(Tcl_Interp* interp);

// Makes the file list of Tk's own save dialog (X11) scale too; loads that part of Tk's dialog
// script. Runs before each of Tk's own file dialogs, not at start-up, which does not need it.
void scale_save_dialog_file_list();

// Scales the borders, scroll bars and paddings of the default widget theme; runs once that
// theme is in use.
void scale_widget_theme();

// Gives a check button (made with the window's colours) a tick box that grows with the scale
// factor, drawn as Tk draws its own at 1x; at 1x it keeps Tk's own box, which is a fixed 13
// pixels wide on X11 and Windows alike. Runs before scale_tk_default_sizes.
void scale_check_box(const std::string& check_button);

// Scales the pixel options that widget and its descendants kept at Tk's defaults.
void scale_tk_default_sizes(const std::string& widget);

// Scales every pixel size of a window that a package built itself and its descendants: their
// borders, paddings and focus rings, and the paddings they are packed or gridded with.
void scale_package_sizes(const std::string& window);

}  // namespace tessolan
