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
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace shot {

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
void fill_triangle(const Canvas& c, float x0, float y0, float x1, float y1, float x2, float y2,
                   std::uint32_t colour);
void draw_arrow(const Canvas& c, float x0, float y0, float x1, float y1, float width, std::uint32_t colour);

// --- Helpers around text recognition ---------------------------------------

struct Image {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // width * height, row-major, top row first
};

// Bilinear 2x enlargement sampled at pixel centres; the recogniser reads
// small Chinese text poorly. An input shorter than w * h pixels (or a
// negative size) gives an empty image.
Image upscale2x(std::int32_t w, std::int32_t h, const std::uint32_t* pixels, std::size_t len);

// Drops the spaces the recogniser puts next to Chinese characters; spaces
// between two non-Chinese neighbours stay. Bytes that are not valid UTF-8 are
// kept as they are and count as non-Chinese neighbours.
std::string tidy_ocr_text(std::string_view utf8);

// The card text shown when the system has no usable recogniser.
std::string ocr_unavailable_message(std::string_view platform_error);

// One step through UTF-8 text at byte i (i < s.size()): the length of a
// valid, shortest-form scalar value and its code point, or length 1 and no
// code point for a byte that starts none.
struct Utf8Step {
  std::size_t length;
  std::optional<char32_t> cp;
};
Utf8Step utf8_step(std::string_view s, std::size_t i);

// Unicode white space (the White_Space property): the ASCII blanks and line
// breaks, NEL, no-break spaces, the typographic spaces, the line and
// paragraph separators and the ideographic space U+3000.
bool is_white_space(char32_t cp);
// Text that shows nothing: empty or only white space. Bytes that are not
// UTF-8 are not blank (they show as replacement marks).
bool is_blank(std::string_view utf8);

}  // namespace shot
