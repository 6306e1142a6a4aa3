/*
 * Drives a 760 × 400 ShotState with scripted mouse and key input and with direct calls. It checks
 * how a region is chosen, moved and resized, how annotations are drawn, moved and reshaped, and
 * how the toolbar, width-and-colour popup, text tool, keys, OCR card, hover repaints, cursors and
 * colour sampling respond. play feeds a script of steps separated by semicolons (d press, dd
 * double press, m move, u release, k key, plus ^k and rk forms) and returns the names of the
 * actions raised, joined by spaces, or an empty string. Each test starts with no selection, and
 * finished adds the scene's selection and lays out the toolbar that the helpers search.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "script.h"
#include "state_fixture.h"
#include "testing/scratch.h"

namespace shot {
namespace {

using testing::FakePlatform;
using testing::make_state;
using testing::play;

// The test scene: 760 x 400, toolbar (290,348,700,386) below the selection
// (60,60,700,340), popup (388,308,638,342) above the toolbar.
class Input : public ::testing::Test {
 protected:
  // The table tests call this again to reset between cases. It replaces the state but keeps the
  // shared platform record.
  void SetUp() override { s_ = make_state(shared_, 760, 400); }
  void finished() {
    s_->selection = R{60, 60, 700, 340};
    s_->selection_done = true;
    // The toolbar is laid out here so that slots and toolbar_rect match the finished selection.
    s_->layout_toolbar();
  }
  Point centre_of_slot(SlotKind k) const {
    for (const auto& s : s_->slots)
      if (s.kind == k) return {(s.rect.l + s.rect.r) / 2, (s.rect.t + s.rect.b) / 2};
    // When there is no such slot the result is (0, 0), which lies outside the scene's selection.
    return {};
  }
  Point centre_of_item(PopupKind k, std::uint32_t v) const {
    for (const auto& i : s_->popup_items)
      if (i.kind == k && i.value == v) return {(i.rect.l + i.rect.r) / 2, (i.rect.t + i.rect.b) / 2};
    return {};
  }
  std::string click(Point p, bool dbl = false) {
    // Only the press's action is reported, and the release always follows, so no drag is left
    // open.
    const std::string out = testing::action_name(s_->on_mouse_down(p.x, p.y, dbl));
    s_->on_mouse_up();
    return out;
  }

  kovra::testing::ScopedEnv no_appdata_{"APPDATA", std::nullopt};
  FakePlatform::Shared shared_;
  std::unique_ptr<ShotState> s_;
};

TEST_F(Input, NewSelectionKeepsOnlyMoreThanThreePixelsAfterClamping) {
  // The region spans both the pressed pixel and the one under the pointer, so 100 to 103 gives
  // 100..104, four wide. Each side must exceed 3 after clamping to the canvas, so a pull to 102 or
  // a plain click leaves nothing. Clamped ends include the last pixel, so -50 and 9999 become
  // 0..760.
  struct Case {
    const char* script;
    std::optional<R> want;
  } cases[] = {
      // The pressed pixel and the one under the pointer are both taken.
      {"d 100 100 ; m 103 103 ; u", R{100, 100, 104, 104}},
      {"d 100 100 ; m 102 200 ; u", std::nullopt},
      {"d 100 100 ; m 300 102 ; u", std::nullopt},
      {"d 300 300 ; m 100 100 ; u", R{100, 100, 301, 301}},  // dragged up and left
      {"d -50 -50 ; m 9999 9999 ; u", R{0, 0, 760, 400}},    // past the corner: the whole screen
      {"d 0 0 ; m 759 399 ; u", R{0, 0, 760, 400}},          // to the last pixel: the same
      {"d 759 399 ; m 0 0 ; u", R{0, 0, 760, 400}},
      {"d 2 -40 ; m 4 2 ; u", std::nullopt},  // 3 x 3 after clamping
      {"d 100 100 ; u", std::nullopt},
  };
  for (const auto& c : cases) {
    // Reset before each case, since play leaves the state changed.
    SetUp();
    EXPECT_EQ(play(*s_, c.script), "");
    EXPECT_EQ(s_->selection, c.want) << c.script;
    EXPECT_EQ(s_->selection_done, c.want.has_value()) << c.script;
    // Whether the region is kept or not, the release leaves no drag running.
    EXPECT_TRUE(s_->drag.idle());
  }
  // A finished selection lays the toolbar out.
  SetUp();
  play(*s_, "d 60 60 ; m 699 339 ; u");
  EXPECT_EQ(s_->selection, (R{60, 60, 700, 340}));
  // Here the toolbar's right side lines up with the selection's at 700, and it starts 8 below the
  // bottom at 340.
  EXPECT_EQ(s_->toolbar_rect, (R{290, 348, 700, 386}));
}

TEST_F(Input, MovingAndResizingTheSelection) {
  // A press inside moves the region by the offset from the press, not from the last move, and
  // keeps its size while holding it in the canvas: (300, 200) to (2000, -500) pins r at 760 and t
  // at 0, so l = 120 and b = 280. A dragged side takes the pointer's pixel, so 499 gives r = 500.
  // A change leaving 3 or fewer is refused. Crossing the fixed side swaps roles: dragging the
  // right side to 20 makes the old left, 60, the right with r = 61.
  struct Case {
    const char* script;
    R want;
  } cases[] = {
      {"d 300 200 ; m 310 190 ; u", R{70, 50, 710, 330}},
      {"d 300 200 ; m 2000 -500 ; u", R{120, 0, 760, 280}},  // held inside the canvas
      {"d 300 200 ; m 250 200 ; m 0 200 ; u", R{0, 60, 640, 340}},
      // A side dragged takes the pixel under the pointer.
      {"d 700 200 ; m 499 200 ; u", R{60, 60, 500, 340}},  // right edge
      {"d 700 200 ; m 63 200 ; u", R{60, 60, 64, 340}},    // 4 wide stays
      {"d 700 200 ; m 62 200 ; u", R{60, 60, 700, 340}},   // 3 wide: unchanged
      {"d 57 200 ; m 696 200 ; u", R{696, 60, 700, 340}},  // left edge, 4 wide
      // Past the side held still the pointer holds the other side, and
      // the held side stays.
      {"d 700 200 ; m 30 200 ; m 20 200 ; u", R{20, 60, 61, 340}},
      {"d 700 200 ; m 30 200 ; m 600 200 ; u", R{60, 60, 601, 340}},
      {"d 60 60 ; m 10 10 ; u", R{10, 10, 700, 340}},        // top-left corner
      {"d 700 340 ; m 2000 2000 ; u", R{60, 60, 760, 400}},  // bottom-right corner past the screen's
      {"d 700 340 ; m 759 399 ; u", R{60, 60, 760, 400}},    // and to its last pixel
      {"d 60 60 ; m -9 -9 ; u", R{0, 0, 700, 340}},
      {"d 300 340 ; m 300 62 ; u", R{60, 60, 700, 340}},  // bottom edge to 3 high
  };
  for (const auto& c : cases) {
    SetUp();
    finished();
    // No move or resize raises an action.
    EXPECT_EQ(play(*s_, c.script), "") << c.script;
    EXPECT_EQ(s_->selection, c.want) << c.script;
    EXPECT_TRUE(s_->selection_done);
  }
}

TEST_F(Input, PressOutsideStartsANewSelectionOnlyWithoutAnnotations) {
  finished();
  s_->annotations = {Annotation{Annotation::Rect{{100, 100}, {200, 200}}, 0xFF3B30, 4}};
  // With an annotation present, a press outside is ignored. After undo empties the list, the same
  // kind of drag starts a new region, 20..40, since 39 is included.
  play(*s_, "d 20 20 ; m 40 40 ; u");
  EXPECT_EQ(s_->selection, (R{60, 60, 700, 340}));
  play(*s_, "^k 90");  // undo
  EXPECT_TRUE(s_->annotations.empty());
  play(*s_, "d 20 20 ; m 39 39 ; u");
  EXPECT_EQ(s_->selection, (R{20, 20, 40, 40}));
  // Too small: back to choosing a region.
  play(*s_, "d 5 5 ; m 6 6 ; u");
  // A too-small new region clears both the selection and selection_done rather than keeping the
  // old region.
  EXPECT_FALSE(s_->selection);
  EXPECT_FALSE(s_->selection_done);
}

TEST_F(Input, DoubleClickInsideIsDoneOnlyWithoutATool) {
  finished();
  // With no tool, a double press inside finishes at once and starts no drag.
  EXPECT_EQ(play(*s_, "dd 300 200"), "Done");
  EXPECT_TRUE(s_->drag.idle());
  s_->tool = SlotKind::Rect;
  // With a tool, the double press acts as an ordinary press, so the drag draws a rect, which is
  // then selected.
  EXPECT_EQ(play(*s_, "dd 300 200 ; m 340 230 ; u"), "");
  ASSERT_EQ(s_->annotations.size(), 1u);
  EXPECT_EQ(s_->selected, 0u);
}

TEST_F(Input, DrawingKeepsOnlyShapesLargeEnough) {
  struct Case {
    SlotKind tool;
    const char* script;
    std::size_t kept;
  } cases[] = {
      {SlotKind::Arrow, "d 100 100 ; m 103 102 ; u", 0},  // 3.6 long
      {SlotKind::Arrow, "d 100 100 ; m 104 100 ; u", 1},  // 4.0
      {SlotKind::Rect, "d 100 100 ; m 103 100 ; u", 1},   // 3 x 0
      {SlotKind::Rect, "d 100 100 ; m 102 102 ; u", 0},   // 2 x 2
      {SlotKind::Ellipse, "d 100 100 ; m 100 103 ; u", 1},
      {SlotKind::Rect, "d 100 100 ; u", 0},             // no move: nothing made
      {SlotKind::Pen, "d 100 100 ; u", 0},              // one point
      {SlotKind::Pen, "d 100 100 ; m 100 100 ; u", 1},  // every move adds a point
      {SlotKind::Mosaic, "d 100 100 ; u", 1},           // a click pixelates
      {SlotKind::Rect, "d 30 30 ; m 100 100 ; u", 0},   // starts outside the selection
  };
  for (const auto& c : cases) {
    SetUp();
    finished();
    s_->tool = c.tool;
    play(*s_, c.script);
    EXPECT_EQ(s_->annotations.size(), c.kept) << c.script;
    // No unfinished shape survives the release, whether kept or not.
    EXPECT_FALSE(s_->pending);
  }
}

TEST_F(Input, NewAnnotationsCarryColourAndWidthAndSelectOnlyShapesWithHandles) {
  finished();
  s_->color = 0x34C759;
  s_->width_index = 2;
  s_->tool = SlotKind::Arrow;
  play(*s_, "d 100 100 ; m 150 120 ; m 200 150 ; u");
  ASSERT_EQ(s_->annotations.size(), 1u);
  EXPECT_EQ(s_->annotations[0].color, 0x34C759u);
  // Width index 2 gives width 7.
  EXPECT_EQ(s_->annotations[0].width, 7.0f);
  const auto& a = std::get<Annotation::Arrow>(s_->annotations[0].shape);
  EXPECT_EQ(a.start, (Point{100, 100}));
  // The arrow runs from the press to the last move, and the middle move leaves no trace.
  EXPECT_EQ(a.end, (Point{200, 150}));
  // The new arrow is selected because it has handles. The pen stroke below has none, so the
  // selection index is cleared.
  EXPECT_EQ(s_->selected, 0u);

  s_->tool = SlotKind::Pen;
  play(*s_, "d 300 300 ; m 310 300 ; m 320 305 ; u");
  ASSERT_EQ(s_->annotations.size(), 2u);
  // The press and two moves make three points.
  EXPECT_EQ(std::get<Annotation::Pen>(s_->annotations[1].shape).points.size(), 3u);
  EXPECT_FALSE(s_->selected);
}

TEST_F(Input, PressOnAnAnnotationMovesItEvenWithADrawingTool) {
  finished();
  s_->annotations = {Annotation{Annotation::Rect{{100, 100}, {200, 200}}, 0xFF3B30, 4},
                     Annotation{Annotation::Text{"ab", {400, 100}}, 0xFF3B30, 4}};
  s_->tool = SlotKind::Ellipse;
  // The press lands on the rect's left edge, so the rect is moved instead of an ellipse being
  // drawn.
  play(*s_, "d 100 150 ; m 130 170 ; m 120 160");
  EXPECT_EQ(s_->cursor_at(0, 0), Cursor::SizeAll);  // while moving, whatever the point
  play(*s_, "u");
  EXPECT_EQ(s_->annotations.size(), 2u);
  const auto& r = std::get<Annotation::Rect>(s_->annotations[0].shape);
  EXPECT_EQ(r.start, (Point{120, 110}));  // from the press, not the previous move
  EXPECT_EQ(r.end, (Point{220, 210}));
  EXPECT_EQ(s_->selected, 0u);
  // before_move is empty again once the move ends.
  EXPECT_FALSE(s_->before_move);

  play(*s_, "d 405 105 ; m 415 100 ; u");  // text moves by its origin
  // The press at (405, 105) hits the text box, and the move to (415, 100) shifts the origin by
  // (10, -5).
  EXPECT_EQ(std::get<Annotation::Text>(s_->annotations[1].shape).origin, (Point{410, 95}));
  EXPECT_EQ(s_->selected, 1u);
}

TEST_F(Input, ReshapeFromTheOppositeCornerThroughAFlip) {
  finished();
  s_->annotations = {Annotation{Annotation::Rect{{100, 100}, {200, 200}}, 0x007AFF, 2},
                     Annotation{Annotation::Arrow{{300, 100}, {400, 150}}, 0xFF3B30, 4}};
  s_->selected = 0;
  // The bottom-right handle dragged past the top-left corner, then back out.
  play(*s_, "d 200 200 ; m 50 70");
  // Mid-drag, the handle index follows the corner the pointer now holds, while the opposite
  // corner, (100, 100), stays fixed.
  auto* d = std::get_if<Drag::ReshapeAnnotation>(&s_->drag.v);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->handle, 0u);  // the mouse now holds the top-left corner
  play(*s_, "m 250 260 ; u");
  const auto& r = std::get<Annotation::Rect>(s_->annotations[0].shape);
  EXPECT_EQ(r.start, (Point{100, 100}));
  EXPECT_EQ(r.end, (Point{250, 260}));
  // Reshaping leaves colour and width as they were.
  EXPECT_EQ(s_->annotations[0].color, 0x007AFFu);
  EXPECT_EQ(s_->annotations[0].width, 2.0f);

  s_->selected = 1;
  // Each arrow end is dragged on its own: the start from (300, 100) to (310, 90), then the end to
  // (420, 170).
  play(*s_, "d 300 100 ; m 310 90 ; u ; d 400 150 ; m 420 170 ; u");
  const auto& a = std::get<Annotation::Arrow>(s_->annotations[1].shape);
  EXPECT_EQ(a.start, (Point{310, 90}));
  EXPECT_EQ(a.end, (Point{420, 170}));
  EXPECT_EQ(s_->selected, 1u);
}

TEST_F(Input, ToolbarToolsPopupAndButtons) {
  finished();
  s_->annotations = {Annotation{Annotation::Rect{{100, 100}, {200, 200}}, 0xFF3B30, 4}};
  s_->selected = 0;
  s_->popup_open = true;
  // Choosing a tool drops the annotation selection and closes the popup.
  EXPECT_EQ(click(centre_of_slot(SlotKind::Rect)), "");
  EXPECT_EQ(s_->tool, SlotKind::Rect);
  EXPECT_FALSE(s_->selected);
  EXPECT_FALSE(s_->popup_open);
  click(centre_of_slot(SlotKind::Mosaic));
  EXPECT_EQ(s_->tool, SlotKind::Mosaic);
  // Clicking the current tool again clears it.
  click(centre_of_slot(SlotKind::Mosaic));
  EXPECT_EQ(s_->tool, std::nullopt);

  click(centre_of_slot(SlotKind::WidthColor));
  EXPECT_TRUE(s_->popup_open);
  click(centre_of_slot(SlotKind::WidthColor));
  EXPECT_FALSE(s_->popup_open);

  EXPECT_EQ(click(centre_of_slot(SlotKind::Ocr)), "Ocr");
  EXPECT_EQ(click(centre_of_slot(SlotKind::Save)), "Save");
  EXPECT_EQ(click(centre_of_slot(SlotKind::Cancel)), "Cancel");
  EXPECT_EQ(click(centre_of_slot(SlotKind::Done)), "Done");
  EXPECT_EQ(click(centre_of_slot(SlotKind::Separator)), "");  // a separator is no button
  EXPECT_EQ(s_->tool, std::nullopt);

  s_->selected = 0;
  // Undo removes the last annotation and clears the selection index with it.
  click(centre_of_slot(SlotKind::Undo));
  EXPECT_TRUE(s_->annotations.empty());
  EXPECT_FALSE(s_->selected);
  click(centre_of_slot(SlotKind::Undo));  // nothing left: still fine
  // Undo on an empty list keeps the finished selection.
  EXPECT_TRUE(s_->selection_done);
}

TEST_F(Input, PopupWidthStaysOpenAndIsRememberedColourCloses) {
  // Points APPDATA at a scratch folder whose settings subfolder is made up front, so the
  // remembered width can be read back.
  kovra::testing::ScratchFolder dir("shot-popup");
  std::filesystem::create_directories(dir.path() / "Tarnix");
  kovra::testing::ScopedEnv appdata("APPDATA", dir.path().string());
  finished();
  s_->annotations = {Annotation{Annotation::Text{"ab", {100, 100}}, 0xFF3B30, 4},
                     Annotation{Annotation::Pen{{{300, 300}, {320, 300}}}, 0xFF3B30, 4}};
  s_->popup_open = true;

  s_->selected = 0;  // text keeps its width, takes the colour
  // Picking a width keeps the popup open, and width_index and the saved file both become 0, but
  // the selected text annotation keeps its width of 4.
  click(centre_of_item(PopupKind::Width, 0));
  EXPECT_TRUE(s_->popup_open);
  EXPECT_EQ(s_->width_index, 0u);
  EXPECT_EQ(s_->annotations[0].width, 4.0f);
  std::ifstream in(dir.path() / "Tarnix" / "shot-width.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "0");

  s_->selected = 1;
  click(centre_of_item(PopupKind::Width, 2));
  EXPECT_EQ(s_->annotations[1].width, 7.0f);
  // A colour applies to the selected annotation only, becomes the current colour and closes the
  // popup.
  click(centre_of_item(PopupKind::Color, 0x007AFF));
  EXPECT_FALSE(s_->popup_open);
  EXPECT_EQ(s_->color, 0x007AFFu);
  EXPECT_EQ(s_->annotations[1].color, 0x007AFFu);
  EXPECT_EQ(s_->annotations[0].color, 0xFF3B30u);

  // A press in the popup's gap falls through to the toolbar and beyond.
  s_->popup_open = true;
  // Entry 3 in popup_items is the gap, not a swatch or width.
  const R sep = s_->popup_items[3].rect;
  click({(sep.l + sep.r) / 2, (sep.t + sep.b) / 2});
  EXPECT_FALSE(s_->popup_open);
}

TEST_F(Input, TextToolAsksForATextBoxBelowTheSelectionTop) {
  finished();
  s_->tool = SlotKind::Text;
  // Fake metrics: "字" is 20 high in the text font.
  EXPECT_EQ(play(*s_, "d 100 200"), "TextBox(100,189,700,211)");
  // A press at y 200 asks for a box 22 high centred on it, 189..211, reaching the selection's
  // right side at 700. Near the top, the box is held at the selection's top as 60..82. Near the
  // right side, it is 80 wide and reaches 770.
  EXPECT_EQ(play(*s_, "d 690 61"), "TextBox(690,60,770,82)");
  // Asking for a text box starts no drag.
  EXPECT_TRUE(s_->drag.idle());
  EXPECT_EQ(play(*s_, "d 30 30"), "");  // outside the selection
}

TEST_F(Input, KeyTable) {
  constexpr std::uint32_t kBack = 8, kEnter = 13, kShift = 16, kEsc = 27, kDel = 46;
  // Before a selection.
  s_->frame[210 * 760 + 232] = 0xFF3B30;
  EXPECT_EQ(play(*s_, "^k 67"), "");  // no cursor yet
  play(*s_, "m 232 210");
  // Copying a colour needs a known cursor position, and plain k 67 without ^ does nothing.
  EXPECT_EQ(play(*s_, "^k 67"), "CopyColor(255, 59, 48)");
  EXPECT_EQ(play(*s_, "k 67"), "");
  play(*s_, "k " + std::to_string(kShift));
  // Shift switches colour text between decimal and hex.
  EXPECT_TRUE(s_->hex_format);
  EXPECT_EQ(play(*s_, "^k 67"), "CopyColor(#FF3B30)");
  play(*s_, "rk " + std::to_string(kShift));
  EXPECT_TRUE(s_->hex_format);  // auto-repeat does not toggle
  EXPECT_EQ(play(*s_, "k " + std::to_string(kEsc)), "Cancel");

  // With a finished selection.
  finished();
  play(*s_, "k " + std::to_string(kShift));
  EXPECT_TRUE(s_->hex_format);
  // With a finished selection, ^k 67 and Enter give Done, ^k 83 gives Save, and plain 83 gives
  // nothing.
  EXPECT_EQ(play(*s_, "^k 67 ; k 13 ; ^k 83 ; k 83"), "Done Done Save");
  s_->annotations = {Annotation{Annotation::Rect{{100, 100}, {200, 200}}, 0, 4},
                     Annotation{Annotation::Rect{{300, 100}, {400, 200}}, 0, 4}};
  s_->selected = 0;
  // Delete removes the selected annotation and clears the selection index.
  play(*s_, "k " + std::to_string(kDel));
  EXPECT_EQ(s_->annotations.size(), 1u);
  EXPECT_FALSE(s_->selected);
  play(*s_, "k " + std::to_string(kBack));  // nothing selected: nothing removed
  EXPECT_EQ(s_->annotations.size(), 1u);
  s_->selected = 7;
  // An out-of-range selected index removes nothing but is still cleared.
  play(*s_, "k " + std::to_string(kBack));
  EXPECT_EQ(s_->annotations.size(), 1u);
  EXPECT_FALSE(s_->selected);
  s_->popup_open = true;
  play(*s_, "^k 90");
  // Undo also closes the popup.
  EXPECT_TRUE(s_->annotations.empty());
  EXPECT_FALSE(s_->popup_open);

  // With the card: only Esc acts.
  s_->annotations = {Annotation{Annotation::Rect{{100, 100}, {200, 200}}, 0, 4}};
  s_->selected = 0;
  s_->start_ocr_card();
  s_->selected = 0;
  // The string holds only Cancel, and the annotation survives both Delete and undo.
  EXPECT_EQ(play(*s_, "k 13 ; k 46 ; ^k 83 ; ^k 90 ; ^k 67 ; k 27"), "Cancel");
  EXPECT_EQ(s_->annotations.size(), 1u);
  (void)kEnter;
}

TEST_F(Input, CardButtonsAndClicksBesideThem) {
  finished();
  s_->start_ocr_card();
  s_->card->mode = CardMode::Result;
  s_->card->text = "ab";
  // The card is put into Result with text and laid out again, so that its buttons exist.
  s_->layout_card();
  auto centre = [&](CardButtonKind k) {
    for (const auto& b : s_->card->buttons)
      if (b.kind == k) return Point{(b.rect.l + b.rect.r) / 2, (b.rect.t + b.rect.b) / 2};
    // A missing button fails the test rather than silently clicking (0, 0).
    ADD_FAILURE();
    return Point{};
  };
  EXPECT_EQ(click(centre(CardButtonKind::Edit)), "EditCard");
  EXPECT_EQ(click(centre(CardButtonKind::Copy)), "CopyCard");
  EXPECT_EQ(click(centre(CardButtonKind::Close)), "CloseCard");
  // Outside the buttons a click does nothing, and the hidden toolbar's Done slot neither acts nor
  // starts a new region.
  EXPECT_EQ(click({300, 200}), "");
  EXPECT_EQ(click(centre_of_slot(SlotKind::Done)), "");  // the toolbar is hidden
  EXPECT_EQ(s_->selection, (R{60, 60, 700, 340}));
  EXPECT_EQ(s_->cursor_at(centre(CardButtonKind::Copy).x, centre(CardButtonKind::Copy).y), Cursor::Hand);
  EXPECT_EQ(s_->cursor_at(300, 200), Cursor::Arrow);

  // Hover over the buttons repaints only on a change.
  const Point edit = centre(CardButtonKind::Edit);
  // on_mouse_move returns whether a repaint is needed: true on entering a button, false on moving
  // within it, and true on leaving.
  EXPECT_TRUE(s_->on_mouse_move(edit.x, edit.y));
  EXPECT_EQ(s_->card->hover_button, 0);
  EXPECT_FALSE(s_->on_mouse_move(edit.x + 1, edit.y));
  EXPECT_TRUE(s_->on_mouse_move(300, 200));
  EXPECT_EQ(s_->card->hover_button, kNoButton);

  s_->card->mode = CardMode::Editing;
  s_->layout_card();
  // Editing brings in a FinishEdit button.
  EXPECT_EQ(click(centre(CardButtonKind::FinishEdit)), "FinishEdit");
}

TEST_F(Input, HoverRepaintsOnlyOnAChangeOnceTheSelectionIsDone) {
  EXPECT_TRUE(s_->on_mouse_move(10, 10));  // the magnifier follows every move
  EXPECT_TRUE(s_->on_mouse_move(10, 10));
  EXPECT_EQ(s_->cursor, (Point{10, 10}));
  EXPECT_TRUE(s_->on_mouse_move(-5, 900));
  // The cursor position is clamped to the canvas, so (-5, 900) becomes (0, 399).
  EXPECT_EQ(s_->cursor, (Point{0, 399}));

  finished();
  const Point ocr = centre_of_slot(SlotKind::Ocr);
  EXPECT_TRUE(s_->on_mouse_move(ocr.x, ocr.y));
  // Slot 8 is the OCR button, and the separator at 9 leaves no hover slot.
  EXPECT_EQ(s_->hover_slot, 8u);
  EXPECT_FALSE(s_->on_mouse_move(ocr.x + 1, ocr.y));
  const R sep = s_->slots[9].rect;
  EXPECT_TRUE(s_->on_mouse_move(sep.l + 1, sep.t + 1));
  EXPECT_FALSE(s_->hover_slot);
  // Nothing was hovered before or after this move inside the selection, so no repaint is needed.
  EXPECT_FALSE(s_->on_mouse_move(300, 200));

  s_->popup_open = true;
  const Point swatch = centre_of_item(PopupKind::Color, 0xFFCC00);
  EXPECT_TRUE(s_->on_mouse_move(swatch.x, swatch.y));
  // The swatch under the pointer becomes hover item 5.
  EXPECT_EQ(s_->hover_item, 5u);
}

TEST_F(Input, Cursors) {
  finished();
  s_->annotations = {Annotation{Annotation::Rect{{100, 100}, {200, 200}}, 0, 4}};
  struct Case {
    // Inside the selection and on an annotation both give SizeAll. Sides and corners give the
    // matching resize arrows, outside gives Cross, and the toolbar gives Hand.
    Point p;
    Cursor want;
  } cases[] = {
      {{300, 200}, Cursor::SizeAll}, {{100, 150}, Cursor::SizeAll},  // inside; on an annotation
      {{60, 200}, Cursor::SizeWE},   {{700, 200}, Cursor::SizeWE},  {{300, 60}, Cursor::SizeNS},
      {{300, 340}, Cursor::SizeNS},  {{60, 60}, Cursor::SizeNWSE},  {{700, 340}, Cursor::SizeNWSE},
      {{700, 60}, Cursor::SizeNESW}, {{60, 340}, Cursor::SizeNESW}, {{20, 20}, Cursor::Cross},
      {{300, 360}, Cursor::Hand},
  };
  for (const auto& c : cases) EXPECT_EQ(s_->cursor_at(c.p.x, c.p.y), c.want) << c.p.x << "," << c.p.y;

  s_->selected = 0;
  // Over a handle of the selected annotation, the cursor is Cross.
  EXPECT_EQ(s_->cursor_at(100, 100), Cursor::Cross);  // a handle
  s_->tool = SlotKind::Text;
  EXPECT_EQ(s_->cursor_at(300, 200), Cursor::IBeam);
  s_->tool = SlotKind::Pen;
  EXPECT_EQ(s_->cursor_at(300, 200), Cursor::Cross);
  s_->popup_open = true;
  // (400, 320) lies in the popup, which shows Hand.
  EXPECT_EQ(s_->cursor_at(400, 320), Cursor::Hand);
}

TEST_F(Input, ColourTextComesFromTheFrozenScreenAtTheClampedPoint) {
  s_->frame[0] = 0xFF3B30;
  s_->frame[399 * 760 + 759] = 0x00000A;
  s_->canvas[0] = 0x123456;
  // Sampling reads frame, not canvas, after clamping: (-3, -3) reads the first pixel and (5000,
  // 5000) the last.
  EXPECT_EQ(s_->color_text_at(-3, -3), "255, 59, 48");
  EXPECT_EQ(s_->color_text_at(5000, 5000), "0, 0, 10");
  s_->hex_format = true;
  // Hex output is upper case and zero-padded to six digits.
  EXPECT_EQ(s_->color_text_at(0, 0), "#FF3B30");
  EXPECT_EQ(s_->color_text_at(759, 399), "#00000A");
}

}  // namespace
}  // namespace shot
