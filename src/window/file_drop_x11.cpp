#include "file_drop_x11.hpp"

#include <tk.h>

#include "handlers.hpp"
#include "tk.hpp"
#include "window_state.hpp"

namespace tessolan {

namespace {

// Procedures of this program's own, defined once per interpreter. The dropped paths only
// ever travel as the value of `paths`: tkdnd substitutes %D as [list $data], one word.
constexpr char drop_procedures[] = R"tcl(
namespace eval ::tessolan::drop {
  # A file URI with its percent-escapes decoded: the escapes stand for UTF-8 bytes, and so
  # do the characters that a source sent without escaping them.
  proc decode_uri {uri} {
    set bytes [encoding convertto utf-8 $uri]
    set decoded ""
    set start 0
    while {[regexp -start $start -indices {%[0-9a-fA-F]{2}} $bytes escape]} {
      lassign $escape first last
      append decoded [string range $bytes $start [expr {$first - 1}]]
      append decoded [binary format H2 [string range $bytes [expr {$first + 1}] $last]]
      set start [expr {$last + 1}]
    }
    append decoded [string range $bytes $start end]
    return [encoding convertfrom utf-8 $decoded]
  }

  # 1 when tkdnd turns a percent-encoded UTF-8 file URI into the path that it names. The whole
  # way from URI list to paths is tried where that procedure exists, so that a fix made
  # around the unquoting counts as well as a fix inside it.
  proc tkdnd_decodes_utf8 {} {
    set uri file:///tmp/%E6%97%A5%E6%9C%AC%20%7Ba%7D.png
    set path "/tmp/\u65e5\u672c {a}.png"
    if {[namespace which ::tkdnd::xdnd::_normalise_data] ne ""} {
      if {[catch {::tkdnd::xdnd::_normalise_data text/uri-list $uri} paths]} {return 0}
      return [expr {$paths eq [list $path]}]
    }
    if {[namespace which ::tkdnd::urn_unquote] ne ""} {
      return [expr {[::tkdnd::urn_unquote $uri] eq "file://$path"}]
    }
    return 1
  }

  # The dropped data, read with Tk's own selection retrieval in place of tkdnd's (see
  # file_drop_x11.hpp). Tk gives data whose type it does not read as text as a list of byte
  # values (0x66 0x69 ...); those bytes are the list's UTF-8 text.
  proc read_drop_data {args} {
    array set option $args
    set data [selection get -displayof $option(-displayof) -selection $option(-selection) \
                  -type $option(-type)]
    if {[regexp {^0x[0-9a-fA-F]{1,2}(\s|$)} $data]} {
      set data [encoding convertfrom utf-8 [binary format c* $data]]
    }
    return $data
  }

  # The bindings of every drop target. While drops are refused, both tell the drag source
  # so; otherwise the drop hands the paths to the program's handler and tells the source that
  # the files were copied.
  proc position {} {
    if {[refused]} {return refuse_drop}
    return copy
  }

  proc deliver {command paths} {
    if {[refused]} {return refuse_drop}
    $command $paths
    return copy
  }

  proc register {window command} {
    ::tkdnd::drop_target register $window DND_Files
    bind $window <<DropPosition>> ::tessolan::drop::position
    bind $window <<Drop:DND_Files>> [list ::tessolan::drop::deliver $command %D]
    foreach child [winfo children $window] {
      if {[winfo toplevel $child] eq [winfo toplevel $window]} {register $child $command}
    }
  }
}
)tcl";

// Defines the procedures above once per interpreter, and with them the Tcl command
// ::tessolan::drop::refused: 1 while drops_refused(), else 0.
void define_procedures(Tcl_Interp* interp) {
  if (tk::call(interp, {"namespace", "exists", "::tessolan::drop"}).integer(interp) != 0) return;
  tk::eval_fixed(interp, drop_procedures);
  tk::create_command(interp, "::tessolan::drop::refused", [interp](std::span<Tcl_Obj* const>) {
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(drops_refused()));
  });
}

// Makes tkdnd read the dropped data with Tk's selection retrieval, where tkdnd has a reader of
// its own (it creates it with the first drop target).
void repair_drop_data_reading(Tcl_Interp* interp) {
  if (tk::call(interp, {"namespace", "which", "::_selection_get"}).text().empty()) return;
  tk::eval_fixed(interp, "rename ::_selection_get {}\n"
                         "proc ::_selection_get {args} {::tessolan::drop::read_drop_data {*}$args}");
}

// Tk error handler for the X errors of a drag source that has gone: nothing is left to answer,
// so the error is dropped without a word. Result 0: handled.
int ignore_error(ClientData, XErrorEvent*) { return 0; }

// A drag source's window may be gone by the time the window answers it (a file manager that
// closed or crashed in the middle of a drag, or any client that names a window it has just
// destroyed). tkdnd's answers to it (XdndStatus, XdndFinished: core request SendEvent, 25)
// and its reading of the source's type list (GetProperty, 20) then fail with BadWindow, which
// Xlib's default handler makes fatal. Tk takes these errors for the life of the display.
void take_errors_of_vanished_drag_sources(Tcl_Interp* interp) {
  constexpr int send_event_request = 25;
  constexpr int get_property_request = 20;
  Display* display = Tk_Display(Tk_MainWindow(interp));
  for (int request : {send_event_request, get_property_request}) {
    Tk_CreateErrorHandler(display, BadWindow, request, -1, ignore_error, nullptr);
  }
}

}  // namespace

void register_drop_targets(Tcl_Interp* interp, const char* window, const char* command) {
  define_procedures(interp);
  tk::call(interp, {"::tessolan::drop::register", window, command});
}

bool repair_uri_decoding(Tcl_Interp* interp) {
  define_procedures(interp);
  if (tk::call(interp, {"::tessolan::drop::tkdnd_decodes_utf8"}).integer(interp) != 0) return false;
  if (tk::call(interp, {"namespace", "which", "::tkdnd::urn_unquote"}).text().empty()) return false;
  tk::eval_fixed(interp, "proc ::tkdnd::urn_unquote {url} {::tessolan::drop::decode_uri $url}");
  return true;
}

void register_file_drop() {
  Tcl_Interp* interp = main_window.interp;
  tk::call(interp, {"package", "require", "tkdnd"});
  take_errors_of_vanished_drag_sources(interp);
  repair_uri_decoding(interp);
  register_drop_targets(interp, root, "drop_treeview");
  repair_drop_data_reading(interp);
}

}  // namespace tessolan
