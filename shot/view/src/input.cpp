// The overlay's interaction as a state machine over ShotState: drawing,
// moving and resizing the selection; tools, width and colour; drawing,
// selecting, moving, reshaping, deleting and undoing annotations; the
// toolbar and card buttons; the colour readout keys; the cursor. Handlers
// never perform an output themselves: they return the action for the window
// procedure to carry out.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "shot/outputs.h"
#include "shot/view/state.h"

namespace shot {

namespace {

constexpr std::uint32_t kBackspace = 8, kEnter = 13, kShift = 16, kEscape = 27, kDelete = 46;

ShotAction act(auto v) { return ShotAction{std::move(v)}; }

bool is_tool(SlotKind k) {
  const auto n = static_cast<std::uint8_t>(k);
  return n >= 1 && n <= 6;
}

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

ShotAction ShotState::on_mouse_down(std::int32_t x_in, std::int32_t y_in, bool double_click) {
  const Point p = clamp_point(x_in, y_in);
  const std::int32_t x = p.x, y = p.y;

  if (card) {
    for (const CardButton& b : card->buttons) {
      if (!b.rect.contains(x, y)) continue;
      switch (b.kind) {
        case CardButtonKind::Edit: return act(ShotAction::EditCard{true});
        case CardButtonKind::Copy: return act(ShotAction::CopyCard{});
        case CardButtonKind::FinishEdit: return act(ShotAction::EditCard{false});
        case CardButtonKind::Close: return act(ShotAction::CloseCard{});
      }
    }
    return {};
  }

  if (!selection || !selection_done) {
    start_selection(p);
    render();
    return {};
  }

  if (popup_open && popup_rect.contains(x, y)) {
    for (const PopupItem& it : popup_items) {
      if (it.kind == PopupKind::Separator || !it.rect.contains(x, y)) continue;
      if (it.kind == PopupKind::Width) {
        set_width(it.value);
      } else {
        color = it.value;
        if (selected && *selected < annotations.size()) annotations[*selected].color = it.value;
        popup_open = false;
      }
      render();
      return {};
    }
  }

  if (toolbar_rect.contains(x, y)) {
    const ToolbarSlot* hit = nullptr;
    for (const ToolbarSlot& s : slots)
      if (s.kind != SlotKind::Separator && s.rect.contains(x, y)) {
        hit = &s;
        break;
      }
    if (!hit) return {};
    ShotAction result;
    if (hit->kind == SlotKind::WidthColor) {
      popup_open = !popup_open;
    } else {
      popup_open = false;
      if (is_tool(hit->kind)) {
        const auto k = static_cast<Tool>(hit->kind);
        tool = tool == k ? Tool::None : k;
        selected.reset();
      } else {
        switch (hit->kind) {
          case SlotKind::Ocr: result = act(ShotAction::Ocr{}); break;
          case SlotKind::Save: result = act(ShotAction::Save{}); break;
          case SlotKind::Cancel: result = act(ShotAction::Cancel{}); break;
          case SlotKind::Done: result = act(ShotAction::Done{}); break;
          case SlotKind::Undo:
            if (!annotations.empty()) annotations.pop_back();
            selected.reset();
            break;
          default: break;
        }
      }
    }
    render();
    return result;
  }

  popup_open = false;
  if (auto h = hit_handle(x, y)) {
    drag.v = Drag::ReshapeAnnotation{h->annotation, h->handle};
    render();
    return {};
  }
  if (auto i = hit_annotation(x, y)) {
    selected = *i;
    before_move = annotations[*i];
    drag.v = Drag::MoveAnnotation{*i, p};
    render();
    return {};
  }

  selected.reset();
  const R sel = *selection;
  const float w = kStrokeWidths[std::min<std::size_t>(width_index, 2)];
  ShotAction result;
  switch (tool) {
    case Tool::None: {
      const SelectionHit h = hit_selection(x, y);
      switch (h.kind) {
        case SelectionHit::Outside:
          if (annotations.empty()) start_selection(p);
          break;
        case SelectionHit::Inside:
          if (double_click) return act(ShotAction::Done{});
          drag.v = Drag::MoveSelection{p, sel};
          break;
        case SelectionHit::OnEdge:
          drag.v = Drag::ResizeSelection{h.horizontal, h.vertical};
          break;
        case SelectionHit::OnToolbar:
          break;
      }
      break;
    }
    case Tool::Rect:
    case Tool::Ellipse:
    case Tool::Arrow:
      if (sel.contains(x, y)) drag.v = Drag::Draw{p};
      break;
    case Tool::Pen:
    case Tool::Mosaic:
      if (sel.contains(x, y)) {
        drag.v = Drag::Draw{p};
        Annotation a;
        if (tool == Tool::Pen) a.shape = Annotation::Pen{{p}};
        else a.shape = Annotation::Mosaic{{p}};
        a.color = color;
        a.width = w;
        pending = std::move(a);
      }
      break;
    case Tool::Text:
      if (sel.contains(x, y)) {
        const std::int32_t h = measure_text(Font::Text, "字").cy;
        const std::int32_t top = std::max(y - (h + 2) / 2, sel.t);
        result = act(ShotAction::OpenTextBox{R{x, top, std::max(x + ks(80), sel.r), top + h + 2}});
      }
      break;
  }
  render();
  return result;
}

bool ShotState::on_mouse_move(std::int32_t x_in, std::int32_t y_in) {
  const Point p = clamp_point(x_in, y_in);
  const std::int32_t x = p.x, y = p.y;
  cursor = p;

  if (auto* d = std::get_if<Drag::NewSelection>(&drag.v)) {
    selection = pixel_span(d->start, p);
  } else if (auto* d = std::get_if<Drag::MoveSelection>(&drag.v)) {
    const R r0 = d->at_start;
    // Limits in 64 bits: a selection wider than the canvas must not overflow.
    const std::int64_t lo_x = -std::int64_t{r0.l}, hi_x = std::int64_t{width} - r0.r;
    const std::int64_t lo_y = -std::int64_t{r0.t}, hi_y = std::int64_t{height} - r0.b;
    const auto dx = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{x} - d->start.x, lo_x, std::max(lo_x, hi_x)));
    const auto dy = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{y} - d->start.y, lo_y, std::max(lo_y, hi_y)));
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
    const float w = kStrokeWidths[std::min<std::size_t>(width_index, 2)];
    auto make = [&](auto shape) {
      Annotation a;
      a.shape = shape;
      a.color = color;
      a.width = w;
      pending = std::move(a);
    };
    switch (tool) {
      case Tool::Rect: make(Annotation::Rect{d->start, p}); break;
      case Tool::Ellipse: make(Annotation::Ellipse{d->start, p}); break;
      case Tool::Arrow: make(Annotation::Arrow{d->start, p}); break;
      case Tool::Pen:
      case Tool::Mosaic:
        if (pending) {
          if (auto* pen = std::get_if<Annotation::Pen>(&pending->shape)) pen->points.push_back(p);
          else if (auto* m = std::get_if<Annotation::Mosaic>(&pending->shape)) m->points.push_back(p);
        }
        break;
      default: break;
    }
  } else if (auto* d = std::get_if<Drag::MoveAnnotation>(&drag.v)) {
    if (before_move && d->index < annotations.size())
      annotations[d->index] = before_move->translated(x - d->start.x, y - d->start.y);
  } else if (auto* d = std::get_if<Drag::ReshapeAnnotation>(&drag.v)) {
    if (d->index < annotations.size()) {
      Annotation& a = annotations[d->index];
      auto reshape = [&](auto& shape) {
        const HandlePoints h = a.handle_points();
        if (h.size() != 4) return;
        const Point o = h[(d->handle % 4) ^ 2];
        shape.start = o;
        shape.end = p;
        const HandlePoints nh = a.handle_points();
        d->handle = nearest_point(nh.pts, nh.size(), x, y);
      };
      if (auto* r = std::get_if<Annotation::Rect>(&a.shape)) reshape(*r);
      else if (auto* e = std::get_if<Annotation::Ellipse>(&a.shape)) reshape(*e);
      else if (auto* ar = std::get_if<Annotation::Arrow>(&a.shape)) (d->handle == 0 ? ar->start : ar->end) = p;
    }
  } else {
    // Idle: hover tracking, repainting only when something changes.
    if (card) {
      std::uint8_t over = kNoButton;
      for (const CardButton& b : card->buttons)
        if (b.rect.contains(x, y)) {
          over = static_cast<std::uint8_t>(b.kind);
          break;
        }
      if (over == card->hover_button) return false;
      card->hover_button = over;
    } else {
      std::optional<std::size_t> slot, item;
      if (selection_done && toolbar_rect.contains(x, y))
        for (std::size_t i = 0; i < slots.size(); ++i)
          if (slots[i].kind != SlotKind::Separator && slots[i].rect.contains(x, y)) {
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
    }
  }
  render();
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
    std::optional<Annotation> a = std::move(pending);
    pending.reset();
    if (a) {
      bool keep = true;
      if (auto* ar = std::get_if<Annotation::Arrow>(&a->shape)) {
        const float dx = static_cast<float>(ar->end.x) - static_cast<float>(ar->start.x);
        const float dy = static_cast<float>(ar->end.y) - static_cast<float>(ar->start.y);
        keep = std::sqrt(dx * dx + dy * dy) >= 4.0f;
      } else if (auto* pen = std::get_if<Annotation::Pen>(&a->shape)) {
        keep = pen->points.size() >= 2;
      } else if (auto* m = std::get_if<Annotation::Mosaic>(&a->shape)) {
        keep = !m->points.empty();
      } else if (auto* t = std::get_if<Annotation::Text>(&a->shape)) {
        keep = !t->text.empty();
      } else {
        const HandlePoints h = a->handle_points();
        keep = !(h[2].x - h[0].x <= 2 && h[2].y - h[0].y <= 2);
      }
      if (keep) {
        const bool has_handles = a->handle_points().size() > 0;
        annotations.push_back(std::move(*a));
        if (has_handles) selected = annotations.size() - 1;
        else selected.reset();
      }
    }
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
      return tool == Tool::None ? Cursor::SizeAll : tool == Tool::Text ? Cursor::IBeam : Cursor::Cross;
    case SelectionHit::OnToolbar: return Cursor::Hand;
    case SelectionHit::OnEdge:
      if (h.vertical == 0) return Cursor::SizeWE;
      if (h.horizontal == 0) return Cursor::SizeNS;
      return h.horizontal == h.vertical ? Cursor::SizeNWSE : Cursor::SizeNESW;
    case SelectionHit::Outside: break;
  }
  return Cursor::Cross;
}

std::string ShotState::color_text_at(std::int32_t x_in, std::int32_t y_in) const {
  const Point p = clamp_point(x_in, y_in);
  const std::size_t at = static_cast<std::size_t>(p.y) * static_cast<std::size_t>(std::max(width, 0)) +
                         static_cast<std::size_t>(p.x);
  const std::uint32_t px = at < frame.size() ? frame[at] : 0;
  const unsigned r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
  char buf[32];
  if (hex_format) std::snprintf(buf, sizeof buf, "#%02X%02X%02X", r, g, b);
  else std::snprintf(buf, sizeof buf, "%u, %u, %u", r, g, b);
  return buf;
}

void ShotState::set_width(std::size_t index) {
  index = std::min<std::size_t>(index, 2);
  width_index = index;
  write_width_index(index);
  if (selected && *selected < annotations.size()) {
    Annotation& a = annotations[*selected];
    if (!std::holds_alternative<Annotation::Text>(a.shape) && !std::holds_alternative<Annotation::Mosaic>(a.shape))
      a.width = kStrokeWidths[index];
  }
}

}  // namespace shot
