// SPDX-License-Identifier: MIT
// The Windows program carries Tcl's and Tk's scripts in lib/ beside tessolan.exe:
//   tessolan.exe, tcl86.dll, tk86.dll, ... the program and its DLLs
//   lib/tcl8.6/   Tcl's scripts (init.tcl, encoding/, msgs/, ...)
//   lib/tcl8/     Tcl's modules (msgcat, which the tooltip package requires)
//   lib/tk8.6/    Tk's scripts (tk.tcl, ttk/, msgs/, ...)
//   lib/tooltip/  tklib's tooltip package, with its pkgIndex.tcl
// Tcl itself would look one folder higher (its own search expects bin/ beside lib/), so the
// two library variables are set first; Tcl then puts lib/, the folder above tcl_library, on
// auto_path, where `package require tooltip` finds the package, and lib/tcl8 on the module
// path. A TCL_LIBRARY in the environment, left by another Tcl installation, does not take the
// program's place.
#include <tk.h>
#include <windows.h>

#include <string>

#include "platform.hpp"
#include "tk.hpp"

namespace tessolan {

namespace {

// The folder that holds the running program, in UTF-8 with forward slashes.
std::string program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) throw tk::Error("the program cannot find its own folder");
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  path.resize(path.find_last_of(L"\\/"));
  for (wchar_t& c : path) {
    if (c == L'\\') c = L'/';
  }
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0, nullptr, nullptr);
  std::string folder(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), folder.data(), size, nullptr, nullptr);
  return folder;
}

}  // namespace

void locate_script_libraries(Tcl_Interp* interp) {
  const std::string lib = program_folder() + "/lib/";
  tk::set_var(interp, "tcl_library", lib + "tcl" TCL_VERSION);
  tk::set_var(interp, "tk_library", lib + "tk" TK_VERSION);
}

}  // namespace tessolan
