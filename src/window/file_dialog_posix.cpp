// SPDX-License-Identifier: MIT
// X11 and macOS: Tk's file dialogs, with one mend to Tk's own open dialog (X11). Tk's own
// dialog on X11 matches a file type's patterns by case, so a picture named PHOTO.JPG needs the
// pattern .JPG too.
#include <algorithm>
#include <cctype>
#include <vector>

#include "platform.hpp"
#include "window_state.hpp"

namespace tessolan {

namespace {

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

}  // namespace

tk::Obj ask_file_dialog(const char* command, std::initializer_list<tk::Arg> options) {
  take_typed_names_whole();
  std::vector<tk::Obj> words;
  words.emplace_back(command);
  for (const tk::Arg& option : options) words.push_back(tk::Obj::from(option.get()));
  return tk::call(main_window.interp, words);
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
