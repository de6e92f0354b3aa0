// SPDX-License-Identifier: MIT
// On Windows the scale is the system's resolution (Settings, Display, Scale: 100 % is 96 dpi,
// 150 % is 144). The program's manifest declares it aware of the system's resolution, so
// Windows reports the real value instead of 96 and does not stretch the window's bitmap.
#include <windows.h>

#include "platform.hpp"

namespace tessolan {

namespace {

// The screen's device context, released with its handle.
class ScreenContext {
 public:
  ScreenContext() : context_(GetDC(nullptr)) {}
  ~ScreenContext() {
    if (context_ != nullptr) ReleaseDC(nullptr, context_);
  }
  ScreenContext(const ScreenContext&) = delete;
  ScreenContext& operator=(const ScreenContext&) = delete;
  HDC get() const noexcept { return context_; }

 private:
  HDC context_;
};

}  // namespace

double desktop_scale_factor(Tcl_Interp*) {
  const ScreenContext screen;
  const int dpi = screen.get() != nullptr ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
  return dpi > 0 ? dpi / DOTS_PER_INCH_AT_1X : 1.0;
}

}  // namespace tessolan
