#include <gtest/gtest.h>

#include "state_fixture.h"
#include "testing/scratch.h"

namespace shot {
namespace {

using testing::FakePlatform;
using testing::make_state;

class Layout : public ::testing::Test {
 protected:
  kovra::testing::ScopedEnv no_appdata_{"APPDATA", std::nullopt};
  FakePlatform::Shared shared_;
};

TEST_F(Layout, TestSceneGeometry) {
  auto s = make_state(shared_, 760, 400);
  s->selection = R{60, 60, 700, 340};
  s->layout_toolbar();
  EXPECT_EQ(s->toolbar_rect, (R{290, 348, 700, 386}));
  EXPECT_EQ(s->popup_rect, (R{388, 308, 638, 342}));  // no room below: above the toolbar
  EXPECT_EQ(s->slots[0].rect, (R{298, 353, 326, 381}));
  EXPECT_EQ(s->slots[3].rect, (R{394, 353, 403, 381}));   // separator
  EXPECT_EQ(s->slots[7].rect, (R{499, 353, 527, 381}));   // width and colour
  EXPECT_EQ(s->slots[13].rect, (R{668, 353, 696, 381}));  // done
  EXPECT_EQ(s->popup_items[0].rect, (R{394, 313, 418, 337}));
  EXPECT_EQ(s->popup_items[3].rect, (R{472, 313, 478, 337}));
  EXPECT_EQ(s->popup_items[9].rect, (R{608, 313, 632, 337}));
}

TEST_F(Layout, NoSelectionNoLayout) {
  auto s = make_state(shared_, 100, 100);
  s->layout_toolbar();
  EXPECT_EQ(s->toolbar_rect, R{});
}

TEST_F(Layout, MonitorEdges) {
  shared_.monitors = {R{0, 0, 1920, 1080}};
  struct Case {
    R selection;
    R toolbar;
    R popup;
  };
  const Case cases[] = {
      // Room below: 8 px under the selection, right edges aligned; popup below.
      {R{500, 300, 1200, 700}, R{790, 708, 1200, 746}, R{888, 752, 1138, 786}},
      // Bottom within 46 px of the monitor's bottom: above.
      {R{500, 300, 1200, 1040}, R{790, 254, 1200, 292}, R{888, 298, 1138, 332}},
      // Also reaching the top: inside along the bottom edge; the popup still
      // fits below the toolbar.
      {R{500, 20, 1200, 1040}, R{790, 994, 1200, 1032}, R{888, 1038, 1138, 1072}},
      // Lower still and the popup flips above the toolbar.
      {R{500, 20, 1200, 1045}, R{790, 999, 1200, 1037}, R{888, 959, 1138, 993}},
      // Narrower than the toolbar at the left edge: 4 px from the monitor's left.
      {R{0, 100, 100, 200}, R{4, 208, 414, 246}, R{102, 252, 352, 286}},
      // At the right edge the toolbar keeps 4 px from the monitor's edge.
      {R{1800, 100, 1920, 200}, R{1506, 208, 1916, 246}, R{1604, 252, 1854, 286}},
  };
  for (const auto& c : cases) {
    auto s = make_state(shared_, 1920, 1080, /*fixed_scale=*/false);
    s->selection = c.selection;
    s->layout_toolbar();
    EXPECT_EQ(s->toolbar_rect, c.toolbar) << c.selection;
    EXPECT_EQ(s->popup_rect, c.popup) << c.selection;
  }
}

TEST_F(Layout, NegativeOriginKeepsTheToolbarOnTheSelectionsMonitor) {
  // A monitor left of the primary one: canvas (0, 0) is screen (-1920, 0).
  shared_.monitors = {R{0, 0, 1920, 1080}, R{-1920, 0, 0, 1080}};
  auto s = make_state(shared_, 3840, 1080, /*fixed_scale=*/false, 0xFFFFFF, Point{-1920, 0});
  // On the left monitor, near its bottom: above, within that monitor.
  s->selection = R{1500, 900, 1900, 1060};
  s->layout_toolbar();
  EXPECT_EQ(s->toolbar_rect, (R{1490, 854, 1900, 892}));
  // On the primary monitor, at its left edge: never reaching into the left one.
  s->selection = R{1925, 100, 2000, 200};
  s->layout_toolbar();
  EXPECT_EQ(s->toolbar_rect.l, 1924);
  // Without a monitor the canvas is the bound.
  shared_.monitors.clear();
  s->layout_toolbar();
  EXPECT_EQ(s->toolbar_rect.l, 1590);
}

TEST_F(Layout, ScaledToolbar) {
  shared_.scale = 1.5f;
  shared_.monitors = {R{0, 0, 2000, 2000}};
  auto s = make_state(shared_, 2000, 2000, /*fixed_scale=*/false);
  s->selection = R{100, 100, 1500, 900};
  s->layout_toolbar();
  // 12, 42, 14 (13.5), 48, 6 px at 1.5: 12 + 42 + 12 * 48 + 2 * 14 + 6 - 48
  EXPECT_EQ(s->toolbar_rect.width(), 616);
  EXPECT_EQ(s->toolbar_rect.height(), 57);
  EXPECT_EQ(s->toolbar_rect.t, 912);
}

TEST_F(Layout, CardPlacement) {
  auto s = make_state(shared_, 760, 400);
  s->selection = R{60, 60, 700, 340};
  s->start_ocr_card();
  ASSERT_TRUE(s->card);
  const OcrCard& c = *s->card;
  // No room above or below: centred on the selection.
  EXPECT_EQ(c.rect, (R{230, 151, 530, 249}));
  EXPECT_EQ(c.text_rect, (R{244, 191, 516, 235}));
  EXPECT_FALSE(c.below);
  EXPECT_EQ(c.pointer_x, 380);
  ASSERT_EQ(c.buttons.size(), 1u);
  EXPECT_EQ(c.buttons[0].kind, CardButtonKind::Close);
  EXPECT_EQ(c.buttons[0].rect, (R{500, 161, 520, 181}));

  // Below a small selection, with Edit and Copy in Result.
  s->selection = R{100, 50, 300, 150};
  s->card->mode = CardMode::Result;
  s->card->text = "abc";
  s->layout_card();
  EXPECT_TRUE(c.below);
  EXPECT_EQ(c.rect, (R{50, 161, 350, 291}));
  ASSERT_EQ(c.buttons.size(), 3u);
  EXPECT_EQ(c.buttons[1].kind, CardButtonKind::Edit);
  EXPECT_EQ(c.buttons[1].rect, (R{224, 253, 276, 279}));
  EXPECT_EQ(c.buttons[2].rect, (R{284, 253, 336, 279}));

  // Editing: one FinishEdit button; empty text keeps the minimum height.
  s->card->mode = CardMode::Editing;
  s->card->text = "";
  s->layout_card();
  EXPECT_EQ(c.text_rect.height(), 40);
  ASSERT_EQ(c.buttons.size(), 2u);
  EXPECT_EQ(c.buttons[1].kind, CardButtonKind::FinishEdit);

  // A long text never grows the text area past 280.
  s->card->mode = CardMode::Result;
  s->card->text = std::string(5000, 'x');
  s->layout_card();
  EXPECT_EQ(c.text_rect.height(), 280);

  // Above the selection when it has room there; the pointer stays on the card.
  s->selection = R{0, 300, 20, 390};
  s->card->text = "abc";
  s->layout_card();
  EXPECT_FALSE(c.below);
  EXPECT_EQ(c.rect.b, 300 - 11);
  EXPECT_EQ(c.rect.l, 4);
  EXPECT_EQ(c.pointer_x, 4 + 16);
}

}  // namespace
}  // namespace shot
