// SPDX-License-Identifier: MIT
#include "scaled_tk.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform.hpp"
#include "scale.hpp"
#include "window_state.hpp"

namespace tessolan {

namespace {

// Reads the desktop's scale factor and sets Tk's own scaling (pixels per point) to match it,
// so that what Tk sizes itself, in points and millimetres (the save dialog and the menus on
// X11), comes out at the same scale as the window. Runs before any widget or font is made,
// since Tk turns points into pixels when it makes them. The window is never drawn smaller
// than at 96 dpi; Tk's scaling follows the desktop below that too, since on X11 Tk hands a
// font's pixels to Xft as points, which Xft turns back into pixels at the desktop's Xft.dpi.
void set_scaling(Tcl_Interp* interp) {
  const double desktop = desktop_scale_factor(interp);
  main_window.scale = std::max(1.0, desktop);
  constexpr double points_per_inch = 72;
  call({"tk", "scaling", desktop * DOTS_PER_INCH_AT_1X / points_per_inch});
}

// The canvases inside widget and its descendants: the 400 by 120 pixels of the file list get
// the scale factor.
void scale_file_list_canvas(const std::string& widget) {
  Tcl_Interp* interp = main_window.interp;
  if (call({"winfo", "class", widget}).text() == "Canvas") {
    call({widget, "configure", "-width", scaled(400), "-height", scaled(120)});
  }
  for (const tk::Obj& child : call({"winfo", "children", widget}).elements(interp)) {
    scale_file_list_canvas(child.text());
  }
}

}  // namespace

// Tcl command scale_icon_list command code result operation: an execution trace of Tk's
// ::tk::IconList, the file list of Tk's own save dialog (X11), whose canvas Tk makes 400 by
// 120 pixels; it gets them times the scale factor, before the dialog is first placed. The
// result is the new list's path name (the trace runs twice, once with the path qualified by
// "::", which names no window). Made once per interpreter.
void scale_save_dialog_file_list() {
  Tcl_Interp* interp = main_window.interp;
  if (!call({"info", "commands", "scale_icon_list"}).text().empty()) return;
  tk::create_command(interp, "scale_icon_list", [interp](std::span<Tcl_Obj* const> args) {
    if (args.size() != 4) throw tk::Error("wrong # args: should be \"scale_icon_list command code result op\"");
    const std::string file_list = tk::Obj::from(args[2]).text();
    if (call({"winfo", "exists", file_list}).integer(interp) == 1) scale_file_list_canvas(file_list);
  });
  // On Windows and macOS the save dialog is the system's, and the trace never runs.
  if (call({"auto_load", "::tk::IconList"}).integer(interp) == 1) {
    call({"trace", "add", "execution", "::tk::IconList", "leave", "scale_icon_list"});
  }
}

void use_desktop_scale(Tcl_Interp* interp) { set_scaling(interp); }

namespace {

constexpr std::string_view pixel_options[] = {"-borderwidth", "-activeborderwidth", "-highlightthickness", "-padx",
                                               "-pady"};

// A size given in whole pixels, as the option database or Tk's defaults give them; sizes in
// points or millimetres ("3p") already follow `tk scaling` and are left alone.
bool is_pixels(const tk::Obj& size, int& pixels) { return Tcl_GetInt(nullptr, size.text().c_str(), &pixels) == TCL_OK; }

// Multiplies the pixel options of widget and its descendants; with only_defaults, only those
// still at Tk's default.
void scale_pixel_options(const std::string& widget, bool only_defaults) {
  Tcl_Interp* interp = main_window.interp;
  for (const tk::Obj& option : call({widget, "configure"}).elements(interp)) {
    const std::vector<tk::Obj> setting = option.elements(interp);
    if (setting.size() != 5 || std::ranges::find(pixel_options, setting[0].text()) == std::end(pixel_options)) continue;
    if (only_defaults && setting[4].text() != setting[3].text()) continue;
    int pixels = 0;
    if (is_pixels(setting[4], pixels)) call({widget, "configure", setting[0], scaled(pixels)});
  }
  for (const tk::Obj& child : call({"winfo", "children", widget}).elements(interp)) {
    scale_pixel_options(child.text(), only_defaults);
  }
}

// Multiplies the paddings that widget and its descendants are packed or gridded with.
void scale_placement_paddings(const std::string& widget) {
  static constexpr std::string_view padding_options[] = {"-ipadx", "-ipady", "-padx", "-pady"};
  Tcl_Interp* interp = main_window.interp;
  const std::string manager = call({"winfo", "manager", widget}).text();
  if (manager == "pack" || manager == "grid") {
    const std::vector<tk::Obj> placement = call({manager, "info", widget}).elements(interp);
    for (std::size_t i = 0; i + 1 < placement.size(); i += 2) {
      if (std::ranges::find(padding_options, placement[i].text()) == std::end(padding_options)) continue;
      // A padding is one size or a pair, one for each side.
      const std::vector<tk::Obj> given = placement[i + 1].elements(interp);
      std::vector<tk::Obj> sides;
      for (const tk::Obj& side : given) {
        int pixels = 0;
        if (!is_pixels(side, pixels)) break;
        sides.emplace_back(scaled(pixels));
      }
      if (sides.size() == given.size()) call({manager, "configure", widget, placement[i], tk::list(sides)});
    }
  }
  for (const tk::Obj& child : call({"winfo", "children", widget}).elements(interp)) {
    scale_placement_paddings(child.text());
  }
}

// Tk's tick box at 1x on the window's background: 11 pixels square, its border in the two
// shades Tk derives from that background (dark above and left, light below and right), and
// the tick in the check button's foreground on the select colour, inside a margin of one
// pixel. Tk leaves 6 pixels before it and 2 after it.
constexpr int check_box_side = 11;
constexpr int check_box_before = 6;
constexpr int check_box_after = 2;
constexpr char check_box_dark_shade[] = "#575757";
constexpr char check_box_light_shade[] = "#8f8f8f";
constexpr std::string_view tick[] = {
    ".........", ".......X.", "......XX.", ".X...XXX.", ".XX.XXX..",
    ".XXXXX...", "..XXX....", "...X.....", ".........",
};

using Rgb = std::array<std::uint8_t, 3>;

Rgb rgb(const char* colour) {
  Tcl_Interp* interp = main_window.interp;
  Rgb bytes{};
  const std::vector<tk::Obj> values = call({"winfo", "rgb", root, colour}).elements(interp);
  for (std::size_t i = 0; i < 3 && i < values.size(); ++i) bytes[i] = static_cast<std::uint8_t>(values[i].integer(interp) >> 8);
  return bytes;
}

// The tick box at the scale factor, `before` pixels from the left of an image `width` pixels
// wide, whose other pixels are the window's background (the room Tk leaves around its own
// box, on a check button of the window's colours in every state): its
// side and its border's width scaled, the tick drawn from the 1x pattern, each of its pixels a
// block of 1 or 2 screen pixels (2x2 at 2x).
tk::Photo draw_check_box(bool ticked, int width, int before) {
  const int side = scaled(check_box_side);
  const int border = scaled(1);
  const int inside = side - 2 * border;
  const Rgb dark = rgb(check_box_dark_shade), light = rgb(check_box_light_shade);
  const Rgb back = rgb(theme_back), mark = rgb(theme_string);
  const auto tick_at = [&](int x, int y) {
    const std::size_t row = static_cast<std::size_t>(y - border) * std::size(tick) / inside;
    const std::size_t column = static_cast<std::size_t>(x - border) * std::size(tick) / inside;
    return tick[row][column] == 'X';
  };
  std::vector<std::uint8_t> pixels;
  pixels.reserve(static_cast<std::size_t>(width) * side * 3);
  for (int y = 0; y < side; ++y) {
    for (int column = 0; column < width; ++column) {
      const int x = column - before;
      const Rgb* colour = &back;
      if (x < 0 || x >= side) {
        // the room around the box
      } else if (x >= side - border || y >= side - border) {
        colour = &light;
      } else if (x < border || y < border) {
        colour = &dark;
      } else if (ticked && tick_at(x, y)) {
        colour = &mark;
      }
      pixels.insert(pixels.end(), colour->begin(), colour->end());
    }
  }
  tk::Photo box = tk::Photo::create(main_window.interp, width, side);
  box.put(pixels, width, side);
  return box;
}

}  // namespace

// Tk draws its own tick box in a fixed size; at a scale factor above 1 the check button shows
// drawn images instead, with the tick box where Tk's would be: Tk lays such a button out as
// its focus ring, its padding, the image, the padding again and the text. The image holds
// the room Tk leaves around its own box (6 pixels before it, 2 after it, at 1x), and the
// border, which a button without an indicator draws sunken while it is ticked, becomes
// padding of the same size. The select colour is the background of the whole button then;
// the window gives it the background's colour.
void scale_check_box(const std::string& check_button) {
  if (main_window.scale == 1) return;
  Tcl_Interp* interp = main_window.interp;
  const auto pixels = [&](const char* option) { return call({check_button, "cget", option}).integer(interp); };
  const int padding = pixels("-borderwidth") + pixels("-padx");
  const int padding_y = pixels("-borderwidth") + pixels("-pady");
  // At 1x the text has the tick box's room before it: the padding, the room before the box,
  // the box, the room after it and the padding again; the image takes up what rounding the
  // padding to whole pixels leaves of that room times the factor.
  const int room = 2 * padding + check_box_before + check_box_side + check_box_after;
  const int image_width = scaled(room) - 2 * scaled(padding);
  const int before = scaled(padding + check_box_before) - scaled(padding);
  if (main_window.check_box.name().empty()) {
    main_window.check_box = draw_check_box(false, image_width, before);
    main_window.ticked_check_box = draw_check_box(true, image_width, before);
  }
  call({check_button, "configure", "-indicatoron", 0, "-compound", "left", "-borderwidth", 0, "-padx",
        scaled(padding), "-pady", scaled(padding_y), "-image", main_window.check_box.name(), "-selectimage",
        main_window.ticked_check_box.name()});
}

// Tk's own default sizes in pixels (borders of 1 and 2 pixels, the focus ring, the padding
// of labels and check buttons) are pixels at 96 dpi too: every widget of the window that
// kept the default of one of them gets it times the scale factor. Defaults that Tk gives in
// millimetres (a button's padding) already follow `tk scaling`, and options the window names
// itself were scaled where it names them. At 1x every default is left as it is.
void scale_tk_default_sizes(const std::string& widget) {
  if (main_window.scale == 1) return;
  scale_pixel_options(widget, true);
}

// A package's window (the tooltip's) is built by the package's own script, in pixels at 96
// dpi, and its layout differs from one version of the package to the next: whatever borders,
// paddings and focus rings its widgets were given, and the paddings they are placed with, get
// the scale factor.
void scale_package_sizes(const std::string& window) {
  scale_pixel_options(window, false);
  scale_placement_paddings(window);
}

// The sizes in pixels of Tk's plain default widget theme, which the list and the widgets of
// Tk's own dialogs on X11 are drawn in: its borders, the scroll bars' width and arrows, and
// the paddings of its buttons, menu buttons and entries get the scale factor. Sizes that
// the theme leaves unset are left to the widgets.
void scale_widget_theme() {
  static constexpr const char* theme_sizes[][2] = {
      {".", "-borderwidth"},        {"TScrollbar", "-width"},     {"TScrollbar", "-arrowsize"},
      {"TButton", "-padding"},      {"TMenubutton", "-padding"},  {"TEntry", "-padding"},
      {"TCombobox", "-padding"},    {"TCombobox", "-arrowsize"},  {"TCheckbutton", "-padding"},
      {"TRadiobutton", "-padding"}, {"TLabelframe", "-borderwidth"}};
  Tcl_Interp* interp = main_window.interp;
  for (const auto& [style, option] : theme_sizes) {
    std::vector<tk::Obj> scaled_sizes;
    for (const tk::Obj& size : call({"ttk::style", "lookup", style, option}).elements(interp)) {
      scaled_sizes.emplace_back(scaled(size.integer(interp)));
    }
    if (!scaled_sizes.empty()) call({"ttk::style", "configure", style, option, tk::list(scaled_sizes)});
  }
}

}  // namespace tessolan
