// File intake: every dropped path is checked by its content, and each accepted picture is
// registered in the first free slot with its 64x64 preview. One status message per drop.

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "handlers.hpp"
#include "image_conv.hpp"
#include "window_state.hpp"

namespace tessolan {

namespace {

constexpr char unsupported_file_message[] = "対応外のファイルです。BMP, JPEG, PNG 以外は読み込めません。";
constexpr char too_many_files_message[] = "ファイル数が多すぎます。登録できるのは32ファイルまでです。";
constexpr char files_added_message[] = "ファイルを追加しました。";

// The format check: "file_is_ok" for a PNG, BMP or JPEG file (judged by its content, its
// name plays no part) after printing the format's name; "err" for any other file, after
// printing why when it is no picture at all.
std::string checkFile(const std::string& f_path) {
  std::string format;
  try {
    format = image_conv::identifyFormat(f_path);
  } catch (const std::exception& e) {
    console_line(e.what());
    return "err";
  }
  for (const char* accepted : {"PNG", "BMP", "JPEG"}) {
    if (format == accepted) {
      console_line(format);
      return "file_is_ok";
    }
  }
  return "err";
}

// Registers one accepted picture in the first free slot. The path text is written first, so
// that a picture which then fails to decode leaves it in that free row; the count grows only
// once the preview is shown.
void register_picture(const std::string& path) {
  const int slot = main_window.file_total_number;
  set_path_value(slot, path);
  set_preview(slot, image_conv::fitForPreview(path));
  ++main_window.file_total_number;
}

// The path column's width: 600, or the widest path text in any row plus 20 pixels. Free rows
// count too, with the text that a failed registration left there.
int path_column_width() {
  int width = main_window.default_filepath_col_width;
  for (int slot = 0; slot < FILE_NUM_MAX; ++slot) {
    const std::optional<std::string> path = read_path_value(slot);
    if (!path) continue;
    const int text_width = call({"font", "measure", font_item, *path}).integer(main_window.interp);
    if (width <= text_width + 20) width = text_width + 20;
  }
  return width;
}

}  // namespace

void drop_treeview(const tk::Obj& drop_data) {
  std::string event_err = "none";
  for (const tk::Obj& element : drop_data.elements(main_window.interp)) {
    const std::string path = element.text();
    if (checkFile(path) != "file_is_ok") {
      event_err = "err";
      continue;
    }
    if (main_window.file_total_number >= FILE_NUM_MAX) {
      event_err = "err_many";
      continue;
    }
    try {
      register_picture(path);
    } catch (const std::exception& e) {
      console_line(e.what());
      event_err = "err";
    }
  }
  console_line("file_num = " + std::to_string(main_window.file_total_number));

  const char* message = files_added_message;
  if (event_err == "err") message = unsupported_file_message;
  if (event_err == "err_many") message = too_many_files_message;
  tk::set_var(main_window.interp, msg, message);

  update_subMessage();
  const int width = path_column_width();
  call({tv, "column", col_Filepath, "-width", width});
  console_line("val_max = " + std::to_string(width));
  manageDrawings();
}

}  // namespace tessolan
