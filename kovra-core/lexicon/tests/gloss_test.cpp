/*
 * Tests the table that maps words to English glosses, phonetics, levels and readings: parsing its
 * tab-separated text, its packed image with an optional English search index, exact, prefix and
 * English searches, and opening through the cache and the background slot. Tables come from
 * from_text directly or from build_image or build_cached_image through from_image; only the cached
 * form stores the index, and search_index serves either form to the static search_english. Tests
 * that open files aim KOVRA_CACHE_DIR at a scratch folder or turn it off, and those watching
 * background work install a counting or holding spawner and restore the previous one.
 */
#include "kovra/lexicon/gloss.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "kovra/base/bytes.h"
#include "kovra/base/threads.h"
#include "testing/held_threads.h"
#include "testing/scratch.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::ScratchFolder;

std::vector<std::string> words_of(const std::vector<GlossMatch>& m) {
  std::vector<std::string> w;
  for (const auto& x : m) w.push_back(x.word);
  return w;
}

// Scores every word 0, so orderings fall to the table's own rules.
const GlossScore kNoScore = [](std::string_view) -> std::int64_t { return 0; };

TEST(GlossTable, BuildsEntriesWithReadingsLevelsAndTheLastDuplicate) {
  // Lines starting #py give one character's reading, trimmed, and a #py line without that field is
  // ignored. Entry lines hold word, English, phonetic, level and reading; a blank reading is built
  // from the characters' readings joined by spaces. The three-field line, the empty word and the
  // empty English text are dropped, and a later duplicate replaces the earlier one, leaving 3
  // entries.
  auto t = GlossTable::from_text(
      "# comment\n"
      "#py\t\xE4\xBD\xA0\t ni3 \n"                                                // 你
      "#py\t\xE5\xA5\xBD\thao3\n"                                                 // 好
      "#py\t\n"                                                                   // no second field: ignored
      "\xE4\xBD\xA0\xE5\xA5\xBD\thello\th\xC9\x99\xCB\x88l\xC9\x99\xCA\x8A\t1\n"  // 你好
      "\xE5\xA5\xBD\tgood\t\tabc\tgood reading\n"                                 // 好: own reading
      "\xE4\xBD\xA0\xE4\xBB\xAC\tyou (pl.)\t\t-2\t \n"                            // 你们: built reading
      "\xE5\xA5\xBD\tfine\t\t 4 \n"                                               // later 好 wins
      "short\tline\t\n"
      "\tempty word\t\t1\n"
      "\xE7\xA9\xBA\t\t\t1\n");
  ASSERT_EQ(t.size(), 3u);
  auto nihao = t.lookup("\xE4\xBD\xA0\xE5\xA5\xBD");
  ASSERT_TRUE(nihao);
  EXPECT_EQ(nihao->english, "hello");
  EXPECT_EQ(nihao->phonetic, "h\xC9\x99\xCB\x88l\xC9\x99\xCA\x8A");
  EXPECT_EQ(nihao->level, 1);
  // No reading field, so it is built from both characters' #py readings.
  EXPECT_EQ(nihao->reading, "ni3 hao3");
  auto hao = t.lookup("\xE5\xA5\xBD");
  ASSERT_TRUE(hao);
  // The later line replaced the earlier one, losing its abc level and its own reading; the later
  // line's blank reading is built from #py.
  EXPECT_EQ(hao->english, "fine");
  EXPECT_EQ(hao->level, 4);
  EXPECT_EQ(hao->reading, "hao3");
  auto nimen = t.lookup("\xE4\xBD\xA0\xE4\xBB\xAC");
  ASSERT_TRUE(nimen);
  EXPECT_EQ(nimen->level, -2);
  EXPECT_EQ(nimen->reading, "ni3");  // 们 has no reading and is left out
}

TEST(GlossTable, LevelsAreZigzagVarints) {
  // Level -2 zigzags to (-2 << 1) ^ -1 = 3, and the unparsable abc falls back to level 0.
  const std::string image = GlossTable::build_image("a\tx\t\t-2\nb\tx\t\tabc\n");
  auto t = GlossTable::from_image(PackedImage::from_owned(image));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->entry(0).level, -2);
  EXPECT_EQ(t->entry(1).level, 0);
  // Header byte 24 holds the offset of the values region; the first entry's value opens with its
  // level varint, so that byte is 3.
  const std::uint32_t values_at = read_u32(reinterpret_cast<const std::uint8_t*>(image.data()) + 24);
  EXPECT_EQ(static_cast<unsigned char>(image[values_at]), 3);
}

TEST(GlossTable, LookupStripsOneParticle) {
  auto t = GlossTable::from_text(
      "\xE5\xAD\xA6\xE4\xB9\xA0\tstudy\t\t1\n"                                    // 学习
      "\xE5\xAD\xA6\tlearn\t\t1\n");                                              // 学
  // One trailing particle is stripped from the three-character query to find the two-character
  // entry, but a two-character query is not stripped even though its first character is an entry.
  EXPECT_EQ(t.lookup("\xE5\xAD\xA6\xE4\xB9\xA0\xE4\xBA\x86")->english, "study");  // 学习了
  EXPECT_FALSE(t.lookup("\xE5\xAD\xA6\xE4\xBA\x86"));                             // 学了: two characters
  // Only one particle comes off, and a different final character is not stripped at all.
  EXPECT_FALSE(t.lookup("\xE5\xAD\xA6\xE4\xB9\xA0\xE4\xBA\x86\xE4\xBA\x86"));     // 学习了了: once only
  EXPECT_FALSE(t.lookup("\xE5\xAD\xA6\xE4\xB9\xA0\xE5\x90\x97"));                 // 学习吗
  EXPECT_FALSE(GlossTable::empty().lookup("\xE5\xAD\xA6"));
}

TEST(GlossTable, ChineseSearchGroupsExactPrefixContained) {
  // 中国 (exact), 中国人 / 中国话 (prefix), 在中国 (contained), 中 (neither)
  auto t = GlossTable::from_text(
      "\xE4\xB8\xAD\xE5\x9B\xBD\tChina\t\t1\n"
      "\xE4\xB8\xAD\xE5\x9B\xBD\xE4\xBA\xBA\tChinese person\t\t2\n"
      "\xE4\xB8\xAD\xE5\x9B\xBD\xE8\xAF\x9D\tChinese language\t\t1\n"
      "\xE5\x9C\xA8\xE4\xB8\xAD\xE5\x9B\xBD\tin China\t\t1\n"
      "\xE4\xB8\xAD\tmiddle\t\t1\n");
  const std::string zg = "\xE4\xB8\xAD\xE5\x9B\xBD";
  // Spaces around the query are trimmed. The exact word comes first, then words starting with it,
  // then words containing it; the single-character entry is in no group. With equal scores the
  // level-1 prefix word precedes the level-2 one.
  auto r = t.lookup_with_prefix(" " + zg + " ", 10, kNoScore);
  EXPECT_EQ(words_of(r), (std::vector<std::string>{zg, zg + "\xE8\xAF\x9D", zg + "\xE4\xBA\xBA", "\xE5\x9C\xA8" + zg}));
  // Scores come first within a group.
  auto prefer_person = [&](std::string_view w) -> std::int64_t { return w == zg + "\xE4\xBA\xBA" ? 5 : 0; };
  // A score of 5 lifts the level-2 prefix word ahead of its level-1 sibling, and the limit of 2
  // cuts right after it.
  EXPECT_EQ(words_of(t.lookup_with_prefix(zg, 2, prefer_person)), (std::vector<std::string>{zg, zg + "\xE4\xBA\xBA"}));
  EXPECT_TRUE(t.lookup_with_prefix("  ", 10, kNoScore).empty());
  // A single character query has no contained group.
  EXPECT_EQ(t.lookup_with_prefix("\xE5\x9B\xBD", 10, kNoScore).size(), 0u);
}

TEST(GlossTable, EnglishSearchGroups) {
  auto t = GlossTable::from_text(
      "\xE8\xB7\x91\trun; to run\t\t3\n"                     // 跑: first group for "to run"
      "\xE9\x80\x83\xE8\xB7\x91\trun away\t\t2\n"            // 逃跑: second group for "run"
      "\xE8\xBF\x90\xE8\xA1\x8C\tto run (a program)\t\t4\n"  // 运行: "run (a program)"
      "\xE8\xB7\x91\xE6\xAD\xA5\tgo running, run\t\t1\n"     // 跑步
      "\xE7\xBB\x8F\xE8\x90\xA5\tmanage, run a business\t\t5\n"
      "\xE8\xB5\xB0\twalk\t\t1\n");
  // Both forms must answer alike: the table from text holds no stored index, while the cached
  // image carries one.
  for (bool cached : {false, true}) {
    auto table = cached ? *GlossTable::from_image(PackedImage::from_owned(
                              GlossTable::build_cached_image("\xE8\xB7\x91\trun; to run\t\t3\n"
                                                             "\xE9\x80\x83\xE8\xB7\x91\trun away\t\t2\n"
                                                             "\xE8\xBF\x90\xE8\xA1\x8C\tto run (a program)\t\t4\n"
                                                             "\xE8\xB7\x91\xE6\xAD\xA5\tgo running, run\t\t1\n"
                                                             "\xE7\xBB\x8F\xE8\x90\xA5\tmanage, run a business\t\t5\n"
                                                             "\xE8\xB5\xB0\twalk\t\t1\n")))
                        : t;
    EXPECT_EQ(table.has_index(), cached);
    auto search = table.search_index();
    // "run": exact senses (跑, 跑步 by length), then "run ..." senses (逃跑 shorter? both 2 chars:
    // level decides), then every other holder of the token.
    EXPECT_EQ(words_of(GlossTable::search_english(search, "Run", 10, kNoScore)),
              (std::vector<std::string>{"\xE8\xB7\x91", "\xE8\xB7\x91\xE6\xAD\xA5", "\xE9\x80\x83\xE8\xB7\x91",
                                        "\xE8\xBF\x90\xE8\xA1\x8C", "\xE7\xBB\x8F\xE8\x90\xA5"}));
    // "to run": 跑 by its sense; 运行 holds "to run" in its text; 逃跑 does not.
    EXPECT_EQ(words_of(GlossTable::search_english(search, "to run", 10, kNoScore)),
              (std::vector<std::string>{"\xE8\xB7\x91", "\xE8\xBF\x90\xE8\xA1\x8C"}));
    // A two-token sense matches only the entry holding it as a sense.
    EXPECT_EQ(words_of(GlossTable::search_english(search, "run away", 10, kNoScore)),
              (std::vector<std::string>{"\xE9\x80\x83\xE8\xB7\x91"}));
    // An unknown token, or separators alone, find nothing; the limit caps how many entries come
    // back.
    EXPECT_TRUE(GlossTable::search_english(search, "fly", 10, kNoScore).empty());
    EXPECT_TRUE(GlossTable::search_english(search, " ;; ", 10, kNoScore).empty());
    EXPECT_EQ(GlossTable::search_english(search, "run", 2, kNoScore).size(), 2u);
  }
}

TEST(GlossTable, CachedIndexMatchesTheBuiltOne) {
  // b's text mixes case, a hyphen and an apostrophe, c has a digit token, and a's text repeats
  // foo.
  const char* text = "a\tfoo bar, Foo\t\t1\nb\tBAR-baz it's\t\t2\nc\t42 baz\t\t1\n";
  auto plain = GlossTable::from_text(text);
  auto cached = GlossTable::from_image(PackedImage::from_owned(GlossTable::build_cached_image(text)));
  ASSERT_TRUE(cached);
  const std::string image = GlossTable::build_cached_image(text);
  // Header byte 28 holds the index offset: the cached image is the plain image, past a 36-byte
  // header not compared here, followed by exactly what build_english_index produces.
  const std::uint32_t at = read_u32(reinterpret_cast<const std::uint8_t*>(image.data()) + 28);
  EXPECT_EQ(image.substr(at), plain.build_english_index());
  EXPECT_EQ(image.substr(0, at).substr(36), GlossTable::build_image(text).substr(36));
  // Tokens hold digits, hyphens and apostrophes; a token counts once per entry.
  auto search = plain.search_index();
  // Tokens keep digits, hyphens and apostrophes and are matched case-folded; foo appears twice in
  // a's text, yet a is listed once.
  EXPECT_EQ(words_of(GlossTable::search_english(search, "42", 5, kNoScore)), std::vector<std::string>{"c"});
  EXPECT_EQ(words_of(GlossTable::search_english(search, "IT'S", 5, kNoScore)), std::vector<std::string>{"b"});
  EXPECT_EQ(words_of(GlossTable::search_english(search, "bar-baz", 5, kNoScore)), std::vector<std::string>{"b"});
  EXPECT_EQ(words_of(GlossTable::search_english(search, "foo", 5, kNoScore)), std::vector<std::string>{"a"});
}

TEST(GlossTable, RefusesDamagedImages) {
  const std::string good = GlossTable::build_cached_image("a\tone two\t\t1\nb\ttwo\t\t2\n");
  ASSERT_TRUE(GlossTable::check_header(good));
  auto patched = [&](std::size_t at, std::uint32_t v) {
    std::string b = good;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  // The index opens with its token count T and posting count P, read here to aim the patches at
  // the posting table.
  const std::uint32_t index_at = read_u32(reinterpret_cast<const std::uint8_t*>(good.data()) + 28);
  const std::uint32_t t = read_u32(reinterpret_cast<const std::uint8_t*>(good.data()) + index_at);
  const std::uint32_t p = read_u32(reinterpret_cast<const std::uint8_t*>(good.data()) + index_at + 4);
  EXPECT_FALSE(GlossTable::check_header(patched(index_at + 12 + 8 * t, p + 1)));  // posting offset[T] != P
  EXPECT_FALSE(GlossTable::check_header(patched(index_at + 16 + 8 * t, 9)));      // posting past the entries
  // Damage to the version, other header fields, the index offset, or a file cut below the 36-byte
  // header all fail the check, and from_image refuses the same images.
  EXPECT_FALSE(GlossTable::check_header(patched(4, 2)));
  EXPECT_FALSE(GlossTable::check_header(patched(32, static_cast<std::uint32_t>(good.size() - 1))));
  EXPECT_FALSE(GlossTable::check_header(patched(12, 40)));
  EXPECT_FALSE(GlossTable::check_header(patched(8, 3)));
  EXPECT_FALSE(GlossTable::check_header(patched(40, 100)));  // key offset past the keys
  EXPECT_FALSE(GlossTable::check_header(patched(28, static_cast<std::uint32_t>(good.size() + 4))));
  EXPECT_FALSE(GlossTable::check_header(good.substr(0, 35)));
  EXPECT_FALSE(GlossTable::from_image(PackedImage::from_owned(patched(4, 2))));
  // A value whose lengths overrun decodes as empty texts, not past the image.
  std::string v = GlossTable::build_image("a\tone\t\t1\n");
  const std::uint32_t values_at = read_u32(reinterpret_cast<const std::uint8_t*>(v.data()) + 24);
  // The byte after the level starts a length varint; 0x7f claims far more bytes than the value
  // holds.
  v[values_at + 1] = 0x7f;
  auto t2 = GlossTable::from_image(PackedImage::from_owned(v));
  ASSERT_TRUE(t2);
  EXPECT_EQ(t2->entry(0).english, "");
}

// Runs each background body on a thread the test joins.
struct JoinSpawner {
  // Static because the spawner is a plain function; the test aims threads at its own vector and
  // joins every body collected there.
  static inline std::vector<std::thread>* threads = nullptr;
  static inline std::atomic<int> spawned{0};
  static bool spawn(ThreadBody body) {
    ++spawned;
    threads->emplace_back(std::move(body));
    return true;
  }
};

TEST(GlossTable, SecondOpenMapsTheCacheTheWriterLeft) {
  ScratchFolder dir{"gloss"};
  ScopedEnv cache("KOVRA_CACHE_DIR", platform::path_to_utf8(dir.path() / "cache"));
  auto src = dir.file("gloss.tsv", "\xE8\xB7\x91\trun\tr\xCA\x8Cn\t3\n");
  std::vector<std::thread> threads;
  JoinSpawner::threads = &threads;
  JoinSpawner::spawned = 0;
  auto previous = set_thread_spawner(&JoinSpawner::spawn);

  // The first open builds from the text: no index and owned bytes, yet lookups work while the
  // cache is still being written.
  auto first = GlossTable::open(src);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->has_index());
  EXPECT_FALSE(first->image().is_mapped());
  EXPECT_EQ(first->lookup("\xE8\xB7\x91")->english, "run");
  // Joining the writer ensures the cache file exists before the second open.
  for (auto& t : threads) t.join();
  threads.clear();
  // Where file work stays on the caller's thread the cache is written in place.
  const int writers = platform::file_work_on_workers() ? 1 : 0;
  EXPECT_EQ(JoinSpawner::spawned, writers);

  // The second open maps the cached image, which carries the English index, and starts no writer.
  auto second = GlossTable::open(src);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->image().is_mapped());
  EXPECT_TRUE(second->has_index());
  EXPECT_EQ(second->lookup("\xE8\xB7\x91")->phonetic, "r\xCA\x8Cn");
  EXPECT_EQ(JoinSpawner::spawned, writers);  // nothing left to write
  set_thread_spawner(previous);

  auto loaded = GlossTable::load(src);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->image().is_mapped());
}

// The open of a cold table builds every entry: it happens on a worker, and
// the caller gets nothing until it is done, never waiting for it.
TEST(GlossTableSlot, OpensOnceInTheBackground) {
  if (!platform::file_work_on_workers()) GTEST_SKIP() << "the table is opened in place here";
  ScratchFolder dir{"gloss"};
  ScopedEnv cache("KOVRA_CACHE_DIR", platform::path_to_utf8(dir.path() / "cache"));
  auto src = dir.file("gloss.tsv", "\xE5\xB1\xB1\tmountain\t\t4\n");
  auto slot = std::make_shared<GlossTableSlot>();
  {
    // HeldThreads keeps each spawned body from running until release.
    testing::HeldThreads held;
    EXPECT_FALSE(gloss_table_get_or_start_load(slot, std::nullopt));
    EXPECT_EQ(held.held(), 0u);
    // The first call with a path holds one open; the repeat adds none, and no outcome exists while
    // it is held.
    EXPECT_FALSE(gloss_table_get_or_start_load(slot, src));
    EXPECT_FALSE(gloss_table_get_or_start_load(slot, src));
    EXPECT_EQ(held.held(), 1u);
    EXPECT_FALSE(slot->outcome());
    held.release();
  }
  // After release the outcome is ready, so the next call returns the table.
  auto t = gloss_table_get_or_start_load(slot, src);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->lookup("\xE5\xB1\xB1")->english, "mountain");

  // A failed open is final: the file is not read again on every key.
  auto missing = std::make_shared<GlossTableSlot>();
  {
    testing::HeldThreads held;
    EXPECT_FALSE(gloss_table_get_or_start_load(missing, dir.path() / "missing.tsv"));
    held.release();
  }
  // An engaged but empty outcome marks the failure; creating the file later brings no retry.
  ASSERT_TRUE(missing->outcome());
  EXPECT_FALSE(missing->outcome()->has_value());
  dir.file("missing.tsv", "\xE5\xB1\xB1\tmountain\t\t4\n");
  EXPECT_FALSE(gloss_table_get_or_start_load(missing, dir.path() / "missing.tsv"));
}

TEST(GlossTable, OpenWithoutCacheStartsNoThread) {
  ScratchFolder dir{"gloss"};
  // With caching off there is no cache to write, so open finishes without spawning.
  ScopedEnv cache("KOVRA_CACHE_DIR", "off");
  JoinSpawner::spawned = 0;
  std::vector<std::thread> threads;
  JoinSpawner::threads = &threads;
  auto previous = set_thread_spawner(&JoinSpawner::spawn);
  auto t = GlossTable::open(dir.file("gloss.tsv", "a\tb\t\t1\n"));
  set_thread_spawner(previous);
  ASSERT_TRUE(t);
  EXPECT_EQ(JoinSpawner::spawned, 0);
  EXPECT_FALSE(GlossTable::open(dir.path() / "missing.tsv"));
  // Invalid UTF-8 in an English field fails the whole open.
  EXPECT_FALSE(GlossTable::open(dir.file("bad.tsv", "a\t\xFF\t\t1\n")));
}

}  // namespace
}  // namespace kovra
