// SPDX-License-Identifier: MIT
// File intake: every dropped path is checked by its content, and each accepted picture is
// registered in the first free slot with its 64x64 preview. One status message per drop.
// Files chosen in the open dialog (Ctrl+O) come in as one drop of their paths.
//
// The files are read off the event loop, which keeps the window alive meanwhile (a file on a
// share that stops answering is given up after 10 s), several at once on the conversion's
// scheduler: each file is opened once, checked, and the previews of the pictures that will be
// registered are fitted together (examine_drop). Then the paths are handled one by one, in the
// order of the drop: everything the window shows and prints is done in the same order, with
// the same outcomes, as if each had been checked and fitted in its turn.

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "failure_reasons.hpp"
#include "handlers.hpp"
#include "image_conv.hpp"
#include "platform.hpp"
#include "registration_list.hpp"
#include "scale.hpp"
#include "window_guards.hpp"
#include "window_state.hpp"
#include "work_off_the_loop.hpp"

namespace tessolan {

namespace {

constexpr char unsupported_file_message[] = "対応外のファイルです。BMP, JPEG, PNG 以外は読み込めません。";
constexpr char too_many_files_message[] = "ファイル数が多すぎます。登録できるのは32ファイルまでです。";
constexpr char files_added_message[] = "ファイルを追加しました。";

bool is_accepted_format(const std::string& format) { return image_conv::isReadableFormat(format); }

// The text of a failure that the conversion library reported.
std::string text_of(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// What one path of a drop turned out to be, found off the event loop: what its check found,
// and for a picture that will be registered, its preview.
struct ExaminedFile {
  std::string format;   // the format's name, where the check could open and identify it
  std::string failure;  // else why not
  std::optional<image_conv::PreviewOutcome> preview;
};

// Examines the paths of a drop onto a list with `free_slots` free slots, reading the files
// and touching nothing of Tk. Each file is opened once: the check's open file is the one its
// preview is fitted from. The paths are opened a batch at a time, as many as could still take
// a free slot, and the accepted ones fitted together once they would fill the free slots (or
// the paths run out): the pictures that will be registered unless one of them fails, which
// leaves its slot to an accepted picture after them. Onto a full list the files are only
// checked.
std::vector<ExaminedFile> examine_drop(const std::vector<DroppedFile>& paths, int free_slots) {
  std::vector<ExaminedFile> examined(paths.size());
  std::size_t next = 0;
  while (next < paths.size()) {
    const std::size_t wanted = static_cast<std::size_t>(free_slots);
    std::vector<std::size_t> to_fit;
    std::vector<image_conv::OpeningOutcome> opened;
    while (next < paths.size() && (wanted == 0 || to_fit.size() < wanted)) {
      const std::size_t batch = std::min(paths.size() - next, wanted == 0 ? FILE_NUM_MAX : wanted - to_fit.size());
      std::vector<std::size_t> indices;
      std::vector<std::string> batch_paths;
      for (std::size_t i = next; i < next + batch; ++i) {
        if (!paths[i].refusal.empty()) {
          examined[i].failure = paths[i].refusal;
          continue;
        }
        indices.push_back(i);
        batch_paths.push_back(paths[i].path);
      }
      next += batch;
      std::vector<image_conv::OpeningOutcome> outcomes = image_conv::openPictures(batch_paths);
      for (std::size_t k = 0; k < indices.size(); ++k) {
        ExaminedFile& file = examined[indices[k]];
        if (outcomes[k].error) {
          file.failure = text_of(outcomes[k].error);
          continue;
        }
        file.format = outcomes[k].picture.format;
        if (wanted > 0 && is_accepted_format(file.format)) {
          to_fit.push_back(indices[k]);
          opened.push_back(std::move(outcomes[k]));
        }
      }
    }
    std::vector<image_conv::PreviewOutcome> previews = image_conv::fitForPreviews(opened);
    for (std::size_t k = 0; k < to_fit.size(); ++k) {
      if (!previews[k].error) --free_slots;
      examined[to_fit[k]].preview = std::move(previews[k]);
    }
  }
  return examined;
}

// The format check: "file_is_ok" for a PNG, BMP or JPEG file (judged by its content, its
// name plays no part) after printing the format's name; "err" for any other file, after
// printing why when it is no picture at all or no file that can be read.
std::string checkFile(const ExaminedFile& f_path) {
  if (f_path.format.empty()) {
    report_failure_reason(f_path.failure);
    return "err";
  }
  if (!is_accepted_format(f_path.format)) return "err";
  console_line(f_path.format);
  return "file_is_ok";
}

// Registers one accepted picture in the first free slot with its fitted preview. The path
// text is written first, so that a picture which failed to decode leaves it in that free row;
// the count grows only once the preview is shown.
void register_picture(const std::string& path, const image_conv::PreviewOutcome& fitted) {
  const int slot = main_window.file_total_number;
  set_path_value(slot, path);
  if (fitted.error) std::rethrow_exception(fitted.error);
  set_preview(slot, fitted.picture);
  ++main_window.file_total_number;
}

// The path column's width: 600, or the widest path text in any row plus 20 pixels (both at 96
// dpi). Free rows count too, with the text that a failed registration left there.
int path_column_width() {
  const int margin = scaled(20);
  int width = main_window.default_filepath_col_width;
  for (int slot = 0; slot < FILE_NUM_MAX; ++slot) {
    const std::optional<std::string> path = read_path_value(slot);
    if (!path) continue;
    const int text_width = call({"font", "measure", font_item, shown_path(*path)}).integer(main_window.interp);
    if (width <= text_width + margin) width = text_width + margin;
  }
  return width;
}

// The platform's open dialog for several files, starting where the save dialog starts, with
// the readable formats' suffixes as the platform's dialog needs them.
// Result: the chosen paths as a Tcl list, in the dialog's order; empty when the user cancels.
tk::Obj ask_picture_files() {
  std::vector<tk::Obj> patterns;
  for (const std::string& pattern : suffix_patterns(image_conv::readableFileSuffixes())) patterns.emplace_back(pattern);
  const tk::Obj picture_patterns = tk::list(patterns);
  const tk::Obj file_types = tk::list({tk::list({"画像", picture_patterns}), tk::list({"すべてのファイル", "*"})});
  return ask_file_dialog("tk_getOpenFile", {"-multiple", 1, "-title", "画像ファイルを追加", "-filetypes", file_types,
                                            "-initialdir", "./", "-parent", root});
}

}  // namespace

void add_picture_files() {
  if (drops_refused()) return;
  std::vector<DroppedFile> files;
  {
    // The dialog is modal: while it is open the window takes no drop either.
    const DropsRefused refused;
    for (const tk::Obj& entry : ask_picture_files().elements(main_window.interp)) files.push_back(chosen_file(entry));
  }
  if (files.empty()) return;
  drop_treeview(files);
}

void drop_treeview(const tk::Obj& drop_data) {
  std::vector<DroppedFile> files;
  for (const tk::Obj& element : drop_data.elements(main_window.interp)) files.push_back({element.text(), {}});
  drop_treeview(files);
}

void drop_treeview(const std::vector<DroppedFile>& paths) {
  // Another drop arriving while this one is worked on (Tk's event loop may run meanwhile) is
  // refused rather than mixed into it; the busy cursor says the window is working.
  const DropsRefused refused;
  const BusyCursor busy;
  forget_failure_reasons();
  std::vector<ExaminedFile> examined;
  const int free_slots = FILE_NUM_MAX - main_window.file_total_number;
  run_off_the_loop([&] { examined = examine_drop(paths, free_slots); });
  std::string event_err = "none";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (checkFile(examined[i]) != "file_is_ok") {
      event_err = "err";
      continue;
    }
    if (main_window.file_total_number >= FILE_NUM_MAX) {
      event_err = "err_many";
      continue;
    }
    try {
      register_picture(paths[i].path, examined[i].preview.value());
    } catch (const std::exception& e) {
      report_failure_reason(e.what());
      event_err = "err";
    }
  }
  console_line("file_num = " + std::to_string(main_window.file_total_number));

  const char* message = files_added_message;
  if (event_err == "err") message = unsupported_file_message;
  if (event_err == "err_many") message = too_many_files_message;
  tk::set_var(main_window.interp, msg, message);
  show_failure_reasons();

  update_subMessage();
  const int width = path_column_width();
  call({tv, "column", col_Filepath, "-width", width});
  console_line("val_max = " + std::to_string(width));
  manageDrawings();
}

}  // namespace tessolan
