// SPDX-License-Identifier: MIT
#include "tooltips.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "scale.hpp"
#include "scaled_tk.hpp"
#include "window_state.hpp"

namespace tessolan {

namespace {

// More than the borders and paddings that the package's window puts around its text (a few
// pixels at 1x in either version, times the scale factor).
int tooltip_frame() { return scaled(16); }

int text_width(std::string_view text) {
  return call({"font", "measure", font_tooltip, text}).integer(main_window.interp);
}

// The byte offsets at which the UTF-8 characters of line start, and line's size at the end.
std::vector<std::size_t> character_starts(std::string_view line) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(line.size());
  return starts;
}

// One line cut into lines no wider than width (one character at least each): where a path
// separator stands in the last quarter of what fits, the line is cut after it, so that a
// path is wrapped between its folders' names.
std::string wrapped_line(std::string_view line, int width) {
  std::string result;
  while (text_width(line) > width) {
    const std::vector<std::size_t> starts = character_starts(line);
    // The most characters that fit, found by halving: starts[fitting] is where they end.
    std::size_t fitting = 1;
    std::size_t too_many = starts.size() - 1;
    while (too_many - fitting > 1) {
      const std::size_t middle = (fitting + too_many) / 2;
      (text_width(line.substr(0, starts[middle])) <= width ? fitting : too_many) = middle;
    }
    std::size_t cut = starts[fitting];
    const std::size_t separator = line.find_last_of("/\\", cut - 1);
    if (separator != std::string_view::npos && separator + 1 >= starts[fitting * 3 / 4]) cut = separator + 1;
    result.append(line.substr(0, cut)).push_back('\n');
    line.remove_prefix(cut);
  }
  return result.append(line);
}

// Every line of text no wider than the work area.
std::string wrapped_to_work_area(const std::string& text) {
  const int width = std::max(1, main_window.work_area.width - tooltip_frame());
  std::string result;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (start > 0) result.push_back('\n');
    result += wrapped_line(std::string_view(text).substr(start, end - start), width);
    start = end + 1;
  }
  return result;
}

// Tcl command keep_tooltip_in_work_area command code result operation: an execution trace
// of the package's show, which places the tooltip below or above its widget, moved only
// where it would reach past the screen's edge; what would reach past the work area's
// (under a panel or a task bar) is moved inside it.
void create_tooltip_placement_command(Tcl_Interp* interp) {
  tk::create_command(interp, "keep_tooltip_in_work_area", [interp](std::span<Tcl_Obj* const>) {
    const std::string window = call({"tooltip::wname"}).text();
    if (call({"winfo", "exists", window}).integer(interp) != 1) return;
    const std::optional<tk::Geometry> placed = tk::geometry_of(interp, window);
    if (!placed) return;
    const int x = placed->x;
    const int y = placed->y;
    const int width = call({"winfo", "reqwidth", window}).integer(interp);
    const int height = call({"winfo", "reqheight", window}).integer(interp);
    const WorkArea& area = main_window.work_area;
    const int inside_x = std::max(area.x, std::min(x, area.x + area.width - width));
    const int inside_y = std::max(area.y, std::min(y, area.y + area.height - height));
    if (inside_x != x || inside_y != y) {
      call({"wm", "geometry", window, tk::position(inside_x, inside_y)});
    }
  });
  call({"trace", "add", "execution", "::tooltip::show", "leave", "keep_tooltip_in_work_area"});
}

}  // namespace

void set_up_tooltips() {
  call({"package", "require", "tooltip"});
  call({"tooltip::tooltip", "delay", 100});
  // Configuring makes the package build its window, which then keeps its widgets; the
  // package names that window through tooltip::wname, while the widgets inside it differ
  // between its versions (a label in 1.x, labels in a frame in 2.x).
  call({"tooltip::tooltip", "configure", "-font", font_tooltip, "-foreground", theme_string, "-background",
        theme_back});
  scale_package_sizes(call({"tooltip::wname"}).text());
  // The package loads its procedures when it is required; show is one of them.
  create_tooltip_placement_command(main_window.interp);
}

// An empty text takes the tooltip away. Only a text beginning with "-" is marked with "--" as
// the end of the tooltip command's options: tooltip 2.0 takes the argument after "--" as well
// and then finds no message, so any other text goes alone.
void set_tooltip(const std::string& widget, const std::string& text) {
  const std::string shown = wrapped_to_work_area(text);
  if (shown.starts_with('-')) {
    call({"tooltip::tooltip", widget, "--", shown});
  } else {
    call({"tooltip::tooltip", widget, shown});
  }
}

}  // namespace tessolan
