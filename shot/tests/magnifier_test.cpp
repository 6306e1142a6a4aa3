#include <gtest/gtest.h>

#include "state_fixture.h"
#include "testing/scratch.h"

namespace shot {
namespace {

using testing::FakePlatform;
using testing::make_state;
using testing::TextCall;

// Fake metrics: "坐" is 13 high, so lh = 15 and the readout is 68 high.
class Magnifier : public ::testing::Test {
 protected:
  void make(std::int32_t w, std::int32_t h, bool fixed = true, Point origin = {}) {
    s_ = make_state(shared_, w, h, fixed, 0xFFFFFF, origin);
    for (std::size_t i = 0; i < s_->frame.size(); ++i) s_->frame[i] = static_cast<std::uint32_t>(i) & 0xFFFFFF;
  }
  std::uint32_t px(std::int32_t x, std::int32_t y) const { return s_->canvas[y * s_->width + x]; }
  std::uint32_t frame(std::int32_t x, std::int32_t y) const { return s_->frame[y * s_->width + x]; }
  // The top-left of the magnifier: the first white frame pixel of the
  // enlarged square, found from where the readout's text starts.
  const TextCall* line(int i) const {
    int n = 0;
    for (const auto& t : shared_.texts)
      if (t.font == Font::Ui && n++ == i + 1) return &t;  // [0] is the hint
    return nullptr;
  }
  void draw_at(std::int32_t x, std::int32_t y) {
    shared_.texts.clear();
    s_->cursor = Point{x, y};
    s_->render();
  }

  kovra::testing::ScopedEnv no_appdata_{"APPDATA", std::nullopt};
  FakePlatform::Shared shared_;
  std::unique_ptr<ShotState> s_;
};

TEST_F(Magnifier, SampleGridWithTheCentreMarkedAndBlackBeyondTheEdge) {
  make(760, 400);
  draw_at(0, 0);
  // Below and right of the cursor: mx = my = 18, z = 8, m = 120.
  const std::int32_t mx = 18, my = 18, z = 8;
  EXPECT_EQ(px(mx, my), 0xFFFFFFu);                          // the outer frame
  EXPECT_EQ(px(mx + 1, my + 1), 0x000000u);                  // sample (-7, -7): outside
  EXPECT_EQ(px(mx + 6 * z + 4, my + 6 * z + 4), 0x000000u);  // (-1, -1)
  EXPECT_EQ(px(mx + 9 * z + 4, my + 9 * z + 4), frame(2, 2));
  EXPECT_EQ(px(mx + 14 * z + 4, my + 10 * z + 4), frame(7, 3));
  // The centre square is blended twice, the bands once.
  std::uint32_t once = frame(2, 0), twice = frame(0, 0);
  blend_pixel(once, 0x5C73F2, 0.5f);
  blend_pixel(twice, 0x5C73F2, 0.5f);
  blend_pixel(twice, 0x5C73F2, 0.5f);
  EXPECT_EQ(px(mx + 7 * z + 4, my + 7 * z + 4), twice);
  EXPECT_EQ(px(mx + 9 * z + 4, my + 7 * z + 4), once);
  // White lines just outside the centre square.
  EXPECT_EQ(px(mx + 7 * z - 1, my + 7 * z + 3), 0xFFFFFFu);
  EXPECT_EQ(px(mx + 8 * z, my + 7 * z + 3), 0xFFFFFFu);
  EXPECT_EQ(px(mx + 7 * z + 3, my + 8 * z), 0xFFFFFFu);
  // The readout right below the square.
  EXPECT_EQ(px(mx + 60, my + 120 + 1), 0x1F1F1Fu);
  ASSERT_TRUE(line(0));
  EXPECT_EQ(line(0)->text, "坐标：0, 0");
  EXPECT_EQ(line(0)->y, my + 120 + 4);
  EXPECT_EQ(line(1)->text, "RGB：0, 0, 0");
  EXPECT_EQ(line(2)->text, "Ctrl+C 复制色值");
  EXPECT_EQ(line(3)->text, "Shift 切换 RGB / HEX");
  EXPECT_EQ(line(3)->y, my + 120 + 4 + 3 * 15);
}

TEST_F(Magnifier, FlipsNearTheRightAndBottomEdges) {
  make(760, 400);
  struct Case {
    Point cursor;
    Point corner;  // the enlarged square's top-left
  } cases[] = {
      {{300, 100}, {318, 118}},      {{700, 100}, {562, 118}},  // 700 + 18 + 120 > 756
      {{617, 100}, {635, 118}},                                 // 617 + 138 = 755: still fits
      {{300, 350}, {300 + 18, 144}},                            // 350 + 18 + 68 + 120 > 396: above, readout still below
      {{10, 390}, {28, 184}},
  };
  for (const auto& c : cases) {
    draw_at(c.cursor.x, c.cursor.y);
    const std::int32_t mx = c.corner.x, my = c.corner.y;
    EXPECT_EQ(px(mx + 7 * 8 + 4, my + 7 * 8 + 4),
              [&] {
                std::uint32_t v = frame(c.cursor.x, c.cursor.y);
                blend_pixel(v, 0x5C73F2, 0.5f);
                blend_pixel(v, 0x5C73F2, 0.5f);
                return v;
              }())
        << c.cursor.x << "," << c.cursor.y;
    ASSERT_TRUE(line(0));
    EXPECT_EQ(line(0)->y, my + 120 + 4) << c.cursor.x << "," << c.cursor.y;
  }
}

TEST_F(Magnifier, FollowsTheMonitorAndShowsScreenCoordinates) {
  // Two monitors side by side; the virtual screen starts at -1000.
  shared_.monitors = {R{-1000, 0, 0, 600}, R{0, 0, 800, 600}};
  make(1800, 600, /*fixed=*/false, Point{-1000, 0});
  draw_at(950, 100);  // screen x -50, near the right edge of the left monitor
  ASSERT_TRUE(line(0));
  EXPECT_EQ(line(0)->text, "坐标：-50, 100");
  EXPECT_EQ(px(950 - 18 - 120 + 60, 100 + 18 + 60), [&] {
    std::uint32_t v = frame(950, 100);
    blend_pixel(v, 0x5C73F2, 0.5f);
    blend_pixel(v, 0x5C73F2, 0.5f);
    return v;
  }());
}

TEST_F(Magnifier, HexReadoutAndTheFrozenColour) {
  make(200, 200);
  s_->frame[50 * 200 + 60] = 0xFF3B30;
  draw_at(60, 50);
  EXPECT_EQ(line(1)->text, "RGB：255, 59, 48");
  s_->on_key(16, false, false);
  s_->cursor = Point{60, 50};
  shared_.texts.clear();
  s_->render();
  EXPECT_EQ(line(0)->text, "坐标：60, 50");
  EXPECT_EQ(line(1)->text, "HEX：#FF3B30");
}

TEST_F(Magnifier, SmallScaleKeepsAZoomOfTwo) {
  shared_.scale = 0.25f;
  make(200, 200, /*fixed=*/false);
  draw_at(50, 50);
  // g = 5 (4.5 rounds away from zero), z = 2, m = 30: the outer frame spans 55..84.
  EXPECT_EQ(px(55, 55), 0xFFFFFFu);
  EXPECT_EQ(px(84, 55), 0xFFFFFFu);
  EXPECT_EQ(px(84, 84), 0xFFFFFFu);
  EXPECT_NE(px(85, 60), 0xFFFFFFu);
}

TEST_F(Magnifier, NothingWithoutACursorNorOnceTheSelectionIsDone) {
  make(200, 200);
  s_->render();
  EXPECT_EQ(px(50, 50), frame(50, 50));
  s_->cursor = Point{20, 20};
  s_->selection = R{10, 10, 150, 150};
  s_->selection_done = true;
  s_->render();
  EXPECT_EQ(px(38 + 60, 38 + 60), frame(38 + 60, 38 + 60));
  s_->drag.v = Drag::ResizeSelection{1, 0};
  s_->render();
  EXPECT_EQ(px(38, 38), 0xFFFFFFu);  // shown while resizing
}

}  // namespace
}  // namespace shot
