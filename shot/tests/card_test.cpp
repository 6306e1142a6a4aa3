/*
 * Tests the OCR result card: how a recogniser's answer becomes a card mode and text, the CR/LF
 * conversions around its editor, committing a text annotation only when it is non-blank, and the
 * card's life from recognising through result, editing and closing. The Card fixture gives each
 * test a 760 × 400 state with a finished selection and a laid-out toolbar.
 */
#include <gtest/gtest.h>

#include "state_fixture.h"
#include "testing/scratch.h"

namespace shot {
namespace {

using testing::FakePlatform;
using testing::make_state;

TEST(CardContent, RecogniserAnswersToModeAndText) {
  struct Case {
    bool ok;
    std::string text;
    CardMode mode;
    std::string shown;
  } cases[] = {
      {false, "无法识别（x）", CardMode::Result, "无法识别（x）"},
      {true, "", CardMode::Empty, ""},
      {true, " \r\n\t ", CardMode::Empty, ""},
      {true, "\u3000\u3000\r\n\u3000", CardMode::Empty, ""},  // only ideographic spaces
      {true, "\u3000字", CardMode::Result, "\u3000字"},
      {true, " a\r\nb ", CardMode::Result, " a\r\nb "},  // shown untrimmed
  };
  for (const auto& c : cases) {
    // A failed recognition shows its message as a result. A successful one that is empty or only
    // whitespace, ideographic spaces included, becomes Empty with no text.
    const CardContent got = card_content(c.ok, c.text);
    EXPECT_EQ(got.mode, c.mode) << c.text;
    EXPECT_EQ(got.text, c.shown) << c.text;
  }
}

TEST(LineBreaks, EditorTakesCrLfAndGivesBackLf) {
  // to_crlf turns only lone LF into CRLF and leaves existing pairs and a lone CR alone, while
  // crlf_to_lf undoes only whole CRLF pairs.
  EXPECT_EQ(to_crlf("a\r\nb\nc"), "a\r\nb\r\nc");
  EXPECT_EQ(to_crlf("a\r"), "a\r");
  EXPECT_EQ(crlf_to_lf("a\r\nb\r\n"), "a\nb\n");
  EXPECT_EQ(crlf_to_lf("a\rb"), "a\rb");
}

class Card : public ::testing::Test {
 protected:
  void SetUp() override {
    s_ = make_state(shared_, 760, 400);
    s_->selection = R{60, 60, 700, 340};
    s_->selection_done = true;
    s_->layout_toolbar();
  }
  // Holds APPDATA unset while each test runs.
  kovra::testing::ScopedEnv no_appdata_{"APPDATA", std::nullopt};
  FakePlatform::Shared shared_;
  std::unique_ptr<ShotState> s_;
};

TEST_F(Card, TextBoxCommitsOnlyNonBlankText) {
  s_->text_origin = Point{100, 120};
  s_->color = 0xFFCC00;
  s_->width_index = 0;
  // Passing false drops even non-blank text, and committed blank text is dropped too. The kept
  // text is stored untrimmed with the origin, the current colour, and width 2 for width index 0.
  s_->add_text_annotation("   ", true);
  s_->add_text_annotation("\u3000\u3000", true);  // ideographic spaces draw nothing either
  s_->add_text_annotation("标注", false);
  EXPECT_TRUE(s_->annotations.empty());
  s_->add_text_annotation(" 标注 ", true);
  ASSERT_EQ(s_->annotations.size(), 1u);
  const auto& t = std::get<Annotation::Text>(s_->annotations[0].shape);
  EXPECT_EQ(t.text, " 标注 ");
  EXPECT_EQ(t.origin, (Point{100, 120}));
  EXPECT_EQ(s_->annotations[0].color, 0xFFCC00u);
  EXPECT_EQ(s_->annotations[0].width, 2.0f);
}

TEST_F(Card, RecognitionEditCopyAndClose) {
  s_->selected = 0;
  s_->popup_open = true;
  s_->start_ocr_card();
  EXPECT_FALSE(s_->popup_open);
  EXPECT_EQ(s_->card->mode, CardMode::Recognizing);

  const CardContent got = card_content(true, "第一行\r\n第二行");
  s_->take_ocr_result(got.mode, got.text);
  EXPECT_EQ(s_->card->mode, CardMode::Result);
  ASSERT_EQ(s_->card->buttons.size(), 3u);  // close, edit, copy

  auto edit = s_->begin_card_edit();
  ASSERT_TRUE(edit);
  // Compared through to_crlf, so the check holds whichever line-break form the edit text carries.
  EXPECT_EQ(to_crlf(edit->text), "第一行\r\n第二行");
  EXPECT_EQ(edit->text_rect, s_->card->text_rect);
  EXPECT_EQ(s_->card->mode, CardMode::Editing);
  // Stands in for an editor handle so that finishing can be seen to reset it.
  s_->card->editor = 42;
  // Finishing with text stores it with LF breaks, returns the card to Result and clears the editor
  // handle.
  s_->end_card_edit("第一行\r\n第二行\r\n");
  EXPECT_EQ(s_->card->mode, CardMode::Result);
  EXPECT_EQ(s_->card->editor, 0u);
  EXPECT_EQ(s_->card_text(), "第一行\n第二行\n");

  // No editor could be made: finishing keeps the text rather than blank it.
  s_->begin_card_edit();
  s_->end_card_edit(std::nullopt);
  EXPECT_EQ(s_->card_text(), "第一行\n第二行\n");
  EXPECT_EQ(s_->card->mode, CardMode::Result);

  s_->card->editor = 7;
  // close_card hands back the editor handle it held. Afterwards every card operation finds no
  // card: the text is empty, editing cannot begin, a second close reports no card and a late
  // result is ignored.
  const auto closed = s_->close_card();
  EXPECT_TRUE(closed.had_card);
  EXPECT_EQ(closed.editor, 7u);
  EXPECT_FALSE(s_->card);
  EXPECT_EQ(s_->card_text(), "");
  EXPECT_FALSE(s_->begin_card_edit());
  EXPECT_FALSE(s_->close_card().had_card);
  s_->take_ocr_result(CardMode::Result, "late");  // the card is gone: nothing
  EXPECT_FALSE(s_->card);
}

}  // namespace
}  // namespace shot
