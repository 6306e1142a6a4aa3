/*
 * Computes a small window's top-left corner beside an anchor, taking all sums in 64 bits before
 * narrowing back.
 */
#include "desktop/geometry.h"

#include <algorithm>

namespace kovra::desktop {

Point place_beside(const Rect& anchor, std::int32_t width, std::int32_t height, const Rect& work,
                   const Placement& how) {
  const std::int64_t right = std::int64_t{work.right} - how.margin;
  const std::int64_t bottom = std::int64_t{work.bottom} - how.margin;
  std::int64_t x = anchor.left;
  if (x + width > right) x = std::max(std::int64_t{work.left} + how.margin, right - width);
  std::int64_t y = std::int64_t{anchor.bottom} + how.gap;
  // Example: work bottom 1080, margin 4, gap 2, height 100 and anchor bottom 1000 give 1002 + 100
  // = 1102 > 1076, so the window moves above the anchor.
  if (y + height > bottom) {
    y = std::int64_t{anchor.top} - how.gap - height;
    if (how.keep_top_inside) y = std::max(std::int64_t{work.top} + how.margin, y);
  }
  return Point{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

}  // namespace kovra::desktop
