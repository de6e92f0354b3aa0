// SPDX-License-Identifier: MIT
// On Windows the scale is the system's resolution (Settings, Display, Scale: 100 % is 96 dpi,
// 150 % is 144). The program's manifest declares it aware of the system's resolution, so
// Windows reports the real value instead of 96 and does not stretch the window's bitmap.
//
// A new window opens on the primary monitor (Tk leaves its first position to Windows), whose
// work area is the monitor less the task bar; the frame is that of Tk's top-level windows (a
// title bar and sizing borders, no menu), at the system's resolution.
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

WorkArea desktop_work_area(Tcl_Interp*) {
  WorkArea area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
    const RECT& work = monitor.rcWork;
    area = WorkArea{work.left, work.top, work.right - work.left, work.bottom - work.top};
  }
  RECT frame{0, 0, 0, 0};
  if (AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0)) {
    area.frame_width = frame.right - frame.left;
    area.frame_height = frame.bottom - frame.top;
  }
  return area;
}

double desktop_scale_factor(Tcl_Interp*) {
  const ScreenContext screen;
  const int dpi = screen.get() != nullptr ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
  return dpi > 0 ? dpi / DOTS_PER_INCH_AT_1X : 1.0;
}

}  // namespace tessolan
