/*
 * Turns a candidate panel's data into a laid-out view and then into a list of draw operations,
 * making no drawing calls itself. panel_model copies the panel's fields together with the caret,
 * the orientation and the font size. panel_layout_view measures each numbered row through the
 * supplied MeasureText and places the row, arrow and gloss rectangles. panel_hit_test maps a point
 * on that view back to the key a click there stands for, and panel_draw_ops paints from the same
 * view, so layout, hit testing and drawing share one geometry.
 */
#include "tip/view/panel_layout.h"

#include <algorithm>

#include "kovra/base/text.h"

namespace kovra::tip {

PanelPalette panel_palette(bool dark) {
  if (dark) {
    return {rgb(43, 43, 48),    rgb(86, 86, 94),    rgb(46, 74, 120),   rgb(140, 140, 150),
            rgb(236, 236, 240), rgb(165, 165, 175), rgb(205, 205, 212), rgb(90, 90, 98)};
  }
  return {rgb(255, 255, 255), rgb(170, 170, 178), rgb(221, 233, 255), rgb(150, 150, 150),
          rgb(20, 20, 20),    rgb(110, 110, 110), rgb(60, 60, 60),    rgb(205, 205, 210)};
}

PanelModel panel_model(const Panel& panel, const Rect& caret, bool vertical, std::int32_t font_px) {
  PanelModel m;
  m.items = panel.items;
  m.gloss = panel.gloss;
  m.page_offset = panel.page_offset;
  m.total = panel.total;
  m.has_prev = panel.has_prev;
  m.has_next = panel.has_next;
  m.associations = panel.associations;
  m.no_first = panel.no_first;
  m.caret = caret;
  m.font_px = font_px;
  m.vertical = vertical;
  return m;
}

// Labels count from 1, so three items give "1.", "2." and "3.". An item without a hint gets an
// empty string, which measure_row and panel_draw_ops both treat as no hint.
std::vector<PanelRow> panel_rows(const std::vector<PanelItem>& items) {
  std::vector<PanelRow> rows;
  rows.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    rows.push_back(PanelRow{std::to_string(i + 1) + ".", items[i].text, items[i].hint.value_or(std::string())});
  return rows;
}

// For example, english "cat", phonetic "kæt", level "A1" and not starred give "cat  /kæt/  A1  ☆
// Ctrl+B". The Ctrl+B shown here matches the key panel_hit_test sends for an unstarred gloss.
std::string gloss_line_text(const GlossLine& gloss) {
  std::string line = gloss.english;
  if (!gloss.phonetic.empty()) line += "  /" + gloss.phonetic + "/";
  line += "  " + gloss.level + "  ";
  line += gloss.starred ? "★" : "☆ Ctrl+B";
  return line;
}

namespace {

struct RowWidths {
  std::int32_t label = 0;
  std::int32_t text = 0;
  std::int32_t hint = 0;
};

RowWidths measure_row(const PanelRow& row, const MeasureText& measure) {
  RowWidths w;
  w.label = measure(row.label, true).width;
  // The hint is measured with the leading space it is drawn with, so this width matches what
  // panel_draw_ops puts on screen.
  w.hint = row.hint.empty() ? 0 : measure(" " + row.hint, true).width;
  w.text = measure(row.text, false).width;
  return w;
}

// Boxes reach 4 pixels to each side of a candidate, the gap between two.
bool in_box(const Rect& r, std::int32_t x, std::int32_t y) {
  return r.left - 4 <= x && x < r.right + 4 && r.top <= y && y < r.bottom;
}

}  // namespace

PanelView panel_layout_view(const PanelModel& model, const MeasureText& measure, const PanelPalette& palette) {
  PanelView v;
  v.model = model;
  v.palette = palette;

  const std::int32_t rh = row_height(model.font_px);
  const auto rows = panel_rows(model.items);
  std::int32_t x = 8;
  std::int32_t max_w = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const RowWidths rw = measure_row(rows[i], measure);
    // The 2 is the gap between the label and the text, the same offset panel_draw_ops uses.
    const std::int32_t w = rw.label + rw.text + rw.hint + 2;
    if (model.vertical) {
      const auto n = static_cast<std::int32_t>(i);
      // Vertical rows stack from y=4 at x=8. With rh=20, the second row (n=1) spans y 24 to 44.
      v.rects.push_back(Rect{8, 4 + n * rh, 8 + w, 4 + (n + 1) * rh});
      max_w = std::max(max_w, w);
    } else {
      // Horizontal rows sit side by side, 14 pixels apart. With widths 30 and 40 starting at x=8,
      // the rects are 8..38 and 52..92, and x ends at 106.
      v.rects.push_back(Rect{x, 4, x + w, rh + 4});
      x += w + 14;
    }
  }
  // The first line below the stacked rows; only the vertical cases use it.
  const std::int32_t y = 4 + static_cast<std::int32_t>(rows.size()) * rh;

  v.arrows = model.has_prev || model.has_next;
  if (v.arrows) {
    const std::int32_t aw = measure(kPrevArrow, true).width;
    if (model.vertical) {
      v.prev_box = Rect{8, y, aw + 18, y + rh};
      v.next_box = Rect{aw + 22, y, 2 * aw + 32, y + rh};
      // Wide enough for both arrow boxes or for the widest row, whichever is larger, plus an
      // 8-pixel margin on each side.
      v.width = std::max(2 * aw + 24, max_w) + 16;
      v.height = y + rh + 4;
    } else {
      // The arrows start at x-4, which is 10 pixels after the last row's right edge.
      v.prev_box = Rect{x - 4, 4, x + aw + 6, rh + 4};
      v.next_box = Rect{x + aw + 6, 4, x + 2 * aw + 16, rh + 4};
      v.width = x + 2 * aw + 24;
      v.height = rh + 8;
    }
  } else if (model.vertical) {
    v.width = max_w + 16;
    v.height = y + 4;
  } else {
    // This drops the trailing 14-pixel gap but keeps an 8-pixel margin: with x=106, the width is
    // 100, which is 92+8.
    v.width = x - 6;
    v.height = rh + 8;
  }

  // gloss_top is the height before the gloss line is added. panel_hit_test treats any y at or
  // below it as the gloss.
  v.gloss_top = v.height;
  if (model.gloss) {
    const std::int32_t gw = measure(gloss_line_text(*model.gloss), true).width;
    v.width = std::max(v.width, gw + 16);
    v.height += model.font_px + 6;
  }
  if (model.vertical) {
    // Vertical rows are stretched to the final panel width less the right margin. A click anywhere
    // across a row then hits it, and the first row's highlight spans the panel.
    for (Rect& r : v.rects) r.right = v.width - 8;
  }
  return v;
}

std::optional<Event> panel_hit_test(const PanelView& view, std::int32_t x, std::int32_t y) {
  for (std::size_t i = 0; i < view.rects.size(); ++i) {
    if (!in_box(view.rects[i], x, y)) continue;
    // Only the first nine rows map to the digit keys 1 to 9. A click on a later row returns
    // nothing rather than falling through to the arrows; for example, i=2 gives U'3'.
    if (i >= 9) return std::nullopt;
    return EventKey{Key::character(static_cast<char32_t>(U'1' + i)), Mods{}};
  }
  if (view.arrows) {
    // A click on a disabled arrow's box does not match here and goes on to the gloss test.
    if (in_box(view.prev_box, x, y) && view.model.has_prev) return EventKey{Key::named(Key::Kind::PageUp), Mods{}};
    if (in_box(view.next_box, x, y) && view.model.has_next) return EventKey{Key::named(Key::Kind::PageDown), Mods{}};
  }
  // The gloss sends Ctrl+B only while the word is unstarred, just as the "☆ Ctrl+B" hint is drawn
  // only then.
  if (view.model.gloss && !view.model.gloss->starred && y >= view.gloss_top) {
    Mods ctrl;
    ctrl.ctrl = true;
    return EventKey{Key::character(U'b'), ctrl};
  }
  return std::nullopt;
}

Point panel_position(const Rect& caret, std::int32_t width, std::int32_t height, const Rect& work) {
  return desktop::place_beside(caret, width, height, work, desktop::Placement{4, 0, false});
}

std::vector<DrawOp> panel_draw_ops(const PanelView& view, const MeasureText& measure) {
  std::vector<DrawOp> ops;
  const PanelPalette& pal = view.palette;
  const Rect all{0, 0, view.width, view.height};
  // The background and frame come first, so every later op draws over them.
  ops.push_back(DrawOp{DrawOp::Kind::Fill, all, 0, 0, {}, false, pal[kBackground]});
  ops.push_back(DrawOp{DrawOp::Kind::Frame, all, 0, 0, {}, false, pal[kBorder]});
  auto text = [&](std::int32_t x, std::int32_t y, std::string s, bool small, std::uint32_t colour) {
    ops.push_back(DrawOp{DrawOp::Kind::Text, {}, x, y, std::move(s), small, colour});
  };

  const auto rows = panel_rows(view.model.items);
  // Takes the smaller count in case the view's rects and the model's items differ in number.
  const std::size_t n = std::min(rows.size(), view.rects.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Rect& r = view.rects[i];
    const std::int32_t c = (r.top + r.bottom) / 2;
    // The first row is highlighted unless no_first is set. Its fill reaches 4 pixels past the row,
    // like in_box, and stops 1 pixel inside the top and bottom.
    if (i == 0 && !view.model.no_first)
      ops.push_back(DrawOp{DrawOp::Kind::Fill,
                           Rect{r.left - 4, r.top + 1, r.right + 4, r.bottom - 1},
                           0,
                           0,
                           {},
                           false,
                           pal[kHighlight]});
    const TextSize label = measure(rows[i].label, true);
    // The small label and hint sit one pixel below exact centring, while the body text is centred
    // exactly.
    text(r.left, c + 1 - label.height / 2, rows[i].label, true, pal[kNumber]);
    const TextSize body = measure(rows[i].text, false);
    text(r.left + label.width + 2, c - body.height / 2, rows[i].text, false, pal[kText]);
    if (!rows[i].hint.empty()) {
      const std::string hint = " " + rows[i].hint;
      const TextSize hs = measure(hint, true);
      text(r.left + label.width + 2 + body.width, c + 1 - hs.height / 2, hint, true, pal[kHint]);
    }
  }
  if (view.arrows) {
    auto arrow = [&](std::string_view glyph, const Rect& box, bool enabled) {
      const TextSize a = measure(glyph, true);
      text(box.left + (box.right - a.width - box.left) / 2, (box.top - a.height + box.bottom) / 2, std::string(glyph),
           true, pal[enabled ? kNumber : kDisabledArrow]);
    };
    arrow(kPrevArrow, view.prev_box, view.model.has_prev);
    arrow(kNextArrow, view.next_box, view.model.has_next);
  }
  if (view.model.gloss) text(8, view.gloss_top + 1, gloss_line_text(*view.model.gloss), true, pal[kGloss]);
  return ops;
}

// The count is in characters as char_count counts them, not bytes. Text under five characters
// hides after 900 ms; anything longer hides after 2000 ms.
std::uint32_t badge_hide_ms(std::string_view text) { return char_count(text) < 5 ? 900 : 2000; }

Rect badge_rect(const Rect& caret, TextSize text) {
  const std::int32_t y = caret.bottom + 4;
  // The badge sits 4 pixels below the caret, with 9 pixels of padding on each side and 5 above and
  // below. A text of 40x16 gives a badge of 58x26.
  return Rect{caret.left, y, caret.left + text.width + 18, y + text.height + 10};
}

// Each integer division truncates. At 96 dpi with px 12: 1152/72=16, then 48/4=12, so the result
// is -12. At 120 dpi with px 13: 1560/72=21, then 63/4=15, so the result is -15.
std::int32_t font_height(std::int32_t dpi, std::int32_t px) {
  const std::int32_t a = dpi * px;
  const std::int32_t b = a / 72;
  const std::int32_t c = b * 3;
  const std::int32_t d = c / 4;
  return -d;
}

}  // namespace kovra::tip
