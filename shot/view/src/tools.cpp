// Every slot of the toolbar: its functions, slot by slot in toolbar order,
// then the table that registers them. The rest of the overlay reaches a tool
// only through its row.
#include "shot/view/tools.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "paint.h"
#include "shot/view/state.h"

namespace shot {

namespace {

// --- Shared by several tools ------------------------------------------------

float f(std::int32_t v) { return static_cast<float>(v); }
std::int32_t trunc_i(float v) { return sat_i32(v); }

// A width_index past 2 uses the last entry of kStrokeWidths.
float stroke_width(const ShotState& s) { return kStrokeWidths[std::min<std::size_t>(s.width_index, 2)]; }

struct Box {
  std::int32_t x0, y0, x1, y1;  // min and max corners, inclusive
};
// Orders the two corners, so a drag in any direction gives the same box.
Box box_of(Point a, Point b) {
  return Box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// How near the pointer must come to a stroke to catch it.
float reach(const ShotState& s, const Annotation& a) { return (a.width * 0.5f + 5.0f) * s.scale; }

float segment_distance(float px, float py, Point a, Point b) {
  const float ax = static_cast<float>(a.x), ay = static_cast<float>(a.y);
  const float dx = static_cast<float>(b.x) - ax, dy = static_cast<float>(b.y) - ay;
  const float len2 = dx * dx + dy * dy;
  float t = 0.0f;
  // t is the pointer's projection onto the segment, clamped to its ends. A zero-length segment
  // keeps t = 0, which gives the distance to that point. Example: a = (0, 0), b = (10, 0), p =
  // (15, 3) projects to t = 1.5, clamped to 1, so the distance is from (10, 0), about 5.83.
  if (len2 > 0.0f) t = std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0f, 1.0f);
  const float ex = px - (ax + t * dx), ey = py - (ay + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

// Infinity for no points.
float polyline_distance(float px, float py, const std::vector<Point>& pts) {
  if (pts.empty()) return INFINITY;
  // A lone point is measured as a zero-length segment.
  if (pts.size() == 1) return segment_distance(px, py, pts[0], pts[0]);
  float best = INFINITY;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) best = std::min(best, segment_distance(px, py, pts[i], pts[i + 1]));
  return best;
}

// A shape drawn from the press to the pointer: nothing exists until the
// first move, and each move draws it anew.
ShotAction begin_drag(ShotState& s, Point at) {
  // Only records the press; extend creates the pending annotation.
  s.drag.v = Drag::Draw{at};
  return {};
}

template <typename Shape>
void extend_two_points(ShotState& s, Point start, Point at) {
  // Each move builds a fresh annotation from the press to the pointer, with the current colour and
  // width, replacing the previous pending one.
  Annotation a;
  a.shape = Shape{start, at};
  a.color = s.color;
  a.width = stroke_width(s);
  s.pending = std::move(a);
}

// A stroke through every point the pointer passes, from the press on.
template <typename Shape>
ShotAction begin_stroke(ShotState& s, Point at) {
  s.drag.v = Drag::Draw{at};
  Annotation a;
  // The press point starts the stroke, so a click alone leaves one point.
  a.shape = Shape{{at}};
  a.color = s.color;
  a.width = stroke_width(s);
  s.pending = std::move(a);
  return {};
}

template <typename Shape>
void extend_stroke(ShotState& s, Point, Point at) {
  if (!s.pending) return;
  // Appends only while pending holds this shape; otherwise the move is ignored.
  if (auto* stroke = std::get_if<Shape>(&s.pending->shape)) stroke->points.push_back(at);
}

// Boxes (rectangle, ellipse): four corner handles; dragging one holds the
// opposite corner still, and the handle under the pointer may change as the
// box turns inside out.
template <typename Shape>
HandlePoints box_handles(const Annotation& a) {
  HandlePoints h;
  const auto* shape = std::get_if<Shape>(&a.shape);
  if (!shape) return h;
  const Box bx = box_of(shape->start, shape->end);
  // Corners go clockwise from top-left, so index ^ 2 is always the opposite corner: 0 pairs with
  // 2, and 1 with 3.
  h.pts[0] = {bx.x0, bx.y0};
  h.pts[1] = {bx.x1, bx.y0};
  h.pts[2] = {bx.x1, bx.y1};
  h.pts[3] = {bx.x0, bx.y1};
  h.n = 4;
  return h;
}

template <typename Shape>
void reshape_box(Annotation& a, std::size_t& handle, Point at) {
  auto* shape = std::get_if<Shape>(&a.shape);
  if (!shape) return;
  const HandlePoints h = a.handle_points();
  if (h.size() != 4) return;
  // handle % 4 keeps a stale index in range. The opposite corner is pinned as start, and the
  // pointer becomes end.
  const Point o = h[(handle % 4) ^ 2];
  shape->start = o;
  shape->end = at;
  const HandlePoints nh = a.handle_points();
  // handle_points reorders the corners, so the handle is re-chosen with nearest_point over the new
  // corners and the pointer. After dragging the top-left corner past the bottom-right, the pointer
  // sits on the new bottom-right corner, index 2.
  handle = nearest_point(nh.pts, nh.size(), at.x, at.y);
}

// A box is kept once it is more than two pixels across either way.
bool keep_box(const Annotation& a) {
  const HandlePoints h = a.handle_points();
  // h[2] − h[0] gives the box's width and height: a 3 × 0 box is kept, a 2 × 2 box is dropped.
  return !(h[2].x - h[0].x <= 2 && h[2].y - h[0].y <= 2);
}

// --- Arrow --------------------------------------------------------------------

bool keep_arrow(const Annotation& a) {
  const auto* ar = std::get_if<Annotation::Arrow>(&a.shape);
  if (!ar) return false;
  const float dx = static_cast<float>(ar->end.x) - static_cast<float>(ar->start.x);
  const float dy = static_cast<float>(ar->end.y) - static_cast<float>(ar->start.y);
  // The length is computed in float, and an arrow shorter than 4 px is dropped: ends (0, 0) and
  // (3, 2) give about 3.6.
  return std::sqrt(dx * dx + dy * dy) >= 4.0f;
}

void draw_arrow_annotation(DrawPass& pass, const Annotation& a) {
  const auto* ar = std::get_if<Annotation::Arrow>(&a.shape);
  if (!ar) return;
  draw_arrow(pass.c, f(ar->start.x), f(ar->start.y), f(ar->end.x), f(ar->end.y), a.width * pass.s.scale, a.color);
}

bool hit_arrow(ShotState& s, const Annotation& a, Point at) {
  const auto* ar = std::get_if<Annotation::Arrow>(&a.shape);
  // Arrows get 2 scaled px more slack than reach alone gives.
  return ar && segment_distance(f(at.x), f(at.y), ar->start, ar->end) <= reach(s, a) + 2.0f * s.scale;
}

// Its two ends.
HandlePoints arrow_handles(const Annotation& a) {
  HandlePoints h;
  if (const auto* ar = std::get_if<Annotation::Arrow>(&a.shape)) {
    h.pts[0] = ar->start;
    h.pts[1] = ar->end;
    h.n = 2;
  }
  return h;
}

void reshape_arrow(Annotation& a, std::size_t& handle, Point at) {
  // Handle 0 moves the start; any other index moves the end.
  if (auto* ar = std::get_if<Annotation::Arrow>(&a.shape)) (handle == 0 ? ar->start : ar->end) = at;
}

// A shaft from lower-left to upper-right with two barbs at its head, in icon units.
void arrow_icon(const IconPass& p) {
  p.line(-5.5f, 5.5f, 5.0f, -5.0f, 1.6f);
  p.line(5.0f, -5.0f, -0.5f, -5.0f, 1.6f);
  p.line(5.0f, -5.0f, 5.0f, 0.5f, 1.6f);
}

// --- Pen ----------------------------------------------------------------------

bool keep_pen(const Annotation& a) {
  const auto* pen = std::get_if<Annotation::Pen>(&a.shape);
  // A bare click, which leaves one point, is not kept.
  return pen && pen->points.size() >= 2;
}

void draw_pen(DrawPass& pass, const Annotation& a) {
  const auto* pen = std::get_if<Annotation::Pen>(&a.shape);
  if (!pen) return;
  const float w = a.width * pass.s.scale;
  const std::vector<Point>& pts = pen->points;
  // Joins consecutive points, so a single point draws nothing.
  for (std::size_t i = 0; i + 1 < pts.size(); ++i)
    stroke_line(pass.c, f(pts[i].x), f(pts[i].y), f(pts[i + 1].x), f(pts[i + 1].y), w, a.color);
}

bool hit_pen(ShotState& s, const Annotation& a, Point at) {
  const auto* pen = std::get_if<Annotation::Pen>(&a.shape);
  return pen && polyline_distance(f(at.x), f(at.y), pen->points) <= reach(s, a);
}

void pen_icon(const IconPass& p) {
  const float pts[6][2] = {{-7, 3}, {-4, -3}, {-1, 3}, {2, -3}, {5, 3}, {7, -1}};
  for (int i = 0; i + 1 < 6; ++i) p.line(pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1], 1.6f);
}

// --- Text ---------------------------------------------------------------------
// A press opens a one-line text box there (the window procedure makes it);
// its committed text becomes the annotation.

ShotAction begin_text(ShotState& s, Point at) {
  // With no selection, the box bounds fall back to an empty R.
  const R sel = s.selection.value_or(R{});
  const std::int32_t h = s.measure_text(Font::Text, "字").cy;
  // The one-line box is centred vertically on the press, but never above the selection's top. It
  // reaches ks(80) right of the press or to the selection's right edge, whichever is further. No
  // pending annotation is made; the action goes back to the caller.
  const std::int32_t top = std::max(at.y - (h + 2) / 2, sel.t);
  return ShotAction{ShotAction::OpenTextBox{R{at.x, top, std::max(at.x + s.ks(80), sel.r), top + h + 2}}};
}

bool keep_text(const Annotation& a) {
  const auto* t = std::get_if<Annotation::Text>(&a.shape);
  // Committing empty text leaves no annotation.
  return t && !t->text.empty();
}

void draw_text_annotation(DrawPass& pass, const Annotation& a) {
  const auto* t = std::get_if<Annotation::Text>(&a.shape);
  if (!t) return;
  pass.s.platform().draw_text(Font::Text, t->text, t->origin.x, t->origin.y, a.color, pass.c.clip);
}

// Anywhere on the text's line box, with a small margin.
bool hit_text(ShotState& s, const Annotation& a, Point at) {
  const auto* t = std::get_if<Annotation::Text>(&a.shape);
  if (!t) return false;
  const Size ts = s.measure_text(Font::Text, t->text);
  const std::int64_t m = s.ks(3), ox = t->origin.x, oy = t->origin.y;
  // Computed in 64 bits so origin plus size cannot overflow; the right and bottom edges are
  // exclusive.
  return ox - m <= at.x && at.x < ox + ts.cx + m && oy - m <= at.y && at.y < oy + ts.cy + m;
}

void text_icon(const IconPass& p) {
  Platform& platform = p.s.platform();
  const Size ts = platform.measure_text(Font::Bold, "T");
  // The glyph is centred in the slot using its measured size.
  platform.draw_text(Font::Bold, "T", (p.r.l + p.r.r - ts.cx) / 2, (p.r.t + p.r.b - ts.cy) / 2, kInk, std::nullopt);
}

// --- Rectangle ----------------------------------------------------------------

void draw_rect(DrawPass& pass, const Annotation& a) {
  const auto* rect = std::get_if<Annotation::Rect>(&a.shape);
  if (!rect) return;
  const float w = a.width * pass.s.scale;
  const R b = R::from_corners(rect->start.x, rect->start.y, rect->end.x, rect->end.y);
  stroke_line(pass.c, f(b.l), f(b.t), f(b.r), f(b.t), w, a.color);
  stroke_line(pass.c, f(b.r), f(b.t), f(b.r), f(b.b), w, a.color);
  stroke_line(pass.c, f(b.r), f(b.b), f(b.l), f(b.b), w, a.color);
  stroke_line(pass.c, f(b.l), f(b.b), f(b.l), f(b.t), w, a.color);
}

// Near the frame, not deep inside it.
bool hit_rect(ShotState& s, const Annotation& a, Point at) {
  const auto* rect = std::get_if<Annotation::Rect>(&a.shape);
  if (!rect) return false;
  const float px = f(at.x), py = f(at.y), k = reach(s, a);
  const Box b = box_of(rect->start, rect->end);
  const float x0 = static_cast<float>(b.x0), y0 = static_cast<float>(b.y0);
  const float x1 = static_cast<float>(b.x1), y1 = static_cast<float>(b.y1);
  const bool near = x0 - k <= px && px <= x1 + k && y0 - k <= py && py <= y1 + k;
  // The inner inset is capped at half the box, so a box no more than 2k across has no interior and
  // every point inside it hits. Example: a square 0..100 with k = 7: (50, 50) is interior and
  // misses, while (3, 50) is not past x0 + 7, so it hits.
  const float ix = std::min(k, (x1 - x0) * 0.5f), iy = std::min(k, (y1 - y0) * 0.5f);
  const bool interior = px > x0 + ix && px < x1 - ix && py > y0 + iy && py < y1 - iy;
  return near && !interior;
}

void rect_icon(const IconPass& p) {
  // Corners are snapped to whole pixels before stroking.
  const float x0 = static_cast<float>(trunc_i(p.x(-6.5f))), y0 = static_cast<float>(trunc_i(p.y(-5.0f)));
  const float x1 = static_cast<float>(trunc_i(p.x(6.5f))), y1 = static_cast<float>(trunc_i(p.y(5.0f)));
  const float w = 1.5f * p.scale;
  stroke_line(p.c, x0, y0, x1, y0, w, kInk);
  stroke_line(p.c, x1, y0, x1, y1, w, kInk);
  stroke_line(p.c, x1, y1, x0, y1, w, kInk);
  stroke_line(p.c, x0, y1, x0, y0, w, kInk);
}

// --- Ellipse ------------------------------------------------------------------

void draw_ellipse(DrawPass& pass, const Annotation& a) {
  const auto* e = std::get_if<Annotation::Ellipse>(&a.shape);
  if (!e) return;
  stroke_ellipse(pass.c, R::from_corners(e->start.x, e->start.y, e->end.x, e->end.y), a.width * pass.s.scale, a.color);
}

// Near the outline: the implicit function's value over its gradient
// approximates the distance to it.
bool hit_ellipse(ShotState& s, const Annotation& a, Point at) {
  const auto* e = std::get_if<Annotation::Ellipse>(&a.shape);
  if (!e) return false;
  const float px = f(at.x), py = f(at.y), k = reach(s, a);
  const Box b = box_of(e->start, e->end);
  const float bw = static_cast<float>(b.x1 - b.x0), bh = static_cast<float>(b.y1 - b.y0);
  // Boxes under 2 px either way are never hit, which also keeps ha and hb away from zero.
  if (bw < 2.0f || bh < 2.0f) return false;
  const float ha = bw * 0.5f, hb = bh * 0.5f;
  const float qx = px - (static_cast<float>(b.x0) + ha), qy = py - (static_cast<float>(b.y0) + hb);
  const float gx = qx / (ha * ha), gy = qy / (hb * hb);
  const float g = 2.0f * std::sqrt(gx * gx + gy * gy);
  // g is zero at the centre, where the estimate fails; the negated comparison also rejects NaN.
  if (!(g > 0.000001f)) return false;
  const float fv = (qx / ha) * (qx / ha) + (qy / hb) * (qy / hb) - 1.0f;
  // Worked example: a 100 × 50 box from the origin gives ha = 50 and hb = 25. At (110, 25), q =
  // (60, 0), fv = 0.44 and g = 0.048, so the estimate is about 9.2 against a true distance of 10.
  return std::fabs(fv) / g <= k;
}

void ellipse_icon(const IconPass& p) {
  stroke_ellipse(p.c, R{trunc_i(p.x(-6.5f)), trunc_i(p.y(-6.0f)), trunc_i(p.x(6.5f)), trunc_i(p.y(6.0f))},
                 1.5f * p.scale, kInk);
}

// --- Mosaic -------------------------------------------------------------------
// Pixelates a band along the stroke. It reads the frozen screen, never the
// canvas, so that strokes over the same place give the same cells.

bool keep_mosaic(const Annotation& a) {
  const auto* m = std::get_if<Annotation::Mosaic>(&a.shape);
  // A single point is kept; it pixelates a disc.
  return m && !m->points.empty();
}

std::uint64_t cell_key(std::int32_t cx, std::int32_t cy) {
  // x goes in the high 32 bits and y in the low. Negative indices are taken as their 32-bit
  // pattern, so each pair of values gets its own key.
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(cx)) << 32) | static_cast<std::uint32_t>(cy);
}

void draw_mosaic(DrawPass& pass, const Annotation& a) {
  const auto* mosaic = std::get_if<Annotation::Mosaic>(&a.shape);
  if (!mosaic) return;
  const ShotState& s = pass.s;
  const Canvas& c = pass.c;
  const std::vector<Point>& pts = mosaic->points;
  const std::int32_t width = s.width, height = s.height;
  // Without a complete frame nothing is drawn.
  if (pts.empty() || s.frame.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return;
  const float rho = 10.0f * s.scale;
  // rho is the band's radius. The cell is ks(10), but 4 when that is under 5.
  const std::int32_t cell = s.ks(10) < 5 ? 4 : s.ks(10);
  // Boxes are padded by ceil(rho) + 1 on the left and top, and by ceil(rho) + 2 on the exclusive
  // right and bottom, so pixels within rho of a segment fall inside.
  const std::int32_t grow_lt = sat_i32(std::ceil(rho)) + 1, grow_rb = sat_i32(std::ceil(rho)) + 2;

  auto grown = [&](Point a, Point b) {
    const std::int64_t l = std::int64_t{std::min(a.x, b.x)} - grow_lt, t = std::int64_t{std::min(a.y, b.y)} - grow_lt;
    const std::int64_t r = std::int64_t{std::max(a.x, b.x)} + grow_rb, bt = std::int64_t{std::max(a.y, b.y)} + grow_rb;
    return R{sat_i32(static_cast<double>(l)), sat_i32(static_cast<double>(t)), sat_i32(static_cast<double>(r)),
             sat_i32(static_cast<double>(bt))};
  };
  Point lo = pts[0], hi = pts[0];
  for (const Point& p : pts) {
    lo = Point{std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = Point{std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
  // Work is limited to the stroke's padded bounds, inside both the canvas clip and the overlay.
  const R area = R::intersect(R::intersect(grown(lo, hi), c.clip), R{0, 0, width, height});
  if (area.empty()) return;

  const std::size_t aw = static_cast<std::size_t>(area.width());
  std::vector<std::uint8_t> mask(aw * static_cast<std::size_t>(area.height()), 0);
  const float rho2 = rho * rho;
  auto mark_segment = [&](Point a, Point b) {
    const R box = R::intersect(grown(a, b), area);
    if (box.empty()) return;
    const float ax = f(a.x), ay = f(a.y), dx = f(b.x) - ax, dy = f(b.y) - ay;
    const float len2 = dx * dx + dy * dy;
    for (std::int32_t y = box.t; y < box.b; ++y) {
      std::uint8_t* row = mask.data() + static_cast<std::size_t>(y - area.t) * aw;
      for (std::int32_t x = box.l; x < box.r; ++x) {
        std::uint8_t& m = row[x - area.l];
        // A pixel already in the band is not tested again.
        if (m) continue;
        const float px = f(x) - ax, py = f(y) - ay;
        const float t = len2 > 0.0f ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0.0f;
        const float ex = px - t * dx, ey = py - t * dy;
        if (ex * ex + ey * ey <= rho2) m = 1;
      }
    }
  };
  // A single point marks a disc of radius rho around it.
  if (pts.size() == 1) mark_segment(pts[0], pts[0]);
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) mark_segment(pts[i], pts[i + 1]);

  auto average = [&](std::int32_t cx, std::int32_t cy) {
    const auto key = cell_key(cx, cy);
    // Cells already averaged in this pass are reused, so overlapping strokes read the frame once
    // per cell.
    if (auto it = pass.mosaic_cells.find(key); it != pass.mosaic_cells.end()) return it->second;
    const std::int64_t l64 = std::int64_t{cell} * cx, t64 = std::int64_t{cell} * cy;
    // Cell (cx, cy) covers [cell·cx, cell·cx + cell) across and the same range down. It is
    // computed in 64 bits, capped at INT32_MAX and clipped to the overlay.
    const R box = R::intersect(R{static_cast<std::int32_t>(l64), static_cast<std::int32_t>(t64),
                                 static_cast<std::int32_t>(std::min<std::int64_t>(l64 + cell, INT32_MAX)),
                                 static_cast<std::int32_t>(std::min<std::int64_t>(t64 + cell, INT32_MAX))},
                               R{0, 0, width, height});
    std::uint64_t r = 0, g = 0, b = 0, n = 0;
    for (std::int32_t y = box.t; y < box.b; ++y)
      for (std::int32_t x = box.l; x < box.r; ++x) {
        const std::uint32_t p = s.frame[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x];
        r += (p >> 16) & 0xFF;
        g += (p >> 8) & 0xFF;
        b += p & 0xFF;
        ++n;
      }
    // An empty cell averages to black rather than dividing by zero. Channel means are truncated.
    if (n == 0) n = 1;
    const auto colour = static_cast<std::uint32_t>(((r / n) << 16) | ((g / n) << 8) | (b / n));
    pass.mosaic_cells.emplace(key, colour);
    return colour;
  };
  for (std::int32_t y = area.t; y < area.b; ++y) {
    const std::uint8_t* row = mask.data() + static_cast<std::size_t>(y - area.t) * aw;
    std::uint32_t* out = c.px + static_cast<std::size_t>(y) * static_cast<std::size_t>(c.w);
    for (std::int32_t x = area.l; x < area.r; ++x)
      if (row[x - area.l]) out[x] = average(x / cell, y / cell);
  }
}

// Anywhere on the pixelated band.
bool hit_mosaic(ShotState& s, const Annotation& a, Point at) {
  const auto* m = std::get_if<Annotation::Mosaic>(&a.shape);
  // The hit band uses the drawn radius, 10 × scale, not reach.
  return m && polyline_distance(f(at.x), f(at.y), m->points) <= 10.0f * s.scale;
}

void mosaic_icon(const IconPass& p) {
  for (int k = 0; k < 9; ++k) {
    const float col = static_cast<float>(k % 3), row = static_cast<float>(k / 3);
    const R cell{trunc_i(p.x(-6.0f + 4.3f * col)), trunc_i(p.y(-6.0f + 4.3f * row)),
                 sat_i32(std::ceil(p.x(-2.6f + 4.3f * col))), sat_i32(std::ceil(p.y(-2.6f + 4.3f * row)))};
    // A 3 × 3 grid whose cells alternate between full and 0.35 opacity, starting full at the
    // corners.
    blend_rect(p.c, cell, kInk, k % 2 == 0 ? 1.0f : 0.35f);
  }
}

// --- Width and colour -----------------------------------------------------------
// Opens the popup (state.cpp fills it); the icon shows the current choice.

void width_color_icon(const IconPass& p) {
  const float w = stroke_width(p.s);
  // The dot grows with the stroke width. A white colour gets a grey outline so it still shows on
  // the white panel. A small chevron sits to the dot's right.
  const float radius = (w * 0.6f + 3.5f) * p.scale;
  const std::uint32_t colour = p.s.color;
  fill_circle(p.c, p.x(-3.0f), p.cy, radius, colour);
  if (colour == 0xFFFFFF) stroke_circle(p.c, p.x(-3.0f), p.cy, radius, 1.0f * p.scale, 0xB0B0B0);
  p.line(6.0f, -1.5f, 8.0f, 1.0f, 1.3f);
  p.line(8.0f, 1.0f, 10.0f, -1.5f, 1.3f);
}

// --- Buttons --------------------------------------------------------------------

ShotAction press_ocr(ShotState&) { return ShotAction{ShotAction::Ocr{}}; }

void ocr_icon(const IconPass& p) {
  const float segs[10][4] = {{-7, -7, -4, -7},      {-7, -7, -7, -4}, {7, -7, 4, -7}, {7, -7, 7, -4},
                             {7, 7, 4, 7},          {7, 7, 7, 4},     {-7, 7, -4, 7}, {-7, 7, -7, 4},
                             {-3.5f, -2, 3.5f, -2}, {-3.5f, 2, 2, 2}};
  for (const auto& g : segs) p.line(g[0], g[1], g[2], g[3], 1.4f);
}

ShotAction press_undo(ShotState& s) {
  // An empty list is a no-op, but the annotation selection is cleared either way, since its index
  // may now be past the end.
  if (!s.annotations.empty()) s.annotations.pop_back();
  s.selected.reset();
  return {};
}

void undo_icon(const IconPass& p) {
  p.line(3.0f, -3.5f, -6.0f, -3.5f, 1.6f);
  p.line(-6.0f, -3.5f, -3.0f, -6.5f, 1.6f);
  p.line(-6.0f, -3.5f, -3.0f, -0.5f, 1.6f);
  constexpr float kPi = 3.14159265358979f;
  // Ten 18° steps draw a right half-circle of radius 4 about (3, 0.5). It runs from (3, −3.5),
  // where the upper bar starts, to (3, 4.5), where the lower bar starts.
  for (int i = 0; i < 10; ++i) {
    const float a0 = (-90.0f + 18.0f * static_cast<float>(i)) * kPi / 180.0f;
    const float a1 = (-90.0f + 18.0f * static_cast<float>(i + 1)) * kPi / 180.0f;
    p.line(3.0f + 4.0f * std::cos(a0), 0.5f + 4.0f * std::sin(a0), 3.0f + 4.0f * std::cos(a1),
           0.5f + 4.0f * std::sin(a1), 1.6f);
  }
  p.line(3.0f, 4.5f, -2.0f, 4.5f, 1.6f);
}

ShotAction press_save(ShotState&) { return ShotAction{ShotAction::Save{}}; }

void save_icon(const IconPass& p) {
  // A downward arrow over a baseline.
  p.line(0.0f, -6.5f, 0.0f, 3.0f, 1.6f);
  p.line(0.0f, 3.0f, -3.8f, -0.8f, 1.6f);
  p.line(0.0f, 3.0f, 3.8f, -0.8f, 1.6f);
  p.line(-6.0f, 6.5f, 6.0f, 6.5f, 1.6f);
}

ShotAction press_cancel(ShotState&) { return ShotAction{ShotAction::Cancel{}}; }

void cancel_icon(const IconPass& p) {
  p.line(-5.0f, -5.0f, 5.0f, 5.0f, 1.8f, 0xFF3B30);
  p.line(5.0f, -5.0f, -5.0f, 5.0f, 1.8f, 0xFF3B30);
}

ShotAction press_done(ShotState&) { return ShotAction{ShotAction::Done{}}; }

void done_icon(const IconPass& p) {
  p.line(-6.0f, 0.5f, -2.0f, 4.5f, 1.9f, 0x2EB84D);
  p.line(-2.0f, 4.5f, 6.0f, -5.0f, 1.9f, 0x2EB84D);
}

// --- Separator ------------------------------------------------------------------

void separator_icon(const IconPass& p) {
  const std::int32_t x = (p.r.l + p.r.r) / 2;
  // The line is at least 1 px wide even when ks(1) rounds to 0.
  fill_rect(p.c, R{x, p.r.t + p.s.ks(6), x + std::max(p.s.ks(1), 1), p.r.b - p.s.ks(6)}, 0xE0E0E0);
}

// --- The table --------------------------------------------------------------------

constexpr SlotRow kSeparator{
    .kind = SlotKind::Separator, .label = "", .role = SlotRole::Separator, .icon = separator_icon};

// Rows are in toolbar order, and create makes one slot per row, separators included. Tool rows
// fill in only the hooks their shape uses: Pen and Mosaic have no handles or reshape, and Text has
// no extend. The Popup and Button rows carry no tool; Buttons act through press. The separator
// row's empty label is what suppresses its tooltip.
constexpr SlotRow kRows[] = {
    {.kind = SlotKind::Arrow,
     .label = "箭头",
     .role = SlotRole::Tool,
     .icon = arrow_icon,
     .tool = {.begin = begin_drag,
              .extend = extend_two_points<Annotation::Arrow>,
              .keep = keep_arrow,
              .draw = draw_arrow_annotation,
              .hit = hit_arrow,
              .handles = arrow_handles,
              .reshape = reshape_arrow,
              .cursor = Cursor::Cross,
              .takes_width = true}},
    {.kind = SlotKind::Pen,
     .label = "画笔",
     .role = SlotRole::Tool,
     .icon = pen_icon,
     .tool = {.begin = begin_stroke<Annotation::Pen>,
              .extend = extend_stroke<Annotation::Pen>,
              .keep = keep_pen,
              .draw = draw_pen,
              .hit = hit_pen,
              .cursor = Cursor::Cross,
              .takes_width = true}},
    {.kind = SlotKind::Text,
     .label = "文字",
     .role = SlotRole::Tool,
     .icon = text_icon,
     .tool = {.begin = begin_text,
              .keep = keep_text,
              .draw = draw_text_annotation,
              .hit = hit_text,
              .cursor = Cursor::IBeam,
              .takes_width = false}},
    kSeparator,
    {.kind = SlotKind::Rect,
     .label = "方框",
     .role = SlotRole::Tool,
     .icon = rect_icon,
     .tool = {.begin = begin_drag,
              .extend = extend_two_points<Annotation::Rect>,
              .keep = keep_box,
              .draw = draw_rect,
              .hit = hit_rect,
              .handles = box_handles<Annotation::Rect>,
              .reshape = reshape_box<Annotation::Rect>,
              .cursor = Cursor::Cross,
              .takes_width = true}},
    {.kind = SlotKind::Ellipse,
     .label = "椭圆",
     .role = SlotRole::Tool,
     .icon = ellipse_icon,
     .tool = {.begin = begin_drag,
              .extend = extend_two_points<Annotation::Ellipse>,
              .keep = keep_box,
              .draw = draw_ellipse,
              .hit = hit_ellipse,
              .handles = box_handles<Annotation::Ellipse>,
              .reshape = reshape_box<Annotation::Ellipse>,
              .cursor = Cursor::Cross,
              .takes_width = true}},
    {.kind = SlotKind::Mosaic,
     .label = "马赛克",
     .role = SlotRole::Tool,
     .icon = mosaic_icon,
     .tool = {.begin = begin_stroke<Annotation::Mosaic>,
              .extend = extend_stroke<Annotation::Mosaic>,
              .keep = keep_mosaic,
              .draw = draw_mosaic,
              .hit = hit_mosaic,
              .cursor = Cursor::Cross,
              .takes_width = false}},
    {.kind = SlotKind::WidthColor, .label = "粗细和颜色", .role = SlotRole::Popup, .icon = width_color_icon},
    {.kind = SlotKind::Ocr, .label = "识别文字", .role = SlotRole::Button, .icon = ocr_icon, .press = press_ocr},
    kSeparator,
    {.kind = SlotKind::Undo,
     .label = "撤销（Ctrl+Z）",
     .role = SlotRole::Button,
     .icon = undo_icon,
     .press = press_undo},
    {.kind = SlotKind::Save,
     .label = "保存（Ctrl+S）",
     .role = SlotRole::Button,
     .icon = save_icon,
     .press = press_save},
    {.kind = SlotKind::Cancel,
     .label = "取消（Esc）",
     .role = SlotRole::Button,
     .icon = cancel_icon,
     .press = press_cancel},
    {.kind = SlotKind::Done,
     .label = "完成（回车 / 双击）",
     .role = SlotRole::Button,
     .icon = done_icon,
     .press = press_done},
};

constexpr const SlotRow* find_row(SlotKind kind) {
  // A linear search that returns the first row of the given kind. Being constexpr, it can also
  // serve the static_assert below.
  for (const SlotRow& row : kRows)
    if (row.kind == kind) return &row;
  return nullptr;
}

// Every shape an annotation can have is drawn by a tool of the toolbar.
template <std::size_t... I>
constexpr bool every_shape_has_its_tool(std::index_sequence<I...>) {
  auto has_tool = [](SlotKind kind) {
    const SlotRow* row = find_row(kind);
    return row && row->role == SlotRole::Tool;
  };
  // Folds over every alternative of Annotation::Shape. Each must expose a static kind that names a
  // Tool row; otherwise the build fails.
  return (has_tool(std::variant_alternative_t<I, Annotation::Shape>::kind) && ...);
}
static_assert(every_shape_has_its_tool(std::make_index_sequence<std::variant_size_v<Annotation::Shape>>{}),
              "an annotation's shape has no tool row");

}  // namespace

std::span<const SlotRow> toolbar() { return kRows; }

const SlotRow& slot_row(SlotKind kind) {
  // A kind without a row (only a cast makes one) is as inert as a separator.
  const SlotRow* row = find_row(kind);
  // Unknown kinds fall back to the separator row: no label, no tool and no press.
  return row ? *row : kSeparator;
}

std::string_view slot_tooltip(SlotKind kind) { return slot_row(kind).label; }

const Tool& tool_of(const Annotation& a) {
  // Dispatches on the shape's static kind. The static_assert above guarantees that kind's row is a
  // Tool, so .tool is filled.
  return std::visit([](const auto& shape) -> const Tool& { return slot_row(std::decay_t<decltype(shape)>::kind).tool; },
                    a.shape);
}

}  // namespace shot
