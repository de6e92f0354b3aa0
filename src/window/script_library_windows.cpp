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

#include <algorithm>
#include <string>

#include "platform.hpp"
#include "tk.hpp"
#include "utf16_windows.hpp"

namespace tessolan {

namespace {

// The folder that holds the running program, as Windows names it (with backslashes).
std::wstring program_folder() {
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
  return path;
}

// Tcl's own complaint names a list of folders that it looked in, in Tcl's form: the one
// script whose absence stops the program is named instead, with what to do.
void require_script(const std::wstring& lib, const wchar_t* script) {
  const std::wstring path = lib + script;
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return;
  throw tk::Error("cannot read " + utf8_of(path) +
                  ": no such file. Tessolan needs the lib folder that comes with it beside tessolan.exe: "
                  "unpack the whole zip, or install Tessolan again");
}

}  // namespace

void locate_script_libraries(Tcl_Interp* interp) {
  const std::wstring lib = program_folder() + L"\\lib\\";
  require_script(lib, L"tcl" TCL_VERSION L"\\init.tcl");
  require_script(lib, L"tk" TK_VERSION L"\\tk.tcl");
  // Tcl's own form, with forward slashes.
  std::string folder = utf8_of(program_folder());
  std::ranges::replace(folder, '\\', '/');
  tk::set_var(interp, "tcl_library", folder + "/lib/tcl" TCL_VERSION);
  tk::set_var(interp, "tk_library", folder + "/lib/tk" TK_VERSION);
}

}  // namespace tessolan
