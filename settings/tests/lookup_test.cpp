/*
 * Tests LookupModel, the model of the dictionary lookup window, on a clock that the fixture moves
 * by hand. Query edits are debounced by 150 ms. step runs a due search once the shared LookupData
 * is ready, and it returns whether a search is still waiting. The data is a gloss table, then an
 * English index built from it, then an optional weight engine, each published under the shared
 * mutex. Most tests fill that data directly. One runs lookup_loader_job to check what it publishes
 * and logs. Results drive the status line, reading aloud, the clipboard, the word-book add and the
 * optional log file.
 */
#include "settings/lookup.h"

#include <gtest/gtest.h>

#include "kovra/base/text.h"
#include "testing/scratch.h"
#include "testing/tables.h"

namespace kovra::settings {
namespace {

using kovra::testing::ScratchFolder;

// Columns are word, English, pronunciation and a number; the number goes into OpAddVocab
// unchanged, as RowsAndActions checks.
constexpr std::string_view kGloss =
    "继续\tto continue; to proceed\tkəntɪnjuː\t2\n"
    "继续教育\tcontinuing education\t\t3\n"
    "持续\tto continue; to persist\t\t4\n"
    "你好\thello\thəˈləʊ\t0\n"
    "好\tgood\t\t-1\n";

// A missing file reads as empty and gives no lines; a final newline adds no empty last line.
std::vector<std::string> lines_of(const platform::Path& file) {
  std::vector<std::string> out;
  std::string text = platform::read_file(file).value_or("");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// A window model on a clock the test moves, with the speech, the library
// and the clipboard recorded.
struct Fixture {
  // Milliseconds; tests add to it to get past the debounce.
  double now = 1000;
  std::vector<std::pair<std::string, bool>> spoken;
  // When set, speak returns this instead of the default success.
  std::optional<Result<std::string>> speech_answer;
  std::vector<Op> sent;
  // Returned as the added count while the library succeeds; 0 makes the model report the word as
  // already present.
  std::uint64_t added = 1;
  // A failing library returns ok false, 0 added and a timeout message.
  bool library_fails = false;
  std::string clipboard;

  LookupServices services() {
    LookupServices s;
    s.now_ms = [this] { return now; };
    s.speak = [this](std::string_view t, bool english) -> Result<std::string> {
      spoken.emplace_back(std::string(t), english);
      return speech_answer ? *speech_answer : Result<std::string>(std::string("voice"));
    };
    s.library = [this](const Op& op) {
      sent.push_back(op);
      Outcome o;
      o.ok = !library_fails;
      o.added = library_fails ? 0 : added;
      if (library_fails) o.message = "输入法没有响应（timed out）";
      return o;
    };
    s.set_clipboard = [this](std::string_view t) { clipboard = std::string(t); };
    return s;
  }

  static void load_gloss(LookupModel& m) {
    // The shared data is written under its mutex, as the loader writes it.
    std::lock_guard lock(m.shared()->mutex);
    m.shared()->words.gloss = GlossTable::from_text(kGloss);
  }
  static void load_english(LookupModel& m) {
    std::lock_guard lock(m.shared()->mutex);
    const GlossTable& g = *m.shared()->words.gloss;
    // The index is built from the gloss table already loaded, so load_gloss must come first.
    m.shared()->words.english_index.emplace(g, std::make_shared<const std::string>(g.build_english_index()));
  }
};

std::vector<std::string> words(const LookupModel& m) {
  std::vector<std::string> out;
  for (const auto& r : m.results()) out.push_back(r.word);
  return out;
}

TEST(Lookup, Readiness) {
  Fixture f;
  // No starting query, no log and no automatic read.
  LookupModel m(std::nullopt, std::nullopt, ReadChoice::None, f.services());
  EXPECT_FALSE(m.is_ready("继续"));
  EXPECT_FALSE(m.is_ready("continue"));
  Fixture::load_gloss(m);
  EXPECT_TRUE(m.is_ready("继续"));
  EXPECT_TRUE(m.is_ready("a继"));  // a Chinese character anywhere
  // English queries need the English index as well as the table.
  EXPECT_FALSE(m.is_ready("continue"));
  Fixture::load_english(m);
  EXPECT_TRUE(m.is_ready("continue"));
}

TEST(Lookup, QueryFromTheCommandLineSearchesOnceLoaded) {
  Fixture f;
  ScratchFolder dir("lookup-query");
  const platform::Path log = dir / "log.txt";
  // The command-line query is searched once the data is ready, and its first row is read in
  // Chinese.
  LookupModel m("继续", log, ReadChoice::Chinese, f.services());
  EXPECT_TRUE(m.pending());
  // 200 ms is past the debounce, so only the missing data holds the search.
  f.now += 200;
  EXPECT_TRUE(m.step());  // not loaded: waits, and says so
  EXPECT_EQ(m.status(), kLookupLoading);
  Fixture::load_gloss(m);
  // The search ran, so nothing waits any more.
  EXPECT_FALSE(m.step());
  EXPECT_FALSE(m.pending());
  ASSERT_FALSE(m.results().empty());
  EXPECT_EQ(words(m)[0], "继续");
  // ReadChoice::Chinese read the first row's word as soon as the first search finished.
  EXPECT_EQ(m.status(), "朗读：继续");
  // --read acts once, after the first search, on the first row.
  ASSERT_EQ(f.spoken.size(), 1u);
  EXPECT_EQ(f.spoken[0], std::make_pair(std::string("继续"), false));
  m.edit_query("继续 ");
  f.now += 150;
  m.step();
  // The second search does not read again.
  EXPECT_EQ(f.spoken.size(), 1u);

  const auto lines = lines_of(log);
  ASSERT_EQ(lines.size(), 3u);
  // A search line is the query, the row count, the time in ms, then the first row's word and
  // English.
  EXPECT_TRUE(lines[0].starts_with("继续\t2\t")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" ms\t继续\tto continue; to proceed")) << lines[0];
  EXPECT_EQ(lines[1], "# read 继续: Ok(())");
  // The trailing space is trimmed before the search is logged.
  EXPECT_TRUE(lines[2].starts_with("继续\t2\t")) << "the trimmed query";
}

TEST(Lookup, DebounceWaitsFor150MsAfterTheLastKey) {
  Fixture f;
  LookupModel m(std::nullopt, std::nullopt, ReadChoice::None, f.services());
  Fixture::load_gloss(m);
  // With an empty query, nothing is waiting.
  EXPECT_FALSE(m.step());
  m.edit_query("继");
  f.now += 100;
  EXPECT_TRUE(m.step());
  m.edit_query("继续");
  // The second edit restarts the wait. It came at 1100, so at 1249 it is 1 ms short.
  f.now += 149;
  EXPECT_TRUE(m.step());
  EXPECT_TRUE(m.results().empty());
  f.now += 1;
  // At 1250, 150 ms have passed since the last edit and the search runs.
  EXPECT_FALSE(m.step());
  // Only matches that start with 继续 are listed; 持续 is not.
  EXPECT_EQ(words(m), (std::vector<std::string>{"继续", "继续教育"}));
}

TEST(Lookup, EnglishWaitsForItsIndex) {
  Fixture f;
  LookupModel m(std::nullopt, std::nullopt, ReadChoice::None, f.services());
  Fixture::load_gloss(m);
  m.edit_query("continue");
  // Well past the debounce, yet the English query still waits for its index.
  f.now += 500;
  EXPECT_TRUE(m.step());
  EXPECT_EQ(m.status(), kLookupLoading);
  Fixture::load_english(m);
  EXPECT_FALSE(m.step());
  // After an English search, a double click copies the Chinese word.
  EXPECT_EQ(m.status(), "2 条 · 双击复制中文");
  EXPECT_FALSE(m.chinese_query());
  // The Chinese count line as well.
  m.edit_query("继续");
  // submit searches at once, without waiting for the debounce.
  m.submit();
  EXPECT_EQ(m.status(), "2 条 · 双击复制英文");
  m.edit_query("continue");
  m.submit();
  // A double click after an English search copies the Chinese word.
  m.copy_row(1);
  EXPECT_EQ(m.selection(), 1u);
  EXPECT_EQ(f.clipboard, m.results()[1].word);
  EXPECT_EQ(m.status(), "已复制：" + m.results()[1].word);
}

// The window ranks as the server's popup does: by the Wubi table weight,
// English queries too.
TEST(Lookup, EnglishMatchesRankByTheTableWeight) {
  Fixture f;
  LookupModel m(std::nullopt, std::nullopt, ReadChoice::None, f.services());
  Fixture::load_gloss(m);
  Fixture::load_english(m);
  m.edit_query("continue");
  m.submit();
  EXPECT_EQ(words(m), (std::vector<std::string>{"继续", "持续"})) << "the easier first while nothing weighs";
  {
    auto engine = std::make_shared<Engine>();
    // Rows are code, word, weight and a fourth value; 持续 weighs 200 and 继续 weighs -20.
    engine->wubi = kovra::testing::table_from_rows({{"rxxw", "持续", 200, 0}, {"xxwy", "继续", -20, 0}});
    std::lock_guard lock(m.shared()->mutex);
    m.shared()->words.weight_engine = std::move(engine);
  }
  // The new engine is used as soon as it is published, and the order flips.
  m.submit();
  EXPECT_EQ(words(m), (std::vector<std::string>{"持续", "继续"}));
}

TEST(Lookup, EnterBeforeTheDataKeepsTheSearchPending) {
  Fixture f;
  LookupModel m(std::nullopt, std::nullopt, ReadChoice::None, f.services());
  m.edit_query("继续");
  // Before any data exists, Enter leaves the search pending and the status loading.
  m.submit();
  EXPECT_EQ(m.status(), kLookupLoading);
  EXPECT_TRUE(m.pending());
  Fixture::load_gloss(m);
  EXPECT_FALSE(m.step());  // runs as soon as the data is there
  EXPECT_EQ(words(m)[0], "继续");

  // Once loaded, Enter searches at once and nothing stays pending.
  m.edit_query("没有这个词");
  m.submit();
  // With data loaded, Enter leaves nothing pending, even when nothing is found.
  EXPECT_FALSE(m.pending());
  EXPECT_EQ(m.status(), "没有找到「没有这个词」");
}

TEST(Lookup, WithoutAWordListTheStatusSaysItIsMissing) {
  Fixture f;
  ScratchFolder dir("lookup-missing");
  // The query and its Chinese read are given, but no data is loaded.
  LookupModel m("继续", std::nullopt, ReadChoice::Chinese, f.services());
  f.now += 200;
  EXPECT_TRUE(m.step());
  EXPECT_EQ(m.status(), kLookupLoading) << "the loader has not looked yet";
  // The loader finds no gloss.tsv in either place.
  lookup_loader_job({dir / "data", dir / "program", dir / "user"}, std::nullopt, m.shared(), [] { return 0.0; });
  // The loader marks the list as missing instead of leaving it unloaded.
  EXPECT_TRUE(m.list_missing());
  EXPECT_FALSE(m.step()) << "nothing waits for a list that will not come";
  EXPECT_FALSE(m.pending());
  EXPECT_EQ(m.status(), kLookupMissing);
  // With no rows, the automatic read never happens.
  EXPECT_TRUE(f.spoken.empty());
  // English, Enter, and a cleared query.
  m.edit_query("continue");
  m.submit();
  EXPECT_FALSE(m.pending());
  // English queries show the same missing status and wait for nothing.
  EXPECT_EQ(m.status(), kLookupMissing);
  m.edit_query("");
  f.now += 150;
  EXPECT_FALSE(m.step());
  // Clearing the query brings back the starting status even without data.
  EXPECT_EQ(m.status(), kLookupInitialStatus);
}

TEST(Lookup, ClearingTheQueryRestoresTheStart) {
  Fixture f;
  LookupModel m("你好", std::nullopt, ReadChoice::None, f.services());
  Fixture::load_gloss(m);
  f.now += 150;
  m.step();
  ASSERT_FALSE(m.results().empty());
  m.select(0);
  // A query of spaces counts as empty: the rows and selection are cleared.
  m.edit_query("  ");
  f.now += 150;
  m.step();
  EXPECT_TRUE(m.results().empty());
  EXPECT_EQ(m.selection(), std::nullopt);
  EXPECT_EQ(m.status(), kLookupInitialStatus);
}

TEST(Lookup, RowsAndActions) {
  Fixture f;
  ScratchFolder dir("lookup-actions");
  const platform::Path log = dir / "log.txt";
  LookupModel m("继续", log, ReadChoice::None, f.services());
  Fixture::load_gloss(m);
  m.read_aloud(true);
  // Neither action has a row to work on before the first search.
  EXPECT_EQ(m.status(), kLookupSelectFirst);  // nothing listed yet
  m.add_to_vocab();
  EXPECT_EQ(m.status(), kLookupSelectFirst);
  f.now += 150;
  m.step();

  // The read buttons fall back to the first row; the add button does not.
  m.read_aloud(true);
  // true reads the English text of the first row.
  EXPECT_EQ(f.spoken.back(), std::make_pair(std::string("to continue; to proceed"), true));
  EXPECT_EQ(m.status(), "朗读：to continue; to proceed");
  m.add_to_vocab();
  EXPECT_EQ(m.status(), kLookupSelectFirst);
  EXPECT_TRUE(f.sent.empty());

  // After a Chinese search, copying a row copies its English and selects the row.
  m.copy_row(0);
  EXPECT_EQ(f.clipboard, "to continue; to proceed");
  m.add_to_vocab();
  ASSERT_EQ(f.sent.size(), 1u);
  // The op carries the word, English, pronunciation and the gloss's fourth column.
  EXPECT_EQ(f.sent[0], (Op{OpAddVocab{"继续", "to continue; to proceed", "kəntɪnjuː", 2}}));
  EXPECT_EQ(m.status(), "已加入生词本：继续");
  f.added = 0;
  m.add_to_vocab();
  // 0 added means the word was already in the book.
  EXPECT_EQ(m.status(), "生词本里已有：继续");
  f.library_fails = true;
  m.add_to_vocab();
  // A failing library's message is shown as the status.
  EXPECT_EQ(m.status(), "输入法没有响应（timed out）");

  // The speech call fails from here on.
  f.speech_answer = Result<std::string>(Error{"朗读没有响应"});
  m.select(1);
  m.read_aloud(false);
  // false reads the Chinese word of the selected row.
  EXPECT_EQ(f.spoken.back().first, "继续教育");
  EXPECT_EQ(m.status(), "朗读没有响应");
  // A failed read is logged with its error.
  EXPECT_EQ(lines_of(log).back(), "# read 继续教育: Err(\"朗读没有响应\")");
}

TEST(Lookup, LogEvents) {
  // The time is written as whole ms: 12.5 gives 12 and 1234.6 gives 1235.
  EXPECT_EQ(dict_log_event("English index built", 12.5), "# English index built at 12 ms");
  EXPECT_EQ(dict_log_event("list loaded (3 words)", 1234.6), "# list loaded (3 words) at 1235 ms");
}

TEST(Lookup, LoaderPublishesTheTableThenTheIndex) {
  ScratchFolder dir("lookup-loader");
  // data/models is empty, so the table weights come from the program folder's wubi86.tsv.
  platform::create_directories(dir / "data" / "models");
  platform::create_directories(dir / "program");
  dir.file("program/gloss.tsv", kGloss);
  dir.file("program/wubi86.tsv", "xxwy\t继续\t100\n");
  ScratchFolder cache("lookup-cache");
  // The loader's cache goes to a scratch folder while this variable is set for the test.
  kovra::testing::ScopedEnv own_cache("KOVRA_CACHE_DIR", platform::path_to_utf8(cache.path()));
  const platform::Path log = dir / "log.txt";
  auto shared = std::make_shared<LookupData>();
  double clock = 0;
  // Each clock call adds 1, so the two log events read 1 ms and 2 ms.
  lookup_loader_job({dir / "data", dir / "program", dir / "user"}, log, shared, [&] { return clock += 1; });
  ASSERT_TRUE(shared->words.gloss);
  EXPECT_EQ(shared->words.gloss->size(), 5u);
  ASSERT_TRUE(shared->words.weight_engine);
  EXPECT_EQ(shared->words.weight_engine->table_weight("继续"), 100);
  // A word that is not in the Wubi table weighs 0.
  EXPECT_EQ(shared->words.weight_engine->table_weight("持续"), 0);
  EXPECT_TRUE(shared->words.english_index);
  const auto lines = lines_of(log);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "# list loaded (5 words) at 1 ms");
  EXPECT_EQ(lines[1], "# English index built at 2 ms");

  // Without a gloss table the data never becomes ready.
  auto none = std::make_shared<LookupData>();
  // No gloss.tsv in the data folder and no program folder.
  lookup_loader_job({dir / "nothing", std::nullopt, dir / "user"}, log, none, [] { return 0.0; });
  EXPECT_FALSE(none->words.gloss);
  EXPECT_FALSE(none->words.english_index);
  // Even when nothing is found, the loader logs a load of 0 words.
  EXPECT_EQ(lines_of(log).back(), "# list loaded (0 words) at 0 ms");
}

}  // namespace
}  // namespace kovra::settings
