/*
 * Tests placing a window beside an anchor within a work area, and Rect's half-open containment.
 */
#include "desktop/geometry.h"

#include <gtest/gtest.h>

namespace kovra::desktop {
namespace {

TEST(Placement, BelowOrAboveTheAnchorInsideTheWorkArea) {
  const Rect work{0, 0, 1920, 1040};
  // The panel sits 4 below the anchor with no margin. The popup sits 6 below, keeps a 4 pixel
  // margin from the edges, and is kept inside the top edge.
  const Placement panel{4, 0, false};
  const Placement popup{6, 4, true};
  struct Case {
    const char* what;
    Rect anchor;
    std::int32_t w, h;
    Placement how;
    Point want;
  };
  // Worked case: a 36-tall panel below an anchor ending at 1020 would reach 1060, past 1040. So it
  // goes above the anchor: 1000 - 4 - 36 = 960. In the same way, the anchor at 20 gives 20 - 4 -
  // 36 = -20.
  const Case cases[] = {
      {"below, at the anchor's left", {100, 100, 101, 120}, 120, 36, panel, {100, 124}},
      {"ends exactly at the bottom", {100, 900, 101, 1000}, 120, 36, panel, {100, 1004}},
      {"pushed left to end at the right edge", {1850, 100, 1851, 120}, 120, 36, panel, {1800, 124}},
      {"wider than the work area: at its left", {10, 100, 11, 120}, 3000, 36, panel, {0, 124}},
      {"above when the bottom is too near", {100, 1000, 101, 1020}, 120, 36, panel, {100, 960}},
      {"above may reach past the top", {100, 20, 101, 1020}, 120, 36, panel, {100, -20}},
      {"the margin is kept at the right", {1800, 214, 1822, 236}, 360, 150, popup, {1556, 242}},
      {"and at the bottom", {110, 1000, 132, 1022}, 360, 150, popup, {110, 844}},
      {"kept inside the top when asked", {110, 100, 132, 1022}, 360, 1000, popup, {110, 4}},
      {"a work area left of the main one", {-300, 100, -278, 122}, 360, 150, popup, {-300, 128}},
      {"a crafted anchor does not overflow",
       {2147483000, 2147483000, 2147483001, 2147483600},
       120,
       36,
       panel,
       {1800, 2147482960}},
  };
  // In the popup right-edge case, x is 1920 - 4 - 360 = 1556 and y is 236 + 6 = 242.
  for (const Case& c : cases) EXPECT_EQ(place_beside(c.anchor, c.w, c.h, work, c.how), c.want) << c.what;
  // On another monitor the edges are its own.
  EXPECT_EQ(place_beside(Rect{-300, 100, -278, 122}, 360, 150, Rect{-1280, 0, 0, 1024}, popup), (Point{-364, 128}));
}

TEST(Rect, ContainsItsLeftAndTopEdgesOnly) {
  // The right and bottom edges lie outside. So this Rect holds x from 10 to 29 and y from 20 to
  // 49, and a default Rect holds nothing.
  const Rect r{10, 20, 30, 50};
  EXPECT_EQ(r.width(), 20);
  EXPECT_EQ(r.height(), 30);
  EXPECT_TRUE(r.contains(Point{10, 20}));
  EXPECT_TRUE(r.contains(Point{29, 49}));
  EXPECT_FALSE(r.contains(Point{30, 20}));
  EXPECT_FALSE(r.contains(Point{10, 50}));
  EXPECT_FALSE(Rect{}.contains(Point{}));
}

}  // namespace
}  // namespace kovra::desktop
