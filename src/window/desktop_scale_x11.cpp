// SPDX-License-Identifier: MIT
// On X11 a desktop states its scale in one of two ways: GNOME, KDE and Xfce put the resource
// Xft.dpi (96 for 1x, 192 for 2x) into the RESOURCE_MANAGER property of the root window, which
// Xlib reads when the display is opened; other sessions set GDK_SCALE in the environment.
// Where neither is set, the X server's own resolution decides, as Tk read it into its first
// `tk scaling` (pixels per point).
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <tk.h>

#include <cmath>
#include <cstdlib>
#include <optional>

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

}  // namespace

double desktop_scale_factor(Tcl_Interp* interp) {
  const Tk_Window main = Tk_MainWindow(interp);
  if (main == nullptr) throw tk::Error("the scale factor is read once Tk has opened the display");
  if (const std::optional<double> dpi = xft_dpi(Tk_Display(main))) return *dpi / DOTS_PER_INCH_AT_1X;
  if (const std::optional<double> scale = gdk_scale()) return *scale;
  return server_scale(interp);
}

}  // namespace tessolan
