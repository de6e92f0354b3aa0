// SPDX-License-Identifier: MIT
// Files dropped from a file manager, through tkdnd 2.6 on X11, and what the window does in
// its place where tkdnd's own handling fails:
//   1. tkdnd asks the toplevel's child under the pointer (a frame of the window, say), not
//      the toplevel, whether it takes the drop, so a toplevel registered alone refuses drops
//      over the widgets inside it. Every widget of the window is therefore registered.
//   2. Every XDND message reaches a generic event handler of the window's before tkdnd sees it
//      (tkdnd reads the messages' fields without checking them). The handler passes on what
//      tkdnd handles safely, swallows what would hurt it, and takes the drop itself; see
//      file_drop_x11.cpp for each check.
//   3. The drop itself (XdndDrop) is the window's own: it asks for the list of URIs as XDND
//      says, with the drop's time stamp, from the window that the drop was sent to (Qt's drag
//      sources refuse any other request; Tk's own retrieval and tkdnd's send CurrentTime),
//      takes only the answer to that very request, whole or in pieces (INCR, in which GTK
//      file managers send lists over 256 KB), takes each entry as the bytes of a local file's
//      path (tkdnd turns %XX into Latin-1 characters and takes any host for a folder), and
//      tells the source the outcome as XDND 5 defines it. The wait for the list is no nested
//      event loop: it ends by its answer, a refusal, or 5 s, whatever the other drags do
//      meanwhile; a refusal and a time-out say why on the console and in the status line's
//      tooltip. A drag source that leaves (XdndLeave) while its drop is being read, as the
//      Wayland compositors' bridges to X11 do, does not end the drop.
//
// Errors: the functions throw tk::Error with Tcl's text when tkdnd refuses a step.
#pragma once

#include <tcl.h>

#include "handlers.hpp"

namespace tessolan {

// Makes window and every widget inside it (not other toplevels, such as menus and tooltips)
// a drop target for files, whose drag sources are told whether the window takes a drop now:
// not while drops_refused() (window_state.hpp).
// Widgets created afterwards are not included: call it once the window is complete.
void register_drop_targets(Tcl_Interp* interp, const char* window);

}  // namespace tessolan
