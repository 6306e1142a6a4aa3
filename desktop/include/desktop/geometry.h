// Screen geometry of our small windows (the candidate panel, the look-up's
// icon and popup) without the window system: points and rectangles in
// pixels as Win32 keeps them, and the one rule that places such a window
// beside what it belongs to inside a monitor's work area.
#pragma once

#include <cstdint>

namespace kovra::desktop {

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Left, top, right, bottom; the right and bottom edges lie outside.
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool contains(Point p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Placement {
  std::int32_t gap = 0;     // between the anchor and the window
  std::int32_t margin = 0;  // kept free inside the work area's edges
  // Above the anchor, never past the work area's top (less the margin).
  // Without it the window may reach beyond the top edge.
  bool keep_top_inside = false;
};

// The top-left corner of a window of width x height beside `anchor` (a caret,
// an icon): below it when the window ends inside the work area's bottom, else
// above it; at the anchor's left when the window ends inside the right edge,
// else pushed left to end there, but never further left than the left edge.
// The sums are taken wide, so a crafted anchor cannot overflow them.
Point place_beside(const Rect& anchor, std::int32_t width, std::int32_t height, const Rect& work, const Placement& how);

}  // namespace kovra::desktop
