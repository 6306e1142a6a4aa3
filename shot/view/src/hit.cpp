// What lies under the mouse: the selection's edges, the handles of the
// selected annotation, and the annotations themselves, each caught near
// what is drawn rather than anywhere in its bounding box, so that shapes
// lying inside others stay reachable.
#include <algorithm>
#include <cmath>

#include "shot/view/state.h"

namespace shot {

namespace {

struct Box {
  std::int32_t x0, y0, x1, y1;  // min and max corners, inclusive
};
Box box_of(Point a, Point b) {
  return Box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

float segment_distance(float px, float py, Point a, Point b) {
  const float ax = static_cast<float>(a.x), ay = static_cast<float>(a.y);
  const float dx = static_cast<float>(b.x) - ax, dy = static_cast<float>(b.y) - ay;
  const float len2 = dx * dx + dy * dy;
  float t = 0.0f;
  if (len2 > 0.0f) t = std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0f, 1.0f);
  const float ex = px - (ax + t * dx), ey = py - (ay + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

// Infinity for no points.
float polyline_distance(float px, float py, const std::vector<Point>& pts) {
  if (pts.empty()) return INFINITY;
  if (pts.size() == 1) return segment_distance(px, py, pts[0], pts[0]);
  float best = INFINITY;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) best = std::min(best, segment_distance(px, py, pts[i], pts[i + 1]));
  return best;
}

}  // namespace

HandlePoints Annotation::handle_points() const {
  HandlePoints h;
  auto corners = [&](Point a, Point b) {
    const Box bx = box_of(a, b);
    h.pts[0] = {bx.x0, bx.y0};
    h.pts[1] = {bx.x1, bx.y0};
    h.pts[2] = {bx.x1, bx.y1};
    h.pts[3] = {bx.x0, bx.y1};
    h.n = 4;
  };
  if (auto* r = std::get_if<Rect>(&shape)) corners(r->start, r->end);
  else if (auto* e = std::get_if<Ellipse>(&shape)) corners(e->start, e->end);
  else if (auto* a = std::get_if<Arrow>(&shape)) {
    h.pts[0] = a->start;
    h.pts[1] = a->end;
    h.n = 2;
  }
  return h;
}

Annotation Annotation::translated(std::int32_t dx, std::int32_t dy) const {
  Annotation out = *this;
  auto mv = [&](Point& p) { p = Point{p.x + dx, p.y + dy}; };
  std::visit(
      [&](auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, Rect> || std::is_same_v<T, Ellipse> || std::is_same_v<T, Arrow>) {
          mv(s.start);
          mv(s.end);
        } else if constexpr (std::is_same_v<T, Text>) {
          mv(s.origin);
        } else {
          for (Point& p : s.points) mv(p);
        }
      },
      out.shape);
  return out;
}

std::size_t nearest_point(const Point* pts, std::size_t n, std::int32_t x, std::int32_t y) {
  std::size_t best = 0;
  std::int64_t best_d = INT64_MAX;
  for (std::size_t i = 0; i < n; ++i) {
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
  if (tool != Tool::None) return {s.contains(x, y) ? SelectionHit::Inside : SelectionHit::Outside};
  const std::int64_t m = ks(6);
  const std::int64_t px = x, py = y;
  if (px < s.l - m || px > s.r + m || py < s.t - m || py > s.b + m) return {};
  SelectionHit hit{SelectionHit::Inside};
  if (std::llabs(s.l - px) <= m) hit.horizontal = -1;
  else if (std::llabs(s.r - px) <= m) hit.horizontal = 1;
  if (std::llabs(s.t - py) <= m) hit.vertical = -1;
  else if (std::llabs(s.b - py) <= m) hit.vertical = 1;
  if (hit.horizontal || hit.vertical) hit.kind = SelectionHit::OnEdge;
  return hit;
}

std::optional<HandleHit> ShotState::hit_handle(std::int32_t x, std::int32_t y) const {
  if (!selected || *selected >= annotations.size()) return std::nullopt;
  const std::int64_t r = sat_i32(8.0 * static_cast<double>(scale));
  const HandlePoints h = annotations[*selected].handle_points();
  for (std::size_t i = 0; i < h.size(); ++i) {
    const std::int64_t dx = std::int64_t{h[i].x} - x, dy = std::int64_t{h[i].y} - y;
    if (dx * dx + dy * dy <= r * r) return HandleHit{*selected, i};
  }
  return std::nullopt;
}

std::optional<std::size_t> ShotState::hit_annotation(std::int32_t x, std::int32_t y) {
  if (!selection || !selection_done || !selection->contains(x, y)) return std::nullopt;
  const float px = static_cast<float>(x), py = static_cast<float>(y), s = scale;
  for (std::size_t i = annotations.size(); i-- > 0;) {
    const Annotation& a = annotations[i];
    const float k = (a.width * 0.5f + 5.0f) * s;
    bool hit = false;
    if (auto* r = std::get_if<Annotation::Rect>(&a.shape)) {
      const Box b = box_of(r->start, r->end);
      const float x0 = static_cast<float>(b.x0), y0 = static_cast<float>(b.y0);
      const float x1 = static_cast<float>(b.x1), y1 = static_cast<float>(b.y1);
      const bool near = x0 - k <= px && px <= x1 + k && y0 - k <= py && py <= y1 + k;
      const float ix = std::min(k, (x1 - x0) * 0.5f), iy = std::min(k, (y1 - y0) * 0.5f);
      const bool interior = px > x0 + ix && px < x1 - ix && py > y0 + iy && py < y1 - iy;
      hit = near && !interior;
    } else if (auto* e = std::get_if<Annotation::Ellipse>(&a.shape)) {
      const Box b = box_of(e->start, e->end);
      const float bw = static_cast<float>(b.x1 - b.x0), bh = static_cast<float>(b.y1 - b.y0);
      if (bw >= 2.0f && bh >= 2.0f) {
        const float ha = bw * 0.5f, hb = bh * 0.5f;
        const float qx = px - (static_cast<float>(b.x0) + ha), qy = py - (static_cast<float>(b.y0) + hb);
        const float gx = qx / (ha * ha), gy = qy / (hb * hb);
        const float g = 2.0f * std::sqrt(gx * gx + gy * gy);
        if (g > 0.000001f) {
          const float f = (qx / ha) * (qx / ha) + (qy / hb) * (qy / hb) - 1.0f;
          hit = std::fabs(f) / g <= k;
        }
      }
    } else if (auto* ar = std::get_if<Annotation::Arrow>(&a.shape)) {
      hit = segment_distance(px, py, ar->start, ar->end) <= k + 2.0f * s;
    } else if (auto* pen = std::get_if<Annotation::Pen>(&a.shape)) {
      hit = polyline_distance(px, py, pen->points) <= k;
    } else if (auto* t = std::get_if<Annotation::Text>(&a.shape)) {
      const Size ts = measure_text(Font::Text, t->text);
      const std::int64_t m = ks(3), ox = t->origin.x, oy = t->origin.y;
      hit = ox - m <= x && x < ox + ts.cx + m && oy - m <= y && y < oy + ts.cy + m;
    } else if (auto* mo = std::get_if<Annotation::Mosaic>(&a.shape)) {
      hit = polyline_distance(px, py, mo->points) <= 10.0f * s;
    }
    if (hit) return i;
  }
  return std::nullopt;
}

}  // namespace shot
