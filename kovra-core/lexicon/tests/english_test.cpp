/*
 * Tests the English word list, its background loader slot and the learned-word store. The list is
 * built from text into a packed image, searched by prefix with complete, and opened from disk
 * through a cache that later opens map. The slot tests swap the process's thread spawner to hold,
 * refuse or count background loads, restoring the previous one before they end. The learned-word
 * tests record words with a weight and a time, merge them ahead of list completions and round-trip
 * them through a tab-separated file.
 */
#include "kovra/lexicon/english.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <latch>
#include <thread>

#include "kovra/base/bytes.h"
#include "kovra/base/threads.h"
#include "testing/hang_guard.h"
#include "testing/scratch.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::ScratchFolder;
using Words = std::vector<std::string>;

// Sends the text through build_image and from_image, so each test sees the list exactly as a
// loaded image presents it; a refused image shows up as a test failure.
EnglishList list_of(std::string_view text) {
  auto l = EnglishList::from_image(PackedImage::from_owned(EnglishList::build_image(text)));
  EXPECT_TRUE(l);
  return *l;
}

TEST(EnglishList, KeepsLetterWordsOfThreeOrMoreWithFirstRank) {
  auto l = list_of("the\nThe\nof\nand\ndon't\nna\xC3\xAFve\nx-ray\nhello\tfoo\n");
  ASSERT_EQ(l.size(), 4u);
  std::map<std::string, std::uint32_t> ranks;
  for (std::size_t i = 0; i < l.size(); ++i) ranks[std::string(l.word(i))] = l.rank(i);
  EXPECT_EQ(ranks, (std::map<std::string, std::uint32_t>{{"the", 0}, {"and", 1}, {"na\xC3\xAFve", 2}, {"hello", 3}}));
  // Ascending byte order in the image.
  EXPECT_EQ(l.word(0), "and");
  EXPECT_EQ(l.word(2), "na\xC3\xAFve");
  EXPECT_EQ(l.word(3), "the");
}

TEST(EnglishList, SourceLinesAreTrimmedAndCommentsSkipped) {
  // The header and #cherry are comments, the blank CRLF line is skipped, the spaces around Apple
  // and the leading non-ASCII bytes before berry are trimmed, the tab cuts off 12, and the second
  // apple is a duplicate; cherry takes rank 2 from its upper-case line.
  auto l = list_of(
      "# header\r\n  Apple \r\n\r\n\xE3\x80\x80"
      "berry\t12\r\napple\n#cherry\nCHERRY");
  std::vector<std::string> words;
  for (std::size_t i = 0; i < l.size(); ++i) words.emplace_back(l.word(i));
  EXPECT_EQ(words, (Words{"apple", "berry", "cherry"}));
  EXPECT_EQ(l.rank(0), 0u);
  EXPECT_EQ(l.rank(2), 2u);
}

TEST(EnglishList, CompletesLongerWordsByRank) {
  auto l = list_of("the\nthey\nzebra\nthere\nthen\nthem\ntheory\n");
  // Ranks here are the 0, they 1, zebra 2, there 3, then 4, them 5, theory 6. The prefix is
  // lower-cased, a word equal to the prefix is never offered, and results follow rank, so a limit
  // of 3 stops after then.
  EXPECT_EQ(l.complete("The", 3), (Words{"they", "there", "then"}));
  EXPECT_EQ(l.complete("the", 10), (Words{"they", "there", "then", "them", "theory"}));
  EXPECT_EQ(l.complete("th", 1), (Words{"the"}));
  EXPECT_EQ(l.complete("q", 3), Words{});
  EXPECT_EQ(l.complete("", 3), Words{});
  EXPECT_EQ(l.complete("the", 0), Words{});
  EXPECT_EQ(l.complete("zebra", 3), Words{});
}

TEST(EnglishList, EmptySourceGivesAnEmptyList) {
  auto l = list_of("");
  EXPECT_EQ(l.size(), 0u);
  EXPECT_EQ(l.complete("a", 5), Words{});
}

TEST(EnglishList, RefusesDamagedImages) {
  const std::string good = EnglishList::build_image("alpha\nbeta\ngamma\n");
  ASSERT_TRUE(EnglishList::check_image(good));
  auto patched = [&](std::size_t at, std::uint32_t v) {
    std::string b = good;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  // Each patch overwrites one 32-bit header or offset field; writing 1 at byte 24 makes a later
  // word offset smaller than the one before it.
  EXPECT_FALSE(EnglishList::check_image(patched(12, static_cast<std::uint32_t>(good.size() + 1))));  // total
  EXPECT_FALSE(EnglishList::check_image(patched(4, 2)));                                             // version
  EXPECT_FALSE(EnglishList::check_image(patched(8, 1000)));                                          // count
  EXPECT_FALSE(EnglishList::check_image(patched(20, 400)));    // offset past the words
  EXPECT_FALSE(EnglishList::check_image(patched(16 + 8, 1)));  // offsets decrease
  EXPECT_FALSE(EnglishList::check_image(good.substr(0, 15)));
  EXPECT_FALSE(EnglishList::check_image(good.substr(0, good.size() - 1)));
  EXPECT_FALSE(EnglishList::from_image(PackedImage::from_owned(patched(4, 2))));
}

TEST(EnglishList, OpenFailsOnMissingOrInvalidSource) {
  ScratchFolder dir{"english"};
  ScopedEnv cache("KOVRA_CACHE_DIR", "off");
  EXPECT_FALSE(EnglishList::open(dir.path() / "english.txt"));
  EXPECT_FALSE(EnglishList::open(dir.file("english.txt",
                                          "ab\xFF\xFE"
                                          "cd\n")));
  auto l = EnglishList::open(dir.file("english2.txt", "hello\nhelp\n"));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->complete("he", 5), (Words{"hello", "help"}));
}

TEST(EnglishList, OpenMapsTheCacheOnTheSecondLoad) {
  ScratchFolder dir{"english"};
  ScopedEnv cache("KOVRA_CACHE_DIR", platform::path_to_utf8(dir.path() / "cache"));
  auto src = dir.file("english.txt", "hello\nhelp\n");
  // The first open builds the image and writes a cache file; the second finds that file and maps
  // it instead of building.
  auto first = EnglishList::open(src);
  ASSERT_TRUE(first);
  auto second = EnglishList::open(src);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->image().is_mapped());
  EXPECT_EQ(second->complete("hel", 5), (Words{"hello", "help"}));
}

// ---- the loader slot ------------------------------------------------------------

// A spawner that holds each body until the test lets it run.
struct HeldSpawner {
  // Static because the spawner is installed as a plain function pointer; the test aims gate and
  // threads at its own locals before installing it.
  static inline std::atomic<int> spawned{0};
  static inline std::latch* gate = nullptr;
  static inline std::vector<std::thread>* threads = nullptr;
  static bool spawn(ThreadBody body) {
    ++spawned;
    // Each body runs on a thread the test owns and waits on the latch first, so no load can finish
    // until the test counts the gate down.
    threads->emplace_back([b = std::move(body)]() {
      gate->wait();
      b();
    });
    return true;
  }
};

TEST(EnglishListSlot, LoadsOnceInTheBackground) {
  if (!platform::file_work_on_workers()) GTEST_SKIP() << "the list is read in place here";
  ScratchFolder dir{"english"};
  ScopedEnv cache("KOVRA_CACHE_DIR", "off");
  auto src = dir.file("english.txt", "hello\nhelp\nhelmet\n");
  std::latch gate(1);
  std::vector<std::thread> threads;
  HeldSpawner::spawned = 0;
  HeldSpawner::gate = &gate;
  HeldSpawner::threads = &threads;
  auto previous = set_thread_spawner(&HeldSpawner::spawn);

  auto slot = std::make_shared<EnglishListSlot>();
  EXPECT_FALSE(english_list_get_or_start_load(slot, std::nullopt));
  EXPECT_EQ(HeldSpawner::spawned, 0);
  // The first call with a path spawns the load and returns nothing; while it is held, repeated
  // calls, even naming another file, start no second load, as the count of 1 shows.
  EXPECT_FALSE(english_list_get_or_start_load(slot, src));
  EXPECT_FALSE(english_list_get_or_start_load(slot, src));
  EXPECT_FALSE(english_list_get_or_start_load(slot, dir.path() / "other.txt"));
  EXPECT_EQ(HeldSpawner::spawned, 1);

  gate.count_down();
  for (auto& t : threads) t.join();
  set_thread_spawner(previous);

  auto l = english_list_get_or_start_load(slot, std::nullopt);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->complete("hel", 2), (Words{"hello", "help"}));
  EXPECT_EQ(HeldSpawner::spawned, 1);
}

TEST(EnglishListSlot, FailedLoadIsFinal) {
  ScratchFolder dir{"english"};
  ScopedEnv cache("KOVRA_CACHE_DIR", "off");
  auto slot = std::make_shared<EnglishListSlot>();
  EXPECT_FALSE(english_list_get_or_start_load(slot, dir.path() / "missing.txt"));
  // The default spawner: wait for the real thread to publish its outcome.
  ASSERT_TRUE(testing::wait_until([&] { return slot->outcome().has_value(); }));
  EXPECT_FALSE(slot->outcome()->has_value());
  // Creating the file afterwards changes nothing: the failed outcome stays, so a missing list is
  // not read again on every request.
  dir.file("missing.txt", "hello\n");
  EXPECT_FALSE(english_list_get_or_start_load(slot, dir.path() / "missing.txt"));
  EXPECT_FALSE(slot->outcome()->has_value());  // the outcome is final
}

bool refuse_spawn(ThreadBody) { return false; }

TEST(EnglishListSlot, ThreadThatCannotStartIsAskedForAgain) {
  if (!platform::file_work_on_workers()) GTEST_SKIP() << "the list is read in place here";
  ScratchFolder dir{"english"};
  ScopedEnv cache("KOVRA_CACHE_DIR", "off");
  auto src = dir.file("english.txt", "hello\n");
  auto slot = std::make_shared<EnglishListSlot>();
  auto previous = set_thread_spawner(&refuse_spawn);
  EXPECT_FALSE(english_list_get_or_start_load(slot, src));
  set_thread_spawner(previous);
  EXPECT_FALSE(slot->outcome());
  EXPECT_FALSE(english_list_get_or_start_load(slot, src));  // starts for real now
  ASSERT_TRUE(testing::wait_until([&] { return slot->outcome().has_value(); }));
  auto l = english_list_get_or_start_load(slot, std::nullopt);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->size(), 1u);
}

// ---- learned words --------------------------------------------------------------

TEST(EnglishUserFreq, RecordsOnlyPlainEnglishWords) {
  EnglishUserFreq f;
  f.record("Hello", 1, 100);
  ASSERT_TRUE(f.find("hello"));
  // Each of these is refused: a single letter, digits, non-ASCII letters, a hyphen or apostrophe
  // at either end, and a space.
  for (const char* w : {"a", "x1", "3d", "\xC3\xA9tat", "rock-n-roll", "o'clock", "-ab", "ab'", "ab cd"})
    f.record(w, 1, 100);
  f.record(std::string(41, 'z'), 1, 100);
  f.record(std::string(40, 'y'), 1, 100);
  // Four are kept: hello, rock-n-roll and o'clock with their marks inside the word, and the
  // forty-letter word; forty-one letters is too long.
  EXPECT_EQ(f.size(), 4u);
  EXPECT_TRUE(f.find("rock-n-roll"));
  EXPECT_TRUE(f.find("o'clock"));
  EXPECT_TRUE(f.find(std::string(40, 'y')));
  EXPECT_TRUE(f.dirty());
}

TEST(EnglishUserFreq, AddsWeightsAndKeepsTheLaterTime) {
  EnglishUserFreq f;
  f.record("word", 1, 100);
  // Case-folded onto the same entry, the score becomes 1 + 1.5 = 2.5 and last_used takes the
  // second record's 200.
  f.record("WORD", 1.5, 200);
  ASSERT_TRUE(f.find("word"));
  EXPECT_EQ(f.find("word")->score, 2.5);
  EXPECT_EQ(f.find("word")->last_used, 200);
}

TEST(EnglishUserFreq, EvictsTheOldestFiveHundred) {
  EnglishUserFreq f;
  // Four base-26 letters after w give every i below 26^4 its own word; name(0) is waaaa.
  auto name = [](int i) {
    std::string w = "w";
    for (int k = 0; k < 4; ++k, i /= 26) w += static_cast<char>('a' + i % 26);
    return w;
  };
  for (int i = 0; i < 5000; ++i) f.record(name(i), 1, 1000 + i);
  EXPECT_EQ(f.size(), 5000u);
  // 5000 entries fit without eviction; one more evicts the 500 with the oldest last_used, indices
  // 0 to 499 here, leaving 4500 plus the newcomer.
  f.record("newcomer", 1, 900000);
  EXPECT_EQ(f.size(), 4501u);
  EXPECT_TRUE(f.find("newcomer"));
  EXPECT_FALSE(f.find(name(0)));
  EXPECT_FALSE(f.find(name(499)));
  EXPECT_TRUE(f.find(name(500)));
  EXPECT_TRUE(f.find(name(4999)));
}

TEST(EnglishUserFreq, MergesLearnedWordsBeforeTheList) {
  EnglishUserFreq f;
  f.record("there", 5, 10);
  f.record("then", 3, 10);
  // Learned words come first by score (there 5, then 3), then list words not already given, so
  // then appears once; a limit of 2 keeps only the learned ones.
  EXPECT_EQ(f.merge_completions("th", {"the", "then", "they"}, 4), (Words{"there", "then", "the", "they"}));
  EXPECT_EQ(f.merge_completions("th", {"the", "then", "they"}, 2), (Words{"there", "then"}));
  EXPECT_EQ(f.merge_completions("TH", {}, 4), (Words{"there", "then"}));
  EXPECT_EQ(f.merge_completions("then", {}, 4), Words{});  // not longer than the prefix
  EXPECT_EQ(f.merge_completions("th", {"the"}, 0), Words{});
}

TEST(EnglishUserFreq, WeakWordsNeedTheList) {
  EnglishUserFreq f;
  f.record("alpha", 1, 10);
  f.record("alpine", 1, 10);
  f.record("alps", 2, 10);
  // alps, with score 2, leads on its own; alpha and alpine, with score 1, appear only where the
  // list offers them, so alpine is dropped while alpha moves ahead of the list's also.
  EXPECT_EQ(f.merge_completions("al", {"also", "alpha"}, 5), (Words{"alps", "alpha", "also"}));
}

TEST(EnglishUserFreq, EqualScoresOrderByRecentUse) {
  EnglishUserFreq f;
  f.record("older", 2, 10);
  f.record("oldest", 2, 30);
  EXPECT_EQ(f.merge_completions("ol", {}, 5), (Words{"oldest", "older"}));
}

TEST(EnglishUserFreq, FileRoundTripAndDamagedLines) {
  ScratchFolder dir{"english"};
  // A valid CRLF line, a non-numeric score, too few fields, a second hello that replaces the first
  // (4.5, not 3 + 4.5, with 1e3 read as 1000), and a line with an extra field kept as written,
  // upper case included.
  auto path = dir.file("english_user_freq.tsv",
                       "hello\t3\t100\r\nbad\tabc\t100\nshort\t1\nhello\t4.5\t1e3\nNotLowered\t2\t5\textra\n");
  EnglishUserFreq f(path);
  f.ensure_loaded();
  EXPECT_EQ(f.size(), 2u);
  ASSERT_TRUE(f.find("hello"));
  EXPECT_EQ(f.find("hello")->score, 4.5);
  EXPECT_EQ(f.find("hello")->last_used, 1000);
  EXPECT_TRUE(f.find("NotLowered"));
  EXPECT_FALSE(f.dirty());

  // The fractional time is kept as whole seconds, as the reloaded 1700000000 shows.
  f.record("fresh", 0.25, 1700000000.9);
  ASSERT_TRUE(f.save().ok());
  EXPECT_FALSE(f.dirty());
  EnglishUserFreq back(path);
  back.ensure_loaded();
  EXPECT_EQ(back.size(), 3u);
  ASSERT_TRUE(back.find("fresh"));
  EXPECT_EQ(back.find("fresh")->score, 0.25);
  EXPECT_EQ(back.find("fresh")->last_used, 1700000000);
  auto text = platform::read_file(path);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("hello\t4.5\t1000\n"), std::string::npos);
  EXPECT_NE(text->find("fresh\t0.25\t1700000000\n"), std::string::npos);
  // The damaged lines are in the copy of the file as it was, and no
  // temporary file is left behind.
  EXPECT_NE(platform::read_file(dir.path() / "english_user_freq.tsv.bad").value_or("").find("short\t1\n"),
            std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(EnglishUserFreq, FailedSaveStaysDirty) {
  ScratchFolder dir{"english"};
  EnglishUserFreq f(dir.path() / "missing-folder" / "english_user_freq.tsv");
  f.record("hello", 1, 1);
  // A plain file taking the folder's name makes the save fail, and the entries stay dirty so the
  // next save tries again.
  dir.file("missing-folder", "a file where the folder should be");
  EXPECT_FALSE(f.save().ok());
  EXPECT_TRUE(f.dirty());
  fs::remove(dir.path() / "missing-folder");
  EXPECT_TRUE(f.save().ok());
  EXPECT_FALSE(f.dirty());
  EXPECT_TRUE(fs::exists(dir.path() / "missing-folder" / "english_user_freq.tsv"));
}

TEST(EnglishUserFreq, UnreadableFileIsKeptAsBad) {
  // A line not UTF-8 (the other lines still read); lines of which not one reads.
  struct Case {
    std::string damaged, saved;
  };
  const Case cases[] = {
      {std::string("hello\t1\t1\n\xFF\xFE\n"), "hello\t1\t1\nworld\t1\t1\n"},
      {std::string("hello 3 100\nworld\tmany\tonce\n"), "world\t1\t1\n"},
  };
  for (const Case& c : cases) {
    ScratchFolder dir{"english"};
    auto path = dir.file("english_user_freq.tsv", c.damaged);
    EnglishUserFreq f(path);
    // record runs before any load, yet the saved file still holds the readable lines of the old
    // one, so save reads the existing file before replacing it.
    f.record("world", 1, 1);
    ASSERT_TRUE(f.save().ok());
    EXPECT_EQ(platform::read_file(dir.path() / "english_user_freq.tsv.bad").value_or("<missing>"), c.damaged);
    // Written in no particular order.
    std::string saved = platform::read_file(path).value_or("");
    EXPECT_EQ(saved.size(), c.saved.size());
    EXPECT_NE(saved.find("world\t1\t1\n"), std::string::npos);
  }
}

TEST(EnglishUserFreq, ClearDeletesTheFileForGood) {
  ScratchFolder dir{"english"};
  auto path = dir.file("english_user_freq.tsv", "hello\t3\t100\n");
  EnglishUserFreq f(path);
  f.ensure_loaded();
  EXPECT_EQ(f.size(), 1u);
  // clear removes the file as well as the entries, so a later ensure_loaded has nothing to read
  // back.
  f.clear();
  EXPECT_FALSE(fs::exists(path));
  f.ensure_loaded();
  EXPECT_EQ(f.size(), 0u);
  EXPECT_EQ(f.merge_completions("he", {}, 5), Words{});

  EnglishUserFreq unloaded(dir.file("english_user_freq.tsv", "hello\t3\t100\n"));
  unloaded.clear();
  EXPECT_EQ(unloaded.merge_completions("he", {}, 5), Words{});
}

TEST(EnglishUserFreq, WithoutPathNothingIsWritten) {
  EnglishUserFreq f;
  // With no path the words stay in memory; save reports success and clears dirty without touching
  // disk.
  f.record("hello", 1, 1);
  EXPECT_TRUE(f.save().ok());
  EXPECT_FALSE(f.dirty());
}

TEST(EnglishListSlot, ReadInPlaceWhereFileWorkStaysOnTheCallersThread) {
  if (platform::file_work_on_workers()) GTEST_SKIP() << "the list is read on a worker here";
  ScratchFolder dir{"english"};
  ScopedEnv cache("KOVRA_CACHE_DIR", "off");
  auto slot = std::make_shared<EnglishListSlot>();
  auto l = english_list_get_or_start_load(slot, dir.file("english.txt", "hello\n"));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->size(), 1u);
}

}  // namespace
}  // namespace kovra
