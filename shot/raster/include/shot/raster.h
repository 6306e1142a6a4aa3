// Software drawing for the screenshot overlay: every shape except text is
// computed here, straight into 32-bit pixels 0x00RRGGBB (blue in the low
// byte, rows top first) - the layout of a top-down DIB section, so one buffer
// is raster target, GDI text surface and BitBlt source at once.
//
// Anti-aliasing: each shape gives a coverage in [0, 1] from a signed distance
// measured at the pixel centre (x + 0.5, y + 0.5). Coverage 1 writes the
// colour exactly as passed; a partial coverage blends each channel as
// trunc(old * (1 - a) + a * new + 0.5) in 32-bit floats and clears bits
// 24-31. Nothing here allocates or fails: what lies outside the canvas or its
// clip rectangle is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace shot {

struct Size {
  std::int32_t cx = 0, cy = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
struct Point {
  std::int32_t x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Right and bottom exclusive; empty when r <= l or b <= t.
struct R {
  std::int32_t l = 0, t = 0, r = 0, b = 0;

  static R from_corners(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
  // An empty result sits at the top-left corner of the overlap, (l, t, l, t).
  static R intersect(const R& a, const R& b);

  bool empty() const { return r <= l || b <= t; }
  bool contains(std::int32_t x, std::int32_t y) const { return l <= x && x < r && t <= y && y < b; }
  std::int32_t width() const { return r - l; }
  std::int32_t height() const { return b - t; }
  friend bool operator==(const R&, const R&) = default;
};
std::ostream& operator<<(std::ostream& os, const R& r);
std::string to_string(const R& r);

// Borrows a pixel buffer for one drawing pass; owns nothing.
struct Canvas {
  std::uint32_t* px = nullptr;
  std::size_t len = 0;  // at least w * h
  R clip;
  std::int32_t w = 0, h = 0;

  // The whole buffer as target.
  static Canvas over(std::uint32_t* px, std::int32_t w, std::int32_t h);
  Canvas clipped(const R& c) const {
    Canvas out = *this;
    out.clip = c;
    return out;
  }
};

// Float to int: truncation toward zero, saturating at the 32-bit limits, NaN 0.
std::int32_t sat_i32(double v);

// One pixel write at coverage a (the shared blend of every anti-aliased shape).
void blend_pixel(std::uint32_t& px, std::uint32_t colour, float a);

void fill_rect(const Canvas& c, const R& r, std::uint32_t colour);
void frame_rect(const Canvas& c, const R& r, std::uint32_t colour);
void blend_rect(const Canvas& c, const R& r, std::uint32_t colour, float alpha);
void fill_round_rect(const Canvas& c, const R& r, float radius, std::uint32_t colour, float opacity);
void fill_circle(const Canvas& c, float cx, float cy, float radius, std::uint32_t colour);
void stroke_circle(const Canvas& c, float cx, float cy, float radius, float width, std::uint32_t colour);
void stroke_line(const Canvas& c, float x0, float y0, float x1, float y1, float width, std::uint32_t colour);
void stroke_rect(const Canvas& c, const R& r, float width, std::uint32_t colour);
void stroke_ellipse(const Canvas& c, const R& box, float width, std::uint32_t colour);
void fill_triangle(const Canvas& c, float x0, float y0, float x1, float y1, float x2, float y2, std::uint32_t colour);
void draw_arrow(const Canvas& c, float x0, float y0, float x1, float y1, float width, std::uint32_t colour);

// --- Whole images ------------------------------------------------------------

struct Image {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // width * height, row-major, top row first
};

// Bilinear 2x enlargement sampled at pixel centres; the recogniser reads
// small Chinese text poorly. An input shorter than w * h pixels (or a
// negative size) gives an empty image.
Image upscale2x(std::int32_t w, std::int32_t h, const std::uint32_t* pixels, std::size_t len);

}  // namespace shot
