/*
 * Reads screen bounds from the system. monitor_at gives the full and work areas of the monitor
 * nearest a point, and work_area_at falls back to the primary screen's size when that lookup
 * fails.
 */
#include "desktop/win/monitor.h"

#include <windows.h>

namespace kovra::win {
namespace {

desktop::Rect rect_of(const RECT& r) { return desktop::Rect{r.left, r.top, r.right, r.bottom}; }

}  // namespace

std::optional<MonitorAreas> monitor_at(desktop::Point p) {
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  HMONITOR m = MonitorFromPoint(POINT{p.x, p.y}, MONITOR_DEFAULTTONEAREST);
  if (!m || !GetMonitorInfoW(m, &mi)) return std::nullopt;
  return MonitorAreas{rect_of(mi.rcMonitor), rect_of(mi.rcWork)};
}

desktop::Rect primary_screen() {
  return desktop::Rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// A point off every monitor still maps to the nearest one, so the fallback serves only a failed
// query.
desktop::Rect work_area_at(desktop::Point p) {
  const std::optional<MonitorAreas> m = monitor_at(p);
  return m ? m->work : primary_screen();
}

}  // namespace kovra::win
