// SPDX-License-Identifier: MIT
// Files dropped from Explorer onto the main window, on Windows, where Tk 8.6 takes no drops of
// its own and tkdnd is not built. The toplevel's own window is an OLE drop target
// (RegisterDragDrop), as Explorer's drags look for:
//   - A drop over any widget goes to the nearest enclosing window that is a drop target; every
//     widget's window lies inside the toplevel's, so one target covers them all, wherever on the
//     window the files are dropped.
//   - The toplevel's window, unlike the frame around it that Tk makes for the title bar, lives
//     as long as the toplevel: Tk moves it into a new frame when it rebuilds one.
//   - The target answers while the files are dragged over it, so the pointer shows before the
//     drop whether the window takes them: it takes files (CF_HDROP), as copies, never moves.
//   - The paths arrive as UTF-16 (DragQueryFileW) and go on as UTF-8, all of one drop in one
//     Tcl list, in the order the drop gave them.
// The older way, WM_DROPFILES to a window that accepts files, is not used: Wine 10 posts it to
// the frame around the toplevel instead of the window that accepts them.
#include <windows.h>
// ole2.h and shellapi.h need the types of windows.h.
#include <ole2.h>
#include <shellapi.h>
#include <tk.h>
#include <tkPlatDecls.h>

#include <memory>
#include <string>
#include <vector>

#include "handlers.hpp"
#include "platform.hpp"
#include "tk.hpp"
#include "utf16_windows.hpp"
#include "window_guards.hpp"
#include "window_state.hpp"

namespace tessolan {

namespace {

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

// The paths of a drop, waiting to be handed on.
struct PendingDrop {
  Tcl_Interp* interp;
  tk::Obj paths;
};

// Hands a drop's paths to the Tcl command drop_treeview, as Tk runs a binding: an error goes to
// the background error handler, and no exception unwinds into Windows.
void deliver(ClientData data) {
  const std::unique_ptr<PendingDrop> drop(static_cast<PendingDrop*>(data));
  Tcl_Interp* interp = drop->interp;
  Tcl_Preserve(interp);
  try {
    tk::call(interp, {"drop_treeview", drop->paths});
  } catch (const std::exception& e) {
    tk::report_in_background(interp, e);
  }
  Tcl_Release(interp);
}

// Takes the paths of a drop now and hands them on once the drop has returned to its source:
// Explorer waits for Drop to return, and reading many large pictures takes a while.
void deliver_when_idle(Tcl_Interp* interp, HDROP drop) {
  Tcl_DoWhenIdle(deliver, new PendingDrop{interp, tk::list(dropped_paths(drop))});
}

FORMATETC file_list_format() { return {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// The drop target of the toplevel's window. OLE calls it on this thread, from the message
// loop that Tk runs. It lives as long as the program, so its reference count only counts.
class DropTarget final : public IDropTarget {
 public:
  Tcl_Interp* interp = nullptr;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
      *object = static_cast<IDropTarget*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    FORMATETC format = file_list_format();
    carries_files_ = data->QueryGetData(&format) == S_OK;
    *effect = answer(*effect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect = answer(*effect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }

  // While an output or another drop is worked on the list must not change: such a drop is
  // refused, as the X11 side refuses it.
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    const DWORD allowed = *effect;
    *effect = DROPEFFECT_NONE;
    FORMATETC format = file_list_format();
    STGMEDIUM medium{};
    if (drops_refused() || (allowed & DROPEFFECT_COPY) == 0 || data->GetData(&format, &medium) != S_OK) return S_OK;
    *effect = DROPEFFECT_COPY;
    deliver_when_idle(interp, static_cast<HDROP>(medium.hGlobal));
    ReleaseStgMedium(&medium);
    return S_OK;
  }

 private:
  // What the pointer shows over the window: a copy of the files, unless they cannot be taken.
  DWORD answer(DWORD allowed) const {
    return carries_files_ && !drops_refused() && (allowed & DROPEFFECT_COPY) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  }

  ULONG references_ = 0;
  bool carries_files_ = false;
};
DropTarget drop_target;

}  // namespace

void register_file_drop() {
  Tcl_Interp* interp = main_window.interp;
  Tk_Window toplevel = Tk_MainWindow(interp);
  Tk_MakeWindowExist(toplevel);
  drop_target.interp = interp;
  // OLE on this thread (S_FALSE: it was already); its drag and drop runs in Tk's message loop.
  if (FAILED(OleInitialize(nullptr)) || RegisterDragDrop(Tk_GetHWND(Tk_WindowId(toplevel)), &drop_target) != S_OK)
    throw tk::Error("the window cannot take dropped files");
}

}  // namespace tessolan
