// SPDX-License-Identifier: MIT
// On X11 a desktop states its scale in one of two ways: GNOME, KDE and Xfce put the resource
// Xft.dpi (96 for 1x, 192 for 2x) into the RESOURCE_MANAGER property of the root window, which
// Xlib reads when the display is opened; other sessions set GDK_SCALE in the environment.
// Where neither is set, the X server's own resolution decides, as Tk read it into its first
// `tk scaling` (pixels per point).
//
// The work area is what an EWMH window manager states in _NET_WORKAREA on the root window:
// one rectangle per virtual desktop, the screen less its panels; without such a window
// manager, the whole screen.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <tk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform.hpp"
#include "tk.hpp"

namespace tessolan {

namespace {

class ResourceDatabase {
 public:
  explicit ResourceDatabase(const char* resources) : database_(XrmGetStringDatabase(resources)) {}
  ~ResourceDatabase() {
    if (database_ != nullptr) XrmDestroyDatabase(database_);
  }
  ResourceDatabase(const ResourceDatabase&) = delete;
  ResourceDatabase& operator=(const ResourceDatabase&) = delete;
  XrmDatabase get() const noexcept { return database_; }

 private:
  XrmDatabase database_;
};

// Xft.dpi from the desktop's resources; none when it is absent or no positive number.
std::optional<double> xft_dpi(Display* display) {
  const char* resources = XResourceManagerString(display);
  if (resources == nullptr) return std::nullopt;
  XrmInitialize();
  const ResourceDatabase database(resources);
  char* type = nullptr;
  XrmValue value{};
  if (database.get() == nullptr || !XrmGetResource(database.get(), "Xft.dpi", "Xft.Dpi", &type, &value) ||
      value.addr == nullptr) {
    return std::nullopt;
  }
  char* end = nullptr;
  const double dpi = std::strtod(value.addr, &end);
  if (end == value.addr || !(dpi > 0)) return std::nullopt;
  return dpi;
}

// GDK_SCALE, a whole number; none when it is unset or no positive number.
std::optional<double> gdk_scale() {
  const char* text = std::getenv("GDK_SCALE");
  if (text == nullptr) return std::nullopt;
  char* end = nullptr;
  const long scale = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || scale <= 0) return std::nullopt;
  return static_cast<double>(scale);
}

// The scale that the X server's resolution implies, to the nearest quarter, the steps in
// which desktops offer their scales. A server states the screen's size as measured (or Xvfb's
// 100 dpi), in whole millimetres, so its resolution is rarely a chosen one: 100 dpi is 1,
// 144 dpi 1.5, and -dpi 192, which reads as 192.4 once 169.3 mm are stated as 169, is 2.
double server_scale(Tcl_Interp* interp) {
  const double pixels_per_point = tk::call(interp, {"tk", "scaling"}).real(interp);
  return std::round(pixels_per_point * 72 / DOTS_PER_INCH_AT_1X * 4) / 4;
}

// The 32-bit CARDINAL values of a property of the root window; none when it is absent or of
// another type. Xlib hands 32-bit values over as longs.
std::vector<long> root_cardinals(Display* display, const char* property) {
  const Atom name = XInternAtom(display, property, True);
  if (name == None) return {};
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), name, 0, 1024, False, XA_CARDINAL, &type, &format,
                         &count, &remaining, &data) != Success) {
    return {};
  }
  std::vector<long> values;
  if (data != nullptr && type == XA_CARDINAL && format == 32) {
    const long* longs = reinterpret_cast<const long*>(data);
    values.assign(longs, longs + count);
  }
  if (data != nullptr) XFree(data);
  return values;
}

}  // namespace

WorkArea desktop_work_area(Tcl_Interp* interp) {
  const Tk_Window main = Tk_MainWindow(interp);
  if (main == nullptr) throw tk::Error("the work area is read once Tk has opened the display");
  Display* display = Tk_Display(main);
  const int screen_width = WidthOfScreen(Tk_Screen(main));
  const int screen_height = HeightOfScreen(Tk_Screen(main));
  WorkArea area{0, 0, screen_width, screen_height};
  const std::vector<long> areas = root_cardinals(display, "_NET_WORKAREA");
  const std::vector<long> current = root_cardinals(display, "_NET_CURRENT_DESKTOP");
  const std::size_t desktop = current.empty() ? 0 : static_cast<std::size_t>(current.front());
  if (areas.size() >= 4 * (desktop + 1)) {
    // Kept within the screen, in case a window manager states more.
    const long left = std::clamp(areas[4 * desktop], 0L, static_cast<long>(screen_width));
    const long top = std::clamp(areas[4 * desktop + 1], 0L, static_cast<long>(screen_height));
    const long right = std::clamp(left + areas[4 * desktop + 2], left, static_cast<long>(screen_width));
    const long bottom = std::clamp(top + areas[4 * desktop + 3], top, static_cast<long>(screen_height));
    if (right > left && bottom > top) {
      area = WorkArea{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                      static_cast<int>(bottom - top)};
    }
  }
  return area;
}

double desktop_scale_factor(Tcl_Interp* interp) {
  const Tk_Window main = Tk_MainWindow(interp);
  if (main == nullptr) throw tk::Error("the scale factor is read once Tk has opened the display");
  if (const std::optional<double> dpi = xft_dpi(Tk_Display(main))) return *dpi / DOTS_PER_INCH_AT_1X;
  if (const std::optional<double> scale = gdk_scale()) return *scale;
  return server_scale(interp);
}

}  // namespace tessolan
