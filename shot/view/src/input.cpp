// The overlay's interaction as a state machine over ShotState: drawing,
// moving and resizing the selection; tools, width and colour; drawing,
// selecting, moving, reshaping, deleting and undoing annotations; the
// toolbar and card buttons; the colour readout keys; the cursor. Handlers
// never perform an output themselves: they return the action for the window
// procedure to carry out.
#include <algorithm>
#include <cstdio>

#include "shot/outputs.h"
#include "shot/view/state.h"

namespace shot {

namespace {

constexpr std::uint32_t kBackspace = 8, kEnter = 13, kShift = 16, kEscape = 27, kDelete = 46;

ShotAction act(auto v) { return ShotAction{std::move(v)}; }

// The pixels from a to b, both taken. The pointer names a pixel, and the
// pixel under it belongs to the selection: the pointer cannot leave the
// screen, so an edge placed before that pixel could never take the last
// column or row.
R pixel_span(Point a, Point b) {
  return R{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1};
}

// One side of a selection being resized along one axis: the pixel on the
// side held still, and where the side under the pointer now lies.
struct SideSpan {
  std::int32_t lo, hi;  // hi exclusive
  std::int8_t side;
};
SideSpan resize_axis(std::int32_t lo, std::int32_t hi, std::int8_t side, std::int32_t pointer) {
  if (side == 0) return {lo, hi, 0};
  const std::int32_t held = side == 1 ? lo : hi - 1;
  return {std::min(held, pointer), std::max(held, pointer) + 1, static_cast<std::int8_t>(pointer < held ? -1 : 1)};
}

}  // namespace

Point ShotState::clamp_point(std::int32_t x, std::int32_t y) const {
  return Point{std::clamp(x, 0, std::max(width - 1, 0)), std::clamp(y, 0, std::max(height - 1, 0))};
}

void ShotState::start_selection(Point p) {
  hover_slot.reset();
  drag.v = Drag::NewSelection{p};
  selection = pixel_span(p, p);
}

// A press, in the order things lie over one another: the card, then before
// a selection is finished a new one, the popup, the toolbar, the selected
// annotation's handles and the annotations, and last the selection itself
// with the tool chosen.
ShotAction ShotState::on_mouse_down(std::int32_t x_in, std::int32_t y_in, bool double_click) {
  const Point p = clamp_point(x_in, y_in);
  if (card) return press_card(p);
  if (!selection || !selection_done) {
    start_selection(p);
    render();
    return {};
  }
  if (press_popup(p)) {
    render();
    return {};
  }
  if (toolbar_rect.contains(p.x, p.y)) return press_toolbar(p);
  popup_open = false;
  if (grab_annotation(p)) {
    render();
    return {};
  }
  selected.reset();
  ShotAction result;
  if (!tool) {
    const SelectionHit h = hit_selection(p.x, p.y);
    if (h.kind == SelectionHit::Inside && double_click) return act(ShotAction::Done{});
    grab_selection(p, h);
  } else if (selection->contains(p.x, p.y)) {
    result = slot_row(*tool).tool.begin(*this, p);
  }
  render();
  return result;
}

ShotAction ShotState::press_card(Point p) const {
  for (const CardButton& b : card->buttons) {
    if (!b.rect.contains(p.x, p.y)) continue;
    switch (b.kind) {
      case CardButtonKind::Edit:
        return act(ShotAction::EditCard{true});
      case CardButtonKind::Copy:
        return act(ShotAction::CopyCard{});
      case CardButtonKind::FinishEdit:
        return act(ShotAction::EditCard{false});
      case CardButtonKind::Close:
        return act(ShotAction::CloseCard{});
    }
  }
  return {};
}

bool ShotState::press_popup(Point p) {
  if (!popup_open || !popup_rect.contains(p.x, p.y)) return false;
  for (const PopupItem& it : popup_items) {
    if (it.kind == PopupKind::Separator || !it.rect.contains(p.x, p.y)) continue;
    if (it.kind == PopupKind::Width) {
      set_width(it.value);
    } else {
      color = it.value;
      if (selected && *selected < annotations.size()) annotations[*selected].color = it.value;
      popup_open = false;
    }
    return true;
  }
  return false;
}

ShotAction ShotState::press_toolbar(Point p) {
  const ToolbarSlot* hit = nullptr;
  for (const ToolbarSlot& s : slots)
    if (slot_row(s.kind).role != SlotRole::Separator && s.rect.contains(p.x, p.y)) {
      hit = &s;
      break;
    }
  if (!hit) return {};
  const SlotRow& row = slot_row(hit->kind);
  ShotAction result;
  switch (row.role) {
    case SlotRole::Popup:
      popup_open = !popup_open;
      break;
    case SlotRole::Tool:
      popup_open = false;
      tool = tool == row.kind ? std::nullopt : std::optional<SlotKind>(row.kind);
      selected.reset();
      break;
    case SlotRole::Button:
      popup_open = false;
      result = row.press(*this);
      break;
    case SlotRole::Separator:
      break;
  }
  render();
  return result;
}

bool ShotState::grab_annotation(Point p) {
  if (auto h = hit_handle(p.x, p.y)) {
    drag.v = Drag::ReshapeAnnotation{h->annotation, h->handle};
    return true;
  }
  if (auto i = hit_annotation(p.x, p.y)) {
    selected = *i;
    before_move = annotations[*i];
    drag.v = Drag::MoveAnnotation{*i, p};
    return true;
  }
  return false;
}

// Without a tool: outside starts a new selection while nothing is drawn on
// this one, inside moves it, an edge resizes it.
void ShotState::grab_selection(Point p, const SelectionHit& h) {
  switch (h.kind) {
    case SelectionHit::Outside:
      if (annotations.empty()) start_selection(p);
      break;
    case SelectionHit::Inside:
      drag.v = Drag::MoveSelection{p, *selection};
      break;
    case SelectionHit::OnEdge:
      drag.v = Drag::ResizeSelection{h.horizontal, h.vertical};
      break;
    case SelectionHit::OnToolbar:
      break;
  }
}

bool ShotState::on_mouse_move(std::int32_t x_in, std::int32_t y_in) {
  const Point p = clamp_point(x_in, y_in);
  cursor = p;
  if (!drag.idle())
    drag_to(p);
  else if (!track_hover(p))
    return false;
  render();
  return true;
}

void ShotState::drag_to(Point p) {
  const std::int32_t x = p.x, y = p.y;
  if (auto* d = std::get_if<Drag::NewSelection>(&drag.v)) {
    selection = pixel_span(d->start, p);
  } else if (auto* d = std::get_if<Drag::MoveSelection>(&drag.v)) {
    const R r0 = d->at_start;
    // Limits in 64 bits: a selection wider than the canvas must not overflow.
    const std::int64_t lo_x = -std::int64_t{r0.l}, hi_x = std::int64_t{width} - r0.r;
    const std::int64_t lo_y = -std::int64_t{r0.t}, hi_y = std::int64_t{height} - r0.b;
    const auto dx =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{x} - d->start.x, lo_x, std::max(lo_x, hi_x)));
    const auto dy =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{y} - d->start.y, lo_y, std::max(lo_y, hi_y)));
    selection = R{r0.l + dx, r0.t + dy, r0.r + dx, r0.b + dy};
    layout_toolbar();
  } else if (auto* d = std::get_if<Drag::ResizeSelection>(&drag.v)) {
    if (selection) {
      const R s = *selection;
      const SideSpan h = resize_axis(s.l, s.r, d->horizontal, x);
      const SideSpan v = resize_axis(s.t, s.b, d->vertical, y);
      if (h.hi - h.lo > 3 && v.hi - v.lo > 3) {
        selection = R{h.lo, v.lo, h.hi, v.hi};
        // Dragged past the side held still, the pointer now holds the other
        // side; the held side stays where it was.
        d->horizontal = h.side;
        d->vertical = v.side;
      }
    }
    layout_toolbar();
  } else if (auto* d = std::get_if<Drag::Draw>(&drag.v)) {
    if (tool)
      if (auto extend = slot_row(*tool).tool.extend) extend(*this, d->start, p);
  } else if (auto* d = std::get_if<Drag::MoveAnnotation>(&drag.v)) {
    if (before_move && d->index < annotations.size())
      annotations[d->index] = before_move->translated(x - d->start.x, y - d->start.y);
  } else if (auto* d = std::get_if<Drag::ReshapeAnnotation>(&drag.v)) {
    if (d->index < annotations.size()) {
      Annotation& a = annotations[d->index];
      if (auto reshape = tool_of(a).reshape) reshape(a, d->handle, p);
    }
  }
}

// The card's buttons or the toolbar's slots and popup items under the
// pointer; false when nothing changed, so the overlay is not repainted.
bool ShotState::track_hover(Point p) {
  const std::int32_t x = p.x, y = p.y;
  if (card) {
    std::uint8_t over = kNoButton;
    for (const CardButton& b : card->buttons)
      if (b.rect.contains(x, y)) {
        over = static_cast<std::uint8_t>(b.kind);
        break;
      }
    if (over == card->hover_button) return false;
    card->hover_button = over;
    return true;
  }
  std::optional<std::size_t> slot, item;
  if (selection_done && toolbar_rect.contains(x, y))
    for (std::size_t i = 0; i < slots.size(); ++i)
      if (slot_row(slots[i].kind).role != SlotRole::Separator && slots[i].rect.contains(x, y)) {
        slot = i;
        break;
      }
  if (popup_open && popup_rect.contains(x, y))
    for (std::size_t i = 0; i < popup_items.size(); ++i)
      if (popup_items[i].kind != PopupKind::Separator && popup_items[i].rect.contains(x, y)) {
        item = i;
        break;
      }
  // Before the selection is finished the magnifier follows every move.
  if (selection_done && slot == hover_slot && item == hover_item) return false;
  hover_slot = slot;
  hover_item = item;
  return true;
}

void ShotState::on_mouse_up() {
  if (std::holds_alternative<Drag::NewSelection>(drag.v)) {
    R s = selection.value_or(R{});
    s = R{std::max(s.l, 0), std::max(s.t, 0), std::min(s.r, width), std::min(s.b, height)};
    if (s.r < s.l) s.r = s.l;
    if (s.b < s.t) s.b = s.t;
    if (s.width() > 3 && s.height() > 3) {
      selection = s;
      selection_done = true;
      layout_toolbar();
    } else {
      selection.reset();
      selection_done = false;
    }
  } else if (std::holds_alternative<Drag::Draw>(drag.v)) {
    finish_drawing();
  } else if (std::holds_alternative<Drag::MoveAnnotation>(drag.v) ||
             std::holds_alternative<Drag::ReshapeAnnotation>(drag.v)) {
    before_move.reset();
  } else if (std::holds_alternative<Drag::MoveSelection>(drag.v) ||
             std::holds_alternative<Drag::ResizeSelection>(drag.v)) {
    layout_toolbar();
  }
  drag.v = Drag::Idle{};
  render();
}

// The shape drawn becomes an annotation if its tool keeps it, selected when
// it has handles.
void ShotState::finish_drawing() {
  std::optional<Annotation> a = std::move(pending);
  pending.reset();
  if (!a || !tool_of(*a).keep(*a)) return;
  const bool has_handles = a->handle_points().size() > 0;
  annotations.push_back(std::move(*a));
  if (has_handles)
    selected = annotations.size() - 1;
  else
    selected.reset();
}

ShotAction ShotState::on_key(std::uint32_t key, bool ctrl, bool repeat) {
  switch (key) {
    case kBackspace:
    case kDelete:
      if (card) return {};
      if (const auto was = selected; was) {
        selected.reset();
        if (*was < annotations.size()) {
          annotations.erase(annotations.begin() + static_cast<std::ptrdiff_t>(*was));
          render();
        }
      }
      return {};
    case kEnter:
      return card ? ShotAction{} : act(ShotAction::Done{});
    case kShift:
      if (!repeat && !selection_done) {
        hex_format = !hex_format;
        render();
      }
      return {};
    case kEscape:
      return act(ShotAction::Cancel{});
    case 'C':
      if (!ctrl) return {};
      if (selection_done) return card ? ShotAction{} : act(ShotAction::Done{});
      if (cursor) return act(ShotAction::CopyColor{color_text_at(cursor->x, cursor->y)});
      return {};
    case 'S':
      return ctrl && !card ? act(ShotAction::Save{}) : ShotAction{};
    case 'Z':
      if (!ctrl || card) return {};
      popup_open = false;
      if (!annotations.empty()) annotations.pop_back();
      selected.reset();
      render();
      return {};
    default:
      return {};
  }
}

Cursor ShotState::cursor_at(std::int32_t x_in, std::int32_t y_in) {
  const Point p = clamp_point(x_in, y_in);
  const std::int32_t x = p.x, y = p.y;
  if (std::holds_alternative<Drag::MoveSelection>(drag.v) || std::holds_alternative<Drag::MoveAnnotation>(drag.v))
    return Cursor::SizeAll;
  if (card) {
    for (const CardButton& b : card->buttons)
      if (b.rect.contains(x, y)) return Cursor::Hand;
    return Cursor::Arrow;
  }
  if (popup_open && popup_rect.contains(x, y)) return Cursor::Hand;
  if (selection_done && toolbar_rect.contains(x, y)) return Cursor::Hand;
  if (hit_handle(x, y)) return Cursor::Cross;
  if (hit_annotation(x, y)) return Cursor::SizeAll;
  const SelectionHit h = hit_selection(x, y);
  switch (h.kind) {
    case SelectionHit::Inside:
      return tool ? slot_row(*tool).tool.cursor : Cursor::SizeAll;
    case SelectionHit::OnToolbar:
      return Cursor::Hand;
    case SelectionHit::OnEdge:
      if (h.vertical == 0) return Cursor::SizeWE;
      if (h.horizontal == 0) return Cursor::SizeNS;
      return h.horizontal == h.vertical ? Cursor::SizeNWSE : Cursor::SizeNESW;
    case SelectionHit::Outside:
      break;
  }
  return Cursor::Cross;
}

std::string ShotState::color_text_at(std::int32_t x_in, std::int32_t y_in) const {
  const Point p = clamp_point(x_in, y_in);
  const std::size_t at =
      static_cast<std::size_t>(p.y) * static_cast<std::size_t>(std::max(width, 0)) + static_cast<std::size_t>(p.x);
  const std::uint32_t px = at < frame.size() ? frame[at] : 0;
  const unsigned r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
  char buf[32];
  if (hex_format)
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", r, g, b);
  else
    std::snprintf(buf, sizeof buf, "%u, %u, %u", r, g, b);
  return buf;
}

void ShotState::set_width(std::size_t index) {
  index = std::min<std::size_t>(index, 2);
  width_index = index;
  write_width_index(index);
  if (selected && *selected < annotations.size()) {
    Annotation& a = annotations[*selected];
    if (tool_of(a).takes_width) a.width = kStrokeWidths[index];
  }
}

}  // namespace shot
