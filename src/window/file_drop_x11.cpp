// SPDX-License-Identifier: MIT
#include "file_drop_x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <tk.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <optional>
#include <string>

#include "handlers.hpp"
#include "platform.hpp"
#include "tk.hpp"
#include "uri_list.hpp"
#include "window_guards.hpp"
#include "window_state.hpp"

namespace tessolan {

namespace {

// Procedures of this program's own, defined once per interpreter: the bindings of every drop
// target. While drops are refused, the drag source is told so as soon as it moves over the
// window; otherwise that the window takes the files as copies.
constexpr char drop_procedures[] = R"tcl(
namespace eval ::tessolan::drop {
  proc position {} {
    if {[refused]} {return refuse_drop}
    return copy
  }

  proc register {window} {
    ::tkdnd::drop_target register $window DND_Files
    bind $window <<DropPosition>> ::tessolan::drop::position
    foreach child [winfo children $window] {
      if {[winfo toplevel $child] eq [winfo toplevel $window]} {register $child}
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

// Tk error handler for the X errors of a drag source that has gone: nothing is left to answer,
// so the error is dropped without a word. Result 0: handled.
int ignore_error(ClientData, XErrorEvent*) { return 0; }

// A drag source's window may be gone by the time the window answers it (a file manager that
// closed or crashed in the middle of a drag, or any client that names a window it has just
// destroyed). The answers to it (XdndStatus, XdndFinished: core request SendEvent, 25) and the
// reading of its type list (GetProperty, 20) then fail with BadWindow, which Xlib's default
// handler makes fatal. Tk takes these errors for the life of the display.
void take_errors_of_vanished_drag_sources(Display* display) {
  constexpr int send_event_request = 25;
  constexpr int get_property_request = 20;
  for (int request : {send_event_request, get_property_request}) {
    Tk_CreateErrorHandler(display, BadWindow, request, -1, ignore_error, nullptr);
  }
}

// --- The XDND messages, before tkdnd -----------------------------------------------------
// What tkdnd 2.6 reads from each message it handles (TkDND_XDND.c), and why the window checks
// it first:
//   - every message: its fields are read as 32-bit values whatever the format says, and its
//     window may be any window of the program (tkdnd looks for a Tk toplevel among the X
//     children of a window that is none, and takes a child that is no Tk window for one).
//     Only format 32, sent to the window that says it takes drops (XdndAware), is passed on.
//   - XdndEnter: with the "more than three types" flag, tkdnd reads the source's XdndTypeList
//     property with any length, takes its items for 64-bit atoms whatever their format (a
//     property of 1- or 2-byte items makes it read past Xlib's buffer) and asks the X server
//     for the name of each. The list must be of type ATOM and format 32, of 1 to
//     max_drag_types types; a version outside 3 to 5, which tkdnd ignores, is swallowed too.
//   - XdndPosition, XdndLeave, XdndDrop from another window than the source of the last
//     XdndEnter that was passed on: tkdnd takes them for its current drag's (a position prints
//     a line to standard output, a leave ends that drag).
//   - XdndStatus, XdndFinished: the answers to a drag source, which this window never is;
//     tkdnd's handlers of them fail in Tcl then.
//   - XdndDrop: taken by the window (take_drop), never passed on. While its data is awaited,
//     the other messages go to tkdnd as ever (a leave of the dropping source, or another
//     drag, no longer ends the drop, which tkdnd's own handling of it would lose), and the
//     window takes no other drop.

constexpr unsigned long max_drag_types = 1024;

// The drag over the window, as the window's generic event handler has seen it. One window at
// a time has a drop target.
struct XdndState {
  Tcl_Interp* interp = nullptr;
  Display* display = nullptr;
  Window drop_window = None;  // the window with XdndAware: the main window's wrapper
  Atom enter = None, position = None, status = None, leave = None, drop = None, finished = None;
  Atom type_list = None, uri_list = None, action_copy = None;
  Window source = None;       // the source of the last XdndEnter passed on, until it left or dropped
  bool offers_files = false;  // whether it offered a text/uri-list
  Window dropping = None;     // the source whose drop's data is awaited
};
XdndState xdnd;

// Data that Xlib allocated, freed with XFree.
class XData {
 public:
  XData() noexcept = default;
  ~XData() {
    if (data_ != nullptr) XFree(data_);
  }
  XData(const XData&) = delete;
  XData& operator=(const XData&) = delete;
  unsigned char** out() noexcept { return &data_; }
  const unsigned char* get() const noexcept { return data_; }

 private:
  unsigned char* data_ = nullptr;
};

// Whether a source's XdndEnter is one that tkdnd can take; sets offers_files from its types.
bool is_sound_enter(const XClientMessageEvent& message, bool& offers_files) {
  const long version = (message.data.l[1] >> 24) & 0xFF;
  if (version < 3 || version > 5) return false;
  if ((message.data.l[1] & 1) == 0) {
    offers_files = std::find(&message.data.l[2], &message.data.l[5], static_cast<long>(xdnd.uri_list)) !=
                   &message.data.l[5];
    return true;
  }
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long bytes_after = 0;
  XData data;
  // The length is counted in 32-bit units: a property longer than max_drag_types atoms leaves
  // bytes after, and no more than that is read.
  if (XGetWindowProperty(xdnd.display, static_cast<Window>(message.data.l[0]), xdnd.type_list, 0, max_drag_types,
                         False, AnyPropertyType, &type, &format, &count, &bytes_after, data.out()) != Success) {
    return false;
  }
  if (type != XA_ATOM || format != 32 || bytes_after != 0 || count == 0 || data.get() == nullptr) return false;
  // Xlib hands format-32 items over as longs.
  const long* types = reinterpret_cast<const long*>(data.get());
  offers_files = std::find(types, types + count, static_cast<long>(xdnd.uri_list)) != types + count;
  return true;
}

// The bytes of the dropped data as Tk's selection retrieval gives them: data whose type it does
// not read as text comes as a list of byte values (0x66 0x69 ...); text (a source that serves
// the list as UTF8_STRING) comes as its UTF-8 text.
std::string bytes_of_selection(const std::string& data) {
  std::string bytes;
  std::size_t i = data.find_first_not_of(' ');
  while (i != std::string::npos) {
    const std::size_t end = std::min(data.find(' ', i), data.size());
    const std::string_view value = std::string_view(data).substr(i, end - i);
    if (value.size() < 3 || value.size() > 4 || !value.starts_with("0x")) return data;
    const std::string_view digits = value.substr(2);
    unsigned byte = 0;
    const auto [end_of_digits, error] = std::from_chars(digits.data(), digits.data() + digits.size(), byte, 16);
    if (error != std::errc() || end_of_digits != digits.data() + digits.size()) return data;
    bytes += static_cast<char>(byte);
    i = data.find_first_not_of(' ', end);
  }
  return bytes;
}

// Tells the drag source that the drop is over (XdndFinished, XDND 5): bit 0 of data.l[1] says
// that the window took it, with the action it performed in data.l[2]. Bit 1 is set with it, as
// tkdnd has always sent it: tkdnd's own drag sources read their "accept" there.
void send_finished(Window source, bool accepted) {
  XEvent finished{};
  finished.xclient.type = ClientMessage;
  finished.xclient.display = xdnd.display;
  finished.xclient.window = source;
  finished.xclient.message_type = xdnd.finished;
  finished.xclient.format = 32;
  finished.xclient.data.l[0] = static_cast<long>(xdnd.drop_window);
  finished.xclient.data.l[1] = accepted ? 0x3 : 0;
  finished.xclient.data.l[2] = accepted ? static_cast<long>(xdnd.action_copy) : None;
  XSendEvent(xdnd.display, source, False, NoEventMask, &finished);
  XFlush(xdnd.display);
}

// The drop of the current source: its data is read with Tk's selection retrieval, which waits
// for the source's answer (handling other events meanwhile) and gives up after Tk's selection
// timeout, then the source is told the outcome and the files are registered.
void take_drop(Window source) {
  Tcl_Interp* interp = xdnd.interp;
  Tcl_Preserve(interp);
  std::optional<std::vector<DroppedFile>> files;
  if (xdnd.offers_files && !drops_refused()) {
    // Another drag over the window meanwhile is told that the window takes nothing now.
    const DropsRefused busy;
    xdnd.dropping = source;
    try {
      const tk::Obj data = tk::call(interp, {"selection", "get", "-displayof", root, "-selection", "XdndSelection",
                                             "-type", "text/uri-list"});
      files = files_of_uri_list(bytes_of_selection(data.text()));
    } catch (const std::exception& e) {
      tk::report_in_background(interp, e);
    }
    xdnd.dropping = None;
  }
  // The window may have closed while the data was awaited.
  if (xdnd.interp == interp) {
    send_finished(source, files.has_value());
    if (xdnd.source == source) xdnd.source = None;
    if (files) {
      try {
        drop_treeview(*files);
      } catch (const std::exception& e) {
        tk::report_in_background(interp, e);
      }
    }
  }
  Tcl_Release(interp);
}

// Tk generic event handler: sees every X event before Tk hands it on, tkdnd's client message
// handler included. Result 1: the event is taken here and goes no further; 0: Tk goes on.
int guard_xdnd(ClientData, XEvent* event) {
  if (event->type != ClientMessage || event->xclient.display != xdnd.display) return 0;
  const XClientMessageEvent& message = event->xclient;
  const Atom type = message.message_type;
  const Atom xdnd_types[] = {xdnd.enter, xdnd.position, xdnd.status, xdnd.leave, xdnd.drop, xdnd.finished};
  if (std::find(std::begin(xdnd_types), std::end(xdnd_types), type) == std::end(xdnd_types)) return 0;
  if (message.format != 32 || message.window != xdnd.drop_window) return 1;
  if (type == xdnd.status || type == xdnd.finished) return 1;
  const auto sender = static_cast<Window>(message.data.l[0]);
  if (type == xdnd.enter) {
    bool offers_files = false;
    if (!is_sound_enter(message, offers_files)) return 1;
    xdnd.source = sender;
    xdnd.offers_files = offers_files;
    return 0;
  }
  if (sender != xdnd.source || xdnd.source == None) return 1;
  if (type == xdnd.leave) xdnd.source = None;
  if (type != xdnd.drop) return 0;
  // A drop while another's data is awaited: the same source's again is no new drop.
  if (xdnd.dropping == None) {
    take_drop(sender);
  } else if (sender != xdnd.dropping) {
    send_finished(sender, false);
    xdnd.source = None;
  }
  return 1;
}

// Tk event handler of the main window: once it is destroyed, its drop target is gone.
void forget_drop_target(ClientData, XEvent* event) {
  if (event->type != DestroyNotify) return;
  Tk_DeleteGenericHandler(guard_xdnd, nullptr);
  xdnd = XdndState{};
}

// Puts the generic handler in front of tkdnd for the main window's display.
void guard_tkdnd(Tcl_Interp* interp) {
  Tk_Window main = Tk_MainWindow(interp);
  Display* display = Tk_Display(main);
  // tkdnd puts XdndAware on the toplevel's parent, the wrapper that Tk makes for the window
  // manager; the drag sources send their messages there.
  Window root_window = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  XQueryTree(display, Tk_WindowId(main), &root_window, &parent, &children, &count);
  if (children != nullptr) XFree(children);

  Tk_DeleteGenericHandler(guard_xdnd, nullptr);
  xdnd = XdndState{};
  xdnd.interp = interp;
  xdnd.display = display;
  xdnd.drop_window = parent;
  xdnd.enter = Tk_InternAtom(main, "XdndEnter");
  xdnd.position = Tk_InternAtom(main, "XdndPosition");
  xdnd.status = Tk_InternAtom(main, "XdndStatus");
  xdnd.leave = Tk_InternAtom(main, "XdndLeave");
  xdnd.drop = Tk_InternAtom(main, "XdndDrop");
  xdnd.finished = Tk_InternAtom(main, "XdndFinished");
  xdnd.type_list = Tk_InternAtom(main, "XdndTypeList");
  xdnd.uri_list = Tk_InternAtom(main, "text/uri-list");
  xdnd.action_copy = Tk_InternAtom(main, "XdndActionCopy");
  Tk_CreateGenericHandler(guard_xdnd, nullptr);
  Tk_CreateEventHandler(main, StructureNotifyMask, forget_drop_target, nullptr);
}

}  // namespace

void register_drop_targets(Tcl_Interp* interp, const char* window) {
  define_procedures(interp);
  tk::call(interp, {"::tessolan::drop::register", window});
}

void register_file_drop() {
  Tcl_Interp* interp = main_window.interp;
  tk::call(interp, {"package", "require", "tkdnd"});
  take_errors_of_vanished_drag_sources(Tk_Display(Tk_MainWindow(interp)));
  register_drop_targets(interp, root);
  guard_tkdnd(interp);
}

}  // namespace tessolan
