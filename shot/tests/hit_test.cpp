/*
 * Tests hit testing on the overlay. It covers which handle points each annotation kind exposes,
 * how nearest_point breaks ties, how close a point must be to each kind of annotation, how the
 * selection's edges, sides and toolbar are classified, and how the handle radius scales.
 * Annotations come from small helpers with one fixed colour, and the Hit fixture's selection spans
 * the whole canvas, so only the annotation rules decide.
 */
#include <gtest/gtest.h>

#include "state_fixture.h"
#include "testing/scratch.h"

namespace shot {
namespace {

using testing::FakePlatform;
using testing::make_state;

// The shape helpers share one colour and default to width 4. Text always gets width 4, and mosaic
// takes its width explicitly.
Annotation rect(Point a, Point b, float w = 4) { return Annotation{Annotation::Rect{a, b}, 0xFF3B30, w}; }
Annotation ellipse(Point a, Point b, float w = 4) { return Annotation{Annotation::Ellipse{a, b}, 0xFF3B30, w}; }
Annotation arrow(Point a, Point b, float w = 4) { return Annotation{Annotation::Arrow{a, b}, 0xFF3B30, w}; }
Annotation pen(std::vector<Point> p, float w = 4) { return Annotation{Annotation::Pen{std::move(p)}, 0xFF3B30, w}; }
Annotation text(std::string t, Point o) { return Annotation{Annotation::Text{std::move(t), o}, 0xFF3B30, 4}; }
Annotation mosaic(std::vector<Point> p, float w) { return Annotation{Annotation::Mosaic{std::move(p)}, 0, w}; }

TEST(HandlePoints, BoxCornersClockwiseArrowEndsOthersNone) {
  struct Case {
    Annotation a;
    std::vector<Point> want;
  } cases[] = {
      {rect({200, 150}, {100, 50}), {{100, 50}, {200, 50}, {200, 150}, {100, 150}}},
      {ellipse({10, 90}, {70, 20}), {{10, 20}, {70, 20}, {70, 90}, {10, 90}}},
      {arrow({5, 6}, {1, 2}), {{5, 6}, {1, 2}}},
      {pen({{1, 1}, {5, 5}}), {}},
      {text("x", {3, 3}), {}},
      {mosaic({{1, 1}}, 4), {}},
  };
  for (const auto& c : cases) {
    // Boxes give their normalised corners clockwise from the top-left whatever the drag direction,
    // so rect({200, 150}, {100, 50}) starts at (100, 50). Arrows give start then end as stored,
    // and the other kinds give none.
    const HandlePoints h = c.a.handle_points();
    EXPECT_EQ(std::vector<Point>(h.begin(), h.end()), c.want);
  }
}

TEST(NearestPoint, EarlierWinsATie) {
  const Point pts[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // By squared distance, (9, 1) is 2 from point 1 and 82 from point 0, and (-100, 100) is 18100
  // from point 3 against 20000 from point 0.
  EXPECT_EQ(nearest_point(pts, 4, 9, 1), 1u);
  EXPECT_EQ(nearest_point(pts, 4, 5, 5), 0u);   // all four equally far
  EXPECT_EQ(nearest_point(pts, 4, 10, 5), 1u);  // 1 and 2 tie
  EXPECT_EQ(nearest_point(pts, 4, -100, 100), 3u);
}

class Hit : public ::testing::Test {
 protected:
  void SetUp() override {
    s_ = make_state(shared_, 400, 300);
    s_->selection = R{0, 0, 400, 300};
    s_->selection_done = true;
  }
  std::optional<std::size_t> at(std::vector<Annotation> list, std::int32_t x, std::int32_t y) {
    // Replaces the whole list before asking, so each case sees only its own annotations.
    s_->annotations = std::move(list);
    return s_->hit_annotation(x, y);
  }

  kovra::testing::ScopedEnv no_appdata_{"APPDATA", std::nullopt};
  FakePlatform::Shared shared_;
  std::unique_ptr<ShotState> s_;
};

TEST_F(Hit, EachKindIsCaughtNearWhatIsDrawn) {
  constexpr std::optional<std::size_t> none;
  const auto big = rect({50, 50}, {350, 250});  // width 4: K = 7
  // Rect edges catch within K on either side but not in the interior, so at the centre only the
  // inner rect's own edge counts, and a box thinner than 2K is all edge. Where shapes overlap, the
  // later one wins. Ellipses catch on the outline within K, never at the centre, and a
  // one-pixel-thin ellipse catches nowhere. Arrows reach K + 2 = 9, also past their ends, so a
  // zero-length arrow acts as a disk. Pen strokes reach K from any segment or from a lone point.
  // Mosaic reaches 10 whatever its width.
  struct Case {
    const char* what;
    std::vector<Annotation> list;
    Point p;
    std::optional<std::size_t> want;
  } cases[] = {
      {"rect: on the edge", {big}, {50, 150}, 0},
      {"rect: K outside", {big}, {43, 150}, 0},
      {"rect: beyond K", {big}, {42, 150}, none},
      {"rect: K inside", {big}, {57, 150}, 0},
      {"rect: the interior", {big}, {200, 150}, none},
      {"rect: a smaller one inside", {big, rect({180, 130}, {220, 170})}, {200, 150}, none},
      {"rect: its edge", {big, rect({180, 130}, {220, 170})}, {180, 150}, 1},
      {"rect: thin box has no interior", {rect({100, 100}, {300, 104})}, {200, 102}, 0},
      {"later wins", {rect({100, 100}, {200, 200}), rect({100, 100}, {150, 150})}, {100, 120}, 1},
      {"earlier where only it is", {rect({100, 100}, {200, 200}), rect({100, 100}, {150, 150})}, {200, 180}, 0},
      {"ellipse: on the outline", {ellipse({100, 100}, {200, 200})}, {100, 150}, 0},
      {"ellipse: K outside", {ellipse({100, 100}, {200, 200})}, {93, 150}, 0},
      {"ellipse: beyond K", {ellipse({100, 100}, {200, 200})}, {92, 150}, none},
      {"ellipse: the centre", {ellipse({100, 100}, {200, 200})}, {150, 150}, none},
      {"ellipse: flat", {ellipse({100, 100}, {200, 101})}, {150, 100}, none},
      {"ellipse: narrow", {ellipse({100, 100}, {101, 200})}, {100, 150}, none},
      {"arrow: K + 2", {arrow({50, 100}, {300, 100})}, {150, 109}, 0},
      {"arrow: beyond", {arrow({50, 100}, {300, 100})}, {150, 110}, none},
      {"arrow: past its end", {arrow({50, 100}, {300, 100})}, {309, 100}, 0},
      {"arrow: zero length", {arrow({50, 100}, {50, 100})}, {50, 109}, 0},
      {"pen: near a segment", {pen({{10, 10}, {100, 10}, {100, 100}})}, {107, 50}, 0},
      {"pen: beyond", {pen({{10, 10}, {100, 10}, {100, 100}})}, {108, 50}, none},
      {"pen: one point", {pen({{50, 50}})}, {50, 57}, 0},
      {"pen: no points", {pen({})}, {0, 0}, none},
      {"mosaic: 10 whatever its width", {mosaic({{50, 50}, {150, 50}}, 2)}, {100, 60}, 0},
      {"mosaic: beyond 10", {mosaic({{50, 50}, {150, 50}}, 7)}, {100, 61}, none},
      // Fake metrics: "ab" in the 20 px text font is 20 x 20; m = 3.
      {"text: 3 left and above", {text("ab", {100, 100})}, {97, 97}, 0},
      {"text: 4 left", {text("ab", {100, 100})}, {96, 100}, none},
      {"text: last inside", {text("ab", {100, 100})}, {122, 122}, 0},
      {"text: right limit", {text("ab", {100, 100})}, {123, 110}, none},
      {"text: bottom limit", {text("ab", {100, 100})}, {110, 123}, none},
  };
  // Text catches inside its measured box grown by 3 on each side, half-open: with the 20 × 20 box
  // at (100, 100), x runs from 97 through 122 and 123 misses.
  for (const auto& c : cases) EXPECT_EQ(at(c.list, c.p.x, c.p.y), c.want) << c.what;
}

TEST_F(Hit, OnlyInsideAFinishedSelection) {
  s_->selection = R{100, 100, 300, 200};
  const std::vector<Annotation> list = {rect({100, 100}, {300, 200})};
  EXPECT_EQ(at(list, 100, 150), 0u);
  // The selection is half-open, so 99 and 300 miss even though each is within the rect edge's
  // tolerance.
  EXPECT_EQ(at(list, 99, 150), std::nullopt);   // on the edge's tolerance, but outside
  EXPECT_EQ(at(list, 300, 150), std::nullopt);  // right side is exclusive
  s_->selection_done = false;
  // An unfinished selection turns off annotation hits altogether.
  EXPECT_EQ(at(list, 100, 150), std::nullopt);
  EXPECT_EQ(at({}, 100, 150), std::nullopt);
}

TEST_F(Hit, ArrowIsEasierToCatchThanARectEdgeOfTheSameWidth) {
  s_->annotations = {rect({50, 100}, {300, 200})};
  // 8 pixels off the line is beyond a rect edge's K of 7 but within an arrow's reach of 9.
  EXPECT_FALSE(s_->hit_annotation(150, 108));
  s_->annotations = {arrow({50, 100}, {300, 100})};
  EXPECT_TRUE(s_->hit_annotation(150, 108));
}

TEST_F(Hit, SelectionEdgesAndSides) {
  s_->selection = R{60, 60, 700, 340};
  using K = SelectionHit;
  struct Case {
    Point p;
    K want;
  } cases[] = {
      {{54, 200}, {K::OnEdge, -1, 0}}, {{53, 200}, {K::Outside}},       {{66, 200}, {K::OnEdge, -1, 0}},
      {{67, 200}, {K::Inside}},        {{706, 200}, {K::OnEdge, 1, 0}}, {{707, 200}, {K::Outside}},
      {{60, 60}, {K::OnEdge, -1, -1}}, {{700, 340}, {K::OnEdge, 1, 1}}, {{700, 54}, {K::OnEdge, 1, -1}},
      {{300, 346}, {K::OnEdge, 0, 1}}, {{300, 347}, {K::Outside}},
  };
  // A point within 6 of a side, inside or out, is on that edge: 54 and 66 are on the edge, while
  // 53 is outside and 67 inside. The two numbers give the side as -1, 0 or 1 in x and y, so a
  // corner sets both, as (60, 60) gives (-1, -1).
  for (const auto& c : cases) EXPECT_EQ(s_->hit_selection(c.p.x, c.p.y), c.want) << c.p.x << "," << c.p.y;

  // Narrower than two margins: the left and top sides win.
  s_->selection = R{100, 100, 108, 108};
  // (104, 104) is within 6 of all four sides of this 8-pixel box.
  EXPECT_EQ(s_->hit_selection(104, 104), (K{K::OnEdge, -1, -1}));

  // A tool makes it a plain half-open containment.
  s_->selection = R{60, 60, 700, 340};
  s_->tool = SlotKind::Rect;
  // With a tool there are no edge bands: 60 is inside and 700 is outside.
  EXPECT_EQ(s_->hit_selection(60, 60), (K{K::Inside}));
  EXPECT_EQ(s_->hit_selection(699, 339), (K{K::Inside}));
  EXPECT_EQ(s_->hit_selection(700, 200), (K{K::Outside}));
  EXPECT_EQ(s_->hit_selection(59, 200), (K{K::Outside}));

  s_->toolbar_rect = R{290, 348, 700, 386};
  EXPECT_EQ(s_->hit_selection(300, 350), (K{K::OnToolbar}));
  s_->selection_done = false;
  // Once the selection is unfinished, even a point inside it is Outside.
  EXPECT_EQ(s_->hit_selection(300, 200), (K{K::Outside}));
}

TEST_F(Hit, HandlesWithinATruncatedRadius) {
  s_->annotations = {rect({100, 100}, {200, 200}), arrow({10, 10}, {60, 60})};
  EXPECT_FALSE(s_->hit_handle(100, 100));  // nothing selected
  s_->selected = 0;
  // At scale 1 the radius is 8 and inclusive. (108, 100) is exactly 8 from the top-left handle,
  // index 0, while (106, 106) is 72 squared against 64.
  EXPECT_EQ(s_->hit_handle(108, 100), (HandleHit{0, 0}));
  EXPECT_FALSE(s_->hit_handle(106, 106));  // 72 > 64
  // (200, 192) is nearest the bottom-right corner, which is handle 2.
  EXPECT_EQ(s_->hit_handle(200, 192), (HandleHit{0, 2}));
  s_->scale = 1.25f;  // r = 10 (truncated), not 10.0 rounded from anything else
  // The radius grows with 8 × scale, so 110 is the last x that still catches.
  EXPECT_EQ(s_->hit_handle(110, 100), (HandleHit{0, 0}));
  EXPECT_FALSE(s_->hit_handle(111, 100));
  s_->scale = 1.4f;  // 11.2 truncates to 11
  EXPECT_EQ(s_->hit_handle(111, 100), (HandleHit{0, 0}));
  EXPECT_FALSE(s_->hit_handle(112, 100));
  s_->selected = 5;
  // A selected index past the end of the list finds no handles.
  EXPECT_FALSE(s_->hit_handle(100, 100));
}

}  // namespace
}  // namespace shot
