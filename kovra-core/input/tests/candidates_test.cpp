// The automatic rules of the Wubi refresh and paging through the list.
#include <gtest/gtest.h>

#include <string>

#include "kovra/input/processor.h"
#include "testing/scenario.h"

namespace kovra {
namespace {

using namespace scenario;

// A Wubi table and a one-row Pinyin table (Pinyin codes are longer than four).
Processor with_pinyin_table(std::string_view wubi_lines, std::string pinyin_code, std::string pinyin_text,
                            Settings s = {}) {
  Engine e;
  e.wubi = wubi_table(wubi_lines);
  e.pinyin =
      table_from_rows({TableEntry{std::move(pinyin_code), std::move(pinyin_text), 100, 0}}, Engine::kPinyinMaxCode);
  return Processor::create(std::move(e), std::move(s));
}

TEST(KeysRefresh, UniqueCodeIsNotCommittedWhenPinyinCouldBeMeant) {
  // The only candidate comes from the Pinyin table.
  {
    Processor p = with_pinyin_table("", "bian", "边");
    Harness h{p};
    EXPECT_TRUE(h.type("bian").ends_with("M:bian | P:1.边"));
  }
  // One Wubi candidate, but the letters also begin a Pinyin code.
  {
    Processor p = with_pinyin_table("bian 甲", "bianji", "编");
    Harness h{p};
    EXPECT_TRUE(h.type("bian").ends_with("M:bian | P:1.甲"));
  }
  // With Pinyin mixing off the same code commits.
  {
    Settings s;
    s.pinyin_mix_enabled = false;
    Processor p = with_pinyin_table("bian 甲", "bianji", "编", s);
    Harness h{p};
    EXPECT_TRUE(h.type("bian").ends_with("M:bian | H | E: | C:甲"));
  }
}

TEST(KeysRefresh, ShortCodesNeverCommitAutomatically) {
  Settings s;
  s.auto_commit_dominant_code = true;
  s.clear_empty_four_letter_code = true;
  Processor p = processor_with("abc 甲", s);
  Harness h{p};
  EXPECT_EQ(h.type("abc"), "M:a | P:1.甲 ‖ M:ab | P:1.甲 ‖ M:abc | P:1.甲");
  h.step(key(Key::Kind::Escape), 2.0);
  EXPECT_EQ(h.type("qq", 3.0), "M:q | H ‖ M:qq | H");
}

TEST(KeysRefresh, EmptyFourLetterCodes) {
  Settings s;
  s.clear_empty_four_letter_code = true;
  {
    // A reverse-lookup code is neither guessed nor cleared.
    Processor p = processor_with("abc 甲", s);
    Harness h{p};
    EXPECT_TRUE(h.type("zqqq").ends_with("M:zqqq | H"));
    EXPECT_EQ(p.composition.code, "zqqq");
  }
  {
    // Nothing to guess: cleared in the same refresh, nothing counted.
    Processor p = processor_with("abc 甲", s);
    Harness h{p};
    EXPECT_TRUE(h.type("qqqq").ends_with("M:qqqq | H | E:"));
    EXPECT_TRUE(p.composition.code.empty());
    EXPECT_EQ(p.stats.days().begin()->second.code_abandons, 0);
  }
  s.clear_empty_four_letter_code = false;
  {
    Processor p = processor_with("abc 甲", s);
    Harness h{p};
    EXPECT_TRUE(h.type("qqqq").ends_with("M:qqqq | H"));
    EXPECT_EQ(p.composition.code, "qqqq");
  }
}

TEST(KeysRefresh, PagingStaysInsideTheList) {
  std::string rows;
  for (int i = 0; i < 12; ++i) rows += std::string("a") + char('a' + i) + " " + std::to_string(i) + "\n";
  Processor p = processor_with(rows);
  Harness h{p};
  h.type("a");
  ASSERT_EQ(p.composition.candidates.size(), 12u);
  EXPECT_EQ(h.step(key("-"), 2.0), "");
  EXPECT_EQ(h.step(key("="), 2.1), "M:a | P:1.5 2.6 3.7 4.8 5.9");
  EXPECT_EQ(h.step(key("]"), 2.2), "M:a | P:1.10 2.11");
  EXPECT_EQ(p.composition.page_start, 10u);
  EXPECT_EQ(h.step(key("="), 2.3), "");
  EXPECT_EQ(h.step(key(Key::Kind::End), 2.4), "");

  Processor q = processor_with("a 一\nab 二\nac 三\nad 四\nae 五");
  Harness g{q};
  g.type("a");
  for (const char* c : {"=", "-", "]", "["}) EXPECT_EQ(g.step(key(c), 2.0), "") << c;
  EXPECT_EQ(q.composition.page_start, 0u);
}

TEST(KeysRefresh, NavigationKeysInEnglishModeGoToTheApplication) {
  Settings s;
  s.start_mode = StartMode::English;
  Processor p = processor_with("", s);
  EXPECT_EQ(Harness{p}.step(key(Key::Kind::PageDown), 1.0), "pass");
}

}  // namespace
}  // namespace kovra
