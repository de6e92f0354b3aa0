// SPDX-License-Identifier: MIT
// File intake: every dropped path is checked by its content, and each accepted picture is
// registered in the first free slot with its 64x64 preview. One status message per drop.
// Files chosen in the open dialog (Ctrl+O) come in as one drop of their paths.
//
// The paths are handled one by one, in the order of the drop, but the previews are fitted
// ahead, several at once on the conversion's scheduler: when a picture is about to be
// registered and its preview is not ready, the previews of it and of the pictures after it
// that will be registered too (those that pass the format check, as many as there are free
// slots) are fitted together. Everything the window shows and prints is then done in the
// same order, with the same outcomes, as if each had been fitted in its turn.

#include <exception>
#include <optional>
#include <stdexcept>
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

namespace tessolan {

namespace {

constexpr char unsupported_file_message[] = "対応外のファイルです。BMP, JPEG, PNG 以外は読み込めません。";
constexpr char too_many_files_message[] = "ファイル数が多すぎます。登録できるのは32ファイルまでです。";
constexpr char files_added_message[] = "ファイルを追加しました。";

bool is_accepted_format(const std::string& format) { return image_conv::isReadableFormat(format); }

// The path of a dropped file; throws its refusal for an entry that names no file here.
const std::string& path_of(const DroppedFile& file) {
  if (!file.refusal.empty()) throw std::runtime_error(file.refusal);
  return file.path;
}

// The format check: "file_is_ok" for a PNG, BMP or JPEG file (judged by its content, its
// name plays no part) after printing the format's name; "err" for any other file, after
// printing why when it is no picture at all or no file that can be read.
std::string checkFile(const DroppedFile& f_path) {
  std::string format;
  try {
    format = image_conv::identifyFormat(path_of(f_path));
  } catch (const std::exception& e) {
    report_failure_reason(e.what());
    return "err";
  }
  if (!is_accepted_format(format)) return "err";
  console_line(format);
  return "file_is_ok";
}

// The previews fitted ahead, by the index of their path in the drop.
using PreviewsAhead = std::vector<std::optional<image_conv::PreviewOutcome>>;

// Fits together the preview of paths[first], which is about to be registered, and those of
// the paths after it that the format check accepts, up to `free_slots` in all: the pictures
// that will be registered unless one of them fails. The check itself runs again in its turn
// (and prints then); this look-ahead only reads the formats.
void fit_previews_ahead(const std::vector<DroppedFile>& paths, std::size_t first, int free_slots,
                        PreviewsAhead& ahead) {
  std::vector<std::size_t> indices{first};
  for (std::size_t i = first + 1; i < paths.size() && static_cast<int>(indices.size()) < free_slots; ++i) {
    try {
      if (is_accepted_format(image_conv::identifyFormat(path_of(paths[i])))) indices.push_back(i);
    } catch (const std::exception&) {
      // The check prints why in its turn.
    }
  }
  std::vector<std::string> fitted_paths;
  for (std::size_t i : indices) fitted_paths.push_back(paths[i].path);
  std::vector<image_conv::PreviewOutcome> outcomes = image_conv::fitForPreviews(fitted_paths);
  for (std::size_t k = 0; k < indices.size(); ++k) ahead[indices[k]] = std::move(outcomes[k]);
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
  std::vector<tk::Obj> paths;
  {
    // The dialog is modal: while it is open the window takes no drop either.
    const DropsRefused refused;
    // Paths in the platform's own form, as a drop from its file manager brings them.
    for (const tk::Obj& path : ask_picture_files().elements(main_window.interp)) {
      paths.emplace_back(native_path(path.text()));
    }
  }
  if (paths.empty()) return;
  drop_treeview(tk::list(paths));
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
  PreviewsAhead ahead(paths.size());
  forget_failure_reasons();
  std::string event_err = "none";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i].path;
    if (checkFile(paths[i]) != "file_is_ok") {
      event_err = "err";
      continue;
    }
    if (main_window.file_total_number >= FILE_NUM_MAX) {
      event_err = "err_many";
      continue;
    }
    try {
      if (!ahead[i]) fit_previews_ahead(paths, i, FILE_NUM_MAX - main_window.file_total_number, ahead);
      register_picture(path, *ahead[i]);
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
