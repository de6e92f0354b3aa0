// SPDX-License-Identifier: MIT
// Windows: Tk's file dialogs are the system's (comdlg32). Under Wine, a dialog copies the
// folder and the typed name into a buffer of MAX_PATH characters on its stack when the user
// presses Save or Open (COMDLG32_GetCanonicalPath, in the old dialog and in IFileDialog alike),
// and a name of 260 characters or more overwrites the stack and ends the program. Windows' own
// dialogs are not known to do so and are left as they are. Under Wine the dialog is shown in
// its older form, which answers CDM_GETFOLDERPATH and CDM_GETSPEC, so that the folder and the
// typed name can be measured before the dialog acts on them, and a name too long for it is
// refused with a message box on the dialog, which stays open for a shorter one. Several names
// typed at once are measured together, which refuses some that would fit one by one.
// Windows' dialogs match a file type's patterns without regard to case, and name paths with
// backslashes.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform.hpp"
#include "window_state.hpp"

namespace tessolan {

namespace {

bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The text that a dialog message of the CDM_ kind fills in: it first tells the size it needs.
std::wstring dialog_text(HWND dialog, UINT message) {
  const LRESULT size = SendMessageW(dialog, message, 0, 0);
  if (size <= 0) return {};
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  SendMessageW(dialog, message, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text.data()));
  text.resize(wcsnlen(text.c_str(), text.size()));
  return text;
}

// The length of the path that the dialog makes of its folder and the typed name, as Wine does:
// a name with a drive or a leading backslash stands alone (the latter on the folder's drive),
// any other is appended to the folder. The save dialog's default extension may follow it.
std::size_t combined_length(HWND dialog) {
  const std::wstring name = dialog_text(dialog, CDM_GETSPEC);
  if (name.size() >= 2 && name[1] == L':') return name.size();
  if (!name.empty() && (name[0] == L'\\' || name[0] == L'/')) return 2 + name.size();
  return dialog_text(dialog, CDM_GETFOLDERPATH).size() + 1 + name.size();
}

// The length of the extension that the open save dialog adds to a name without one: its
// -defaultextension, as ask_file_dialog was given it (none for the open dialog).
std::size_t default_extension_length = 0;
constexpr UINT_PTR guard_id = 1;

// The file dialog's window procedure before Wine's own: Save or Open (IDOK) with a name that
// would not fit into MAX_PATH characters, extension included, is answered here and goes no
// further. The message box bears the dialog's title.
LRESULT CALLBACK refuse_long_names(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  if (message == WM_COMMAND && LOWORD(wparam) == IDOK &&
      combined_length(dialog) + default_extension_length >= MAX_PATH) {
    const std::wstring text = L"パスが長すぎます。フォルダとファイル名を合わせて" +
                              std::to_wstring(MAX_PATH - 1 - default_extension_length) +
                              L"文字以内にして下さい。";
    std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(dialog)) + 1, L'\0');
    title.resize(static_cast<std::size_t>(GetWindowTextW(dialog, title.data(), static_cast<int>(title.size()))));
    MessageBoxW(dialog, text.c_str(), title.c_str(), MB_OK | MB_ICONWARNING);
    return 0;
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(dialog, refuse_long_names, guard_id);
  return DefSubclassProc(dialog, message, wparam, lparam);
}

HHOOK activation_hook = nullptr;

// Watches the windows that this thread activates while the dialog is open: the file dialog
// (a dialog box that answers CDM_GETFOLDERPATH) gets the guard; message boxes do not.
LRESULT CALLBACK watch_activations(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE) {
    const HWND window = reinterpret_cast<HWND>(wparam);
    wchar_t class_name[16] = {};
    GetClassNameW(window, class_name, 16);
    // Set again on a later activation, the same subclass stays installed once.
    if (std::wstring(class_name) == L"#32770" && SendMessageW(window, CDM_GETFOLDERPATH, 0, 0) > 0) {
      SetWindowSubclass(window, refuse_long_names, guard_id, 0);
    }
  }
  return CallNextHookEx(activation_hook, code, wparam, lparam);
}

// Watches this thread's activations while it lives.
class ActivationWatch {
 public:
  ActivationWatch() { activation_hook = SetWindowsHookExW(WH_CBT, watch_activations, nullptr, GetCurrentThreadId()); }
  ~ActivationWatch() {
    if (activation_hook != nullptr) UnhookWindowsHookEx(activation_hook);
    activation_hook = nullptr;
  }
  ActivationWatch(const ActivationWatch&) = delete;
  ActivationWatch& operator=(const ActivationWatch&) = delete;
};

}  // namespace

tk::Obj ask_file_dialog(const char* command, std::initializer_list<tk::Arg> options) {
  std::vector<tk::Obj> words;
  words.emplace_back(command);
  for (const tk::Arg& option : options) words.push_back(tk::Obj::from(option.get()));
  if (!running_under_wine()) return tk::call(main_window.interp, words);
  default_extension_length = 0;
  for (std::size_t i = 1; i + 1 < words.size(); i += 2) {
    if (words[i].text() == "-defaultextension") default_extension_length = words[i + 1].text().size();
  }
  // Tk's option for its older dialog, which it does not document.
  words.emplace_back("-xpstyle");
  words.emplace_back(1);
  const ActivationWatch watch;
  return tk::call(main_window.interp, words);
}

std::vector<std::string> suffix_patterns(const std::vector<std::string>& suffixes) { return suffixes; }

std::string native_path(std::string_view path) {
  std::string native(path);
  std::ranges::replace(native, '/', '\\');
  return native;
}

}  // namespace tessolan
