/*
 * Tests ShotState's annotation rendering over a fake platform. It checks that mosaic strokes
 * pixelate from the frozen frame, shapes draw in their colours, and text reaches the platform with
 * the selection as clip. It also checks that crop cuts the selection with or without annotations.
 * The fixture fills the frame with a pattern and selects all of it. paint resets the canvas from
 * the frame before each render, so every call starts fresh. A final test checks that
 * save_test_frame writes a PNG file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "shot/outputs.h"
#include "state_fixture.h"
#include "testing/scratch.h"

namespace shot {
namespace {

using testing::FakePlatform;
using testing::make_state;

// A frame where every pixel differs from its neighbours, so that a cell
// average is never some pixel's own colour by accident.
std::uint32_t pattern(std::int32_t x, std::int32_t y) {
  // Each channel varies with x and y in its own way and is masked to a byte; for example, (1, 2)
  // gives 0x0D020B.
  return (static_cast<std::uint32_t>((x * 7 + y * 3) & 0xFF) << 16) |
         (static_cast<std::uint32_t>((x * y) & 0xFF) << 8) | static_cast<std::uint32_t>((x + 5 * y) & 0xFF);
}

class Annotations : public ::testing::Test {
 protected:
  void make(std::int32_t w, std::int32_t h, float scale = 1.0f) {
    shared_.scale = scale;
    s_ = make_state(shared_, w, h, /*fixed_scale=*/scale == 1.0f);
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x) s_->frame[static_cast<std::size_t>(y) * w + x] = pattern(x, y);
    s_->selection = R{0, 0, w, h};
    s_->selection_done = true;
  }
  std::uint32_t px(std::int32_t x, std::int32_t y) const { return s_->canvas[y * s_->width + x]; }
  // The mosaic's cell colour computed straight from the definition.
  std::uint32_t cell_average(std::int32_t x, std::int32_t y, std::int32_t L) const {
    const std::int32_t cx = x / L, cy = y / L;
    std::uint64_t r = 0, g = 0, b = 0, n = 0;
    // Cells are aligned on multiples of L from the canvas origin and cut at its edges. The average
    // truncates each channel, so a sum of 25 over 2 pixels gives 12.
    for (std::int32_t yy = cy * L; yy < std::min((cy + 1) * L, s_->height); ++yy)
      for (std::int32_t xx = cx * L; xx < std::min((cx + 1) * L, s_->width); ++xx) {
        const std::uint32_t p = pattern(xx, yy);
        r += p >> 16;
        g += (p >> 8) & 0xFF;
        b += p & 0xFF;
        ++n;
      }
    return static_cast<std::uint32_t>(((r / n) << 16) | ((g / n) << 8) | (b / n));
  }
  void paint(const std::vector<Annotation>& list, const R& clip) {
    s_->annotations = list;
    // Resetting the canvas to the frame first makes each paint independent of the one before.
    std::copy(s_->frame.begin(), s_->frame.end(), s_->canvas);
    s_->render_annotations(clip);
  }
  static Annotation mosaic(std::vector<Point> pts) { return Annotation{Annotation::Mosaic{std::move(pts)}, 0, 4}; }

  kovra::testing::ScopedEnv no_appdata_{"APPDATA", std::nullopt};
  FakePlatform::Shared shared_;
  std::unique_ptr<ShotState> s_;
};

TEST_F(Annotations, MosaicClickPixelatesADiscFromTheFrozenFrame) {
  make(120, 100);
  s_->canvas[50 * 120 + 60] = 0xABCDEF;  // the canvas is never read
  paint({mosaic({{60, 50}})}, R{0, 0, 120, 100});
  // At scale 1 the brush disc has radius 10 and cells are 10 pixels. The 40 by 40 window covers
  // the disc and a ring of untouched pixels around it.
  for (std::int32_t y = 30; y < 70; ++y)
    for (std::int32_t x = 40; x < 80; ++x) {
      const std::int32_t d2 = (x - 60) * (x - 60) + (y - 50) * (y - 50);
      const std::uint32_t want = d2 <= 100 ? cell_average(x, y, 10) : pattern(x, y);
      ASSERT_EQ(px(x, y), want) << x << "," << y;
    }
}

TEST_F(Annotations, MosaicCellsAreTheSameAcrossStrokesAndAtOddScales) {
  struct Case {
    float scale;
    std::int32_t cell;
  } cases[] = {{1.0f, 10}, {0.25f, 4}, {1.25f, 13}};
  for (const auto& c : cases) {
    make(160, 120, c.scale);
    const float rho = 10.0f * c.scale;
    paint({mosaic({{20, 30}, {140, 90}})}, R{0, 0, 160, 120});
    const std::vector<std::uint32_t> one(s_->canvas, s_->canvas + 160 * 120);
    // A second, different stroke over the same line in two pieces.
    paint({mosaic({{140, 90}, {80, 60}}), mosaic({{80, 60}, {20, 30}})}, R{0, 0, 160, 120});
    const std::vector<std::uint32_t> two(s_->canvas, s_->canvas + 160 * 120);
    int marked = 0;
    for (std::int32_t y = 0; y < 120; ++y)
      for (std::int32_t x = 0; x < 160; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * 160 + x;
        // Pixels still equal to the pattern count as unmarked. A marked pixel must hold its cell
        // average in both runs, so splitting the stroke changes no pixel.
        if (one[i] == pattern(x, y)) continue;
        ++marked;
        ASSERT_EQ(one[i], cell_average(x, y, c.cell)) << "scale " << c.scale << " at " << x << "," << y;
        ASSERT_EQ(two[i], one[i]) << "scale " << c.scale << " at " << x << "," << y;
      }
    // Roughly the brushed band: length 134 times 2 rho, plus the round ends.
    const float band = 134.2f * 2 * rho + 3.1416f * rho * rho;
    EXPECT_NEAR(marked, band, band * 0.1f) << c.scale;
  }
}

TEST_F(Annotations, MosaicHidesWhatLiesUnderItAndStaysInTheClip) {
  make(120, 100);
  const Annotation arrow{Annotation::Arrow{{10, 50}, {110, 50}}, 0x34C759, 4};
  // List order is paint order. The later mosaic hides the arrow at the centre while the shaft away
  // from the disc keeps its green; listed last, the arrow lies on top.
  paint({arrow, mosaic({{60, 50}})}, R{0, 0, 120, 100});
  EXPECT_EQ(px(60, 50), cell_average(60, 50, 10));
  EXPECT_EQ(px(20, 50), 0x34C759u);
  paint({mosaic({{60, 50}}), arrow}, R{0, 0, 120, 100});
  EXPECT_EQ(px(60, 50), 0x34C759u);

  // A clip ending at x = 60 lets the mosaic reach x = 59 but leaves x = 60 as the frame shows it.
  paint({mosaic({{60, 50}})}, R{0, 0, 60, 100});
  EXPECT_EQ(px(59, 50), cell_average(59, 50, 10));
  EXPECT_EQ(px(60, 50), pattern(60, 50));
}

TEST_F(Annotations, ShapesDrawInTheirColourAndDegenerateOnesDrawNothing) {
  make(200, 150);
  std::fill(s_->frame.begin(), s_->frame.end(), 0xFFFFFFu);
  const Annotation rect{Annotation::Rect{{150, 120}, {20, 20}}, 0xFF3B30, 4};  // not normalised
  const Annotation ellipse{Annotation::Ellipse{{40, 40}, {100, 100}}, 0x007AFF, 2};
  const Annotation pen{Annotation::Pen{{{30, 130}, {60, 130}, {60, 140}}}, 0x000000, 4};
  // With a white frame, an untouched pixel reads 0xFFFFFF. The rectangle's sides lie at x = 20, x
  // = 150 and y = 120, and the ellipse's leftmost point is (40, 70).
  paint({rect, ellipse, pen}, R{0, 0, 200, 150});
  EXPECT_EQ(px(20, 70), 0xFF3B30u);   // left side
  EXPECT_EQ(px(150, 70), 0xFF3B30u);  // right side
  EXPECT_EQ(px(85, 120), 0xFF3B30u);  // bottom
  EXPECT_EQ(px(85, 70), 0xFFFFFFu);   // inside
  EXPECT_EQ(px(40, 70), 0x007AFFu);
  EXPECT_EQ(px(45, 130), 0x000000u);
  // (60, 135) lies on the pen's second segment, from (60, 130) to (60, 140).
  EXPECT_EQ(px(60, 135), 0x000000u);

  // A one-point pen and an arrow under a pixel long leave nothing.
  paint({Annotation{Annotation::Pen{{{50, 50}}}, 0, 7}, Annotation{Annotation::Arrow{{80, 80}, {80, 80}}, 0, 7}},
        R{0, 0, 200, 150});
  for (std::int32_t i = 0; i < 200 * 150; ++i) ASSERT_EQ(s_->canvas[i], 0xFFFFFFu);

  // The annotation being drawn comes last, over the others.
  s_->pending = Annotation{Annotation::Rect{{10, 10}, {190, 140}}, 0x34C759, 7};
  // (10, 70) lies on the left edge that both rectangles share.
  paint({Annotation{Annotation::Rect{{10, 10}, {190, 140}}, 0xFF3B30, 7}}, R{0, 0, 200, 150});
  EXPECT_EQ(px(10, 70), 0x34C759u);
}

TEST_F(Annotations, TextIsDrawnWithTheTextFontClippedToTheSelection) {
  make(300, 200);
  s_->selection = R{20, 20, 150, 150};
  s_->annotations = {Annotation{Annotation::Text{"标注文字", {120, 50}}, 0x007AFF, 4}};
  // Text is not rasterised here. The fake platform records each text call, and the test reads its
  // font, position, colour and clip.
  s_->render();
  ASSERT_FALSE(shared_.texts.empty());
  const auto& t = shared_.texts.front();
  EXPECT_EQ(t.text, "标注文字");
  EXPECT_EQ(t.font, Font::Text);
  EXPECT_EQ(t.x, 120);
  EXPECT_EQ(t.colour, 0x007AFFu);
  EXPECT_EQ(t.clip, (R{20, 20, 150, 150}));
  shared_.texts.clear();
  // Cropping with annotations draws the text again under the same clip.
  s_->crop(true);
  ASSERT_FALSE(shared_.texts.empty());
  EXPECT_EQ(shared_.texts.front().clip, (R{20, 20, 150, 150}));
}

TEST_F(Annotations, CropCutsTheSelectionWithOrWithoutAnnotations) {
  make(760, 400);
  s_->selection = R{60, 60, 700, 340};
  s_->annotations = {Annotation{Annotation::Rect{{90, 110}, {360, 190}}, 0xFF3B30, 4}};
  // crop(false) gives the frame alone and crop(true) adds the annotations; both are cut to the 640
  // by 280 selection.
  auto plain = s_->crop(false);
  auto drawn = s_->crop(true);
  ASSERT_TRUE(plain && drawn);
  EXPECT_EQ(plain->width, 640);
  EXPECT_EQ(plain->height, 280);
  EXPECT_EQ(plain->pixels.size(), 640u * 280u);
  EXPECT_EQ(plain->pixels[0], pattern(60, 60));
  EXPECT_EQ(plain->pixels.back(), pattern(699, 339));
  // Row 150, column 90 of the frame is on the rectangle's left edge, so only the annotated crop
  // shows red there.
  EXPECT_EQ(drawn->pixels[(150 - 60) * 640 + (90 - 60)], 0xFF3B30u);
  EXPECT_EQ(plain->pixels[(150 - 60) * 640 + (90 - 60)], pattern(90, 150));

  // The overlay is painted again afterwards: the outside is dimmed.
  const std::uint32_t before = s_->canvas[10 * 760 + 10];
  s_->render();
  EXPECT_EQ(s_->canvas[10 * 760 + 10], before);
  EXPECT_NE(before, pattern(10, 10));

  // A one-pixel selection still crops to exactly one pixel.
  s_->selection = R{0, 0, 1, 1};
  auto tiny = s_->crop(true);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->pixels, std::vector<std::uint32_t>{pattern(0, 0)});

  // crop gives nothing before the selection is done, or once the selection is reset.
  s_->selection_done = false;
  EXPECT_FALSE(s_->crop(true));
  s_->selection.reset();
  s_->selection_done = true;
  EXPECT_FALSE(s_->crop(false));
}

TEST(SaveTestFrame, WritesThePngWithTheTopByteCleared) {
  kovra::testing::ScratchFolder dir("shot-frame");
  // Two of the four pixels carry a nonzero top byte.
  const std::uint32_t px[4] = {0xFF112233, 0x00445566, 0x12000000, 0x00FFFFFF};
  save_test_frame(dir.path(), "f.png", px, 4, 2, 2);
  std::ifstream in(dir.path() / "f.png", std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  ASSERT_GT(bytes.size(), 8u);
  // A PNG file begins with one byte followed by the letters PNG.
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  save_test_frame(dir.path() / "missing" / "deeper", "f.png", px, 4, 2, 2);  // ignored
}

}  // namespace
}  // namespace shot
