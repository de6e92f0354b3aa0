// SPDX-License-Identifier: MIT
// The output command: asks for a file name and has the converter write the upload file for
// the registered pictures, slot 0 first.

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "console_lines.hpp"
#include "failure_reasons.hpp"
#include "handlers.hpp"
#include "image_conv.hpp"
#include "platform.hpp"
#include "registration_list.hpp"
#include "window_guards.hpp"
#include "window_state.hpp"
#include "work_off_the_loop.hpp"

namespace tessolan {

namespace {

constexpr char output_failed_message[] = "何らかの理由でMIDIファイルを出力できません。再度試して下さい。";

// The platform's save dialog; the chosen file, none when the user cancels. The extension is
// given with its dot: Tk on X11 appends -defaultextension as it stands, so "mid" would turn a
// typed "upload" into "uploadmid", while Windows strips a leading dot itself and macOS needs none.
std::optional<DroppedFile> ask_output_file() {
  const tk::Obj answer = ask_file_dialog("tk_getSaveFile", {"-title", "名前を付けて保存", "-filetypes",
                                                            tk::list({tk::list({"MIDIシーケンス", ".mid"})}),
                                                            "-initialdir", "./", "-defaultextension", ".mid",
                                                            "-parent", root});
  if (answer.text().empty()) return std::nullopt;
  return chosen_file(answer);
}

bool flag(const char* variable) {
  int value = 0;
  if (Tcl_GetBooleanFromObj(main_window.interp, tk::get_var(main_window.interp, variable).get(), &value) != TCL_OK) {
    throw tk::Error(Tcl_GetStringResult(main_window.interp));
  }
  return value != 0;
}

const char* python_bool(bool value) { return value ? "True" : "False"; }

}  // namespace

void output_midi() {
  // While a dialog is open or a drop is worked on, the button does nothing: a dialog of the
  // desktop's does not hold the window's input as Tk's modal dialog does.
  if (drops_refused()) return;
  const DropsRefused refused;
  tk::set_var(main_window.interp, msg, "");
  forget_failure_reasons();
  if (main_window.file_total_number == 0) return;

  // In the platform's own form, as the failure's reason names it.
  const std::optional<DroppedFile> output_file = ask_output_file();
  if (!output_file) {
    console_line("file not selected");
    return;
  }
  if (!output_file->refusal.empty()) {
    report_failure_reason(output_file->refusal);
    tk::set_var(main_window.interp, msg, output_failed_message);
    show_failure_reasons();
    return;
  }
  const std::string& output_file_name = output_file->path;

  // While the dialog is open the program waits for the user; from here the user waits for it.
  const BusyCursor busy;
  std::vector<std::string> file_list;
  for (int slot = 0; slot < main_window.file_total_number; ++slot) {
    // Every registered slot holds a path.
    const std::string path = read_path_value(slot).value();
    file_list.push_back(path);
    console_line(path);
  }

  bool isOutReset = false;
  bool isOutSetUI = false;
  try {
    console_line("filelist");
    console_line(quoted_texts('[', file_list, ']'));
    isOutReset = flag(chkbox_isOutReset_var);
    isOutSetUI = flag(chkbox_isOutSetUI_var);
    const bool isDrawImage = flag(chkbox_isDrawImage_var);
    // Off the event loop: reading the pictures and writing the file may take long, or stall
    // on a share that stops answering, and the window stays alive meanwhile.
    run_off_the_loop([&] {
      image_conv::mageConvFromFileList(file_list, output_file_name, isOutReset, isOutSetUI, isDrawImage);
    });
    tk::set_var(main_window.interp, msg, "MIDIファイルの出力が完了しました。");
  } catch (const std::exception& e) {
    report_failure_reason(e.what());
    tk::set_var(main_window.interp, msg, output_failed_message);
    show_failure_reasons();
    return;
  }
  console_line(quoted_texts('[', file_list, ']'));
  console_line(std::string(python_bool(isOutReset)) + " " + python_bool(isOutSetUI));
}

}  // namespace tessolan
