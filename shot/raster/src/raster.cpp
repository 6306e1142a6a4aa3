/*
 * Implements the software rasteriser: rectangle helpers, the clipped drawable area, the shared
 * blend and the anti-aliased shapes. Most shapes cut a pixel box to area() through float_box or
 * R::intersect. paint then evaluates a coverage lambda at each pixel centre and passes it to
 * blend_pixel. Solid and uniformly blended runs take the faster std::fill_n and blend_span paths.
 * frame_rect, stroke_rect and draw_arrow are built from the simpler shapes, so stroke_rect blends
 * its partly covered corner pixels twice.
 */
#include "shot/raster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace shot {

R R::from_corners(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  return R{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// For example, {0,0,10,10} and {20,5,30,8} give l = 20 and r = 10, which collapses to {20,5,20,5}.
// A result with r == l is already empty and is left as computed.
R R::intersect(const R& a, const R& b) {
  R out{std::max(a.l, b.l), std::max(a.t, b.t), std::min(a.r, b.r), std::min(a.b, b.b)};
  if (out.r < out.l || out.b < out.t) out = R{out.l, out.t, out.l, out.t};
  return out;
}

std::ostream& operator<<(std::ostream& os, const R& r) {
  return os << "R { l: " << r.l << ", t: " << r.t << ", r: " << r.r << ", b: " << r.b << " }";
}

std::string to_string(const R& r) {
  std::ostringstream os;
  os << r;
  return os.str();
}

// Negative sizes become 0 and len is exactly w * h, so a canvas made here always passes the length
// check in area().
Canvas Canvas::over(std::uint32_t* px, std::int32_t w, std::int32_t h) {
  Canvas c;
  c.px = px;
  c.w = std::max(w, 0);
  c.h = std::max(h, 0);
  c.len = static_cast<std::size_t>(c.w) * static_cast<std::size_t>(c.h);
  c.clip = R{0, 0, c.w, c.h};
  return c;
}

std::int32_t sat_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

namespace {

// The drawable area: the clip rectangle inside the canvas, empty when the
// buffer is smaller than the canvas claims (never write past it).
R area(const Canvas& c) {
  // A null buffer, a non-positive size or a len below w * h makes every draw on this canvas do
  // nothing.
  if (!c.px || c.w <= 0 || c.h <= 0) return R{};
  if (c.len < static_cast<std::size_t>(c.w) * static_cast<std::size_t>(c.h)) return R{};
  // The clip may extend past the canvas; here it is cut to [0, w) by [0, h).
  R a{std::max(c.clip.l, 0), std::max(c.clip.t, 0), std::min(c.clip.r, c.w), std::min(c.clip.b, c.h)};
  if (a.empty()) return R{};
  return a;
}

std::uint32_t* row(const Canvas& c, std::int32_t y) {
  return c.px + static_cast<std::size_t>(y) * static_cast<std::size_t>(c.w);
}

float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// Bounding box of a float shape spanning [lo, hi] on both axes, grown by
// extent + 1 and cut to the drawable area.
R float_box(const Canvas& c, float xlo, float ylo, float xhi, float yhi, float extent) {
  // Grows the shape bounds by extent plus one pixel on each side for the anti-aliased fringe.
  // sat_i32 turns huge or NaN coordinates into representable ones instead of overflowing.
  R box{sat_i32(std::floor(xlo - extent - 1.0f)), sat_i32(std::floor(ylo - extent - 1.0f)),
        sat_i32(std::ceil(xhi + extent + 1.0f)), sat_i32(std::ceil(yhi + extent + 1.0f))};
  // ceil gives the last pixel touched, and R is right-exclusive, so one more column and row are
  // added. The step is skipped at the 32-bit maximum so it cannot overflow.
  if (box.r < std::numeric_limits<std::int32_t>::max()) ++box.r;
  if (box.b < std::numeric_limits<std::int32_t>::max()) ++box.b;
  return R::intersect(box, area(c));
}

template <typename Coverage>
void paint(const Canvas& c, const R& box, std::uint32_t colour, Coverage&& coverage) {
  // box already lies inside area(c), so the row pointer and the index never leave the buffer.
  if (box.empty()) return;
  for (std::int32_t y = box.t; y < box.b; ++y) {
    std::uint32_t* p = row(c, y);
    const float py = static_cast<float>(y) + 0.5f;
    for (std::int32_t x = box.l; x < box.r; ++x) {
      const float a = coverage(static_cast<float>(x) + 0.5f, py);
      blend_pixel(p[x], colour, a);
    }
  }
}

// blend_pixel at one coverage over a run of pixels, written without
// branches so that the compiler can treat several pixels at once; the same
// float operations in the same order, so the results are identical.
void blend_span(std::uint32_t* p, std::size_t n, std::uint32_t colour, float a) {
  // Colour times a is computed once per span, and only old * inv + 0.5 is added per pixel. With a
  // in (0, 1), each channel stays non-negative and at most 255.5, so only the upper clamp is
  // needed.
  const float inv = 1.0f - a;
  const float nr = a * static_cast<float>((colour >> 16) & 0xFF);
  const float ng = a * static_cast<float>((colour >> 8) & 0xFF);
  const float nb = a * static_cast<float>(colour & 0xFF);
  for (std::size_t i = 0; i < n; ++i) {
    // Signed conversions: they vectorise where unsigned ones do not.
    const auto old = static_cast<std::int32_t>(p[i] & 0xFFFFFF);
    const float r = static_cast<float>(old >> 16) * inv + nr + 0.5f;
    const float g = static_cast<float>((old >> 8) & 0xFF) * inv + ng + 0.5f;
    const float b = static_cast<float>(old & 0xFF) * inv + nb + 0.5f;
    const std::int32_t ri = std::min(static_cast<std::int32_t>(r), 255);
    const std::int32_t gi = std::min(static_cast<std::int32_t>(g), 255);
    const std::int32_t bi = std::min(static_cast<std::int32_t>(b), 255);
    // Bits 24-31 end up zero, as in blend_pixel.
    p[i] =
        (static_cast<std::uint32_t>(ri) << 16) | (static_cast<std::uint32_t>(gi) << 8) | static_cast<std::uint32_t>(bi);
  }
}

// Projects the point onto the segment and clamps t to [0, 1], so distances past the ends are
// measured to the end points, which rounds the caps. A zero-length segment measures to (x0, y0).
float segment_distance(float px, float py, float x0, float y0, float x1, float y1) {
  const float dx = x1 - x0, dy = y1 - y0;
  const float len2 = dx * dx + dy * dy;
  float t = 0.0f;
  if (len2 != 0.0f) t = clamp01(((px - x0) * dx + (py - y0) * dy) / len2);
  const float qx = px - (x0 + t * dx), qy = py - (y0 + t * dy);
  return std::sqrt(qx * qx + qy * qy);
}

}  // namespace

void blend_pixel(std::uint32_t& px, std::uint32_t colour, float a) {
  // NaN and non-positive coverage write nothing. Coverage of 1 or more stores the colour
  // unchanged, top byte included.
  if (!(a > 0.0f)) return;
  if (a >= 1.0f) {
    px = colour;
    return;
  }
  const float inv = 1.0f - a;
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const float old_c = static_cast<float>((px >> shift) & 0xFF);
    const float new_c = static_cast<float>((colour >> shift) & 0xFF);
    const float v = old_c * inv + a * new_c + 0.5f;
    // For example, old 0 and new 255 at a = 0.5 give 0 + 127.5 + 0.5 = 128.0, hence 128.
    const std::int32_t i = std::min(std::max(sat_i32(v), 0), 255);
    out |= static_cast<std::uint32_t>(i) << shift;
  }
  px = out;
}

// Opaque fill without anti-aliasing, cut to the drawable area.
void fill_rect(const Canvas& c, const R& r, std::uint32_t colour) {
  const R box = R::intersect(r, area(c));
  if (box.empty()) return;
  const std::size_t n = static_cast<std::size_t>(box.r - box.l);
  for (std::int32_t y = box.t; y < box.b; ++y) std::fill_n(row(c, y) + box.l, n, colour);
}

// A one-pixel border on the inside edge of r; for a rectangle one pixel wide or high, the edges
// overlap and it comes out solid.
void frame_rect(const Canvas& c, const R& r, std::uint32_t colour) {
  fill_rect(c, R{r.l, r.t, r.r, r.t + 1}, colour);
  fill_rect(c, R{r.l, r.b - 1, r.r, r.b}, colour);
  fill_rect(c, R{r.l, r.t, r.l + 1, r.b}, colour);
  fill_rect(c, R{r.r - 1, r.t, r.r, r.b}, colour);
}

// Coverage at or below 0, or NaN, draws nothing, and 1 or more becomes a solid fill, so blend_span
// only ever sees alpha strictly between 0 and 1.
void blend_rect(const Canvas& c, const R& r, std::uint32_t colour, float alpha) {
  if (!(alpha > 0.0f)) return;
  if (alpha >= 1.0f) return fill_rect(c, r, colour);
  const R box = R::intersect(r, area(c));
  if (box.empty()) return;
  for (std::int32_t y = box.t; y < box.b; ++y)
    blend_span(row(c, y) + box.l, static_cast<std::size_t>(box.r - box.l), colour, alpha);
}

void fill_round_rect(const Canvas& c, const R& r, float radius, std::uint32_t colour, float opacity) {
  if (!(opacity > 0.0f)) return;
  const R box = R::intersect(r, area(c));
  if (box.empty()) return;
  const float l = static_cast<float>(r.l), t = static_cast<float>(r.t);
  const float rr = static_cast<float>(r.r), b = static_cast<float>(r.b);
  // The radius is capped at half the shorter side and floored at 0, so an oversized radius gives
  // fully rounded ends.
  float rho = std::min(radius, std::min((rr - l) / 2.0f, (b - t) / 2.0f));
  rho = std::max(rho, 0.0f);
  // dy is the row's distance into a rounded band and dx the column's. In the straight middle both
  // are 0 and coverage is full. Elsewhere, coverage is rho + 0.5 minus the distance to the corner
  // centre. For example, with rho 4, the top row (py 0.5) in the straight part has dy 3.5 and
  // coverage 1.
  auto coverage = [&](float px, float dy) {
    float dx = 0.0f;
    if (px < l + rho)
      dx = l + rho - px;
    else if (px > rr - rho)
      dx = px - (rr - rho);
    const float a = (dx == 0.0f && dy == 0.0f) ? 1.0f : clamp01(rho + 0.5f - std::sqrt(dx * dx + dy * dy));
    return a * opacity;
  };
  for (std::int32_t y = box.t; y < box.b; ++y) {
    std::uint32_t* p = row(c, y);
    const float py = static_cast<float>(y) + 0.5f;
    float dy = 0.0f;
    if (py < t + rho)
      dy = t + rho - py;
    else if (py > b - rho)
      dy = py - (b - rho);
    std::int32_t x = box.l;
    // The rounded ends pixel by pixel; between them the coverage depends on
    // the row alone, so the middle of the row is one run.
    for (; x < box.r; ++x) {
      const float px = static_cast<float>(x) + 0.5f;
      // The left loop ends at the first pixel centre past the left rounded band; with rho 0, that
      // is the very first pixel.
      if (!(px < l + rho) && !(px > rr - rho)) break;
      blend_pixel(p[x], colour, coverage(px, dy));
    }
    // end moves on to the first centre inside the right rounded band, so every pixel in [x, end)
    // has dx 0 and shares one coverage.
    std::int32_t end = x;
    while (end < box.r && !(static_cast<float>(end) + 0.5f > rr - rho)) ++end;
    if (end > x) {
      const float a = coverage(static_cast<float>(x) + 0.5f, dy);
      if (a >= 1.0f)
        std::fill(p + x, p + end, colour);
      else if (a > 0.0f)
        blend_span(p + x, static_cast<std::size_t>(end - x), colour, a);
    }
    for (x = end; x < box.r; ++x) blend_pixel(p[x], colour, coverage(static_cast<float>(x) + 0.5f, dy));
  }
}

void fill_circle(const Canvas& c, float cx, float cy, float radius, std::uint32_t colour) {
  // Coverage falls linearly over one pixel centred on the radius, so a centre exactly at distance
  // radius is covered 0.5.
  const R box = float_box(c, cx, cy, cx, cy, radius);
  paint(c, box, colour, [&](float px, float py) {
    const float dx = px - cx, dy = py - cy;
    return clamp01(radius + 0.5f - std::sqrt(dx * dx + dy * dy));
  });
}

void stroke_circle(const Canvas& c, float cx, float cy, float radius, float width, std::uint32_t colour) {
  R box{sat_i32(std::floor(cx - radius - width)), sat_i32(std::floor(cy - radius - width)),
        sat_i32(std::ceil(cx + radius + width)), sat_i32(std::ceil(cy + radius + width))};
  if (box.r < std::numeric_limits<std::int32_t>::max()) ++box.r;
  if (box.b < std::numeric_limits<std::int32_t>::max()) ++box.b;
  box = R::intersect(box, area(c));
  const float half = width / 2.0f;
  paint(c, box, colour, [&](float px, float py) {
    const float dx = px - cx, dy = py - cy;
    // Coverage depends on the distance from the circle line, so the stroke is centred on radius
    // with half the width on each side.
    return clamp01(half + 0.5f - std::fabs(std::sqrt(dx * dx + dy * dy) - radius));
  });
}

void stroke_line(const Canvas& c, float x0, float y0, float x1, float y1, float width, std::uint32_t colour) {
  const float half = width / 2.0f;
  // The segment bounds grow by half the width, so the round caps fit inside the box.
  const R box = float_box(c, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1), half);
  paint(c, box, colour,
        [&](float px, float py) { return clamp01(half + 0.5f - segment_distance(px, py, x0, y0, x1, y1)); });
}

// The four lines run along r.r and r.b as well as r.l and r.t, so the stroke is centred on pixel
// boundaries, half inside and half outside.
void stroke_rect(const Canvas& c, const R& r, float width, std::uint32_t colour) {
  const float l = static_cast<float>(r.l), t = static_cast<float>(r.t);
  const float rr = static_cast<float>(r.r), b = static_cast<float>(r.b);
  stroke_line(c, l, t, rr, t, width, colour);
  stroke_line(c, rr, t, rr, b, width, colour);
  stroke_line(c, rr, b, l, b, width, colour);
  stroke_line(c, l, b, l, t, width, colour);
}

void stroke_ellipse(const Canvas& c, const R& box_in, float width, std::uint32_t colour) {
  const float l = static_cast<float>(box_in.l), t = static_cast<float>(box_in.t);
  const float rr = static_cast<float>(box_in.r), b = static_cast<float>(box_in.b);
  const float A = (rr - l) / 2.0f, B = (b - t) / 2.0f;
  // A box under two pixels on either axis falls back to a line along its diagonal.
  if (A < 1.0f || B < 1.0f) return stroke_line(c, l, t, rr, b, width, colour);
  const float half = width / 2.0f;
  const float ex = l + A, ey = t + B;
  const R box = float_box(c, l, t, rr, b, half);
  paint(c, box, colour, [&](float px, float py) {
    const float qx = px - ex, qy = py - ey;
    const float gx = qx / (A * A), gy = qy / (B * B);
    const float g = std::sqrt(gx * gx + gy * gy);
    const float F = (qx / A) * (qx / A) + (qy / B) * (qy / B) - 1.0f;
    // Distance is estimated as |F| divided by the length of F's gradient, which is 2g. The
    // estimate is exact on the ellipse and rougher away from it. At the centre the gradient
    // vanishes, and the shorter semi-axis is used instead.
    const float d = (2.0f * g > 0.000001f) ? std::fabs(F) / (2.0f * g) : std::min(A, B);
    return clamp01(half + 0.5f - d);
  });
}

void fill_triangle(const Canvas& c, float x0, float y0, float x1, float y1, float x2, float y2, std::uint32_t colour) {
  // G is twice the signed area. A triangle under a quarter pixel in area, or with NaN coordinates,
  // draws nothing. s makes the inside positive for either winding.
  const float G = (y2 - y0) * (x1 - x0) - (x2 - x0) * (y1 - y0);
  if (!(std::fabs(G) >= 0.5f)) return;
  const float s = G > 0.0f ? 1.0f : -1.0f;
  const float xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
  float len[3];
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    const float dx = xs[j] - xs[i], dy = ys[j] - ys[i];
    // The floor keeps coincident vertices from dividing by zero.
    len[i] = std::max(std::sqrt(dx * dx + dy * dy), 0.000001f);
  }
  const R box = float_box(c, std::min({x0, x1, x2}), std::min({y0, y1, y2}), std::max({x0, x1, x2}),
                          std::max({y0, y1, y2}), 0.0f);
  paint(c, box, colour, [&](float px, float py) {
    float m = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 3; ++i) {
      const int j = (i + 1) % 3;
      // Signed distance of the pixel centre from edge i to j. The minimum over all three edges is
      // positive inside, and m + 0.5 gives coverage 0.5 exactly on an edge.
      const float d = ((py - ys[i]) * (xs[j] - xs[i]) - (px - xs[i]) * (ys[j] - ys[i])) * s / len[i];
      m = std::min(m, d);
    }
    return clamp01(m + 0.5f);
  });
}

void draw_arrow(const Canvas& c, float x0, float y0, float x1, float y1, float width, std::uint32_t colour) {
  const float dx = x1 - x0, dy = y1 - y0;
  const float L = std::sqrt(dx * dx + dy * dy);
  // Arrows under one pixel long, or with NaN ends, draw nothing.
  if (!(L >= 1.0f)) return;
  const float ux = dx / L, uy = dy / L;
  // The head is five times the width but at least 12, and never longer than the arrow. For
  // example, width 4 gives 20. A 15-long arrow gets a 15-long head, and its shaft shrinks to a
  // round dot at the start.
  const float H = std::min(L, std::max(5.0f * width, 12.0f));
  const float qx = x1 - H * ux, qy = y1 - H * uy;
  stroke_line(c, x0, y0, qx, qy, width, colour);
  const float k = 0.45f * H;
  // The head's base is 0.9 H wide, centred on q and perpendicular to the direction, and the shaft
  // ends at q under the base.
  fill_triangle(c, x1, y1, qx + k * -uy, qy + k * ux, qx + k * uy, qy + k * -ux, colour);
}

}  // namespace shot
