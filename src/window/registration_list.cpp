// SPDX-License-Identifier: MIT
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console_lines.hpp"
#include "handlers.hpp"
#include "platform.hpp"
#include "registration_list.hpp"
#include "scale.hpp"
#include "window_state.hpp"

namespace tessolan {

namespace {

// The pixels of a 64x64 picture enlarged to size x size by nearest neighbour: screen pixel x
// shows picture pixel x * 64 / size, rounded down, so each picture pixel becomes a block of
// whole screen pixels (at 1.5 blocks of 2 and 1 alternate), as sharp as the instrument's
// screen shows it. Tk's own zoom takes every subsample-th pixel before it zooms, which drops
// pixels at such factors, so the blocks are laid here.
std::vector<std::uint8_t> enlarged(const image_conv::PreviewPicture& picture, int size) {
  constexpr std::size_t channels = 3;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * channels);
  std::uint8_t* out = pixels.data();
  for (int y = 0; y < size; ++y) {
    const std::size_t line = static_cast<std::size_t>(y * IMAGE_HEIGHT / size) * IMAGE_WIDTH;
    for (int x = 0; x < size; ++x) {
      const std::size_t column = static_cast<std::size_t>(x * IMAGE_WIDTH / size);
      const std::uint8_t* in = picture.pixels.data() + (line + column) * channels;
      out = std::copy(in, in + channels, out);
    }
  }
  return pixels;
}

// A new photo image that shows a 64x64 picture at shown_preview_size(); a free slot gets one
// of reset_image of its own.
tk::Photo photo_of(const image_conv::PreviewPicture& picture) {
  const int size = shown_preview_size();
  tk::Photo photo = tk::Photo::create(main_window.interp, size, size);
  if (size == IMAGE_WIDTH) {
    photo.put(picture.pixels, IMAGE_WIDTH, IMAGE_HEIGHT);
  } else {
    photo.put(enlarged(picture, size), size, size);
  }
  return photo;
}

// The length of the well-formed UTF-8 sequence at the start of text (RFC 3629: no overlong
// forms, no surrogates, nothing beyond U+10FFFF), or 0 when none starts there.
std::size_t utf8_sequence_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte, which rules out the ill-formed
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// Makes the slot's row show photo and keeps it as the slot's entry of file_64_images,
// releasing the image that stood there.
void show_in_slot(int slot, tk::Photo photo) {
  call({tv, "item", item_id(slot), "-image", photo.name()});
  main_window.file_64_images[slot] = std::move(photo);
}

}  // namespace

std::string item_id(int slot) {
  char id[16];
  std::snprintf(id, sizeof id, "Item_%02d", slot);
  return id;
}

std::string shown_path(std::string_view path) {
  std::string shown;
  std::size_t i = 0;
  while (i < path.size()) {
    const std::size_t length = utf8_sequence_length(path.substr(i));
    if (length == 0) {
      shown += "\uFFFD";
      ++i;
    } else {
      shown += path.substr(i, length);
      i += length;
    }
  }
  return shown;
}

void set_path_value(int slot, const std::string& path) {
  call({tv, "set", item_id(slot), col_Filepath, shown_path(path)});
  main_window.path_values[slot] = path;
}

std::optional<std::string> read_path_value(int slot) { return main_window.path_values[slot]; }

void set_preview(int slot, const image_conv::PreviewPicture& picture) { show_in_slot(slot, photo_of(picture)); }

void update_subMessage() {
  char text[32];
  std::snprintf(text, sizeof text, "%02d", main_window.file_total_number);
  tk::set_var(main_window.interp, file_num_msg, std::string(text) + "/32[ファイル]");
}

void manageDrawings() {
  if (main_window.file_total_number == 0) {
    call({"place", front_mes_label, "-relx", "0.2", "-rely", "0.4"});
    call({save_button, "configure", "-state", "disabled"});
  } else {
    call({"place", "forget", front_mes_label});
    call({save_button, "configure", "-state", "normal"});
  }
}

void deleteItem(const std::string& row_id) {
  const int i = std::stoi(row_id.substr(5));
  const int count = main_window.file_total_number;
  if (count == 0 || i >= count) return;
  for (int j = i; j < count - 1; ++j) {
    std::vector<std::string> cells;
    for (const tk::Obj& cell : call({tv, "item", item_id(j + 1), "-values"}).elements(main_window.interp)) {
      cells.push_back(cell.text());
    }
    // The line names the file as its bytes are, not as the list shows it.
    const std::string path = read_path_value(j + 1).value_or("");
    if (cells.size() > 1) cells[1] = path;
    console_line(item_id(j) + " " + item_id(j + 1) + " " + quoted_texts('(', cells, ')'));
    set_path_value(j, path);
    show_in_slot(j, std::move(main_window.file_64_images[j + 1]));
  }
  const int last = count - 1;
  set_path_value(last, "");
  show_in_slot(last, photo_of(main_window.reset_image));
  main_window.file_total_number = last;
  console_line("file num = " + std::to_string(main_window.file_total_number));
  manageDrawings();
}

void create_registration_list() {
  call({"ttk::treeview", tv, "-columns", tk::list({col_Number, col_Filepath}), "-selectmode", "extended"});
  call({tv, "heading", "#0", "-text", " 画像(原寸)", "-anchor", "w"});
  call({tv, "heading", col_Number, "-text", "画面番号", "-anchor", "w"});
  call({tv, "heading", col_Filepath, "-text", "ファイルパス", "-anchor", "w"});
  const int number_width =
      call({"font", "measure", font_title, "画面番号"}).integer(main_window.interp) + scaled(10);
  main_window.default_filepath_col_width = scaled(600);
  const int image_width = scaled(100);
  call({tv, "column", "#0", "-width", image_width, "-minwidth", image_width, "-stretch", 0, "-anchor", "w"});
  call({tv, "column", col_Number, "-width", number_width, "-minwidth", number_width, "-stretch", 0, "-anchor", "w"});
  call({tv, "column", col_Filepath, "-width", main_window.default_filepath_col_width, "-minwidth",
        main_window.default_filepath_col_width, "-stretch", 0, "-anchor", "w"});
}

void style_registration_list() {
  console_line(call({"ttk::style", "theme", "names"}).text());
  call({"ttk::style", "theme", "use", "default"});
  call({"ttk::style", "configure", "Treeview.Heading", "-font", font_title, "-background", theme_back,
        "-foreground", theme_string, "-relief", "solid"});
  // The default theme lightens a heading under the pointer; the headings do nothing when
  // clicked, so they keep their colours in every state.
  call({"ttk::style", "map", "Treeview.Heading", "-background", tk::list({"", theme_back}), "-foreground",
        tk::list({"", theme_string})});
  call({"ttk::style", "configure", "Treeview", "-foreground", theme_string, "-background", theme_label,
        "-fieldbackground", theme_label, "-rowheight", shown_preview_size() + scaled(5)});
}

void style_list_focus_ring() {
  // Tk tiles an image element's middle and edges with the image's own, so they are made
  // large enough that one redraw of the list takes a few dozen copies, not one per pixel.
  // A new photo image is transparent where nothing has been put.
  constexpr int size = 64;
  const int ring = scaled(1);
  main_window.focus_ring = tk::Photo::create(main_window.interp, size, size);
  for (const auto& [left, top, right, bottom] : {std::array{0, 0, size, ring}, {0, size - ring, size, size},
                                                 {0, 0, ring, size}, {size - ring, 0, size, size}}) {
    call({main_window.focus_ring.name(), "put", theme_string, "-to", left, top, right, bottom});
  }
  main_window.no_focus_ring = tk::Photo::create(main_window.interp, size, size);
  // The ring's edges, as wide as the field's border, go over that border; the middle stays
  // transparent. It comes after the field in the layout, so that it is drawn over the border,
  // not under it.
  call({"ttk::style", "element", "create", "Treeview.focusring", "image",
        tk::list({main_window.no_focus_ring.name(), "focus", main_window.focus_ring.name()}), "-border", ring,
        "-sticky", "nswe"});
  const tk::Obj tree_area = tk::list({"Treeview.treearea", "-sticky", "nswe"});
  const tk::Obj padding = tk::list({"Treeview.padding", "-sticky", "nswe", "-children", tree_area});
  call({"ttk::style", "layout", "Treeview",
        tk::list({"Treeview.field", "-sticky", "nswe", "-border", 1, "-children", padding, "Treeview.focusring",
                  "-sticky", "nswe"})});
}

void create_empty_list_hint() {
  call({"label", front_mes_label, "-text", "ここに画像ファイルをドラッグして下さい\nBitmap, JPEG, PNGに対応", "-justify",
        "center", "-font", font_overlay, "-background", theme_label, "-foreground", "#aaaaaa"});
}

void fill_registration_list() {
  for (int slot = 0; slot < FILE_NUM_MAX; ++slot) main_window.file_64_images.push_back(photo_of(main_window.reset_image));
  call({tv, "tag", "configure", "tag_item", "-font", font_item});
  for (int slot = 0; slot < FILE_NUM_MAX; ++slot) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d", slot);
    call({tv, "insert", "", "end", "-id", item_id(slot), "-image", main_window.file_64_images[slot].name(),
          "-values", tk::list({number}), "-tags", "tag_item"});
  }
}

namespace {

int slot_of(const std::string& row_id) { return std::stoi(row_id.substr(5)); }

// Selects one row alone and makes it the keyboard's row, from which Up, Down and Shift go on.
void select_alone(int slot) {
  const std::string row = item_id(slot);
  call({tv, "selection", "set", tk::list({row})});
  call({tv, "focus", row});
  call({tv, "see", row});
  main_window.selection_end = row;
  main_window.selection_end_anchor = row;
}

}  // namespace

std::string keyboard_row() {
  const std::string anchor = call({tv, "focus"}).text();
  // The pointer moves the focus item without touching the end: then the end starts afresh.
  return main_window.selection_end_anchor == anchor ? main_window.selection_end : anchor;
}

void move_selection(int step, bool extend) {
  const std::string anchor = call({tv, "focus"}).text();
  if (anchor.empty()) {
    select_alone(0);
    return;
  }
  const std::string end = keyboard_row();
  const int to = std::clamp(slot_of(end) + step, 0, FILE_NUM_MAX - 1);
  if (!extend) {
    select_alone(to);
    return;
  }
  std::vector<tk::Obj> rows;
  const int from = slot_of(anchor);
  for (int slot = std::min(from, to); slot <= std::max(from, to); ++slot) rows.emplace_back(item_id(slot));
  call({tv, "selection", "set", tk::list(rows)});
  call({tv, "see", item_id(to)});
  main_window.selection_end = item_id(to);
  main_window.selection_end_anchor = anchor;
}

void select_registered_edge(bool last) {
  if (main_window.file_total_number == 0) return;
  select_alone(last ? main_window.file_total_number - 1 : 0);
}

void select_all_registered() {
  std::vector<tk::Obj> rows;
  for (int slot = 0; slot < main_window.file_total_number; ++slot) rows.emplace_back(item_id(slot));
  call({tv, "selection", "set", tk::list(rows)});
}

void create_scroll_bars() {
  call({"ttk::scrollbar", h_scr, "-orient", "horizontal", "-command", tk::list({tv, "xview"})});
  call({"ttk::scrollbar", v_scr, "-orient", "vertical", "-command", tk::list({tv, "yview"})});
  call({tv, "configure", "-xscrollcommand", tk::list({h_scr, "set"}), "-yscrollcommand", tk::list({v_scr, "set"})});
}

void arrange_registration_list() {
  call({"pack", v_scr, "-side", "right", "-fill", "y"});
  call({"pack", h_scr, "-side", "bottom", "-fill", "x"});
  call({"pack", tv, "-side", "top", "-fill", "both", "-expand", 1});
}

}  // namespace tessolan
