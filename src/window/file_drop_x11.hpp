// Files dropped from a file manager, through tkdnd, and the faults of tkdnd 2.6 on X11 that
// the window works around:
//   1. tkdnd asks the toplevel's child under the pointer (a frame of the window, say), not
//      the toplevel, whether it takes the drop, so a toplevel registered alone refuses drops
//      over the widgets inside it. Every widget of the window is therefore registered.
//   2. tkdnd turns each %XX of a file URI into the character with that code (Latin-1), so
//      the UTF-8 bytes of a name like 日本.png arrive as mojibake. Its unquoting is replaced
//      by a decoding of the UTF-8 bytes, unless the tkdnd in use already decodes them.
//   3. tkdnd's own reading of the dropped data mishandles the incremental transfer (INCR) in
//      which GTK file managers send a list of more than 256 KB: it takes a second over it,
//      and the next drop then reads an empty list. The data is read with Tk's own selection
//      retrieval instead.
// A later tkdnd without these faults takes these steps without harm.
//
// Errors: the functions throw tk::Error with Tcl's text when tkdnd refuses a step.
#pragma once

#include <tcl.h>

namespace tessolan {

// Makes window and every widget inside it (not other toplevels, such as menus and tooltips)
// a drop target for files whose drops call the Tcl command `command` with one argument, the
// dropped paths as a Tcl list, unless drops_refused() (window_state.hpp). The drop data is
// handed over as a value, never evaluated.
// Widgets created afterwards are not included: call it once the window is complete.
void register_drop_targets(Tcl_Interp* interp, const char* window, const char* command);

// Makes tkdnd decode a file URI's percent-escapes as UTF-8 bytes. Returns true when its
// unquoting was replaced; false, leaving tkdnd as it was, when tkdnd already decodes them or
// has no unquoting procedure of that name to replace.
bool repair_uri_decoding(Tcl_Interp* interp);

}  // namespace tessolan
