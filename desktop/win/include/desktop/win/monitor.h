// The monitors as the placement of our small windows needs them.
#pragma once

#include <optional>

#include "desktop/geometry.h"

namespace kovra::win {

struct MonitorAreas {
  desktop::Rect bounds;
  desktop::Rect work;  // without the task bar and docked bars
};

// The monitor nearest the point; none when the system cannot say.
std::optional<MonitorAreas> monitor_at(desktop::Point p);
// The primary screen from (0, 0): what placing falls back to without a
// monitor.
desktop::Rect primary_screen();
// The work area of the monitor nearest the point, else the primary screen.
desktop::Rect work_area_at(desktop::Point p);

}  // namespace kovra::win
