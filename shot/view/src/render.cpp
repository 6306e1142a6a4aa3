// The whole overlay, painted from the state on every change: the frozen
// screen (dimmed around the selection), the selection with its frame,
// handles and size label, the toolbar (each slot's icon from its row in
// tools.cpp), the popup, tooltips, the recognition card and the start hint.
// Only the dimmed copy of the screen is kept between frames.
#include <algorithm>
#include <cstring>
#include <string>

#include "paint.h"
#include "shot/view/state.h"

namespace shot {

namespace {

// Copies n pixels, zero-filling whatever the source lacks.
void copy_pixels(std::uint32_t* dst, const std::vector<std::uint32_t>& src, std::size_t n) {
  // For example, n = 100 with a 60-pixel source copies 60 pixels and zero-fills 40; an empty
  // source gives all black.
  const std::size_t have = std::min(n, src.size());
  if (have) std::memcpy(dst, src.data(), have * sizeof(std::uint32_t));
  if (have < n) std::fill(dst + have, dst + n, 0u);
}

// Dims a whole frame to about 0.65 of each channel, truncated.
void dim(const std::vector<std::uint32_t>& frame, std::vector<std::uint32_t>& out, std::size_t n) {
  // Zero-filled first, so pixels beyond a short frame stay black.
  out.assign(n, 0);
  const std::size_t have = std::min(n, frame.size());
  for (std::size_t i = 0; i < have; ++i) {
    const std::uint32_t p = frame[i];
    // Each channel is multiplied by 42601 and shifted right by 16, so a channel of 200 becomes
    // 8520200 >> 16 = 130.
    const std::uint32_t r = (((p >> 16) & 0xFF) * 42601) >> 16;
    const std::uint32_t g = (((p >> 8) & 0xFF) * 42601) >> 16;
    const std::uint32_t b = ((p & 0xFF) * 42601) >> 16;
    out[i] = (r << 16) | (g << 8) | b;
  }
}

}  // namespace

void ShotState::draw_pill(std::string_view text, std::int32_t cx, std::int32_t cy) {
  const std::int32_t pad = ks(7);
  const Size ts = platform_->measure_text(Font::Ui, text);
  // The pill is the text plus pad on each side and half a pad above and below. It is centred on
  // (cx, cy) and clamped to the whole overlay with 2 px to spare. The std::max keeps the clamp
  // valid when the pill is wider than the overlay.
  const std::int32_t bw = ts.cx + 2 * pad, bh = ts.cy + pad;
  const std::int32_t left = std::clamp(cx - ts.cx / 2 - pad, 2, std::max(width - bw - 2, 2));
  const std::int32_t top = std::clamp(cy - ts.cy / 2 - pad / 2, 2, std::max(height - bh - 2, 2));
  fill_round_rect(whole_canvas(), R{left, top, left + bw, top + bh}, static_cast<float>(ks(4)), 0x202020, 0.92f);
  platform_->draw_text(Font::Ui, text, left + pad, top + pad / 2, kWhite, std::nullopt);
}

void ShotState::draw_panel(const R& r, float radius) {
  const Canvas c = whole_canvas();
  const std::int32_t d = ks(8);
  // A soft shadow of d rings, each n px larger and 2 px lower, drawn from the outermost inward.
  // Opacity rises inward: at d = 8 the outer ring is about 0.0039 and the inner about 0.031. The
  // overlapping rings darken toward the panel.
  for (std::int32_t n = d; n >= 1; --n) {
    const float opacity = (1.0f - static_cast<float>(n) / static_cast<float>(d + 1)) * 0.035f;
    fill_round_rect(c, R{r.l - n, r.t - n + 2, r.r + n, r.b + n + 2}, radius + static_cast<float>(n), 0x000000,
                    opacity);
  }
  fill_round_rect(c, r, radius, kWhite, 1.0f);
}

void ShotState::render() {
  if (!canvas) return;
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const Canvas c = whole_canvas();
  const float s = scale;

  // 1. Backdrop.
  if (selection) {
    // The dimmed copy is built on the first render that has a selection and is reused afterwards.
    if (dimmed.empty()) dim(frame, dimmed, n);
    copy_pixels(canvas, dimmed, n);
  } else {
    copy_pixels(canvas, frame, n);
  }

  // 2. Choosing a region: the hint on the monitor under the mouse.
  if (!selection) {
    // While a drag is under way before any selection exists, only the bare frame is shown.
    if (!drag.idle()) return;
    std::int32_t left = 0, right = width, top = 0;
    if (!fixed_scale) {
      // The hint centres on the monitor under the mouse, converted to overlay coordinates by
      // subtracting origin. With fixed_scale set, or no monitor found, it centres on the whole
      // overlay instead.
      if (auto p = platform_->cursor_pos()) {
        if (auto m = platform_->monitor_at(p->x, p->y)) {
          left = m->l - origin.x;
          right = m->r - origin.x;
          top = m->t - origin.y;
        }
      }
    }
    draw_pill("拖动鼠标框选截图区域 · 右键或 Esc 取消", (left + right) / 2, top + ks(70));
    draw_magnifier();
    return;
  }

  // 3. The selection shows the screen undimmed.
  const R sel = *selection;
  const R inside = R::intersect(sel, R{0, 0, width, height});
  // Undimmed pixels are copied row by row over the dimmed backdrop. This covers only the part of
  // the selection inside the overlay, and only when frame is complete.
  if (!inside.empty() && frame.size() >= n) {
    for (std::int32_t y = inside.t; y < inside.b; ++y) {
      const std::size_t at =
          static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(inside.l);
      std::memcpy(canvas + at, frame.data() + at, static_cast<std::size_t>(inside.width()) * sizeof(std::uint32_t));
    }
  }

  // 4. Annotations, clipped to the selection.
  render_annotations(sel);

  // 5. Frame one pixel outside the selection.
  fill_rect(c, R{sel.l - 1, sel.t - 1, sel.r + 1, sel.t}, kAccent);
  fill_rect(c, R{sel.l - 1, sel.b, sel.r + 1, sel.b + 1}, kAccent);
  fill_rect(c, R{sel.l - 1, sel.t - 1, sel.l, sel.b + 1}, kAccent);
  fill_rect(c, R{sel.r, sel.t - 1, sel.r + 1, sel.b + 1}, kAccent);

  // 6. A card replaces everything else.
  if (card) {
    // With a card open nothing after this point is drawn: no handles, size label, toolbar or
    // magnifier.
    render_card(c);
    return;
  }

  // 7. Handles of the selected annotation.
  if (selected && *selected < annotations.size()) {
    for (const Point& p : handle_points(annotations[*selected])) {
      // A white disc under a smaller accent disc gives a ringed dot.
      fill_circle(c, static_cast<float>(p.x), static_cast<float>(p.y), 5.5f * s, kWhite);
      fill_circle(c, static_cast<float>(p.x), static_cast<float>(p.y), 4.0f * s, kAccent);
    }
  }

  // 8. Selection handles.
  if (selection_done) {
    const std::int32_t mx = (sel.l + sel.r) / 2, my = (sel.t + sel.b) / 2;
    // The eight handles are the four corners and the midpoints of the four edges.
    const Point pts[8] = {{sel.l, sel.t}, {sel.l, my},    {sel.l, sel.b}, {mx, sel.t},
                          {mx, sel.b},    {sel.r, sel.t}, {sel.r, my},    {sel.r, sel.b}};
    for (const Point& p : pts) {
      fill_circle(c, static_cast<float>(p.x), static_cast<float>(p.y), 4.0f * s, kWhite);
      fill_circle(c, static_cast<float>(p.x), static_cast<float>(p.y), 3.0f * s, kAccent);
    }
  }

  // 9. Size label, above the selection when there is room.
  {
    const std::string label = std::to_string(sel.r - sel.l) + " × " + std::to_string(sel.b - sel.t);
    const std::int32_t th = platform_->measure_text(Font::Ui, label).cy;
    // The label goes above the selection when it plus 12 of gap fits at y ≥ 1; otherwise it goes
    // just inside the selection's top. The pill's centre is ks(46) right of the selection's left
    // edge.
    const std::int32_t cy = (sel.t - th - ks(12) >= 1) ? sel.t - (th / 2 + ks(9)) : sel.t + th / 2 + ks(9);
    draw_pill(label, sel.l + ks(46), cy);
  }

  // The toolbar, popup and tooltip appear only once the selection is done, in this order so the
  // tooltip lies on top.
  if (selection_done) {
    render_toolbar(c);                // 10
    if (popup_open) render_popup(c);  // 11
    render_tooltip(c);                // 12
  }

  // 13. Magnifier while choosing or resizing.
  if (!selection_done || std::holds_alternative<Drag::ResizeSelection>(drag.v)) draw_magnifier();
}

void ShotState::render_toolbar(const Canvas& c) {
  const float s = scale;
  draw_panel(toolbar_rect, 6.0f * s);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const ToolbarSlot& slot = slots[i];
    const SlotRow& row = slot_row(slot.kind);
    const R& r = slot.rect;
    if (row.role != SlotRole::Separator) {
      // A Tool slot is active when it is the current tool, and the Popup slot while its popup is
      // open. Hover shading applies only to slots that are not active. Separators get no shading
      // but still call their icon, which draws their line.
      const bool active =
          (row.role == SlotRole::Tool && tool == slot.kind) || (row.role == SlotRole::Popup && popup_open);
      if (active)
        fill_round_rect(c, r, 5.0f * s, kAccent, 0.14f);
      else if (hover_slot == i)
        fill_round_rect(c, r, 5.0f * s, 0x000000, 0.07f);
    }
    const float cx = static_cast<float>(r.l + r.r) * 0.5f, cy = static_cast<float>(r.t + r.b) * 0.5f;
    row.icon(IconPass{*this, c, r, cx, cy, s});
  }
}

void ShotState::render_popup(const Canvas& c) {
  const float s = scale;
  draw_panel(popup_rect, 6.0f * s);
  for (std::size_t i = 0; i < popup_items.size(); ++i) {
    const PopupItem& it = popup_items[i];
    const R& r = it.rect;
    const float cx = static_cast<float>(r.l + r.r) * 0.5f, cy = static_cast<float>(r.t + r.b) * 0.5f;
    if (hover_item == i && it.kind != PopupKind::Separator) fill_round_rect(c, r, 5.0f * s, 0x000000, 0.07f);
    switch (it.kind) {
      case PopupKind::Width: {
        // A width value past 2 uses the last stroke width. The dot's diameter is 1.6 × the width +
        // 2, scaled.
        const float w = kStrokeWidths[std::min<std::uint32_t>(it.value, 2)];
        const bool current = it.value == width_index;
        fill_circle(c, cx, cy, (w * 1.6f + 2.0f) * 0.5f * s, current ? kAccent : kInk);
        if (current) stroke_circle(c, cx, cy, 9.0f * s, 1.5f * s, kAccent);
        break;
      }
      case PopupKind::Color:
        fill_circle(c, cx, cy, 6.0f * s, it.value);
        // The thin grey outline keeps light swatches visible against the white panel.
        stroke_circle(c, cx, cy, 6.0f * s, 1.0f * s, 0xC8C8C8);
        if (it.value == color) stroke_circle(c, cx, cy, 9.0f * s, 1.5f * s, kAccent);
        break;
      case PopupKind::Separator: {
        const std::int32_t x = (r.l + r.r) / 2;
        fill_rect(c, R{x, r.t + ks(4), x + 1, r.b - ks(4)}, 0xE0E0E0);
        break;
      }
    }
  }
}

void ShotState::render_tooltip(const Canvas& c) {
  if (!hover_slot || *hover_slot >= slots.size()) return;
  const ToolbarSlot& slot = slots[*hover_slot];
  const SlotRow& row = slot_row(slot.kind);
  // The popup slot shows no tooltip while its popup is open. Slots with an empty label, the
  // separators, show none at all.
  if (row.role == SlotRole::Popup && popup_open) return;
  const std::string_view tip = row.label;
  if (tip.empty()) return;
  const Size ts = platform_->measure_text(Font::Ui, tip);
  const std::int32_t px = ks(8), py = ks(4);
  const std::int32_t bw = ts.cx + 2 * px, bh = ts.cy + 2 * py;
  const std::int32_t left = std::clamp((slot.rect.l + slot.rect.r) / 2 - bw / 2, 4, std::max(width - bw - 4, 4));
  // The tooltip sits above the slot with a gap of px, or below it when above would come within 4
  // px of the overlay's top.
  std::int32_t top = slot.rect.t - px - bh;
  if (top < 4) top = slot.rect.b + px;
  fill_round_rect(c, R{left, top, left + bw, top + bh}, static_cast<float>(ks(5)), 0x1A1A1A, 0.95f);
  platform_->draw_text(Font::Ui, tip, left + px, top + py, kWhite, std::nullopt);
}

void ShotState::render_card(const Canvas& c) {
  const OcrCard& card_ = *card;
  const float s = scale;
  const R& cr = card_.rect;
  draw_panel(cr, 8.0f * s);

  const float x = static_cast<float>(card_.pointer_x);
  // When the card is below the selection the triangle sits on the card's top edge and points up.
  // Otherwise it sits on the bottom edge and points down. Either way it points toward the
  // selection.
  const float e = static_cast<float>(card_.below ? cr.t : cr.b);
  const float apex = card_.below ? e - 7.0f * s : e + 7.0f * s;
  fill_triangle(c, x - 7.0f * s, e, x, apex, x + 7.0f * s, e, kWhite);

  platform_->draw_text(Font::Bold, "识别文字", cr.l + ks(14), cr.t + ks(12), kInk, std::nullopt);

  const R& tr = card_.text_rect;
  auto centred = [&](std::string_view text, const R& box, std::uint32_t colour) {
    const Size ts = platform_->measure_text(Font::Ui, text);
    platform_->draw_text(Font::Ui, text, (box.l + box.r - ts.cx) / 2, (box.t + box.b - ts.cy) / 2, colour,
                         std::nullopt);
  };
  switch (card_.mode) {
    case CardMode::Recognizing:
      centred("正在识别…", tr, 0x4D4D4D);
      break;
    case CardMode::Empty:
      centred("没有识别到文字", tr, 0x4D4D4D);
      break;
    case CardMode::Editing:
      // Editing draws only a 2 px accent border and a white field; this function draws no text
      // there.
      fill_round_rect(c, R{tr.l - 2, tr.t - 2, tr.r + 2, tr.b + 2}, 5.0f * s, kAccent, 1.0f);
      fill_round_rect(c, tr, 4.0f * s, kWhite, 1.0f);
      break;
    case CardMode::Result:
      // Result text is drawn only while no editor exists.
      if (!card_.editor) platform_->draw_wrapped(Font::Ui, card_.text, R{tr.l + 1, tr.t + ks(2), tr.r - 1, tr.b}, kInk);
      break;
  }

  for (const CardButton& b : card_.buttons) {
    if (static_cast<std::uint8_t>(b.kind) > 3) break;
    // hover_button holds a kind's underlying value and is compared as such.
    const bool hovered = static_cast<std::uint8_t>(b.kind) == card_.hover_button;
    if (b.kind == CardButtonKind::Close) {
      if (hovered) fill_round_rect(c, b.rect, 5.0f * s, 0x000000, 0.07f);
      const float bx = static_cast<float>(b.rect.l + b.rect.r) * 0.5f,
                  by = static_cast<float>(b.rect.t + b.rect.b) * 0.5f;
      stroke_line(c, bx - 4.0f * s, by - 4.0f * s, bx + 4.0f * s, by + 4.0f * s, 1.4f * s, 0x595959);
      stroke_line(c, bx + 4.0f * s, by - 4.0f * s, bx - 4.0f * s, by + 4.0f * s, 1.4f * s, 0x595959);
      // Close is a grey cross with hover shading. Every other kind is a filled accent button with
      // a centred label.
      continue;
    }
    fill_round_rect(c, b.rect, 5.0f * s, hovered ? kAccentHover : kAccent, 1.0f);
    const char* label = b.kind == CardButtonKind::Edit ? "编辑" : b.kind == CardButtonKind::Copy ? "复制" : "完成";
    centred(label, b.rect, kWhite);
  }
}

}  // namespace shot
