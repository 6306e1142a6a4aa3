#include "tip/view/panel_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "kovra/base/text.h"

namespace kovra::tip {
namespace {

// Every text measures 10 pixels per character in the small font and 14 in
// the main one, unless the table says otherwise; heights 11 and 16.
struct FakeMeasure {
  std::map<std::string, std::int32_t> widths;
  TextSize operator()(std::string_view text, bool small) const {
    auto it = widths.find(std::string(text));
    const auto n = static_cast<std::int32_t>(char_count(text));
    return TextSize{it != widths.end() ? it->second : n * (small ? 10 : 14), small ? 11 : 16};
  }
};

PanelModel two_rows(bool vertical) {
  PanelModel m;
  m.items = {PanelItem{"你好", std::nullopt}, PanelItem{"你们", std::string("wqwu")}};
  m.vertical = vertical;
  return m;
}

// Rows measuring 40 and 50 in all: labels 10, texts 28 and 38.
FakeMeasure forty_fifty() { return FakeMeasure{{{"1.", 10}, {"2.", 10}, {"你好", 28}, {"你们", 38}, {" wqwu", 0}}}; }

TEST(PanelLayout, HorizontalAndVerticalBoxes) {
  const auto light = panel_palette(false);
  PanelView h = panel_layout_view(two_rows(false), forty_fifty(), light);
  EXPECT_EQ(h.rects, (std::vector<Rect>{{8, 4, 48, 32}, {62, 4, 112, 32}}));
  EXPECT_EQ(h.width, 120);
  EXPECT_EQ(h.height, 36);
  EXPECT_FALSE(h.arrows);
  EXPECT_EQ(h.gloss_top, 36);

  PanelView v = panel_layout_view(two_rows(true), forty_fifty(), light);
  EXPECT_EQ(v.width, 66);
  EXPECT_EQ(v.height, 64);
  EXPECT_EQ(v.rects, (std::vector<Rect>{{8, 4, 58, 32}, {8, 32, 58, 60}}));

  PanelView none = panel_layout_view(PanelModel{}, forty_fifty(), light);
  EXPECT_TRUE(none.rects.empty());
  EXPECT_EQ(none.width, 2);  // x - 6 with x at 8
  EXPECT_EQ(none.height, 36);
}

TEST(PanelLayout, ArrowsGlossAndFontSizes) {
  FakeMeasure m = forty_fifty();
  m.widths[std::string(kPrevArrow)] = 12;
  PanelModel model = two_rows(false);
  model.has_next = true;
  model.gloss = GlossLine{"hello", "", "基础", false};
  m.widths["hello  基础  ☆ Ctrl+B"] = 300;
  PanelView h = panel_layout_view(model, m, panel_palette(false));
  EXPECT_TRUE(h.arrows);
  // x ends at 126 after two rows.
  EXPECT_EQ(h.prev_box, (Rect{122, 4, 144, 32}));
  EXPECT_EQ(h.next_box, (Rect{144, 4, 166, 32}));
  EXPECT_EQ(h.gloss_top, 36);
  EXPECT_EQ(h.width, 316);       // the gloss line's 300 + 16 is wider than 126 + 24 + 24
  EXPECT_EQ(h.height, 36 + 22);  // the full font size + 6, not the small one

  model.vertical = true;
  model.gloss.reset();
  PanelView v = panel_layout_view(model, m, panel_palette(false));
  EXPECT_EQ(v.prev_box, (Rect{8, 60, 30, 88}));
  EXPECT_EQ(v.next_box, (Rect{34, 60, 56, 88}));
  EXPECT_EQ(v.width, 66);  // max(2 * 12 + 24, 50) + 16
  EXPECT_EQ(v.height, 92);

  EXPECT_EQ(small_font_px(16), 11);
  EXPECT_EQ(row_height(16), 28);
  EXPECT_EQ(row_height(20), 35);
  model.font_px = 20;
  EXPECT_EQ(panel_layout_view(model, m, panel_palette(false)).rects[1], (Rect{8, 39, 58, 74}));
}

TEST(PanelLayout, GlossLineText) {
  EXPECT_EQ(gloss_line_text(GlossLine{"you", "", "基础", false}), "you  基础  ☆ Ctrl+B");
  EXPECT_EQ(gloss_line_text(GlossLine{"hello", "həˈləʊ", "高中", true}), "hello  /həˈləʊ/  高中  ★");
}

TEST(PanelLayout, HitTest) {
  FakeMeasure m = forty_fifty();
  m.widths[std::string(kPrevArrow)] = 12;
  PanelModel model = two_rows(false);
  model.has_next = true;
  model.gloss = GlossLine{"hello", "", "基础", false};
  PanelView h = panel_layout_view(model, m, panel_palette(false));
  Mods ctrl;
  ctrl.ctrl = true;
  const Event one = EventKey{Key::character(U'1'), {}};
  const Event two = EventKey{Key::character(U'2'), {}};
  const Event down = EventKey{Key::named(Key::Kind::PageDown), {}};
  const Event star = EventKey{Key::character(U'b'), ctrl};
  struct Case {
    std::int32_t x, y;
    std::optional<Event> want;
  };
  const Case cases[] = {
      {5, 10, one},     // 3 pixels left of the first box
      {4, 10, one},     // its reach ends 4 to the left
      {3, 10, {}},      //
      {51, 10, one},    // 4 to the right still belongs to it
      {58, 10, two},    // the next box reaches 4 to its left
      {20, 32, {}},     // the bottom edge (row height + 4) belongs to no box
      {20, 4, one},     // the top edge does
      {125, 10, {}},    // the previous page does not exist
      {150, 10, down},  // the next one does
      {0, 36, star},    // any x on the gloss line
      {500, 57, star},  //
  };
  for (const Case& c : cases) EXPECT_EQ(panel_hit_test(h, c.x, c.y), c.want) << c.x << "," << c.y;

  model.gloss->starred = true;
  EXPECT_EQ(panel_hit_test(panel_layout_view(model, m, panel_palette(false)), 0, 40), std::nullopt);

  PanelView v = panel_layout_view(two_rows(true), m, panel_palette(false));
  EXPECT_EQ(panel_hit_test(v, 20, 31), one);
  EXPECT_EQ(panel_hit_test(v, 20, 32), two);  // a row's bottom line is the next row's top

  PanelModel ten;
  for (int i = 0; i < 10; ++i) ten.items.push_back(PanelItem{"字", std::nullopt});
  ten.vertical = true;
  PanelView tv = panel_layout_view(ten, m, panel_palette(false));
  EXPECT_EQ(panel_hit_test(tv, 20, tv.rects[8].top), (Event{EventKey{Key::character(U'9'), {}}}));
  EXPECT_EQ(panel_hit_test(tv, 20, tv.rects[9].top), std::nullopt);
}

TEST(PanelLayout, PositionInTheWorkArea) {
  const Rect work{0, 0, 1920, 1040};
  struct Case {
    Rect caret;
    std::int32_t w, h;
    Point want;
  };
  const Case cases[] = {
      {{100, 100, 101, 120}, 120, 36, {100, 124}},     // below the caret
      {{1850, 100, 1851, 120}, 120, 36, {1800, 124}},  // pushed left to end at the right edge
      {{1800, 100, 1801, 120}, 120, 36, {1800, 124}},  // exactly fits
      {{100, 1000, 101, 1020}, 120, 36, {100, 960}},   // above the caret near the bottom
      {{100, 900, 101, 1000}, 120, 36, {100, 1004}},   // 1000 + 4 + 36 = 1040 still fits
      {{10, 100, 11, 120}, 3000, 36, {0, 124}},        // wider than the work area: at its left
      {{2147483000, 2147483000, 2147483001, 2147483600}, 120, 36, {1800, 2147482960}},
  };
  for (const Case& c : cases) {
    const Point p = panel_position(c.caret, c.w, c.h, work);
    EXPECT_EQ(p, c.want) << c.caret.left << "," << c.caret.bottom;
  }
}

TEST(PanelLayout, DrawOpsFollowTheLayout) {
  FakeMeasure m = forty_fifty();
  m.widths[std::string(kPrevArrow)] = 12;
  m.widths[std::string(kNextArrow)] = 12;
  PanelModel model = two_rows(false);
  model.has_next = true;
  const auto pal = panel_palette(false);
  PanelView view = panel_layout_view(model, m, pal);
  auto ops = panel_draw_ops(view, m);
  ASSERT_GE(ops.size(), 3u);
  EXPECT_EQ(ops[0].kind, DrawOp::Kind::Fill);
  EXPECT_EQ(ops[0].rect, (Rect{0, 0, view.width, view.height}));
  EXPECT_EQ(ops[0].colour, rgb(255, 255, 255));
  EXPECT_EQ(ops[1].kind, DrawOp::Kind::Frame);
  EXPECT_EQ(ops[2].rect, (Rect{4, 5, 52, 31}));  // the first candidate's highlight
  EXPECT_EQ(ops[2].colour, rgb(221, 233, 255));
  std::vector<std::string> texts;
  for (const DrawOp& op : ops) {
    if (op.kind == DrawOp::Kind::Text)
      texts.push_back(op.text + "@" + std::to_string(op.x) + "," + std::to_string(op.y));
  }
  // Label at (l, c + 1 - 11 / 2), text after it at (l + lw + 2, c - 16 / 2),
  // the hint after the text; arrows centred in their boxes.
  EXPECT_EQ(texts, (std::vector<std::string>{"1.@8,14", "你好@20,10", "2.@62,14", "你们@74,10", " wqwu@112,14",
                                             "◀@127,12", "▶@149,12"}));
  const auto& prev = ops[ops.size() - 2];
  EXPECT_EQ(prev.colour, pal[kDisabledArrow]);
  EXPECT_EQ(ops.back().colour, pal[kNumber]);

  model.no_first = true;
  for (const DrawOp& op : panel_draw_ops(panel_layout_view(model, m, pal), m)) EXPECT_NE(op.colour, pal[kHighlight]);
}

TEST(PanelLayout, PalettesBadgeAndFonts) {
  EXPECT_EQ(panel_palette(true)[kBackground], rgb(43, 43, 48));
  EXPECT_EQ(panel_palette(true)[kDisabledArrow], rgb(90, 90, 98));
  EXPECT_EQ(panel_palette(false)[kGloss], rgb(60, 60, 60));
  EXPECT_EQ(rgb(1, 2, 3), 0x030201u);

  EXPECT_EQ(badge_hide_ms("中"), 900u);
  EXPECT_EQ(badge_hide_ms("五笔拼音中"), 2000u);  // 5 characters, 15 bytes
  EXPECT_EQ(badge_hide_ms("五笔拼音"), 900u);
  EXPECT_EQ(badge_hide_ms("Wubi!"), 2000u);
  EXPECT_EQ(badge_rect(Rect{100, 100, 101, 120}, TextSize{15, 20}), (Rect{100, 124, 133, 154}));

  EXPECT_EQ(font_height(96, 16), -15);
  EXPECT_EQ(font_height(144, 16), -24);
  EXPECT_EQ(font_height(96, 15), -15);
}

}  // namespace
}  // namespace kovra::tip
