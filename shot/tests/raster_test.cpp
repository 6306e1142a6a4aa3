/*
 * Unit tests for the raster layer: rectangle helpers, saturating float-to-int conversion,
 * per-pixel blending, shape fills and strokes, clipping and 2x upscaling. Most shape tests draw
 * into a Pixels buffer filled with a distinctive background colour. They then compare an ASCII map
 * of it, single pixels, or the count of pixels that changed. blend_pixel is first pinned bit for
 * bit against a float formula. The run-based fills are then checked against references built from
 * blend_pixel pixel by pixel, so later tests can compare whole shapes with each other.
 */
#include "shot/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace shot {
namespace {

// A small canvas with a recognisable background, so untouched pixels show.
struct Pixels {
  // The background colour has a nonzero top byte, so any blended pixel (whose top byte is cleared)
  // or any fill differs from it.
  static constexpr std::uint32_t kBack = 0xAB102030;
  std::int32_t w, h;
  // Pixels are stored row-major, w*h entries, and read back by at() as y * w + x.
  std::vector<std::uint32_t> px;
  Pixels(std::int32_t w_, std::int32_t h_, std::uint32_t fill = kBack)
      : w(w_), h(h_), px(static_cast<std::size_t>(w_ * h_), fill) {}
  // Each call wraps the same vector, so drawings through separate canvases accumulate in px.
  Canvas canvas() { return Canvas::over(px.data(), w, h); }
  std::uint32_t at(std::int32_t x, std::int32_t y) const { return px[static_cast<std::size_t>(y * w + x)]; }
  int changed() const {
    int n = 0;
    // Counts every pixel that no longer equals kBack, including one blended to a value that
    // differs only in its top byte.
    for (auto p : px) n += p != kBack;
    return n;
  }
  // The rows of the picture with '#' for exactly `colour`, '.' for the
  // background and '+' for anything else.
  std::string map(std::uint32_t colour) const {
    std::string s;
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        const auto p = at(x, y);
        // Only an exact colour match prints '#'; a partially covered pixel of the same colour
        // prints '+', which is how anti-aliased edges show up in the expected maps.
        s += p == colour ? '#' : p == kBack ? '.' : '+';
      }
      s += '\n';
    }
    return s;
  }
};

TEST(Rect, FromCornersAndIntersect) {
  // from_corners orders each axis, so corners given as (5,9) then (1,2) still yield l=1, t=2, r=5,
  // b=9.
  EXPECT_EQ(R::from_corners(5, 9, 1, 2), (R{1, 2, 5, 9}));
  EXPECT_EQ(R::intersect(R{0, 0, 10, 10}, R{5, -3, 20, 4}), (R{5, 0, 10, 4}));
  // Disjoint: empty at the larger left and top.
  const R none = R::intersect(R{0, 0, 4, 4}, R{10, 20, 30, 40});
  // With disjoint inputs the result keeps the larger left (10) and top (20) for both edges, giving
  // zero width and height rather than negative ones.
  EXPECT_EQ(none, (R{10, 20, 10, 20}));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(to_string(R{-1, 2, 3, 4}), "R { l: -1, t: 2, r: 3, b: 4 }");
  EXPECT_TRUE((R{0, 0, 2, 2}).contains(1, 1));
  EXPECT_FALSE((R{0, 0, 2, 2}).contains(2, 1));  // right edge excluded
}

TEST(Rect, SaturatingConversion) {
  // Conversion truncates toward zero (-2.7 becomes -2), clamps out-of-range values to the int32
  // limits and maps NaN to 0.
  EXPECT_EQ(sat_i32(-2.7), -2);
  EXPECT_EQ(sat_i32(2.7), 2);
  EXPECT_EQ(sat_i32(1e20), INT32_MAX);
  EXPECT_EQ(sat_i32(-1e20), INT32_MIN);
  EXPECT_EQ(sat_i32(std::nan("")), 0);
}

TEST(Blend, FormulaBitForBit) {
  struct Case {
    std::uint32_t old_px, colour;
    float a;
    std::uint32_t want;
  };
  // Each case checks the rule old * (1 - a) + a * new + 0.5, truncated per channel. Alpha at or
  // below 0 leaves the pixel alone, and alpha at or above 1 stores the colour with its top byte
  // intact.
  const Case cases[] = {
      {0x000000, 0xFFFFFF, 0.5f, 0x808080},       // 127.5 + 0.5 truncates to 128
      {0xFF000000, 0x000000, 0.5f, 0x000000},     // top byte cleared by a blend
      {0xFF646464, 0x000000, 0.35f, 0x00414141},  // 100 * 0.65 + 0.5 = 65.5 -> 65
      {0x102030, 0xFF3B30, 0.14f, 0x312430},
      {0x123456, 0xABCDEF, 0.0f, 0x123456},  // no coverage: untouched
      {0x123456, 0xABCDEF, -1.0f, 0x123456},
      {0x123456, 0xDEADBEEF, 1.0f, 0xDEADBEEF},  // full coverage: the value as passed
      {0x123456, 0xDEADBEEF, 7.0f, 0xDEADBEEF},
  };
  for (const auto& c : cases) {
    std::uint32_t p = c.old_px;
    blend_pixel(p, c.colour, c.a);
    EXPECT_EQ(p, c.want) << std::hex << c.old_px << " " << c.colour << " a=" << c.a;
  }
  // Each channel computed on its own, in float, in the stated order.
  for (std::uint32_t o : {0u, 17u, 128u, 255u})
    for (std::uint32_t n : {0u, 3u, 200u, 255u})
      for (float a : {0.07f, 0.33f, 0.92f, 0.95f}) {
        // Shifting into the green byte shows that neighbouring channels (both zero) stay zero, so
        // no carry crosses between channels.
        std::uint32_t p = o << 8;
        blend_pixel(p, n << 8, a);
        float v = static_cast<float>(o) * (1.0f - a) + a * static_cast<float>(n) + 0.5f;
        EXPECT_EQ(p, static_cast<std::uint32_t>(static_cast<int>(v)) << 8);
      }
}

// The run-based fills give exactly what the pixel write gives pixel by pixel.
TEST(Blend, RunsMatchThePixelWrite) {
  std::uint32_t seed = 7;
  // A fixed-seed linear congruential generator keeps the 40 random rounds the same on every run,
  // so a failure reproduces.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 40; ++round) {
    std::vector<std::uint32_t> base(37 * 23);
    for (auto& p : base) p = next();
    const std::uint32_t colour = next() & 0xFFFFFF;
    const float alpha = static_cast<float>(next() % 1000) / 1000.0f;
    auto got = base;
    // The canvas is 37 x 23 and the rectangle sits inside it, so the reference loop needs no
    // clipping of its own.
    blend_rect(Canvas::over(got.data(), 37, 23), R{3, 2, 30, 20}, colour, alpha);
    auto want = base;
    for (int y = 2; y < 20; ++y)
      for (int x = 3; x < 30; ++x) blend_pixel(want[y * 37 + x], colour, alpha);
    ASSERT_EQ(got, want) << alpha;

    const float radius = static_cast<float>(next() % 160) / 10.0f;
    // The left edge falls in 1..5 and the right edge in 28..36. This keeps the width positive,
    // while the radius (0 to 15.9) often exceeds half the height, 10.5.
    const R rr{1 + static_cast<int>(next() % 5), 1, 36 - static_cast<int>(next() % 9), 22};
    got = base;
    fill_round_rect(Canvas::over(got.data(), 37, 23), rr, radius, colour, alpha);
    want = base;
    const float l = float(rr.l), t = float(rr.t), r = float(rr.r), b = float(rr.b);
    // The reference radius is the requested one capped at half the width and half the height, and
    // never below zero.
    const float rho = std::max(std::min(radius, std::min((r - l) / 2, (b - t) / 2)), 0.0f);
    for (int y = rr.t; y < rr.b; ++y)
      for (int x = rr.l; x < rr.r; ++x) {
        const float px = x + 0.5f, py = y + 0.5f;
        // dx and dy measure how far the pixel centre lies beyond the inner rectangle shrunk by
        // rho; both are zero for interior pixels.
        const float dx = px < l + rho ? l + rho - px : px > r - rho ? px - (r - rho) : 0.0f;
        const float dy = py < t + rho ? t + rho - py : py > b - rho ? py - (b - rho) : 0.0f;
        // Interior pixels get full coverage. Corner pixels get rho + 0.5 minus their distance from
        // the corner centre, clamped to [0, 1], so a pixel centred exactly on the arc gets 0.5.
        const float a = (dx == 0 && dy == 0) ? 1.0f : std::clamp(rho + 0.5f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
        blend_pixel(want[y * 37 + x], colour, a * alpha);
      }
    ASSERT_EQ(got, want) << radius << " " << alpha << " " << rr;
  }
}

TEST(FillRect, HalfOpenAndClipped) {
  Pixels p(6, 4);
  fill_rect(p.canvas(), R{1, 1, 3, 3}, 0x1);
  EXPECT_EQ(p.map(0x1),
            "......\n"
            ".##...\n"
            ".##...\n"
            "......\n");
  Pixels q(6, 4);
  // The rectangle is clipped to the canvas on the left, right and bottom, leaving rows 2 and 3
  // fully painted.
  fill_rect(q.canvas(), R{-5, 2, 100, 100}, 0x1);  // straddles three edges
  EXPECT_EQ(q.map(0x1),
            "......\n"
            "......\n"
            "######\n"
            "######\n");
}

TEST(Clip, InvertedOrOutsideClipDrawsNothing) {
  // The clips are, in order: inverted, wholly to the right of the 6-wide canvas, wholly
  // above-left, and zero width.
  const std::vector<R> clips = {R{4, 4, 2, 2}, R{10, 0, 20, 4}, R{-10, -10, -1, -1}, R{0, 0, 0, 4}};
  const std::vector<std::function<void(const Canvas&)>> shapes = {
      [](const Canvas& c) {
        fill_rect(c, R{0, 0, 6, 4}, 1);
      },
      [](const Canvas& c) {
        blend_rect(c, R{0, 0, 6, 4}, 1, 0.5f);
      },
      [](const Canvas& c) {
        fill_round_rect(c, R{0, 0, 6, 4}, 2, 1, 1);
      },
      [](const Canvas& c) { fill_circle(c, 3, 2, 3, 1); },
      [](const Canvas& c) { stroke_circle(c, 3, 2, 2, 1, 1); },
      [](const Canvas& c) { stroke_line(c, 0, 0, 6, 4, 2, 1); },
      [](const Canvas& c) {
        stroke_ellipse(c, R{0, 0, 6, 4}, 1, 1);
      },
      [](const Canvas& c) { fill_triangle(c, 0, 0, 6, 0, 3, 4, 1); },
      [](const Canvas& c) { draw_arrow(c, 0, 0, 6, 4, 1, 1); },
  };
  for (const R& clip : clips) {
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      Pixels p(6, 4);
      shapes[i](p.canvas().clipped(clip));
      EXPECT_EQ(p.changed(), 0) << "shape " << i << " clip " << clip;
    }
  }
  // A buffer shorter than the canvas claims is never written.
  Pixels p(6, 4);
  Canvas c = p.canvas();
  // Declaring len 5 for a 24-pixel canvas must make fill_rect write nothing at all, rather than
  // the first few pixels.
  c.len = 5;
  fill_rect(c, R{0, 0, 6, 4}, 1);
  EXPECT_EQ(p.changed(), 0);
}

TEST(Clip, ShapesCutAtTheClipWithoutTouchingOtherRows) {
  Pixels whole(12, 12), cut(12, 12);
  fill_circle(whole.canvas(), 6, 6, 4.5f, 0x1);
  fill_circle(cut.canvas().clipped(R{0, 4, 12, 8}), 6, 6, 4.5f, 0x1);
  for (std::int32_t y = 0; y < 12; ++y)
    for (std::int32_t x = 0; x < 12; ++x)
      EXPECT_EQ(cut.at(x, y), (y >= 4 && y < 8) ? whole.at(x, y) : Pixels::kBack) << x << "," << y;
  // Straddling the canvas edge.
  Pixels edge(8, 8);
  fill_circle(edge.canvas(), 0, 0, 3, 0x1);
  EXPECT_EQ(edge.at(0, 0), 0x1u);
  EXPECT_EQ(edge.at(7, 7), Pixels::kBack);
}

TEST(FrameRect, OnePixelInside) {
  Pixels p(5, 4);
  // The frame occupies the outermost pixel ring inside the half-open rectangle, so column 4 (x ==
  // r) stays background.
  frame_rect(p.canvas(), R{0, 0, 4, 4}, 0x1);
  EXPECT_EQ(p.map(0x1),
            "####.\n"
            "#..#.\n"
            "#..#.\n"
            "####.\n");
}

TEST(BlendRect, AlphaBounds) {
  Pixels p(3, 1, 0x000000);
  blend_rect(p.canvas(), R{0, 0, 1, 1}, 0xFFFFFF, 0.0f);
  blend_rect(p.canvas(), R{1, 0, 2, 1}, 0xFFFFFF, 0.5f);
  // Full alpha stores the colour as passed, top byte 0xA1 included, unlike the half blend beside
  // it.
  blend_rect(p.canvas(), R{2, 0, 3, 1}, 0xA1FFFFFF, 1.0f);
  EXPECT_EQ(p.px, (std::vector<std::uint32_t>{0x000000, 0x808080, 0xA1FFFFFF}));
}

TEST(RoundRect, RadiusZeroOpacityAndPill) {
  Pixels p(6, 5);
  fill_round_rect(p.canvas(), R{1, 1, 5, 4}, 0, 0x1, 1);
  EXPECT_EQ(p.map(0x1),
            "......\n"
            ".####.\n"
            ".####.\n"
            ".####.\n"
            "......\n");
  Pixels none(6, 5);
  // Zero opacity must leave every pixel untouched, even where coverage is full.
  fill_round_rect(none.canvas(), R{0, 0, 6, 5}, 2, 0x1, 0);
  EXPECT_EQ(none.changed(), 0);
  // A radius beyond half the height: a pill, round at both ends, solid inside.
  Pixels pill(20, 6);
  // Radius 50 is capped at 3 (half the height), so the ends become semicircles while the middle
  // column reaches both the top and bottom rows.
  fill_round_rect(pill.canvas(), R{0, 0, 20, 6}, 50, 0x1, 1);
  EXPECT_EQ(pill.at(10, 0), 0x1u);
  EXPECT_EQ(pill.at(10, 5), 0x1u);
  EXPECT_EQ(pill.at(0, 0), Pixels::kBack);   // outside the round end
  EXPECT_NE(pill.at(1, 0), Pixels::kBack);   // a blended edge pixel...
  EXPECT_EQ(pill.at(1, 0) >> 24, 0u);        // ...has no top byte
  EXPECT_EQ(pill.at(1, 0), pill.at(18, 5));  // symmetric
  EXPECT_EQ(pill.at(3, 3), 0x1u);
  // Opacity below 1: the interior is a blend, no pixel is exact.
  Pixels half(4, 4, 0);
  fill_round_rect(half.canvas(), R{0, 0, 4, 4}, 0, 0xFFFFFF, 0.5f);
  // With radius 0 every pixel has coverage 1, so the result is just the 0.5 blend of white over
  // black: 127.5 + 0.5 truncates to 0x80.
  EXPECT_EQ(half.at(1, 1), 0x808080u);
}

TEST(Circle, FillAndStroke) {
  Pixels p(9, 9);
  fill_circle(p.canvas(), 4.5f, 4.5f, 3.0f, 0x1);
  EXPECT_EQ(p.map(0x1),
            ".........\n"
            "...+++...\n"
            "..+###+..\n"
            ".+#####+.\n"
            ".+#####+.\n"
            ".+#####+.\n"
            "..+###+..\n"
            "...+++...\n"
            ".........\n");
  Pixels ring(13, 13);
  stroke_circle(ring.canvas(), 6.5f, 6.5f, 4.0f, 1.0f, 0x1);
  EXPECT_EQ(ring.at(6, 6), Pixels::kBack);  // hollow centre
  EXPECT_EQ(ring.at(6, 2), 0x1u);           // on the circle
  EXPECT_EQ(ring.at(6, 0), Pixels::kBack);
}

TEST(Line, DotIsDiscOfTheWidth) {
  Pixels dot(12, 12), disc(12, 12);
  stroke_line(dot.canvas(), 6, 6, 6, 6, 5, 0x1);
  fill_circle(disc.canvas(), 6, 6, 2.5f, 0x1);
  // A zero-length line must be exactly the disc whose radius is half the stroke width, 5 / 2 =
  // 2.5.
  EXPECT_EQ(dot.px, disc.px);
  EXPECT_GT(dot.changed(), 0);
}

TEST(Line, HorizontalCapsule) {
  Pixels p(10, 5);
  stroke_line(p.canvas(), 2, 2.5f, 8, 2.5f, 1, 0x1);
  EXPECT_EQ(p.map(0x1),
            "..........\n"
            "..........\n"
            ".+######+.\n"
            "..........\n"
            "..........\n");
}

TEST(Ellipse, NarrowBoxFallsBackToTheDiagonal) {
  for (const R box : {R{2, 2, 3, 10}, R{2, 2, 10, 3}, R{5, 5, 5, 5}}) {
    Pixels e(12, 12), l(12, 12);
    stroke_ellipse(e.canvas(), box, 2, 0x1);
    // For boxes of width or height at most one, and for an empty box, the ellipse stroke must
    // equal a line of the same width along the diagonal from (l, t) to (r, b).
    stroke_line(l.canvas(), float(box.l), float(box.t), float(box.r), float(box.b), 2, 0x1);
    EXPECT_EQ(e.px, l.px) << box;
  }
  Pixels p(20, 12);
  stroke_ellipse(p.canvas(), R{1, 1, 19, 11}, 2, 0x1);
  EXPECT_EQ(p.at(10, 6), Pixels::kBack);
  EXPECT_NE(p.at(10, 1), Pixels::kBack);
  EXPECT_EQ(p.at(1, 6), 0x1u);
  EXPECT_EQ(p.at(1, 1), Pixels::kBack);  // outside, near the corner of the box
}

TEST(Triangle, WindingIndependentAndDegenerate) {
  Pixels cw(16, 16), ccw(16, 16);
  fill_triangle(cw.canvas(), 1.3f, 2.2f, 14.1f, 4.7f, 5.5f, 13.9f, 0x1);
  fill_triangle(ccw.canvas(), 1.3f, 2.2f, 5.5f, 13.9f, 14.1f, 4.7f, 0x1);
  // Listing the vertices in the opposite order must change no pixel.
  EXPECT_EQ(cw.px, ccw.px);
  EXPECT_GT(cw.changed(), 30);
  Pixels flat(16, 16);
  fill_triangle(flat.canvas(), 0, 0, 8, 8, 15, 15, 0x1);     // collinear
  // A doubled area of only 0.4 must draw nothing, like the collinear case.
  fill_triangle(flat.canvas(), 0, 0, 10, 0, 5, 0.04f, 0x1);  // doubled area 0.4
  EXPECT_EQ(flat.changed(), 0);
}

TEST(Arrow, ShortAndTiny) {
  Pixels none(20, 20);
  draw_arrow(none.canvas(), 5, 5, 5.5f, 5.5f, 2, 0x1);
  EXPECT_EQ(none.changed(), 0);
  // Length 10 <= 12: the head spans the arrow, its base at the start; the
  // shaft is a dot of the stroke width there.
  Pixels arrow(24, 24), parts(24, 24);
  draw_arrow(arrow.canvas(), 4, 12, 14, 12, 2, 0x1);
  stroke_line(parts.canvas(), 4, 12, 4, 12, 2, 0x1);
  // The expected arrow is built from its parts: a dot of the stroke width at the start, plus a
  // head whose tip is at the end and whose base crosses the start 4.5 px either side.
  fill_triangle(parts.canvas(), 14, 12, 4, 12 + 4.5f, 4, 12 - 4.5f, 0x1);
  EXPECT_EQ(arrow.px, parts.px);
}

TEST(StrokeRect, FourSides) {
  Pixels p(10, 10);
  stroke_rect(p.canvas(), R{2, 2, 7, 7}, 1, 0x1);
  EXPECT_EQ(p.at(4, 4), Pixels::kBack);
  EXPECT_NE(p.at(4, 1), Pixels::kBack);
  EXPECT_NE(p.at(6, 4), Pixels::kBack);
}

TEST(Upscale2x, Table) {
  const std::uint32_t one = 0xFF123456;  // top byte dropped
  Image a = upscale2x(1, 1, &one, 1);
  EXPECT_EQ(a.width, 2);
  EXPECT_EQ(a.height, 2);
  // The single pixel becomes four copies with the top byte removed.
  EXPECT_EQ(a.pixels, (std::vector<std::uint32_t>(4, 0x123456)));

  const std::uint32_t bw[] = {0x000000, 0xFFFFFF};
  Image b = upscale2x(2, 1, bw, 2);
  // The values fit interpolation at a quarter and three quarters of the way from black to white:
  // 63.75 rounds to 0x40 and 191.25 to 0xBF. Both output rows are identical because the source has
  // one row.
  const std::vector<std::uint32_t> row = {0x000000, 0x404040, 0xBFBFBF, 0xFFFFFF};
  ASSERT_EQ(b.pixels.size(), 8u);
  EXPECT_EQ(std::vector<std::uint32_t>(b.pixels.begin(), b.pixels.begin() + 4), row);
  EXPECT_EQ(std::vector<std::uint32_t>(b.pixels.begin() + 4, b.pixels.end()), row);

  Image e = upscale2x(0, 3, nullptr, 0);
  EXPECT_EQ(e.width, 0);
  // A zero width still doubles the height to 6, but yields no pixels.
  EXPECT_EQ(e.height, 6);
  EXPECT_TRUE(e.pixels.empty());
  // Too few pixels or a negative size: nothing.
  EXPECT_TRUE(upscale2x(2, 2, bw, 2).pixels.empty());
  EXPECT_EQ(upscale2x(-1, 2, bw, 2).height, 0);
}

}  // namespace
}  // namespace shot
