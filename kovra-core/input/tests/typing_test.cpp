// Typing scenarios of committed text, punctuation, the panel and English mode,
// driven through the processor's event entry point.
#include <gtest/gtest.h>

#include "kovra/input/processor.h"
#include "testing/scenario.h"

namespace kovra {
namespace {

using namespace scenario;

// Shifted quote presses alternate opening and closing curly quotes. ? and , take full-width forms,
// ' gives a single curly quote, and # has no Chinese form, so it passes.
TEST(Typing, ChineseQuotesAndShiftedPunctuation) {
  Processor p = processor_with("a 工");
  Harness h{p};
  h.run({
      {1.0, shift_key("\""), "C:“"},
      {1.1, shift_key("\""), "C:”"},
      {1.2, shift_key("\""), "C:“"},
      {1.3, shift_key("?"), "C:？"},
      {1.4, key(","), "C:，"},
      {1.5, key("'"), "C:‘"},
      {1.6, key("#"), "pass"},
  });
}

// A full stop after a digit stays ASCII. A digit after committed Han text commits with a leading
// space, and so does a capital after a caret standing on 中.
TEST(Typing, FullStopAfterADigitAndTheSpaceAfterHan) {
  Processor p = processor_with("a 工");
  Harness h{p};
  h.run({
      {1.0, key("7"), "pass"},  // a digit typed to the application
      {1.1, key("."), "pass"},  // stays ASCII after the digit
      {1.2, key("a"), "M:a | P:1.工"},
      {1.3, key(" "), "H | E: | C:工"},
      {1.4, key("2"), "C: 2"},  // the automatic space between Han text and a digit
      {1.5, key("."), "pass"},
      {1.6, before(U'中'), "pass"},
      {1.7, shift_key("A"), "C: A"},
  });
  // With half_width_after_digits off, the same full stop after 7 commits the Chinese full stop.
  Settings s;
  s.half_width_after_digits = false;
  Processor q = processor_with("a 工", s);
  Harness hq{q};
  hq.run({
      {1.0, key("7"), "pass"},
      {1.1, key("."), "C:。"},
  });
}

// The panel shows five candidates a page, each hinting the rest of its code after ~. At gg seven
// codes match, from 王 to 十, so = shows a second page of two. - then returns to offset 0, with only
// a next page.
TEST(Typing, PanelPagesAndHints) {
  Processor p = processor_with("g 一\ngg 王\nggg 三\nggga 五\ngggb 夫\ngggc 天\ngggd 开\ngggg 十");
  Harness h{p, true};
  EXPECT_EQ(h.step(key("g"), 1.0), "M:g | P:1.一 2.王~g 3.三~gg 4.五~gga 5.夫~ggb");
  EXPECT_EQ(h.step(key("g"), 1.1), "M:gg | P:1.王 2.三~g 3.五~ga 4.夫~gb 5.天~gc");
  EXPECT_EQ(h.step(key("="), 1.2), "M:gg | P:1.开~gd 2.十~gg");
  Output back = p.process(key("-"), 1.3);
  const Panel& shown = std::get<ActionShowPanel>(back.actions.back()).panel;
  EXPECT_EQ(shown.page_offset, 0u);
  EXPECT_EQ(shown.total, 7u);
  EXPECT_FALSE(shown.has_prev);
  EXPECT_TRUE(shown.has_next);
}

// In English mode with completion on, @ after "me" offers mail domains, and g narrows them to one.
// Tab commits only the untyped rest, "mail.com". Space then passes, and the typed buffer is empty.
TEST(Typing, MailAddressCompletionInEnglishMode) {
  Settings s;
  s.start_mode = StartMode::English;
  s.english_completion_enabled = true;
  Processor p = processor_with("a 工", s);
  Harness h{p};
  h.run({
      {1.0, key("m"), "C:m"},
      {1.1, key("e"), "C:e"},
      {1.2, shift_key("@"), "C:@ | A:1.me@qq.com 2.me@163.com 3.me@gmail.com 4.me@126.com 5.me@outlook.com"},
      {1.3, key("g"), "C:g | A:1.me@gmail.com"},
      {1.4, key(Key::Kind::Tab), "H | C:mail.com"},
      {1.5, key(" "), "pass"},
  });
  EXPECT_TRUE(p.english.typed.empty());
}

TEST(Typing, AssociationsAfterACommit) {
  Settings s;
  s.associations = true;
  Processor p = processor_with("khk 中\nlgyi 国\nyy 文", s);
  // Learning the pair 中→国 at two times lets committing 中 offer 国 as an association, which 1 then
  // commits.
  for (double t : {10.0, 20.0}) p.engine.context.learn("中", "国", t);
  Harness h{p};
  h.run({
      {100.0, key("k"), "M:k | P:1.中"},
      {100.1, key("h"), "M:kh | P:1.中"},
      {100.2, key("k"), "M:khk | P:1.中"},
      {100.3, key(" "), "H | E: | C:中 | A:1.国"},
      {100.4, key("1"), "H | C:国"},
  });
}

}  // namespace
}  // namespace kovra
