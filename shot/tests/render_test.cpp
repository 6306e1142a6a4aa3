#include <gtest/gtest.h>

#include <functional>

#include "state_fixture.h"
#include "testing/scratch.h"

namespace shot {
namespace {

using testing::FakePlatform;
using testing::make_state;
using testing::TextCall;

constexpr std::uint32_t kAccent = 0x3370FF;
constexpr std::uint32_t kDimmedWhite = 0xA5A5A5;

std::uint32_t blended(std::uint32_t under, std::uint32_t colour, float a) {
  blend_pixel(under, colour, a);
  return under;
}

class Render : public ::testing::Test {
 protected:
  std::uint32_t px(std::int32_t x, std::int32_t y) const { return s_->canvas[y * s_->width + x]; }
  const TextCall* text(std::string_view t) const {
    for (const auto& c : shared_.texts)
      if (c.text == t) return &c;
    return nullptr;
  }
  // The test scene: 760 x 400 white, selection finished with the toolbar.
  void scene() {
    s_ = make_state(shared_, 760, 400);
    s_->selection = R{60, 60, 700, 340};
    s_->selection_done = true;
    s_->layout_toolbar();
  }
  std::size_t slot_of(SlotKind k) const {
    for (std::size_t i = 0; i < s_->slots.size(); ++i)
      if (s_->slots[i].kind == k) return i;
    return 0;
  }
  int count_in(const R& r, const std::function<bool(std::uint32_t)>& pred) const {
    int n = 0;
    for (std::int32_t y = r.t; y < r.b; ++y)
      for (std::int32_t x = r.l; x < r.r; ++x) n += pred(px(x, y));
    return n;
  }

  kovra::testing::ScopedEnv no_appdata_{"APPDATA", std::nullopt};
  FakePlatform::Shared shared_;
  std::unique_ptr<ShotState> s_;
};

TEST_F(Render, BeforeSelectionScreenAndHint) {
  s_ = make_state(shared_, 760, 400, true, 0x123456);
  s_->render();
  const TextCall* hint = text("拖动鼠标框选截图区域 · 右键或 Esc 取消");
  ASSERT_TRUE(hint);
  // Measured: 16 wide characters at 13 px, 7 ASCII ones at 6 px: 250 px.
  EXPECT_EQ(hint->x, 380 - 250 / 2);
  EXPECT_EQ(hint->y, 70 - 6 - 3 + 3);
  EXPECT_EQ(hint->colour, 0xFFFFFFu);
  EXPECT_EQ(px(0, 0), 0x123456u);  // the screen undimmed
  EXPECT_EQ(px(759, 399), 0x123456u);
  EXPECT_EQ(px(380, 70), blended(0x123456, 0x202020, 0.92f));  // inside the pill

  // After a press with no selection yet: nothing but the screen.
  shared_.texts.clear();
  s_->drag.v = Drag::NewSelection{{5, 5}};
  s_->render();
  EXPECT_TRUE(shared_.texts.empty());
  EXPECT_EQ(px(380, 70), 0x123456u);
}

TEST_F(Render, HintOnTheMonitorUnderTheMouse) {
  shared_.monitors = {R{0, 0, 1000, 500}, R{1000, 100, 1600, 500}};
  shared_.cursor = Point{1200, 300};
  s_ = make_state(shared_, 1600, 500, /*fixed_scale=*/false);
  s_->render();
  const TextCall* hint = text("拖动鼠标框选截图区域 · 右键或 Esc 取消");
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->x, 1300 - 250 / 2);
  EXPECT_EQ(hint->y, 100 + 70 - 6);
  // No mouse position: the whole canvas.
  shared_.texts.clear();
  shared_.cursor.reset();
  s_->render();
  EXPECT_EQ(text("拖动鼠标框选截图区域 · 右键或 Esc 取消")->x, 800 - 250 / 2);
}

TEST_F(Render, DimmedBackdropFrameAndHandles) {
  scene();
  s_->render();
  EXPECT_EQ(px(10, 10), kDimmedWhite);  // (255 * 42601) >> 16 = 165
  EXPECT_EQ(px(60, 100), 0xFFFFFFu);    // inside: the screen itself
  // The frame one pixel outside, corners included.
  for (auto [x, y] :
       {std::pair{59, 59}, {700, 59}, {59, 340}, {700, 340}, {300, 59}, {300, 340}, {59, 200}, {700, 200}})
    EXPECT_EQ(px(x, y), kAccent) << x << "," << y;
  EXPECT_EQ(px(58, 150), kDimmedWhite);
  EXPECT_EQ(px(61, 150), 0xFFFFFFu);
  // Handle centres at the corners and edge middles.
  for (auto [x, y] : {std::pair{60, 60}, {380, 60}, {700, 200}, {700, 340}, {60, 200}})
    EXPECT_EQ(px(x, y), kAccent) << x << "," << y;
  EXPECT_TRUE(text("640 × 280"));
}

TEST_F(Render, SelectionAtTheCanvasEdgeHasNoFrameThere) {
  s_ = make_state(shared_, 100, 80);
  s_->selection = R{0, 0, 50, 40};
  s_->render();
  EXPECT_EQ(px(0, 0), 0xFFFFFFu);
  EXPECT_EQ(px(49, 39), 0xFFFFFFu);
  EXPECT_EQ(px(50, 0), kAccent);  // right line reaches the top edge
  EXPECT_EQ(px(0, 40), kAccent);  // bottom line reaches the left edge
  EXPECT_EQ(px(50, 40), kAccent);
  EXPECT_EQ(px(51, 0), kDimmedWhite);
}

TEST_F(Render, SizeLabelAboveOrInside) {
  s_ = make_state(shared_, 400, 300);
  s_->selection = R{100, 100, 200, 150};
  s_->render();
  // Above: centre y = 100 - (6 + 9) = 85; text top = 85 - 6 - 3 + 3.
  const TextCall* above = text("100 × 50");
  ASSERT_TRUE(above);
  EXPECT_EQ(above->y, 85 - 6 - 3 + 3);
  // Closer than th + 12 to the top: inside, below the top edge.
  shared_.texts.clear();
  s_->selection = R{100, 20, 200, 150};
  s_->render();
  const TextCall* inside = text("100 × 130");
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->y, 20 + 6 + 9 - 6 - 3 + 3);
}

TEST_F(Render, ToolbarBackgroundsAndIcons) {
  scene();
  s_->tool = SlotKind::Arrow;
  s_->hover_slot = slot_of(SlotKind::Save);
  s_->render();
  const R bar = s_->toolbar_rect;
  EXPECT_EQ(px(bar.l + 3, bar.t + 19), 0xFFFFFFu);  // the white panel
  const R arrow = s_->slots[slot_of(SlotKind::Arrow)].rect;
  EXPECT_EQ(px(arrow.l + 1, arrow.t + 14), blended(0xFFFFFF, kAccent, 0.14f));
  const R save = s_->slots[slot_of(SlotKind::Save)].rect;
  EXPECT_EQ(px(save.l + 1, save.t + 14), blended(0xFFFFFF, 0x000000, 0.07f));
  const R pen = s_->slots[slot_of(SlotKind::Pen)].rect;
  EXPECT_EQ(px(pen.l + 1, pen.t + 14), 0xFFFFFFu);  // neither active nor hovered
  const R sep = s_->slots[3].rect;
  EXPECT_EQ(px((sep.l + sep.r) / 2, sep.t + 14), 0xE0E0E0u);
  EXPECT_EQ(px((sep.l + sep.r) / 2, sep.t + 2), 0xFFFFFFu);  // stops 6 px short
  // Icon colours: red cancel cross and green check, ink elsewhere.
  const R cancel = s_->slots[slot_of(SlotKind::Cancel)].rect;
  EXPECT_EQ(px((cancel.l + cancel.r) / 2, (cancel.t + cancel.b) / 2), 0xFF3B30u);
  EXPECT_GT(count_in(s_->slots[slot_of(SlotKind::Done)].rect, [](std::uint32_t p) { return p == 0x2EB84D; }), 5);
  for (SlotKind k : {SlotKind::Rect, SlotKind::Ellipse, SlotKind::Arrow, SlotKind::Pen, SlotKind::Mosaic, SlotKind::Ocr,
                     SlotKind::Undo, SlotKind::Save})
    EXPECT_GT(count_in(s_->slots[slot_of(k)].rect, [](std::uint32_t p) { return (p & 0xFF) < 0x80; }), 3)
        << static_cast<int>(k);
  const TextCall* t = text("T");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->font, Font::Bold);
  // Tooltip of the hovered slot above it.
  const TextCall* tip = text("保存（Ctrl+S）");
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->y, save.t - 8 - (13 + 8) + 4);
}

TEST_F(Render, WhiteColourGetsARing) {
  auto neutral_grey = [](std::uint32_t p) {
    const std::uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    return r == g && g == b && r < 0xF8 && r > 0x80;
  };
  scene();
  const R wc = s_->slots[slot_of(SlotKind::WidthColor)].rect;
  s_->render();
  EXPECT_EQ(px((wc.l + wc.r) / 2 - 3, (wc.t + wc.b) / 2), 0xFF3B30u);
  EXPECT_EQ(count_in(wc, neutral_grey), 0);
  s_->color = 0xFFFFFF;
  s_->render();
  EXPECT_GT(count_in(wc, neutral_grey), 8);
}

TEST_F(Render, PopupAndTooltipPlacement) {
  scene();
  s_->popup_open = true;
  s_->width_index = 2;
  s_->hover_item = 5;
  s_->hover_slot = slot_of(SlotKind::WidthColor);
  s_->render();
  EXPECT_FALSE(text("粗细和颜色"));  // no tooltip while its popup is open
  const R wc = s_->slots[slot_of(SlotKind::WidthColor)].rect;
  EXPECT_EQ(px(wc.l + 1, wc.t + 14), blended(0xFFFFFF, kAccent, 0.14f));
  const R w2 = s_->popup_items[2].rect, w0 = s_->popup_items[0].rect;
  EXPECT_EQ(px((w2.l + w2.r) / 2, (w2.t + w2.b) / 2), kAccent);
  EXPECT_EQ(px((w0.l + w0.r) / 2, (w0.t + w0.b) / 2), 0x1F2429u);
  const R yellow = s_->popup_items[5].rect;
  EXPECT_EQ(px((yellow.l + yellow.r) / 2, (yellow.t + yellow.b) / 2), 0xFFCC00u);
  EXPECT_EQ(px(yellow.l + 1, yellow.t + 12), blended(0xFFFFFF, 0, 0.07f));
  const R sep = s_->popup_items[3].rect;
  EXPECT_EQ(px((sep.l + sep.r) / 2, sep.t + 12), 0xE0E0E0u);

  // The last slot's tooltip stays 4 px inside the right edge.
  shared_.texts.clear();
  s_->selection = R{60, 60, 760, 340};
  s_->layout_toolbar();
  s_->popup_open = false;
  s_->hover_slot = slot_of(SlotKind::Done);
  s_->render();
  const TextCall* tip = text("完成（回车 / 双击）");
  ASSERT_TRUE(tip);
  const std::int32_t bw = s_->measure_text(Font::Ui, "完成（回车 / 双击）").cx + 16;
  EXPECT_EQ(tip->x - 8 + bw, 760 - 4);

  // A toolbar at the top of the screen shows tooltips below the slot.
  s_ = make_state(shared_, 760, 80);
  s_->selection = R{60, 0, 700, 40};
  s_->selection_done = true;
  s_->layout_toolbar();
  s_->hover_slot = slot_of(SlotKind::Ocr);
  shared_.texts.clear();
  s_->render();
  tip = text("识别文字");
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->y, s_->slots[slot_of(SlotKind::Ocr)].rect.b + 8 + 4);
}

TEST_F(Render, CardReplacesToolbarAndMagnifier) {
  scene();
  s_->start_ocr_card();
  s_->render();
  const R bar = s_->toolbar_rect;
  EXPECT_EQ(px(bar.l + 3, bar.t + 19), kDimmedWhite);  // no toolbar
  EXPECT_TRUE(text("识别文字"));
  EXPECT_TRUE(text("正在识别…"));
  EXPECT_FALSE(text("640 × 280"));  // no size label with a card
  const OcrCard& c = *s_->card;
  EXPECT_EQ(px(c.rect.l + 20, c.rect.t + 30), 0xFFFFFFu);
  // Pointer below the card (the card sits over the selection).
  EXPECT_EQ(px(c.pointer_x, c.rect.b + 2), 0xFFFFFFu);

  shared_.texts.clear();
  s_->card->mode = CardMode::Editing;
  s_->layout_card();
  s_->render();
  const R tr = s_->card->text_rect;
  EXPECT_EQ(px(tr.l - 1, (tr.t + tr.b) / 2), kAccent);
  EXPECT_EQ(px(tr.l + 1, (tr.t + tr.b) / 2), 0xFFFFFFu);
  EXPECT_TRUE(text("完成"));

  shared_.texts.clear();
  s_->card->mode = CardMode::Result;
  s_->card->text = "第一行\r\nsecond";
  s_->card->hover_button = static_cast<std::uint8_t>(CardButtonKind::Copy);
  s_->layout_card();
  s_->render();
  EXPECT_TRUE(text("第一行\r\nsecond"));
  const R copy = s_->card->buttons[2].rect;
  EXPECT_EQ(px(copy.l + 2, copy.t + 13), 0x2A62E6u);
  const R edit = s_->card->buttons[1].rect;
  EXPECT_EQ(px(edit.l + 2, edit.t + 13), kAccent);
  // With the editor open the text is not drawn.
  shared_.texts.clear();
  s_->card->editor = 1;
  s_->render();
  EXPECT_FALSE(text("第一行\r\nsecond"));
}

TEST_F(Render, ScaledIconsStayOnTheirSlots) {
  shared_.scale = 1.5f;
  shared_.monitors = {R{0, 0, 1200, 700}};
  s_ = make_state(shared_, 1200, 700, /*fixed_scale=*/false);
  s_->selection = R{100, 100, 1000, 500};
  s_->selection_done = true;
  s_->layout_toolbar();
  s_->render();
  // Every ink pixel of the toolbar lies inside some slot.
  for (std::int32_t y = s_->toolbar_rect.t; y < s_->toolbar_rect.b; ++y)
    for (std::int32_t x = s_->toolbar_rect.l; x < s_->toolbar_rect.r; ++x) {
      if (px(x, y) != 0x1F2429) continue;
      bool in_slot = false;
      for (const auto& slot : s_->slots) in_slot |= slot.rect.contains(x, y);
      EXPECT_TRUE(in_slot) << x << "," << y;
    }
}

}  // namespace
}  // namespace shot
