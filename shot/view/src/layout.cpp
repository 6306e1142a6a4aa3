// Placement of the toolbar, its width-and-colour popup and the recognition
// card around the selection: on the monitor that holds the selection,
// preferably below it.
#include <algorithm>

#include "shot/view/state.h"

namespace shot {

// Starts from the whole overlay and, unless fixed_scale is set, narrows to the monitor under the
// point. The point goes to screen coordinates by adding origin, and the monitor comes back by
// subtracting it. The left edge gets a 4 px inset and the top gets the caller's inset. Right and
// bottom stay at the monitor's edge, so callers keep their own 4 px margin there.
ShotState::Bounds ShotState::bounds_at(std::int32_t x, std::int32_t y, std::int32_t min_y_inset) const {
  R mon{0, 0, width, height};
  if (!fixed_scale) {
    if (auto m = platform_->monitor_at(x + origin.x, y + origin.y))
      mon = R{m->l - origin.x, m->t - origin.y, m->r - origin.x, m->b - origin.y};
  }
  return Bounds{mon.l + 4, mon.t + min_y_inset, mon.r, mon.b};
}

void ShotState::layout_toolbar() {
  if (!selection) return;
  const R sel = *selection;
  // Probes the last pixel inside the selection's bottom-right corner (right and bottom are
  // exclusive), so the bar lands on the monitor that holds the corner it is right-aligned to.
  const Bounds bd = bounds_at(sel.r - 1, sel.b - 1, 0);
  auto clampx = [&](std::int32_t v, std::int32_t size) {
    // The std::max keeps the upper bound at least min_x, as std::clamp requires, so an item wider
    // than the monitor simply starts at min_x.
    return std::clamp(v, bd.min_x, std::max(bd.min_x, bd.max_x - size - 4));
  };

  const std::int32_t button = ks(28), pitch = ks(32), sep = ks(9), inset = ks(8), bar_h = ks(38), extra = ks(4);
  std::int32_t sum = 0;
  auto is_separator = [](const ToolbarSlot& s) { return slot_row(s.kind).role == SlotRole::Separator; };
  for (const auto& s : slots) sum += is_separator(s) ? sep : pitch;
  // Every slot is summed at its full step, so one pitch is taken back and a button's width added
  // for the last slot. With all scales at 1 and three buttons: 8 + 28 + 96 + 4 − 32 = 104, and the
  // last button ends at left + 100.
  const std::int32_t w = inset + button + sum + extra - pitch;
  const std::int32_t left = clampx(sel.r - w, w);
  std::int32_t top;
  // Below the selection if it fits, else above it. If above would also cross the monitor's top,
  // the bar goes inside the selection, ks(8) above its bottom edge.
  if (sel.b + bar_h + ks(8) > bd.max_y) {
    top = sel.t - bar_h - ks(8);
    if (top < bd.min_y) top = sel.b - bar_h - ks(8);
  } else {
    top = sel.b + ks(8);
  }
  toolbar_rect = R{left, top, left + w, top + bar_h};

  std::int32_t x = left + inset;
  const std::int32_t slot_top = top + (bar_h - button) / 2;
  for (auto& s : slots) {
    const bool is_sep = is_separator(s);
    s.rect = R{x, slot_top, x + (is_sep ? sep : button), slot_top + button};
    x += is_sep ? sep : pitch;
  }

  const std::int32_t item = ks(24), item_pitch = ks(26), item_sep = ks(6), pop_h = ks(34);
  std::int32_t pw = ks(10);
  for (const auto& it : popup_items) pw += it.kind == PopupKind::Separator ? item_sep : item_pitch;
  // Falls back to the bar's centre when no slot has the Popup role; otherwise the popup centres on
  // the first such slot.
  std::int32_t anchor = (toolbar_rect.l + toolbar_rect.r) / 2;
  for (const auto& s : slots) {
    if (slot_row(s.kind).role == SlotRole::Popup) {
      anchor = (s.rect.l + s.rect.r) / 2;
      break;
    }
  }
  const std::int32_t pleft = clampx(anchor - pw / 2, pw);
  // The popup sits ks(6) below the bar, or above it when it would pass max_y − 4; there is no
  // further fallback.
  const std::int32_t ptop =
      (toolbar_rect.b + ks(6) + pop_h > bd.max_y - 4) ? toolbar_rect.t - ks(6) - pop_h : toolbar_rect.b + ks(6);
  popup_rect = R{pleft, ptop, pleft + pw, ptop + pop_h};
  x = pleft + ks(6);
  const std::int32_t item_top = ptop + (pop_h - item) / 2;
  for (auto& it : popup_items) {
    const bool is_sep = it.kind == PopupKind::Separator;
    it.rect = R{x, item_top, x + (is_sep ? item_sep : item), item_top + item};
    x += is_sep ? item_sep : item_pitch;
  }
}

void ShotState::layout_card() {
  if (!selection || !card) return;
  const R sel = *selection;
  OcrCard& c = *card;
  // The probe's y is capped at height − 1, so a selection reaching the overlay's bottom still
  // probes a pixel inside it. The top inset of 4 keeps the card off the monitor's top edge.
  const Bounds bd = bounds_at((sel.l + sel.r) / 2, std::min(sel.b, height - 1), 4);

  const std::int32_t cw = ks(300), gap = ks(7), margin = ks(4);
  std::int32_t th, ch;
  // With no text the body has a fixed height: 40 + 44 + 14 = 98 at scale 1. Otherwise the text is
  // measured wrapped to 300 − 28 − 10 = 262, grown for padding and clamped to 40..280. The extra
  // 50 holds the button row, which starts 12 under the text, is 26 high and leaves 12 beneath it.
  if (c.mode == CardMode::Recognizing || c.mode == CardMode::Empty) {
    th = ks(44);
    ch = ks(40) + th + ks(14);
  } else {
    const std::int32_t measured = platform_->measure_wrapped(Font::Ui, c.text, cw - ks(28) - ks(10));
    const std::int32_t grown = measured + (c.mode == CardMode::Editing ? ks(18) : ks(8));
    th = std::clamp(grown, ks(40), std::max(ks(40), ks(280)));
    ch = ks(40) + th + ks(50);
  }
  const std::int32_t cx = (sel.l + sel.r) / 2;
  const std::int32_t left = std::clamp(cx - cw / 2, bd.min_x, std::max(bd.min_x, bd.max_x - cw - 4));
  std::int32_t top;
  if (sel.b + gap + margin + ch > bd.max_y - 4) {
    top = sel.t - gap - margin - ch;
    // When neither below nor above fits, the card is centred vertically on the selection, but no
    // higher than min_y. below records which edge the pointer triangle goes on.
    if (top < bd.min_y) top = std::max((sel.t + sel.b) / 2 - ch / 2, bd.min_y);
    c.below = false;
  } else {
    top = sel.b + gap + margin;
    c.below = true;
  }
  c.rect = R{left, top, left + cw, top + ch};
  c.text_rect = R{left + ks(14), top + ks(40), c.rect.r - ks(14), top + ks(40) + th};
  // Keeps the pointer 16 scaled units inside the card's sides, so the 7-unit triangle never hangs
  // off a corner.
  c.pointer_x = std::clamp(cx, left + ks(16), std::max(left + ks(16), c.rect.r - ks(16)));

  // Buttons are rebuilt on each layout. Close always comes first. Result adds Edit and Copy,
  // right-aligned with a gap of 8. Editing adds FinishEdit alone. Recognizing and Empty add
  // nothing.
  c.buttons.clear();
  c.buttons.push_back({CardButtonKind::Close, R{c.rect.r - ks(30), top + ks(10), c.rect.r - ks(10), top + ks(30)}});
  const std::int32_t y0 = c.text_rect.b + ks(12), r = c.rect.r - ks(14), bw = ks(52), bh = ks(26);
  if (c.mode == CardMode::Result) {
    c.buttons.push_back({CardButtonKind::Edit, R{r - bw - ks(8) - bw, y0, r - bw - ks(8), y0 + bh}});
    c.buttons.push_back({CardButtonKind::Copy, R{r - bw, y0, r, y0 + bh}});
  } else if (c.mode == CardMode::Editing) {
    c.buttons.push_back({CardButtonKind::FinishEdit, R{r - bw, y0, r, y0 + bh}});
  }
}

}  // namespace shot
