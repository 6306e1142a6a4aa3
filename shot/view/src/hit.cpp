// What lies under the mouse: the selection's edges, the handles of the
// selected annotation, and the annotations themselves, topmost first, each
// as its tool catches it (tools.cpp).
#include <cstdlib>

#include "shot/view/state.h"

namespace shot {

// Decides what lies under the pointer. A handle of the selected annotation is caught within a
// scaled radius of 8. Annotations are caught by their own tool's hit test, and only inside a
// finished selection. The selection's sides are caught within a scaled margin of 6, but only while
// no tool is chosen. Each test returns the first match in its own order, and the input handlers
// decide which test to ask first.
HandlePoints Annotation::handle_points() const {
  const Tool& tool = tool_of(*this);
  return tool.handles ? tool.handles(*this) : HandlePoints{};
}

Annotation Annotation::translated(std::int32_t dx, std::int32_t dy) const {
  Annotation out = *this;
  auto mv = [&](Point& p) { p = Point{p.x + dx, p.y + dy}; };
  // Every point the shape holds moves.
  std::visit(
      [&](auto& s) {
        // The shape kinds are told apart by their members: a point list (Pen, Mosaic), a single
        // origin (Text), or else a start and end pair.
        if constexpr (requires { s.points; }) {
          for (Point& p : s.points) mv(p);
        } else if constexpr (requires { s.origin; }) {
          mv(s.origin);
        } else {
          mv(s.start);
          mv(s.end);
        }
      },
      out.shape);
  return out;
}

std::size_t nearest_point(const Point* pts, std::size_t n, std::int32_t x, std::int32_t y) {
  std::size_t best = 0;
  // The strict comparison below keeps the earlier point on a tie. With n of 0 the loop never runs,
  // and 0 is returned.
  std::int64_t best_d = INT64_MAX;
  for (std::size_t i = 0; i < n; ++i) {
    // The squares are taken in 64 bits, so far-apart points cannot overflow.
    const std::int64_t dx = std::int64_t{pts[i].x} - x, dy = std::int64_t{pts[i].y} - y;
    const std::int64_t d = dx * dx + dy * dy;
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

SelectionHit ShotState::hit_selection(std::int32_t x, std::int32_t y) const {
  if (!selection || !selection_done) return {};
  if (toolbar_rect.contains(x, y)) return {SelectionHit::OnToolbar};
  const R& s = *selection;
  // With a tool chosen the sides are not caught at all, so a press near the border draws instead
  // of resizing.
  if (tool) return {s.contains(x, y) ? SelectionHit::Inside : SelectionHit::Outside};
  // The margin scales with the DPI: 6 at scale 1, and ks(6) = 9 at scale 1.5.
  const std::int64_t m = ks(6);
  const std::int64_t px = x, py = y;
  if (px < s.l - m || px > s.r + m || py < s.t - m || py > s.b + m) return {};
  SelectionHit hit{SelectionHit::Inside};
  // The left side is checked before the right. In a selection narrower than twice the margin, for
  // example l=10, r=20, m=6 and x=15, both are within reach and the left wins (horizontal -1).
  if (std::llabs(s.l - px) <= m)
    hit.horizontal = -1;
  else if (std::llabs(s.r - px) <= m)
    hit.horizontal = 1;
  if (std::llabs(s.t - py) <= m)
    hit.vertical = -1;
  else if (std::llabs(s.b - py) <= m)
    hit.vertical = 1;
  // Both sides set means a corner; a point within the margin but on no side stays Inside.
  if (hit.horizontal || hit.vertical) hit.kind = SelectionHit::OnEdge;
  return hit;
}

std::optional<HandleHit> ShotState::hit_handle(std::int32_t x, std::int32_t y) const {
  if (!selected || *selected >= annotations.size()) return std::nullopt;
  // The radius is 8 scaled, and it is compared with squared distances, so no square root is
  // needed.
  const std::int64_t r = sat_i32(8.0 * static_cast<double>(scale));
  const HandlePoints h = annotations[*selected].handle_points();
  for (std::size_t i = 0; i < h.size(); ++i) {
    const std::int64_t dx = std::int64_t{h[i].x} - x, dy = std::int64_t{h[i].y} - y;
    // The first handle in reach wins, not the nearest one.
    if (dx * dx + dy * dy <= r * r) return HandleHit{*selected, i};
  }
  return std::nullopt;
}

std::optional<std::size_t> ShotState::hit_annotation(std::int32_t x, std::int32_t y) {
  if (!selection || !selection_done || !selection->contains(x, y)) return std::nullopt;
  // Walking from the end catches the most recently added annotation first, which is the one drawn
  // on top.
  for (std::size_t i = annotations.size(); i-- > 0;) {
    const Annotation& a = annotations[i];
    if (tool_of(a).hit(*this, a, Point{x, y})) return i;
  }
  return std::nullopt;
}

}  // namespace shot
