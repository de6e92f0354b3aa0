// SPDX-License-Identifier: MIT
// X11 (and macOS): the desktop's own dialog through the XDG desktop portal where the session
// bus has one (file_dialog_portal.hpp), asked the same question as Tk's dialog would be: the
// same title, file types, starting folder and parent window; else Tk's file dialogs, with one
// mend to Tk's own open dialog (X11). Tk's own dialog on X11 matches a file type's patterns by
// case, so a picture named PHOTO.JPG needs the pattern .JPG too.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_dialog_portal.hpp"
#include "platform.hpp"
#include "scaled_tk.hpp"
#include "uri_list.hpp"
#include "window_state.hpp"

namespace tessolan {

namespace {

// The name that the desktop's save dialog proposes, before its default extension: the
// dialog selects it, so that a typed name replaces it and keeps the extension, and the
// dialog itself asks before a file of that full name is replaced.
constexpr char proposed_name[] = "無題";

std::string lower_case(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string upper_case(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A Tk file type's patterns as the portal's globs: Tk's ".mid" is "*.mid". Globs may be
// matched case-sensitively, as Tk's are on X11: each is given in both cases.
std::vector<std::string> globs_of(const tk::Obj& patterns) {
  std::vector<std::string> globs;
  auto add = [&globs](const std::string& glob) {
    if (std::find(globs.begin(), globs.end(), glob) == globs.end()) globs.push_back(glob);
  };
  for (const tk::Obj& pattern : patterns.elements(main_window.interp)) {
    std::string glob = pattern.text();
    if (glob.starts_with('.')) glob = "*" + glob;
    add(lower_case(glob));
    add(upper_case(glob));
  }
  return globs;
}

// The parent window as the portal names it: "x11:" and the id, in hexadecimal, of the X
// window that the window manager frames (Tk's wrapper of the toplevel).
std::string parent_window_of(const tk::Obj& window) {
  std::string id = call({"wm", "frame", window}).text();
  if (id.starts_with("0x")) id.erase(0, 2);
  return "x11:" + id;
}

// A folder as an absolute path, relative ones from the working folder, its bytes as they are;
// empty when the working folder is gone (the dialog then starts where the desktop chooses).
std::string absolute_folder(const std::string& folder) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(folder, error);
  if (error) return {};
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

// Whether the last part of a path has an extension, as Tcl's `file extension` sees it: any dot.
bool has_extension(std::string_view path) {
  return path.substr(path.find_last_of('/') + 1).find('.') != std::string_view::npos;
}

// Tk's save dialog appends the default extension to a name typed without one, and asks
// before that file is replaced. The desktop's dialog asked about the name it returned; for a
// name that gets the extension only here, and exists, the same question is asked here. True
// when `uri` (extended) may be written, false to ask for another name.
bool replacement_accepted(const std::string& path, const std::string& title) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return true;
  const std::string name = path.substr(path.find_last_of('/') + 1);
  const std::string answer =
      call({"tk_messageBox", "-parent", root, "-icon", "warning", "-type", "yesno", "-title", title, "-message",
            "「" + name + "」は既に存在します。置き換えますか?"})
          .text();
  return answer == "yes";
}

// Tk's own open dialog (tkfbox.tcl, X11) reads the text typed into its name field as a Tcl
// list of names when several files may be chosen: it split a typed name with a blank into
// words, each of which it then took for a file of its own, and gave a word without an extension
// the filter's first one ("鍵盤 two words.png" became "鍵盤.bmp", which does not exist); a
// lone '"' is no list at all, and Return raised a Tcl error. Its Return and Open handler is
// replaced here: a typed text that as a whole names an existing file is that file, as is a
// text that is no list; any other text is the list of names that the dialog itself puts there
// for the names chosen in its file list (a name with a blank in braces), or that the user typed
// separated by blanks. An open dialog adds no extension: the names are of files that exist.
// The script is the program's own, with no value from outside in it; the handler leaves the
// save dialog as Tk made it.
constexpr char names_typed_whole[] = R"tcl(
proc ::tk::dialog::file::ActivateEnt {w} {
    upvar ::tk::dialog::file::[winfo name $w] data
    set text [$data(ent) get]
    if {$data(type) eq "open"} {
        set data(-defaultextension) ""
    }
    if {$data(-multiple) && [string is list $text]
            && !([llength $text] > 1 && [file isfile [JoinFile $data(selectPath) $text]])} {
        foreach name $text {
            VerifyFileName $w $name
        }
    } else {
        VerifyFileName $w $text
    }
}
)tcl";

// Loads Tk's dialog script, where it has one, and mends it as above; where Tk's script has
// not the procedures that the mend relies on (macOS's native dialogs), it is left alone.
void take_typed_names_whole() {
  Tcl_Interp* interp = main_window.interp;
  if (call({"auto_load", "::tk::dialog::file::ActivateEnt"}).integer(interp) != 1) return;
  if (call({"info", "procs", "::tk::dialog::file::VerifyFileName"}).text().empty()) return;
  tk::eval_fixed(interp, names_typed_whole);
}

tk::Obj ask_tk(const char* command, std::initializer_list<tk::Arg> options) {
  take_typed_names_whole();
  scale_save_dialog_file_list();
  std::vector<tk::Obj> words;
  words.emplace_back(command);
  for (const tk::Arg& option : options) words.push_back(tk::Obj::from(option.get()));
  return tk::call(main_window.interp, words);
}

// Asks the desktop's dialog the question of Tk's `command` with `options`; no result when the
// portal did not take it.
std::optional<tk::Obj> ask_portal(const char* command, std::initializer_list<tk::Arg> options) {
  std::map<std::string, tk::Obj> given;
  for (auto option = options.begin(); option != options.end() && option + 1 != options.end(); option += 2) {
    given.emplace(tk::Obj::from(option->get()).text(), tk::Obj::from((option + 1)->get()));
  }
  auto text_of = [&given](const char* option) { return given.contains(option) ? given[option].text() : ""; };

  portal::ChooserQuestion question;
  question.save = std::string_view(command) == "tk_getSaveFile";
  question.title = text_of("-title");
  question.parent_window = parent_window_of(given.contains("-parent") ? tk::Obj(given["-parent"].text()) : tk::Obj(root));
  if (given.contains("-filetypes")) {
    for (const tk::Obj& type : given["-filetypes"].elements(main_window.interp)) {
      const std::vector<tk::Obj> parts = type.elements(main_window.interp);
      if (parts.size() >= 2) question.filters.push_back({parts[0].text(), globs_of(parts[1])});
    }
  }
  question.current_folder = absolute_folder(given.contains("-initialdir") ? text_of("-initialdir") : ".");
  const std::string extension = text_of("-defaultextension");
  question.current_name = proposed_name + extension;
  if (given.contains("-multiple")) {
    int multiple = 0;
    if (Tcl_GetBooleanFromObj(main_window.interp, given["-multiple"].get(), &multiple) != TCL_OK) {
      throw tk::Error(Tcl_GetStringResult(main_window.interp));
    }
    question.multiple = multiple != 0;
  }

  while (true) {
    const std::optional<std::vector<std::string>> uris = portal::ask(question);
    if (!uris) return std::nullopt;
    if (!question.save) {
      std::vector<tk::Obj> entries(uris->begin(), uris->end());
      return tk::list(entries);
    }
    if (uris->empty()) return tk::Obj("");
    const std::vector<DroppedFile> chosen = files_of_uri_list(uris->front());
    if (extension.empty() || chosen.size() != 1 || !chosen.front().refusal.empty() || has_extension(chosen.front().path)) {
      return tk::Obj(uris->front());
    }
    const std::string extended = chosen.front().path + extension;
    if (replacement_accepted(extended, question.title)) return tk::Obj(uris->front() + extension);
    // Asked again, with the full name proposed in its folder: the dialog asks about it itself.
    question.current_folder = extended.substr(0, std::max<std::size_t>(extended.find_last_of('/'), 1));
    question.current_name = extended.substr(extended.find_last_of('/') + 1);
  }
}

}  // namespace

tk::Obj ask_file_dialog(const char* command, std::initializer_list<tk::Arg> options) {
  if (portal::file_chooser_available()) {
    if (std::optional<tk::Obj> answer = ask_portal(command, options)) return std::move(*answer);
  }
  return ask_tk(command, options);
}

std::vector<std::string> suffix_patterns(const std::vector<std::string>& suffixes) {
  std::vector<std::string> patterns = suffixes;
  for (std::string suffix : suffixes) {
    std::ranges::transform(suffix, suffix.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    patterns.push_back(suffix);
  }
  return patterns;
}

std::string native_path(std::string_view path) { return std::string(path); }

}  // namespace tessolan
