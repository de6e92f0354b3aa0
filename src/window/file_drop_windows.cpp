// Files dropped from Explorer onto the main window, on Windows, where Tk 8.6 takes no drops of
// its own and tkdnd is not built. The toplevel's own window accepts files (DragAcceptFiles),
// and a window procedure put in front of Tk's takes WM_DROPFILES:
//   - Windows delivers a drop over any widget to the nearest enclosing window that accepts
//     files; every widget's window lies inside the toplevel's, so one window covers them all,
//     wherever on the window the files are dropped.
//   - The toplevel's window, unlike the frame around it that Tk makes for the title bar, lives
//     as long as the toplevel: Tk moves it into a new frame when it rebuilds one.
//   - The paths arrive as UTF-16 (DragQueryFileW) and go on as UTF-8, all of one drop in one
//     Tcl list, in the order the drop gave them.
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>
#include <tk.h>
#include <tkPlatDecls.h>

#include <string>
#include <vector>

#include "handlers.hpp"
#include "tk.hpp"
#include "window_state.hpp"

namespace tessolan {

namespace {

// The one window that takes drops, the procedure that Tk gave it, and its interpreter.
struct DropWindow {
  HWND window = nullptr;
  WNDPROC tk_procedure = nullptr;
  Tcl_Interp* interp = nullptr;
};
DropWindow drop_window;

std::string utf8_of(const std::wstring& wide) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
  return text;
}

// The paths of one drop, in its order.
std::vector<tk::Obj> dropped_paths(HDROP drop) {
  std::vector<tk::Obj> paths;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::wstring path(DragQueryFileW(drop, i, nullptr, 0), L'\0');
    DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size() + 1));
    paths.emplace_back(utf8_of(path));
  }
  return paths;
}

// Hands a drop to the Tcl command drop_treeview, as Tk runs a binding: an error goes to the
// background error handler, and no exception unwinds into Windows.
void deliver(HDROP drop) {
  Tcl_Interp* interp = drop_window.interp;
  Tcl_Preserve(interp);
  try {
    tk::call(interp, {"drop_treeview", tk::list(dropped_paths(drop))});
  } catch (const std::exception& e) {
    Tcl_SetObjResult(interp, tk::Obj(e.what()).get());
    Tcl_BackgroundException(interp, TCL_ERROR);
  }
  Tcl_Release(interp);
}

LRESULT CALLBACK drop_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DROPFILES) {
    const auto drop = reinterpret_cast<HDROP>(wparam);
    // While an output or another drop is worked on the list must not change: such a drop is
    // taken from the system and dropped, as the X11 side refuses it.
    if (!drops_refused()) deliver(drop);
    DragFinish(drop);
    return 0;
  }
  return CallWindowProcW(drop_window.tk_procedure, window, message, wparam, lparam);
}

}  // namespace

// drop_treeview paths: the Tcl command that a drop onto the window calls.
// Result: empty. Side effects: those of drop_treeview (registrations, status line, counter).
void register_file_drop() {
  Tcl_Interp* interp = main_window.interp;
  tk::create_command(interp, "drop_treeview", [](std::span<Tcl_Obj* const> args) {
    if (args.size() != 1) throw tk::Error("wrong # args: should be \"drop_treeview paths\"");
    drop_treeview(tk::Obj::from(args[0]));
  });

  Tk_Window toplevel = Tk_MainWindow(interp);
  Tk_MakeWindowExist(toplevel);
  drop_window.window = Tk_GetHWND(Tk_WindowId(toplevel));
  drop_window.interp = interp;
  drop_window.tk_procedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      drop_window.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&drop_window_procedure)));
  if (drop_window.tk_procedure == nullptr) throw tk::Error("the window cannot take dropped files");
  DragAcceptFiles(drop_window.window, TRUE);
}

}  // namespace tessolan
