// SPDX-License-Identifier: MIT
// Files dropped from a file manager, through tkdnd 2.6 on X11, and what the window does in
// its place where tkdnd's own handling fails:
//   1. tkdnd asks the toplevel's child under the pointer (a frame of the window, say), not
//      the toplevel, whether it takes the drop, so a toplevel registered alone refuses drops
//      over the widgets inside it. Every widget of the window is therefore registered.
//   2. Every XDND message reaches a generic event handler of the window's before tkdnd sees it
//      (tkdnd reads the messages' fields without checking them). The handler passes on what
//      tkdnd handles safely, swallows what would hurt it, and takes the drop itself; each
//      check is described below.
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
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <tk.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
//
// --- The drop's data ------------------------------------------------------------------------
// XDND has the target ask the owner of XdndSelection for the data (ConvertSelection) with the
// time stamp of XdndDrop. Qt's drag sources (KDE's file manager, every Qt program) serve only
// a request with that time stamp, or one from the window that the drop was sent to, and
// refuse any other; so the request carries both. The answer is a SelectionNotify to the
// requesting window with that request's selection, target, property and time, or with no
// property (None) for a refusal, where Qt names no target either. A list too long for one
// property comes in pieces (INCR, ICCCM 2.7.2): the property first holds the type INCR; once
// it is deleted, the owner writes piece after piece into it, each read and deleted in turn,
// until a piece of length 0.
//
// No nested event loop waits for the answer: the request is sent and the window goes on; the
// answer, each INCR piece and the time-out come as events to this module's handlers. So no
// drop's wait can be held up by another wait on the stack above it (a dialog, a later drop),
// and every wait ends, by its answer or its time-out. An answer that comes late, twice, or to
// an earlier request (another time stamp) is ignored.

constexpr unsigned long max_drag_types = 1024;

// How long the window waits for a drop's list of URIs, from the drop to its last piece. Local
// sources answer within milliseconds (Wayland's bridges in XWayland within 100 ms), a 300 KB
// list in pieces included; a source that has not answered by then has hung or never will.
constexpr unsigned long drop_data_timeout_ms = 5000;
// The longest list of URIs taken: 32 MB, some hundred thousand files.
constexpr unsigned long max_uri_list_bytes = 32ul << 20;

// Why a drop's data did not arrive, as the console and the status line's tooltip say it.
constexpr char refused_reason[] =
    "cannot read the dropped files: the program they were dragged from refused to hand over their list";
constexpr char timed_out_reason[] =
    "cannot read the dropped files: the program they were dragged from did not hand over their list within 5 "
    "seconds";
constexpr char not_a_list_reason[] =
    "cannot read the dropped files: the program they were dragged from sent something that is no list of files";
constexpr char too_long_reason[] =
    "cannot read the dropped files: their list is longer than 32 MB";

// The drop whose data is awaited, from its request to the end of its answer. While it lives,
// the window takes no other drop (its DropsRefused), and its time-out runs.
class DropRead {
 public:
  DropRead(Window source, Time time, Tcl_TimerProc* time_out)
      : source(source), time(time), time_out_(Tcl_CreateTimerHandler(drop_data_timeout_ms, time_out, nullptr)) {}
  ~DropRead() { Tcl_DeleteTimerHandler(time_out_); }
  DropRead(const DropRead&) = delete;
  DropRead& operator=(const DropRead&) = delete;

  const Window source;
  const Time time;           // the drop's time stamp, which the request and its answer carry
  bool incremental = false;  // the answer comes in pieces (INCR), which data collects
  std::string data;

 private:
  Tcl_TimerToken time_out_;
  const DropsRefused refused_;
};

// The drag over the window, as the window's generic event handler has seen it. One window at
// a time has a drop target.
struct XdndState {
  Tcl_Interp* interp = nullptr;
  Display* display = nullptr;
  Window drop_window = None;  // the window with XdndAware: the main window's wrapper
  Atom enter = None, position = None, status = None, leave = None, drop = None, finished = None;
  Atom type_list = None, uri_list = None, action_copy = None;
  Atom selection = None, incr = None, data_property = None;
  Window source = None;       // the source of the last XdndEnter passed on, until it left or dropped
  bool offers_files = false;  // whether it offered a text/uri-list
  std::unique_ptr<DropRead> reading;  // the drop whose data is awaited, if any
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

// The end of a drop's wait: the source is told the outcome, and the files of its list are
// registered; without a list (nullopt), the drop counts as one entry that cannot be read, for
// why_not, which the console and the status line's tooltip give.
void end_drop_read(const std::optional<std::string>& uri_list, const char* why_not) {
  const Window source = xdnd.reading->source;
  xdnd.reading.reset();
  send_finished(source, uri_list.has_value());
  if (xdnd.source == source) xdnd.source = None;
  try {
    drop_treeview(uri_list ? files_of_uri_list(*uri_list) : std::vector<DroppedFile>{{{}, why_not}});
  } catch (const std::exception& e) {
    tk::report_in_background(xdnd.interp, e);
  }
}

// Tcl timer handler: the drop's data did not come in time.
void give_up_drop_read(ClientData) {
  if (xdnd.reading) end_drop_read(std::nullopt, timed_out_reason);
}

// The drop of the current source: its list of URIs is asked for, and the window goes on; the
// answer comes to read_answer.
void take_drop(Window source, Time time) {
  if (!xdnd.offers_files || drops_refused()) {
    send_finished(source, false);
    if (xdnd.source == source) xdnd.source = None;
    return;
  }
  xdnd.reading = std::make_unique<DropRead>(source, time, give_up_drop_read);
  XDeleteProperty(xdnd.display, xdnd.drop_window, xdnd.data_property);
  XConvertSelection(xdnd.display, xdnd.selection, xdnd.uri_list, xdnd.data_property, xdnd.drop_window, time);
  XFlush(xdnd.display);
}

// The value of the data property.
struct PropertyValue {
  Atom type = None;  // None: there is no such property
  int format = 0;
  std::string bytes;      // the items of format 8 (a list, or a piece of one); empty for another format
  bool too_long = false;  // longer than max_uri_list_bytes: nothing read
};

// Reads the data property of the drop window and deletes it, which tells an INCR sender to
// write the next piece.
PropertyValue take_data_property() {
  PropertyValue value;
  unsigned long count = 0;
  unsigned long bytes_after = 0;
  XData data;
  // The length is counted in 32-bit units; a longer property leaves bytes after, and is kept.
  if (XGetWindowProperty(xdnd.display, xdnd.drop_window, xdnd.data_property, 0, max_uri_list_bytes / 4, True,
                         AnyPropertyType, &value.type, &value.format, &count, &bytes_after,
                         data.out()) != Success) {
    value.type = None;
    return value;
  }
  if (bytes_after != 0) {
    value.too_long = true;
    XDeleteProperty(xdnd.display, xdnd.drop_window, xdnd.data_property);
  } else if (value.format == 8 && data.get() != nullptr) {
    value.bytes.assign(reinterpret_cast<const char*>(data.get()), count);
  }
  return value;
}

// Whether a SelectionNotify answers the drop's request: sent to the window that asked, for
// XdndSelection as text/uri-list (or no target, with a refusal), with the request's time stamp,
// in the property asked for or in none; and the first answer (a second one during an INCR
// transfer would take a piece of it for the whole list).
bool answers_the_request(const XSelectionEvent& answer) {
  return xdnd.reading && !xdnd.reading->incremental && answer.requestor == xdnd.drop_window &&
         answer.selection == xdnd.selection &&
         answer.time == xdnd.reading->time &&
         (answer.property == xdnd.data_property ||
          (answer.property == None && (answer.target == xdnd.uri_list || answer.target == None)));
}

// The owner's answer to the request: the list, a refusal, or the start of an INCR transfer
// (whose property, once read, is deleted, which asks for the first piece).
void read_answer(const XSelectionEvent& answer) {
  if (answer.property == None) return end_drop_read(std::nullopt, refused_reason);
  const PropertyValue value = take_data_property();
  if (value.too_long) return end_drop_read(std::nullopt, too_long_reason);
  if (value.type == xdnd.incr && value.format == 32) {
    xdnd.reading->incremental = true;
    return;
  }
  if (value.type == None || value.format != 8) return end_drop_read(std::nullopt, not_a_list_reason);
  end_drop_read(value.bytes, nullptr);
}

// A new value of the data property while an INCR transfer runs: the next piece of the list, or
// its end (a piece of length 0).
void read_piece() {
  const PropertyValue value = take_data_property();
  if (value.type == None) return;  // deleted meanwhile: no piece
  if (value.too_long || xdnd.reading->data.size() + value.bytes.size() > max_uri_list_bytes) {
    return end_drop_read(std::nullopt, too_long_reason);
  }
  if (value.format != 8) return end_drop_read(std::nullopt, not_a_list_reason);
  if (value.bytes.empty()) return end_drop_read(std::move(xdnd.reading->data), nullptr);
  xdnd.reading->data += value.bytes;
}

// Tk generic event handler: sees every X event before Tk hands it on, tkdnd's client message
// handler included. Result 1: the event is taken here and goes no further; 0: Tk goes on.
int guard_xdnd(ClientData, XEvent* event) {
  if (event->xany.display != xdnd.display) return 0;
  if (event->type == SelectionNotify) {
    if (!answers_the_request(event->xselection)) return 0;
    read_answer(event->xselection);
    return 1;
  }
  if (event->type == PropertyNotify) {
    const XPropertyEvent& change = event->xproperty;
    if (xdnd.reading && xdnd.reading->incremental && change.window == xdnd.drop_window &&
        change.atom == xdnd.data_property && change.state == PropertyNewValue) {
      read_piece();
    }
    return 0;  // Tk's handlers of the wrapper's properties see it as ever
  }
  if (event->type != ClientMessage) return 0;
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
  if (!xdnd.reading) {
    take_drop(sender, static_cast<Time>(message.data.l[2]));
  } else if (sender != xdnd.reading->source) {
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
  xdnd.selection = Tk_InternAtom(main, "XdndSelection");
  xdnd.incr = Tk_InternAtom(main, "INCR");
  xdnd.data_property = Tk_InternAtom(main, "_TESSOLAN_DROPPED_URIS");
  // The pieces of an INCR transfer are told by PropertyNotify on the requesting window.
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, parent, &attributes) != 0 &&
      (attributes.your_event_mask & PropertyChangeMask) == 0) {
    XSelectInput(display, parent, attributes.your_event_mask | PropertyChangeMask);
  }
  Tk_CreateGenericHandler(guard_xdnd, nullptr);
  Tk_CreateEventHandler(main, StructureNotifyMask, forget_drop_target, nullptr);
}

// Makes window and every widget inside it (not other toplevels, such as menus and tooltips)
// a drop target for files, whose drag sources are told whether the window takes a drop now:
// not while drops_refused(). Widgets created afterwards are not included: called once the
// window is complete.
void register_drop_targets(Tcl_Interp* interp, const char* window) {
  define_procedures(interp);
  tk::call(interp, {"::tessolan::drop::register", window});
}

}  // namespace

void register_file_drop() {
  Tcl_Interp* interp = main_window.interp;
  tk::call(interp, {"package", "require", "tkdnd"});
  take_errors_of_vanished_drag_sources(Tk_Display(Tk_MainWindow(interp)));
  register_drop_targets(interp, root);
  guard_tkdnd(interp);
}

}  // namespace tessolan
