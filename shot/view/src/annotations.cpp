// Annotations turned into pixels: on every render of the overlay (clipped to
// the selection) and when the output image is cut out. Shapes go through the
// raster primitives, text through the platform's GDI text; the mosaic reads
// the frozen screen, never the canvas, so that strokes over the same place
// give the same cells.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "shot/view/state.h"

namespace shot {

// Cell averages of one render_annotations call, keyed by cell.
struct MosaicCells {
  std::unordered_map<std::uint64_t, std::uint32_t> colours;
};

namespace {

float f(std::int32_t v) { return static_cast<float>(v); }

std::uint64_t cell_key(std::int32_t cx, std::int32_t cy) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(cx)) << 32) | static_cast<std::uint32_t>(cy);
}

}  // namespace

void ShotState::draw_mosaic(const Canvas& c, const std::vector<Point>& pts, MosaicCells& cells) {
  if (pts.empty() || frame.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return;
  const float rho = 10.0f * scale;
  const std::int32_t cell = ks(10) < 5 ? 4 : ks(10);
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
        if (m) continue;
        const float px = f(x) - ax, py = f(y) - ay;
        const float t = len2 > 0.0f ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0.0f;
        const float ex = px - t * dx, ey = py - t * dy;
        if (ex * ex + ey * ey <= rho2) m = 1;
      }
    }
  };
  if (pts.size() == 1) mark_segment(pts[0], pts[0]);
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) mark_segment(pts[i], pts[i + 1]);

  auto average = [&](std::int32_t cx, std::int32_t cy) {
    const auto key = cell_key(cx, cy);
    if (auto it = cells.colours.find(key); it != cells.colours.end()) return it->second;
    const std::int64_t l64 = std::int64_t{cell} * cx, t64 = std::int64_t{cell} * cy;
    const R box = R::intersect(R{static_cast<std::int32_t>(l64), static_cast<std::int32_t>(t64),
                                 static_cast<std::int32_t>(std::min<std::int64_t>(l64 + cell, INT32_MAX)),
                                 static_cast<std::int32_t>(std::min<std::int64_t>(t64 + cell, INT32_MAX))},
                               R{0, 0, width, height});
    std::uint64_t r = 0, g = 0, b = 0, n = 0;
    for (std::int32_t y = box.t; y < box.b; ++y)
      for (std::int32_t x = box.l; x < box.r; ++x) {
        const std::uint32_t p = frame[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x];
        r += (p >> 16) & 0xFF;
        g += (p >> 8) & 0xFF;
        b += p & 0xFF;
        ++n;
      }
    if (n == 0) n = 1;
    const auto colour = static_cast<std::uint32_t>(((r / n) << 16) | ((g / n) << 8) | (b / n));
    cells.colours.emplace(key, colour);
    return colour;
  };
  for (std::int32_t y = area.t; y < area.b; ++y) {
    const std::uint8_t* row = mask.data() + static_cast<std::size_t>(y - area.t) * aw;
    std::uint32_t* out = c.px + static_cast<std::size_t>(y) * static_cast<std::size_t>(c.w);
    for (std::int32_t x = area.l; x < area.r; ++x)
      if (row[x - area.l]) out[x] = average(x / cell, y / cell);
  }
}

void ShotState::render_annotations(const R& clip) {
  if (!canvas) return;
  const Canvas c = whole_canvas().clipped(R::intersect(clip, R{0, 0, width, height}));
  MosaicCells cells;
  auto draw = [&](const Annotation& a) {
    const float w = a.width * scale;
    std::visit(
        [&](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, Annotation::Rect>) {
            const R b = R::from_corners(s.start.x, s.start.y, s.end.x, s.end.y);
            stroke_line(c, f(b.l), f(b.t), f(b.r), f(b.t), w, a.color);
            stroke_line(c, f(b.r), f(b.t), f(b.r), f(b.b), w, a.color);
            stroke_line(c, f(b.r), f(b.b), f(b.l), f(b.b), w, a.color);
            stroke_line(c, f(b.l), f(b.b), f(b.l), f(b.t), w, a.color);
          } else if constexpr (std::is_same_v<T, Annotation::Ellipse>) {
            stroke_ellipse(c, R::from_corners(s.start.x, s.start.y, s.end.x, s.end.y), w, a.color);
          } else if constexpr (std::is_same_v<T, Annotation::Arrow>) {
            draw_arrow(c, f(s.start.x), f(s.start.y), f(s.end.x), f(s.end.y), w, a.color);
          } else if constexpr (std::is_same_v<T, Annotation::Pen>) {
            for (std::size_t i = 0; i + 1 < s.points.size(); ++i)
              stroke_line(c, f(s.points[i].x), f(s.points[i].y), f(s.points[i + 1].x), f(s.points[i + 1].y), w,
                          a.color);
          } else if constexpr (std::is_same_v<T, Annotation::Text>) {
            platform_->draw_text(Font::Text, s.text, s.origin.x, s.origin.y, a.color, c.clip);
          } else {
            draw_mosaic(c, s.points, cells);
          }
        },
        a.shape);
  };
  for (const Annotation& a : annotations) draw(a);
  if (pending) draw(*pending);
}

std::optional<Image> ShotState::crop(bool with_annotations) {
  if (!selection || !selection_done || !canvas) return std::nullopt;
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (frame.size() != n) return std::nullopt;
  const R sel = R::intersect(*selection, R{0, 0, width, height});
  if (sel.empty()) return std::nullopt;
  std::memcpy(canvas, frame.data(), n * sizeof(std::uint32_t));
  if (with_annotations) render_annotations(sel);
  Image img;
  img.width = sel.width();
  img.height = sel.height();
  img.pixels.reserve(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height));
  for (std::int32_t y = sel.t; y < sel.b; ++y) {
    const std::uint32_t* row = canvas + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    img.pixels.insert(img.pixels.end(), row + sel.l, row + sel.r);
  }
  for (auto& p : img.pixels) p &= 0xFFFFFF;
  render();
  return img;
}

}  // namespace shot
