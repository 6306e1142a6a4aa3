/*
 * Tests the selection look-up's logic without a desktop: which selections count as a word, how
 * mouse presses and releases become reads, the order in which selection sources are asked and what
 * gets logged, the pending selection, dictionary answers and popup text, and popup and icon
 * geometry at 100 % and 150 %. Pixel rounding, the icon mask's filtering and the command line that
 * opens the dictionary are tested too. Most tests are tables of cases, and each failure carries
 * its case's text or name. The reader and the clock are replaced by in-test objects, so the
 * sources asked and the durations logged are fixed.
 */
#include "assistant/lookup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "testing/scratch.h"

namespace kovra::server {
namespace {

using Lines = std::vector<std::string>;

// The cases pin the word rule at its edges. Blanks, including ideographic ones, are trimmed.
// Apostrophes and hyphens may sit inside a word, but other punctuation, digits and line breaks
// reject it. Thirty Latin letters pass and thirty-one fail. A mixed selection of two three-byte
// characters and two Latin letters passes, while three Latin letters fail.
TEST(SelectionWord, Table) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"  hello world \t", "hello world"},
      {"\xE3\x80\x80\xE4\xBD\xA0\xE5\xA5\xBD\xE3\x80\x80", "\xE4\xBD\xA0\xE5\xA5\xBD"},  // ideographic blanks
      {"don't", "don't"},
      {"well-known", "well-known"},
      {"a+b", std::nullopt},
      {"--", std::nullopt},
      {"3.14", std::nullopt},
      {"abcdefghijklmnopqrstuvwxyzabcd", "abcdefghijklmnopqrstuvwxyzabcd"},
      {"abcdefghijklmnopqrstuvwxyzabcde", std::nullopt},
      {"\xE4\xBD\xA0\xE5\xA5\xBD"
       "ab",
       "\xE4\xBD\xA0\xE5\xA5\xBD"
       "ab"},  // exactly half
      {"\xE4\xBD\xA0\xE5\xA5\xBD"
       "abc",
       std::nullopt},
      {"hello\nworld", std::nullopt},
      {"\xE4\xBD\xA0\n\xE5\xA5\xBD", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {"caf\xC3\xA9", std::nullopt},
      {"\xE3\x90\x80", "\xE3\x90\x80"},  // U+3400, the first counted
      {"\xEF\xA4\x80", std::nullopt},    // U+F900, a compatibility ideograph
  };
  for (const Case& c : cases) EXPECT_EQ(selection_word(c.text), c.want) << c.text;
}

// Each case replays its steps on a fresh LookupGestures. A release reads when the left button
// moved 5 px or more along x or y since its press, so 4 px in both axes is a click. It also reads
// when it ends a quick second click that began under 5 px from the first. A third quick click
// reads nothing. A release with no press never reads, and neither does a right-button drag.
TEST(LookupGestures, Table) {
  const double dbl = 0.5;
  // A default LookupWindows, so no press in the table lands on a look-up window.
  const LookupWindows none;
  struct Case {
    const char* name;
    std::vector<std::tuple<char, Point, double>> steps;  // d: left down, u: left up, r: right down
    std::vector<bool> reads;                             // one per up
  };
  const Case cases[] = {
      {"5 px drag in x", {{'d', {100, 100}, 0}, {'u', {105, 100}, 0.2}}, {true}},
      {"5 px drag in y", {{'d', {100, 100}, 0}, {'u', {100, 95}, 0.2}}, {true}},
      {"4 px in both is a click", {{'d', {100, 100}, 0}, {'u', {104, 104}, 0.2}}, {false}},
      {"double click",
       {{'d', {100, 100}, 0}, {'u', {100, 100}, 0.05}, {'d', {101, 101}, 0.2}, {'u', {103, 102}, 0.25}},
       {false, true}},
      {"third click is nothing",
       {{'d', {100, 100}, 0},
        {'u', {100, 100}, 0.05},
        {'d', {100, 100}, 0.1},
        {'u', {100, 100}, 0.15},
        {'d', {100, 100}, 0.2},
        {'u', {100, 100}, 0.25}},
       {false, true, false}},
      {"slow second click",
       {{'d', {100, 100}, 0}, {'u', {100, 100}, 0.05}, {'d', {100, 100}, 0.5}, {'u', {100, 100}, 0.6}},
       {false, false}},
      {"second click 5 px away",
       {{'d', {100, 100}, 0}, {'u', {100, 100}, 0.05}, {'d', {105, 100}, 0.1}, {'u', {105, 100}, 0.15}},
       {false, false}},
      {"release without a press", {{'u', {200, 100}, 0}}, {false}},
      {"right press does not start a drag", {{'r', {100, 100}, 0}, {'u', {150, 100}, 0.1}}, {false}},
  };
  for (const Case& c : cases) {
    LookupGestures g;
    std::vector<bool> reads;
    // Each step is unpacked as its kind letter, the point and the time in seconds; only 'u' steps
    // produce a result.
    for (const auto& [kind, p, t] : c.steps) {
      if (kind == 'u')
        reads.push_back(g.left_button_up(p, t, dbl));
      else
        g.button_down(p, kind == 'd' ? MouseButton::Left : MouseButton::Right, t, none);
    }
    EXPECT_EQ(reads, c.reads) << c.name;
  }
}

// button_down returns true when a press should hide what is shown: a press outside a shown icon or
// popup. It returns false for a press on one of them, or when nothing is shown.
TEST(LookupGestures, PressesOnTheLookupWindowsNeverRead) {
  // The icon is shown at 100 to 122 on both axes; the popup is hidden.
  LookupWindows w{true, Rect{100, 100, 122, 122}, false, Rect{}};
  LookupGestures g;
  EXPECT_FALSE(g.button_down({110, 110}, MouseButton::Left, 0, w));  // on the icon: no hiding
  // Because the last left press was on the icon, this release reads nothing even after a 40 px
  // move.
  EXPECT_FALSE(g.left_button_up({150, 150}, 0.1, 0.5));              // and the drag off it is nothing
  // A right press on the icon keeps an earlier left press.
  EXPECT_TRUE(g.button_down({10, 10}, MouseButton::Left, 1, w));  // outside a shown icon: hide
  // This right press lands on the icon, yet the left press at 10,10 stays current, so the release
  // 20 px away still reads as a drag.
  g.button_down({110, 110}, MouseButton::Right, 1.05, w);
  EXPECT_TRUE(g.left_button_up({30, 10}, 1.1, 0.5));

  w = LookupWindows{false, Rect{}, true, Rect{0, 0, 360, 200}};
  // Middle presses count for hiding too; 359,199 is the popup's last inside pixel.
  EXPECT_FALSE(g.button_down({359, 199}, MouseButton::Middle, 2, w));
  EXPECT_TRUE(g.button_down({360, 199}, MouseButton::Middle, 2, w));           // the right edge is outside
  EXPECT_FALSE(g.button_down({5, 5}, MouseButton::Left, 3, LookupWindows{}));  // nothing shown: nothing to hide
}

// A reader whose answers are set per test; records what it was asked.
struct FakeReader : SelectionReader {
  bool has_focus = true;
  bool password = false;
  std::string process = "notepad.exe";
  std::optional<std::string> focus_text, point_text;
  std::optional<std::pair<std::string, std::string>> edit;
  // Records each source queried, in order, so tests can see how far the pipeline went before it
  // stopped.
  Lines asked;
  bool focus() override {
    asked.push_back("focus");
    return has_focus;
  }
  bool focus_is_password() override { return password; }
  std::uint32_t focus_process_id() override { return 42; }
  // Answers only for 42, the id that focus_process_id reports; any other id gets an empty name.
  std::string process_name(std::uint32_t pid) override { return pid == 42 ? process : ""; }
  std::optional<std::string> focus_selection() override {
    asked.push_back("focus text");
    return focus_text;
  }
  std::optional<std::string> point_selection(Point p) override {
    asked.push_back("point " + std::to_string(p.x) + "," + std::to_string(p.y));
    return point_text;
  }
  std::optional<std::pair<std::string, std::string>> edit_selection() override {
    asked.push_back("edit");
    return edit;
  }
};

// Runs read_selection at point 7,9. The log lines are collected in memory. Each call to the clock
// advances it by 12 ms, which matches the duration the expected log lines show.
struct Pipeline {
  FakeReader reader;
  Lines log;
  double clock = 10.0;
  std::optional<SelectionFound> run() {
    return read_selection(
        reader, {7, 9}, [this](const std::string& s) { log.push_back(s); }, [this] { return clock += 0.012; });
  }
};

// Sources are asked in turn: the focus's text, then the text at the point, then an edit control.
// The first one that gives text wins. " word " is trimmed before it is counted as 4 chars. The
// six-byte selection logs as 2 chars, so the count is in characters, not bytes. The edit control
// supplies its own process name.
TEST(ReadSelection, SourcesInTurn) {
  Pipeline p;
  p.reader.focus_text = " word ";
  auto f = p.run();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->word, "word");
  EXPECT_EQ(p.log, (Lines{"lookup: 4 chars selected in notepad.exe (UIA focus, 12 ms)"}));

  Pipeline q;
  q.reader.point_text = "\xE4\xBD\xA0\xE5\xA5\xBD";
  f = q.run();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->source, "UIA point");
  EXPECT_EQ(q.reader.asked, (Lines{"focus", "focus text", "point 7,9"}));
  EXPECT_EQ(q.log, (Lines{"lookup: 2 chars selected in notepad.exe (UIA point, 12 ms)"}));

  Pipeline e;
  e.reader.edit = std::make_pair("hello", "wordpad.exe");
  f = e.run();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->process, "wordpad.exe");
  EXPECT_EQ(e.log, (Lines{"lookup: 5 chars selected in wordpad.exe (Edit control, 12 ms)"}));
}

TEST(ReadSelection, DroppedSilentlyOrLoggedWithoutTheText) {
  {
    // A password focus stops the pipeline right after "focus", so its text is never asked for.
    Pipeline p;  // a password field is never read
    p.reader.password = true;
    p.reader.focus_text = "secret";
    EXPECT_FALSE(p.run());
    EXPECT_EQ(p.reader.asked, (Lines{"focus"}));
    EXPECT_TRUE(p.log.empty());
  }
  {
    // Selections in the suite's own settings and screenshot programs are dropped without a log
    // line. This holds both when the focus names the program and when the edit source does.
    Pipeline p;  // nor our own programs
    p.reader.process = "tarnix-settings.exe";
    p.reader.focus_text = "word";
    EXPECT_FALSE(p.run());
    EXPECT_TRUE(p.log.empty());
  }
  {
    Pipeline p;
    p.reader.edit = std::make_pair("word", "tarnix-shot.exe");
    EXPECT_FALSE(p.run());
    EXPECT_TRUE(p.log.empty());
  }
  {
    Pipeline p;  // no focus, nothing selected
    p.reader.has_focus = false;
    EXPECT_FALSE(p.run());
    Pipeline q;
    EXPECT_FALSE(q.run());
    // With no text anywhere, all four steps are asked, and the outcome still leaves no log line.
    EXPECT_EQ(q.reader.asked, (Lines{"focus", "focus text", "point 7,9", "edit"}));
    EXPECT_TRUE(p.log.empty() && q.log.empty());
  }
  {
    Pipeline p;  // no word: its length, never its content
    // The digits make this not a word. Its 14 characters are logged, but its text never is.
    p.reader.focus_text = "card 4111 1111";
    EXPECT_FALSE(p.run());
    EXPECT_EQ(p.log, (Lines{"lookup: selection in notepad.exe is not a word (14 chars)"}));
  }
}

// Holds at most one selection: a later put replaces the earlier one, and take empties the slot.
TEST(PendingSelection, KeepsTheNewest) {
  PendingSelection s;
  EXPECT_FALSE(s.take());
  s.put("a", {1, 2});
  s.put("b", {3, 4});
  auto got = s.take();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first, "b");
  EXPECT_EQ(got->second, (Point{3, 4}));
  EXPECT_FALSE(s.take());
}

// Rows are tab-separated: the word, then GlossEntry's fields in order (gloss, phonetic, number,
// reading). An empty column leaves that field empty.
const char* kGloss =
    "你好\tciao\ttʃau\t2\tnǐ hǎo\n"
    "你好吗\thow are you\t\t1\tnǐ hǎo ma\n"
    "喂\thello\t\t1\twèi\n"
    "哈啰\tHello\thə'ləʊ\t3\thā luō\n"
    "问候\tsay hello to\tsei\t2\twèn hòu\n";

// A Chinese query returns the rows that start with the selection, here "你好" and "你好吗", together
// with the exact row's reading. An English query needs english_index as well as the table. Without
// the index it reports kStillLoading, and without any table, or with null data, every query does.
TEST(LookupSelection, ChineseAndEnglishAnswers) {
  LookupData data;
  data.words.gloss = GlossTable::from_text(kGloss);
  data.words.english_index.emplace(data.words.gloss->search_index());

  LookupAnswer a = lookup_selection(&data, "你好");
  EXPECT_EQ(a.reading, "nǐ hǎo");
  ASSERT_EQ(a.results.size(), 2u);
  EXPECT_EQ(a.results[0].word, "你好");
  EXPECT_TRUE(a.status.empty());

  // The phonetic of the entry whose gloss is the word itself, in any case.
  a = lookup_selection(&data, "HELLO");
  ASSERT_FALSE(a.results.empty());
  EXPECT_EQ(a.reading, "/hə'ləʊ/");

  a = lookup_selection(&data, "你坏");
  EXPECT_TRUE(a.results.empty());
  EXPECT_TRUE(a.reading.empty());

  // The table is in and its English index not yet: Chinese answers, English waits.
  LookupData half;
  half.words.gloss = GlossTable::from_text(kGloss);
  EXPECT_EQ(lookup_selection(&half, "你好").results.size(), 2u);
  EXPECT_EQ(lookup_selection(&half, "hello").status, kStillLoading);

  LookupData empty;
  EXPECT_EQ(lookup_selection(&empty, "你好").status, kStillLoading);
  EXPECT_EQ(lookup_selection(nullptr, "你好").status, kStillLoading);
}

TEST(LookupSelection, WithoutAWordListTheStatusSaysItIsMissing) {
  kovra::testing::ScratchFolder dir("lookup-no-list");
  LookupData data;
  // The folders are empty, so no word list loads and gloss stays unset. The status then becomes
  // kLookupMissing instead of kStillLoading.
  lookup_load_word_data(dir.path() / "models", dir.path() / "exe", dir.path() / "user", data, [] { return 0.0; });
  EXPECT_FALSE(data.words.gloss);
  EXPECT_EQ(lookup_selection(&data, "你好").status, kLookupMissing);
  EXPECT_EQ(lookup_popup_lines("你好", lookup_selection(&data, "你好")).back().text, "缺少词库 gloss.tsv，无法查词");
}

// The selection comes first at 20 with the fourth flag set, then the reading at 14 in grey. For
// English the reading's fifth flag is also set. Chinese result lines leave out the reading already
// shown above them. English result lines add each row's own reading when it has one. A status ends
// the list at 12. Still loading, or no results, ends it with a 13 line instead.
TEST(PopupLines, Table) {
  LookupAnswer cn;
  cn.reading = "nǐ hǎo";
  cn.results = {GlossMatch{"你好", GlossEntry{"ciao", "tʃau", 2, "nǐ hǎo"}}};
  EXPECT_EQ(lookup_popup_lines("你好", cn), (std::vector<PopupLine>{{"你好", 20, 0x1F2429, true, false},
                                                                    {"nǐ hǎo", 14, 0x6E6E73, false, false},
                                                                    {"你好  —  ciao", 14, 0x1F2429, false, false}}));
  LookupAnswer en;
  en.reading = "/he'ləʊ/";
  en.results = {GlossMatch{"喂", GlossEntry{"hello", "", 1, "wèi"}},
                GlossMatch{"问候", GlossEntry{"say hello to", "", 2, ""}}};
  en.status = "朗读不可用";
  EXPECT_EQ(lookup_popup_lines("hello", en),
            (std::vector<PopupLine>{{"hello", 20, 0x1F2429, true, false},
                                    {"/he'ləʊ/", 14, 0x6E6E73, false, true},
                                    {"喂  wèi  —  hello", 14, 0x1F2429, false, false},
                                    {"问候  —  say hello to", 14, 0x1F2429, false, false},
                                    {"朗读不可用", 12, 0x6E6E73, false, false}}));
  LookupAnswer loading;
  loading.status = std::string(kStillLoading);
  EXPECT_EQ(lookup_popup_lines("x", loading).back(), (PopupLine{"词库加载中…", 13, 0x6E6E73, false, false}));
  EXPECT_EQ(lookup_popup_lines("你坏", LookupAnswer{}).back(),
            (PopupLine{"没有找到「你坏」", 13, 0x6E6E73, false, false}));
}

TEST(PopupGeometry, SizesAndPlaceAt100And150Percent) {
  const std::vector<PopupLine> lines{{"w", 20, 0, true, false}, {"r", 14, 0, false, false}, {"x", 13, 0, false, false}};
  // 20·1.55 = 31, 14·1.55 = 21.7 → 22, 13·1.55 = 20.15 → 20; 2·14 + 40 besides.
  EXPECT_EQ(popup_size(lines, 1.0).width, 360);
  EXPECT_EQ(popup_size(lines, 1.0).height, 28 + 40 + 31 + 22 + 20);
  // At 150 %: 46.5 → 47, 32.55 → 33, 30.225 → 30; pad 21, 60.
  EXPECT_EQ(popup_size(lines, 1.5).width, 540);
  EXPECT_EQ(popup_size(lines, 1.5).height, 42 + 60 + 47 + 33 + 30);

  // The icon sits 10 px right of and 14 px below the point at 100 %, and 15 px and 21 px at 150 %;
  // it is 22 px wide at 100 %.
  EXPECT_EQ(icon_rect(100, 200, 1.0), (Rect{110, 214, 132, 236}));
  EXPECT_EQ(icon_rect(100, 200, 1.5), (Rect{115, 221, 148, 254}));  // 33 wide
  EXPECT_EQ(icon_rect(100, 200, 1.5).width(), 33);

  const Rect work{0, 0, 1920, 1040};
  const PopupSize size{360, 150};
  // Below the icon with a 6 px gap (236 + 6 = 242), and left-aligned with it.
  EXPECT_EQ(place_popup(Rect{110, 214, 132, 236}, size, work, 1.0), (Rect{110, 242, 470, 392}));
  // Near the right edge: ends 4 px inside the work area.
  EXPECT_EQ(place_popup(Rect{1800, 214, 1822, 236}, size, work, 1.0).right, 1916);
  // Near the bottom: above the icon, 6 px over its top.
  EXPECT_EQ(place_popup(Rect{110, 1000, 132, 1022}, size, work, 1.0), (Rect{110, 844, 470, 994}));
  // At 150 % the gap above the icon is 9 px.
  EXPECT_EQ(place_popup(Rect{110, 1000, 132, 1022}, PopupSize{540, 225}, work, 1.5).bottom, 1000 - 9);
  // No icon: the top left corner.
  EXPECT_EQ(place_popup(std::nullopt, size, work, 1.0), (Rect{0, 6, 360, 156}));
  // A work area on a monitor left of the main one.
  EXPECT_EQ(place_popup(Rect{-300, 100, -278, 122}, size, Rect{-1280, 0, 0, 1024}, 1.0).left, -364);

  // Both buttons are 56 × 26. More ends 14 px from the right and 9 px above the bottom, and Read
  // sits 8 px to its left.
  const PopupButtons b = popup_buttons(Rect{0, 0, 360, 150}, 1.0);
  EXPECT_EQ(b.more, (Rect{290, 115, 346, 141}));
  EXPECT_EQ(b.read, (Rect{226, 115, 282, 141}));
}

// Halves round away from zero. Values past the int range clamp to its maximum, and NaN gives 0.
TEST(PxRound, HalvesAwayFromZeroAndClamps) {
  EXPECT_EQ(px_round(2.5), 3);
  EXPECT_EQ(px_round(-2.5), -3);
  EXPECT_EQ(px_round(1e12), 2147483647);
  EXPECT_EQ(px_round(std::nan("")), 0);
}

TEST(IconPixels, BoxFilterAndInk) {
  // A 4 x 4 mask to 2 x 2 averages blocks; to 3 x 3 the spans are 0-1, 1-2, 2-4.
  const std::vector<std::uint8_t> m{0, 255, 0, 0, 255, 255, 0, 0, 0, 0, 100, 200, 0, 0, 40, 60};
  // The first block is 0, 255, 255, 255; its sum of 765 / 4 = 191.25 truncates to 191.
  EXPECT_EQ(box_filter(m, 4, 2), (std::vector<std::uint8_t>{191, 0, 0, 100}));
  EXPECT_EQ(box_filter(m, 4, 3), (std::vector<std::uint8_t>{0, 255, 0, 255, 255, 0, 0, 0, 100}));
  // Larger than the mask: every output pixel still takes one sample.
  EXPECT_EQ(box_filter(std::vector<std::uint8_t>{9}, 1, 2), (std::vector<std::uint8_t>{9, 9, 9, 9}));
  // Mask 0 gives white and 255 gives the full ink colour. 128 gives about halfway between them on
  // each channel.
  EXPECT_EQ(icon_pixels(std::vector<std::uint8_t>{0, 255, 128}),
            (std::vector<std::uint32_t>{0xFFFFFFFF, 0xFF1D1D1F, 0xFF8D8D8E}));
  EXPECT_EQ(icon_glyph_side(1.0), 15);
  // 0.5 gives 8, so half of 15 rounds up.
  EXPECT_EQ(icon_glyph_side(0.5), 8);
  // The stored mark has ink and blank.
  const auto mask = icon_mask();
  ASSERT_EQ(mask.size(), 96u * 96u);
  EXPECT_EQ(mask[0], 0);
  EXPECT_GT(*std::max_element(mask.begin(), mask.end()), 250);
}

// The program path is always quoted. The word is quoted only when it holds a blank or is empty.
// Inside quotes, a quote becomes \" and backslashes are doubled only before a quote or the end. A
// backslash before a blank stays single.
TEST(DictionaryStart, TheWordIsOneArgumentAfterQuery) {
  struct Case {
    std::string word;
    std::string tail;  // the command line after the program
  };
  const Case cases[] = {
      {"继续", " --dictionary --query 继续"},
      // Selections the look-up accepts that look like options stay plain
      // words after --query, which the settings program never reads as one.
      {"--library-test", " --dictionary --query --library-test"},
      {"--read", " --dictionary --query --read"},
      {"a b --screenshot x", R"( --dictionary --query "a b --screenshot x")"},
      {R"(say "hi" \ end\)", R"( --dictionary --query "say \"hi\" \ end\\")"},
      {"", R"( --dictionary --query "")"},
  };
  // Option-like words do pass selection_word, so they really can reach this command line.
  ASSERT_TRUE(selection_word("--library-test"));
  const platform::Path folder = platform::path_from_utf8("/opt/Tarnix 输入法");
  for (const Case& c : cases) {
    const ProgramStart start = dictionary_start(folder, c.word);
    EXPECT_EQ(start.program, folder / "tarnix-settings.exe");
    EXPECT_EQ(start.command_line, "\"" + platform::path_to_utf8(start.program) + "\"" + c.tail) << c.word;
  }
}

}  // namespace
}  // namespace kovra::server
