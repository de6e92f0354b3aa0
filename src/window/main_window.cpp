// SPDX-License-Identifier: MIT
// Start-up of the main window: every widget, font, variable and binding is made here once,
// in a fixed order, before the event loop delivers the first event.
#include "main_window.hpp"

#include <tk.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "handlers.hpp"
#include "icon.hpp"
#include "platform.hpp"
#include "registration_list.hpp"
#include "scale.hpp"
#include "scaled_tk.hpp"
#include "tooltips.hpp"
#include "version.hpp"
#include "window_state.hpp"

namespace tessolan {

namespace {

struct FontSpec {
  const char* name;
  int size;
  const char* weight;
};

// The fonts, all in Tk's default family. The window's pixel sizes were laid out on a screen of
// 72 dots per inch, where a point is a pixel, so the sizes go to Tk in pixels (negative
// sizes), times the desktop's scale factor like every other size: in points, at the 96 to 100
// dots per inch of most other screens, the top row's texts grow by a third and push the
// output button out of the 850-pixel window.
constexpr FontSpec save_button_font{font_button, 16, "normal"};
constexpr FontSpec fonts[] = {
    {font_titleMessage, 15, "bold"},  {font_topMessage, 13, "normal"}, {font_labelframe, 15, "normal"},
    {font_chkbox, 13, "normal"},      {font_bottomMessage, 13, "bold"}, {font_subMessage, 13, "normal"},
    save_button_font,                 {font_title, 12, "normal"},      {font_item, 12, "normal"},
    {font_overlay, 21, "normal"},
};
// The one font that the window does not show until a tooltip shows.
constexpr FontSpec tooltip_font{font_tooltip, 11, "normal"};

void create_font(const FontSpec& font) {
  call({"font", "create", font.name, "-size", -scaled(font.size), "-weight", font.weight});
}

struct CheckButtonSpec {
  const char* widget;
  const char* variable;
  const char* text;
  const char* tooltip;
};

constexpr CheckButtonSpec check_buttons[] = {
    {chkbox_isOutReset, chkbox_isOutReset_var, "リセット命令を出力する",
     "MIDIファイルの最初に、リセット命令(Quenlyra Reset)を挿入します。"},
    {chkbox_isOutSetUI, chkbox_isOutSetUI_var, "UI変更コマンドを出力する",
     "MIDIファイルの最初に、画像表示のための画面モードに変更するコマンド(UI Type Set)を挿入します。"},
    {chkbox_isDrawImage, chkbox_isDrawImage_var, "描画コマンドを出力する",
     "MIDIファイルの最後に、画像表示コマンドを挿入します。\n画像番号順に、240tick(約0.5秒)ずつ画像を表示します。"},
};

constexpr char titletxt[] = "Quenlyra mini用画像登録ツール「Tessolan」";
constexpr char tptxt[] =
    "「画像を埋め込んだMIDIファイル」を出力できます。\n"
    "画像ファイルをドラッグしリストに追加、Delキーでリストから削除します。\n"
    "サイズが64x64dot以上の画像は、縦横比を保ちつつ64x64にリサイズし、\n"
    "中央に配置します。最大32種類の画像を登録できます。";

// Loads Tcl's and Tk's own scripts; Tk takes its application name from argv0, and gets no
// command-line options.
void load_tk(Tcl_Interp* interp) {
  tk::set_var(interp, "argv0", "tessolan");
  tk::set_var(interp, "argv", "");
  tk::set_var(interp, "argc", 0);
  locate_script_libraries(interp);
  if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK) throw tk::Error(Tcl_GetStringResult(interp));
}

// Tcl command report_background_error: Tk's handler of errors in event handlers. Writes the
// error's text to standard error instead of opening Tk's error dialog; the window goes on.
void create_background_error_handler(Tcl_Interp* interp) {
  tk::create_command(interp, "report_background_error", [](std::span<Tcl_Obj* const> args) {
    if (!args.empty()) std::cerr << tk::Obj::from(args[0]).text() << std::endl;
  });
  call({"interp", "bgerror", "", "report_background_error"});
}

// Tcl commands without arguments that run the C++ handler of the same name.
void create_plain_command(Tcl_Interp* interp, const char* name, void (*handler)()) {
  tk::create_command(interp, name, [name, handler](std::span<Tcl_Obj* const> args) {
    if (!args.empty()) throw tk::Error(std::string("wrong # args: should be \"") + name + "\"");
    handler();
  });
}

// Tcl command drop_treeview paths: what a drop onto the window calls, on every platform, with
// the dropped paths as one Tcl list. Result: empty. Side effects: those of drop_treeview
// (registrations, status line, counter, the busy cursor while it works).
void create_drop_command(Tcl_Interp* interp) {
  tk::create_command(interp, "drop_treeview", [](std::span<Tcl_Obj* const> args) {
    if (args.size() != 1) throw tk::Error("wrong # args: should be \"drop_treeview paths\"");
    drop_treeview(tk::Obj::from(args[0]));
  });
}

// Tcl command right_click_menu_show x_root y_root: posts rmenu at that screen position.
void create_menu_show_command(Tcl_Interp* interp) {
  tk::create_command(interp, "right_click_menu_show", [interp](std::span<Tcl_Obj* const> args) {
    if (args.size() != 2) throw tk::Error("wrong # args: should be \"right_click_menu_show x_root y_root\"");
    right_click_menu_show(tk::Obj::from(args[0]).integer(interp), tk::Obj::from(args[1]).integer(interp));
  });
}

// The window's initial size, 850 by 700 pixels at 96 dpi, and its minimum size, 850 by 500,
// fitted with its frame (frame_width and frame_height more than its inside) into the work
// area of the monitor it opens on: on a small or highly scaled screen (1366 by 768 at 150 %)
// they would reach past the screen's edge or under the task bar. What gives way is the list's
// height, as when the user makes the window smaller: the rows above and below the list keep
// theirs; the width gives way only on a screen narrower than the window. A window cut to the
// work area is placed at the area's top left corner, where all of it shows.
void fit_window(int frame_width, int frame_height) {
  const WorkArea& area = main_window.work_area;
  const int room_width = std::max(1, area.width - frame_width);
  const int room_height = std::max(1, area.height - frame_height);
  const int width = std::min(scaled(850), room_width);
  const int height = std::min(scaled(700), room_height);
  std::string geometry = std::to_string(width) + "x" + std::to_string(height);
  if (width < scaled(850) || height < scaled(700)) geometry += tk::position(area.x, area.y);
  call({"wm", "minsize", root, std::min(scaled(850), room_width), std::min(scaled(500), room_height)});
  call({"wm", "geometry", root, geometry});
}

// Tcl command fit_window_with_its_frame window: bound to the window's first <Map>. On X11 the
// window manager's frame is known only once it has framed the window: where the frame is
// larger than the one the window was fitted with, the window is fitted again with it. Tk
// states where the frame's corner stands and where the inside's does, which gives the frame's
// sides and top; its bottom is taken to be as wide as its sides.
void create_frame_fitting_command(Tcl_Interp* interp) {
  tk::create_command(interp, "fit_window_with_its_frame", [interp](std::span<Tcl_Obj* const> args) {
    if (args.size() != 1) throw tk::Error("wrong # args: should be \"fit_window_with_its_frame window\"");
    if (tk::Obj::from(args[0]).text() != root) return;
    call({"bind", root, "<Map>", ""});
    const std::optional<tk::Geometry> placed = tk::geometry_of(interp, root);
    if (!placed) return;
    const int side = call({"winfo", "rootx", root}).integer(interp) - placed->x;
    const int top = call({"winfo", "rooty", root}).integer(interp) - placed->y;
    const WorkArea& area = main_window.work_area;
    if (side < 0 || top < 0 || (2 * side <= area.frame_width && top + side <= area.frame_height)) return;
    fit_window(std::max(2 * side, area.frame_width), std::max(top + side, area.frame_height));
  });
  call({"bind", root, "<Map>", "fit_window_with_its_frame %W"});
}

void size_window(Tcl_Interp* interp) {
  main_window.work_area = desktop_work_area(interp);
  fit_window(main_window.work_area.frame_width, main_window.work_area.frame_height);
  create_frame_fitting_command(interp);
}

void create_frames() {
  call({"frame", frame_title, "-background", theme_back, "-padx", scaled(5), "-pady", scaled(5)});
  call({"frame", frame_top, "-background", theme_back, "-padx", scaled(5), "-pady", scaled(5)});
  call({"frame", frame_bottom, "-background", theme_back, "-padx", scaled(5), "-pady", scaled(5)});
  call({"frame", frame_ex_bottom, "-background", theme_back, "-padx", scaled(5), "-pady", 0});
  call({"frame", frame_ex_bottom2, "-background", theme_back, "-padx", scaled(5), "-pady", 0});
  call({"labelframe", l_frame_exp, "-text", "使い方", "-relief", "ridge", "-labelanchor", "n", "-font",
        font_labelframe, "-foreground", theme_string, "-background", theme_back, "-pady", scaled(10)});
  call({"labelframe", l_frame_chk, "-text", "設定", "-relief", "ridge", "-labelanchor", "n", "-font",
        font_labelframe, "-foreground", theme_string, "-background", theme_back, "-pady", scaled(3)});
}

void create_labels() {
  call({"label", title_label, "-text", titletxt, "-font", font_titleMessage, "-background", theme_label,
        "-foreground", theme_string, "-padx", scaled(5)});
  call({"label", topcomment_label, "-text", tptxt, "-font", font_topMessage, "-background", theme_label,
        "-foreground", theme_string, "-justify", "left", "-padx", scaled(10)});
  call({"label", message_label, "-textvariable", msg, "-font", font_bottomMessage, "-background", theme_label,
        "-foreground", theme_string, "-relief", "ridge", "-anchor", "w"});
  call({"label", file_num_label, "-textvariable", file_num_msg, "-font", font_subMessage, "-background",
        theme_label, "-foreground", theme_string, "-justify", "left", "-padx", scaled(5)});
}

// The width of a text's widest line in a font (a font's name or description).
int widest_line(const tk::Obj& font, const std::string& text) {
  int widest = 0;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    widest = std::max(widest, call({"font", "measure", font, text.substr(start, end - start)}).integer(main_window.interp));
    start = end + 1;
  }
  return widest;
}

constexpr char save_button_text[] = "MIDIファイル\n出力";
constexpr int save_button_width_in_zeros = 10;

// The output button is 10 digits of its font wide, which leaves its text a little room at 1x.
// Fonts come in whole pixels and are hinted at each size, so at another scale factor the
// text can grow more than the digits do and would lose its first and last columns to the
// button's edges: there the button's padding grows until the text has the room it has at 1x,
// times the factor.
void fit_save_button_text() {
  Tcl_Interp* interp = main_window.interp;
  const auto pixels = [interp](const char* option) { return call({save_button, "cget", option}).integer(interp); };
  const auto zeros = [interp](const tk::Obj& font) {
    return save_button_width_in_zeros * call({"font", "measure", font, "0"}).integer(interp);
  };
  // Tk gives the text the width of the digits and a little more, the same at every size.
  const int inner = call({"winfo", "reqwidth", save_button}).integer(interp) -
                    2 * (pixels("-highlightthickness") + pixels("-borderwidth") + pixels("-padx"));
  const int more = inner - zeros(tk::Obj(font_button));
  // At 1x that is the button's own font; at another factor, a font of its own, held while it is
  // measured so that it is loaded once.
  const tk::Obj font_at_1x =
      main_window.scale == 1
          ? tk::Obj(font_button)
          : tk::list({"-family", call({"font", "actual", font_button, "-family"}), "-size", -save_button_font.size,
                      "-weight", save_button_font.weight});
  const tk::HeldFont measured_at_1x(interp, font_at_1x);
  const int room_at_1x = zeros(font_at_1x) + more - widest_line(font_at_1x, save_button_text);
  const int wanted = widest_line(tk::Obj(font_button), save_button_text) + scaled(std::max(0, room_at_1x));
  if (wanted > inner) call({save_button, "configure", "-padx", pixels("-padx") + (wanted - inner + 1) / 2});
}

// The check buttons and the output button draw their focus ring in theme_string while they
// have the keyboard focus (Tk's black would not show on the dark window), and in the
// background colour while they lack it, so that on X11 no light frame surrounds them then.
// The disabled output button's text is a mid grey, plainly dimmer than its dark text.
void create_save_button(Tcl_Interp* interp) {
  create_plain_command(interp, "output_midi", output_midi);
  call({"button", save_button, "-text", save_button_text, "-font", font_button, "-width", save_button_width_in_zeros,
        "-relief", "solid",
        "-borderwidth", scaled(3), "-padx", scaled(5), "-pady", scaled(10), "-background", theme_button,
        "-foreground", "#1f1f1f", "-activebackground", theme_button_active, "-activeforeground", "#1f1f1f",
        "-disabledforeground", "#8a8a8a", "-highlightbackground", theme_back, "-highlightcolor", theme_string,
        "-command", "output_midi"});
  fit_save_button_text();
}

void create_context_menu(Tcl_Interp* interp) {
  create_plain_command(interp, "delete_selected_item", delete_selected_item);
  create_plain_command(interp, "right_click_delete_all", right_click_delete_all);
  call({"menu", rmenu, "-tearoff", 0});
  call({rmenu, "add", "command", "-label", "削除", "-command", "delete_selected_item"});
  call({rmenu, "add", "command", "-label", "全て削除", "-command", "right_click_delete_all"});
}

void create_check_buttons(Tcl_Interp* interp) {
  for (const CheckButtonSpec& check : check_buttons) {
    tk::set_var(interp, check.variable, 0);
    call({"checkbutton", check.widget, "-text", check.text, "-variable", check.variable, "-onvalue", 1,
          "-offvalue", 0, "-font", font_chkbox, "-background", theme_back, "-foreground", theme_string,
          "-activebackground", theme_back, "-activeforeground", theme_string, "-selectcolor", theme_back,
          "-highlightbackground", theme_back, "-highlightcolor", theme_string});
    scale_check_box(check.widget);
  }
  for (const CheckButtonSpec& check : check_buttons) tk::set_var(interp, check.variable, 1);
}

void arrange_widgets() {
  call({"pack", frame_title, "-side", "top", "-fill", "x"});
  call({"pack", frame_top, "-side", "top", "-fill", "x"});
  call({"pack", frame_bottom, "-side", "top", "-fill", "both", "-expand", 1});
  call({"pack", frame_ex_bottom, "-side", "top", "-fill", "x"});
  call({"pack", frame_ex_bottom2, "-side", "top", "-fill", "x"});
  call({"pack", l_frame_exp, "-side", "left", "-fill", "y"});
  call({"pack", l_frame_chk, "-side", "left", "-fill", "y", "-padx", scaled(5)});
  call({"pack", title_label, "-side", "left", "-anchor", "nw"});
  call({"pack", topcomment_label, "-side", "left", "-anchor", "nw"});
  for (const CheckButtonSpec& check : check_buttons) call({"pack", check.widget, "-side", "top", "-anchor", "w"});
  call({"pack", save_button, "-side", "left"});
  arrange_registration_list();
  call({"pack", file_num_label, "-side", "left", "-anchor", "w"});
  call({"pack", message_label, "-side", "top", "-fill", "x", "-anchor", "w"});
}

void bind_list_keys_and_mouse(Tcl_Interp* interp) {
  create_plain_command(interp, "keyInput", keyInput);
  create_menu_show_command(interp);
  call({"bind", tv, "<Delete>", "keyInput"});
  call({"bind", tv, platform_events().secondary_button, "right_click_menu_show %X %Y"});
}

// Tcl commands move_selection step extend, and select_registered_edge last: the handlers of
// the same names with their integer and boolean arguments.
void create_list_key_commands(Tcl_Interp* interp) {
  tk::create_command(interp, "move_selection", [interp](std::span<Tcl_Obj* const> args) {
    if (args.size() != 2) throw tk::Error("wrong # args: should be \"move_selection step extend\"");
    move_selection(tk::Obj::from(args[0]).integer(interp), tk::Obj::from(args[1]).integer(interp) != 0);
  });
  tk::create_command(interp, "select_registered_edge", [interp](std::span<Tcl_Obj* const> args) {
    if (args.size() != 1) throw tk::Error("wrong # args: should be \"select_registered_edge last\"");
    select_registered_edge(tk::Obj::from(args[0]).integer(interp) != 0);
  });
  create_plain_command(interp, "select_all_registered", select_all_registered);
  create_plain_command(interp, "menu_key_show", menu_key_show);
}

// The whole road of one use by keyboard. Tab and Shift+Tab go, as Tk orders them, through the
// three check buttons, the output button (skipped while disabled) and the list; Space ticks a
// check button and presses the output button, as Tk binds them. Here: Ctrl+O anywhere in the
// window (Cmd+O on macOS), Return on the output button, and the list's own keys, each ending
// with break so that the treeview's class bindings (which move only its focus item) do not
// run after them. The list takes the focus at once.
void bind_keyboard(Tcl_Interp* interp) {
  const PlatformEvents events = platform_events();
  const std::string command = events.command_modifier;
  create_plain_command(interp, "add_picture_files", add_picture_files);
  for (const char* key : {"o", "O"}) call({"bind", root, "<" + command + "-Key-" + key + ">", "add_picture_files"});
  call({"bind", save_button, "<Key-Return>", "tk::ButtonInvoke %W"});

  create_list_key_commands(interp);
  struct ListKey {
    std::string event;
    const char* script;
  };
  const ListKey list_keys[] = {
      {"<Key-Up>", "move_selection -1 0; break"},
      {"<Shift-Key-Up>", "move_selection -1 1; break"},
      {"<Key-Down>", "move_selection 1 0; break"},
      {"<Shift-Key-Down>", "move_selection 1 1; break"},
      {"<Key-Home>", "select_registered_edge 0; break"},
      {"<Key-End>", "select_registered_edge 1; break"},
      {"<" + command + "-Key-a>", "select_all_registered; break"},
      {"<" + command + "-Key-A>", "select_all_registered; break"},
      // F10 alone is bound on all platforms to Tk's menu bar.
      {events.menu_key, "menu_key_show; break"},
      {"<Shift-Key-F10>", "menu_key_show; break"},
  };
  for (const ListKey& key : list_keys) call({"bind", tv, key.event, key.script});

  style_list_focus_ring();
  call({"focus", tv});
}

// Tcl command end_program: the close button of the window. Ends the program at once, with
// status 0, wherever the event loop is: also from inside the save dialog's wait, from which
// no return would come once the window is gone.
void create_close_command(Tcl_Interp* interp) {
  create_plain_command(interp, "end_program", [] {
    close_main_window();
    Tcl_Exit(0);
  });
  call({"wm", "protocol", root, "WM_DELETE_WINDOW", "end_program"});
}

void attach_tooltips() {
  set_up_tooltips();
  for (const CheckButtonSpec& check : check_buttons) set_tooltip(check.widget, check.tooltip);
  set_tooltip(file_num_label, "最大32種の画像を登録できます。");
}

}  // namespace

void open_main_window(Tcl_Interp* interp) {
  // The list state comes first; reset_image is a plain picture outside Tk.
  main_window = WindowState{};
  main_window.interp = interp;
  main_window.reset_image.pixels.assign(IMAGE_WIDTH * IMAGE_HEIGHT * 3, 31);

  // The main window exists before everything that belongs to it.
  load_tk(interp);
  create_background_error_handler(interp);
  use_desktop_scale(interp);
  call({"wm", "title", root, std::string("Tessolan Ver.") + VER_STRINGS});
  size_window(interp);
  call({root, "configure", "-background", theme_back});
  main_window.photoimg = get_photo_image4icon(interp);
  call({"wm", "iconphoto", root, main_window.photoimg.name()});

  // Every widget takes Tk's default font before the font it is given replaces it, and some
  // of the window's fonts are measured before the widgets that use them exist: held through
  // the start-up, each font is loaded once, not once per widget or measurement.
  std::vector<tk::HeldFont> held_fonts;
  held_fonts.emplace_back(interp, "TkDefaultFont");
  for (const FontSpec& font : fonts) {
    create_font(font);
    held_fonts.emplace_back(interp, font.name);
  }
  create_font(tooltip_font);
  create_frames();
  tk::set_var(interp, msg, "");
  tk::set_var(interp, file_num_msg, "00/32[ファイル]");
  create_labels();
  create_save_button(interp);

  // Styled before it is made, the list never loads the theme's own heading font.
  style_registration_list();
  create_registration_list();
  scale_widget_theme();
  create_empty_list_hint();
  create_check_buttons(interp);
  fill_registration_list();
  create_scroll_bars();
  scale_tk_default_sizes(root);

  arrange_widgets();
  // The hint, the button and the count all exist now.
  manageDrawings();
  create_drop_command(interp);
  // On X11 tkdnd maps the window as it registers it, the first frame's widgets complete; what
  // that frame does not show comes after.
  register_file_drop();
  create_context_menu(interp);
  scale_tk_default_sizes(rmenu);
  bind_list_keys_and_mouse(interp);
  bind_keyboard(interp);
  attach_tooltips();
  create_close_command(interp);
}

void close_main_window() {
  Tcl_Interp* interp = main_window.interp;
  if (interp == nullptr) return;
  // The images go first, while Tk still has its image command.
  main_window = WindowState{};
  if (!Tcl_InterpDeleted(interp) && Tk_MainWindow(interp) != nullptr) {
    tk::call(interp, {"destroy", root});
  }
}

}  // namespace tessolan
