// SPDX-License-Identifier: MIT
// The window's tooltips, through tklib's tooltip package (1.x or 2.x), kept within the work
// area of the monitor: a line wider than the work area is wrapped, at a path separator where
// one is near the edge, and a tooltip that would reach past the work area's edge is moved
// inside it. Short tooltips show as the package shows them.
//
// Errors: the functions throw tk::Error when Tk or the package refuses a step.
#pragma once

#include <string>

namespace tessolan {

// Loads the package, gives it the window's font, colours and delay, and makes every tooltip
// it shows stay within main_window.work_area. Runs once, after the window's fonts exist.
void set_up_tooltips();

// Gives widget a tooltip of text (lines separated by "\n"), wrapped to the work area; an
// empty text takes the widget's tooltip away.
void set_tooltip(const std::string& widget, const std::string& text);

}  // namespace tessolan
