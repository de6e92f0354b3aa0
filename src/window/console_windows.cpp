// SPDX-License-Identifier: MIT
// Windows: tessolan.exe is a GUI program, so Windows opens no console for it, and started from
// cmd or PowerShell it gets none of theirs: its standard output leads nowhere. It attaches to
// the console of the program that started it (which goes on taking commands meanwhile, as for
// every GUI program), and writes its lines there as UTF-16 text, so that Japanese names show
// whatever the console's code page is. Output redirected to a file or a pipe gets UTF-8 text.
// Why the program cannot start is shown in a message box too, since Explorer and the Start
// menu give it no console at all.
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "platform.hpp"
#include "utf16_windows.hpp"

namespace tessolan {

namespace {

// A file or a pipe that the starter gave as standard output (a redirection) is kept.
bool is_redirected(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(handle);
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

}  // namespace

void attach_starting_console() {
  if (is_redirected(GetStdHandle(STD_OUTPUT_HANDLE))) return;
  // Started from Explorer or the Start menu there is no console to attach to, and the lines
  // are not shown.
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return;
  SetStdHandle(STD_OUTPUT_HANDLE, console);
  if (!is_redirected(GetStdHandle(STD_ERROR_HANDLE))) {
    SetStdHandle(STD_ERROR_HANDLE, console);
    // Tk's and start-up's error texts go through the C runtime's stderr.
    std::freopen("CONOUT$", "w", stderr);
  }
}

void console_line(std::string_view line) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(output, &mode)) {
    const std::wstring text = utf16_of(line) + L"\r\n";
    DWORD written = 0;
    WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  std::cout << line << std::endl;
}

void report_start_failure(std::string_view reason) {
  std::cerr << reason << std::endl;
  // The program's own language first, then the reason as the console line gives it.
  const std::wstring text = L"Tessolan を起動できません。\n\n" + utf16_of(reason);
  MessageBoxW(nullptr, text.c_str(), L"Tessolan", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace tessolan
