#include "kovra/pinyin/pinyin_user.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "kovra/base/platform.h"
#include "kovra/base/threads.h"
#include "kovra/lexicon/packed.h"
#include "testing/hang_guard.h"
#include "testing/scratch.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

class PinyinUserTest : public ::testing::Test {
 protected:
  std::string read(const fs::path& p) { return testing::read_or_missing(p); }

  testing::ScratchFolder scratch_{"pyuser"};
  fs::path dir_ = scratch_.path();
  fs::path path_ = dir_ / "pinyin-user.tsv";
};

TEST_F(PinyinUserTest, WordLimitIsEightCharacters) {
  auto s = PinyinUserWords::load(std::nullopt);
  struct Case {
    const char* word;
    bool stored;
  } cases[] = {
      {"一二三四五六七八", true},
      {"一二三四五六七八九", false},
      {"", false},
      {"a\tb", false},
      {"a\nb", false},
      {"a\rb", false},
      {"a\x01"
       "b",
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s.record_word("yi", c.word), c.stored) << c.word;
    EXPECT_EQ(s.record_pair("前", c.word), c.stored) << c.word;
    EXPECT_EQ(s.record_pair(c.word, "后"), c.stored) << c.word;
  }
  EXPECT_FALSE(s.record_word("", "字"));
  EXPECT_FALSE(s.record_word("zi\tx", "字"));
  EXPECT_EQ(s.words().size(), 1u);
  EXPECT_EQ(s.pairs().size(), 2u);  // 后 and 一二三四五六七八 as later words
}

TEST_F(PinyinUserTest, PairCostAndPruningAtTheLimit) {
  auto s = PinyinUserWords::load(std::nullopt);
  EXPECT_FALSE(s.pair_cost("a", "b"));
  s.record_pair("a", "b");
  EXPECT_FLOAT_EQ(*s.pair_cost("a", "b"), 2.0f);
  s.record_pair("a", "b");
  EXPECT_NEAR(*s.pair_cost("a", "b"), 2.0f - 0.7f * std::log(2.0f), 1e-6);
  for (int i = 0; i < 7; ++i) s.record_pair("a", "b");
  EXPECT_FLOAT_EQ(*s.pair_cost("a", "b"), 0.5f);
  EXPECT_FALSE(s.pair_cost("b", "a"));

  // 4000 distinct pairs are kept; the 4001st prunes every pair seen once.
  s.record_pair("c", "d");
  s.record_pair("c", "d");
  for (int i = 0; s.pairs().size() < 3999; ++i) s.record_pair("x", "w" + std::to_string(i));
  std::size_t distinct = 0;
  for (auto& [_, in] : s.pairs()) distinct += in.size();
  ASSERT_EQ(distinct, 3999u);
  s.record_pair("y", "z");
  distinct = 0;
  for (auto& [_, in] : s.pairs()) distinct += in.size();
  EXPECT_EQ(distinct, 4000u);
  s.record_pair("y", "zz");
  distinct = 0;
  for (auto& [_, in] : s.pairs()) distinct += in.size();
  EXPECT_EQ(distinct, 2u);
  EXPECT_TRUE(s.pair_cost("a", "b"));
  EXPECT_TRUE(s.pair_cost("c", "d"));
  EXPECT_FALSE(s.pair_cost("y", "z"));
}

TEST_F(PinyinUserTest, LoadSkipsBadLinesAndSaveWritesInOrder) {
  ASSERT_FALSE(platform::write_file(path_,
                                    "ni\t你\t3\r\n"
                                    "hao\t好\t5\n"
                                    "ta\t他\t5\n"
                                    ">a\tb\t3\n"
                                    ">c\tb\t+2\n"
                                    ">a\tz\t-1\n"
                                    "bad\t坏\tx\n"
                                    "two\tfields\n"
                                    "big\t大\t99999999999999999999\n"
                                    "ni\t你\t4\textra\n"));
  auto s = PinyinUserWords::load(path_);
  EXPECT_FALSE(s.dirty());
  EXPECT_EQ(s.words().size(), 3u);
  EXPECT_EQ(s.words().at("ni\t你").count, 4);  // a later line replaces an earlier one
  s.record_word("wo", "我");
  ASSERT_TRUE(s.save());
  ASSERT_TRUE(s.flush());
  EXPECT_FALSE(s.dirty());
  EXPECT_EQ(read(path_),
            "hao\t好\t5\n"  // equal counts: word bytes descending
            "ta\t他\t5\n"
            "ni\t你\t4\n"
            "wo\t我\t1\n"
            ">a\tb\t3\n"
            ">c\tb\t2\n"
            ">a\tz\t-1\n");
  // What was written reads back equal.
  auto again = PinyinUserWords::load(path_);
  EXPECT_EQ(again.serialize(), s.serialize());
  // The lines that did not read are in the copy kept of the file as it was,
  // and no temporary file is left behind.
  EXPECT_NE(read(dir_ / "pinyin-user.tsv.bad").find("two\tfields\n"), std::string::npos);
  std::size_t files = 0;
  for (auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);
}

TEST_F(PinyinUserTest, FailedSaveStaysDirtyAndRetries) {
  fs::path blocked = dir_ / "file-not-folder";
  ASSERT_FALSE(platform::write_file(blocked, "x"));
  auto s = PinyinUserWords::load(blocked / "pinyin-user.tsv");
  s.record_word("ni", "你");
  (void)s.save();
  EXPECT_FALSE(s.flush());
  EXPECT_TRUE(s.dirty());
  (void)s.save();
  EXPECT_FALSE(s.flush());
  EXPECT_TRUE(s.dirty());
  fs::remove(blocked);
  (void)s.save();  // nothing new recorded: the failed write alone makes it write
  EXPECT_TRUE(s.flush());
  EXPECT_FALSE(s.dirty());
  EXPECT_EQ(read(blocked / "pinyin-user.tsv"), "ni\t你\t1\n");
}

TEST_F(PinyinUserTest, UnreadableFileIsKeptAsBadBeforeTheFirstWrite) {
  fs::path bad = path_;
  bad += ".bad";
  // Not UTF-8; lines of which not one reads.
  for (const std::string damaged : {std::string("ni\t\xff\xfe\t3\n"), std::string("ni 你 3\r\nhao\t好\tfive\r\n")}) {
    fs::remove(bad);
    ASSERT_FALSE(platform::write_file(path_, damaged));
    auto s = PinyinUserWords::load(path_);
    EXPECT_TRUE(s.words().empty());
    s.record_word("ni", "你");
    ASSERT_TRUE(s.save());
    ASSERT_TRUE(s.flush());
    EXPECT_EQ(read(path_), "ni\t你\t1\n");
    EXPECT_EQ(read(bad), damaged);
    // Later saves do not touch the kept copy again.
    s.record_word("ni", "你");
    ASSERT_TRUE(s.save());
    ASSERT_TRUE(s.flush());
    EXPECT_EQ(read(bad), damaged);
    EXPECT_EQ(read(path_), "ni\t你\t2\n");
  }
}

// The store does not take in what another program wrote: each such version
// is kept aside once before a save writes over it, so that the copies kept
// earlier are not pushed out by a second copy of the same version.
TEST_F(PinyinUserTest, EachOutsideChangeIsKeptAsideOnce) {
  ASSERT_FALSE(platform::write_file(path_, "ni\t你\t1\n"));
  auto s = PinyinUserWords::load(path_);
  const std::vector<std::string> outside = {"hao\t好\t7\n", "ta\t他\t3\nwo\t我\t2\n"};
  for (const std::string& changed : outside) {
    ASSERT_FALSE(platform::write_file(path_, changed));
    s.record_word("ni", "你");
    ASSERT_TRUE(s.save());
    ASSERT_TRUE(s.flush());
    EXPECT_EQ(read(path_), s.serialize());
  }
  fs::path bad = path_;
  bad += ".bad";
  EXPECT_EQ(read(bad), outside[1]);
  EXPECT_EQ(read(fs::path(bad) += ".1"), outside[0]);
  std::vector<std::string> kept;
  for (auto& e : fs::directory_iterator(dir_)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("pinyin-user.tsv.bad")) kept.push_back(name);
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"pinyin-user.tsv.bad", "pinyin-user.tsv.bad.1"}));
}

TEST_F(PinyinUserTest, RefusedTextLeavesTheFileIntact) {
  ASSERT_FALSE(platform::write_file(path_, "ni\t你\t1\n"));
  auto s = PinyinUserWords::load(path_);
  EXPECT_FALSE(s.record_word("ni", "你\n>x"));
  EXPECT_FALSE(s.dirty());
  EXPECT_TRUE(s.save());
  EXPECT_EQ(read(path_), "ni\t你\t1\n");
}

TEST_F(PinyinUserTest, ClearEmptiesAndSaves) {
  auto s = PinyinUserWords::load(path_);
  s.record_word("ni", "你");
  s.record_pair("你", "好");
  ASSERT_TRUE(s.save());
  s.clear();
  EXPECT_TRUE(s.words().empty());
  EXPECT_TRUE(s.pairs().empty());
  EXPECT_FALSE(s.dirty());
  EXPECT_EQ(read(path_), "");
}

// A save hands over only what changed; whatever the changes, the file written
// must be what the store holds.
TEST_F(PinyinUserTest, EachSaveWritesWhatTheStoreHolds) {
  ASSERT_FALSE(platform::write_file(path_, "ni\t你\t2\nni\t你\t5\nhao\t好\t1\n>你\t好\t2\n"));
  auto written = [&](PinyinUserWords& store, const std::string& step) {
    ASSERT_TRUE(store.save()) << step;
    ASSERT_TRUE(store.flush()) << step;
    EXPECT_EQ(read(path_), store.serialize()) << step;
  };
  auto s = PinyinUserWords::load(path_);
  s.record_word("hao", "好");
  s.record_word("xin", "新");
  s.record_word("xin", "新");
  s.record_pair("你", "好");
  s.record_pair("好", "新");
  written(s, "counts and new rows");
  EXPECT_NE(read(path_).find("ni\t你\t5\n"), std::string::npos);

  PinyinUserWords copy = s;  // a writer of its own
  copy.record_word("a", "阿");
  written(copy, "copy");
  PinyinUserWords moved = std::move(s);
  moved.record_word("ni", "你");
  written(moved, "moved");

  for (int i = 0; i <= static_cast<int>(PinyinUserWords::kMaxPairs); ++i) moved.record_pair("x", std::to_string(i));
  written(moved, "pairs pruned");
  for (int i = 0; i < 300; ++i) moved.record_word("ni", "你");  // many changes between saves
  written(moved, "repeated");
  moved.clear();
  moved.record_word("zai", "在");
  written(moved, "after clear");
  EXPECT_EQ(read(path_), "zai\t在\t1\n");
}

// A write the test holds until it lets it go; it records what each write held.
struct GatedWrite {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int entered = 0;
  std::vector<std::string> written;

  PinyinUserWords::WriteFn fn() {
    return [this](const fs::path& path, std::string_view bytes) {
      std::unique_lock<std::mutex> lock(mu);
      ++entered;
      cv.notify_all();
      cv.wait(lock, [&] { return open; });
      written.emplace_back(bytes);
      return write_file_atomically(path, bytes);
    };
  }
  bool wait_entered(int n) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, testing::hang_guard(), [&] { return entered >= n; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mu);
    open = true;
    cv.notify_all();
  }
};

TEST_F(PinyinUserTest, SaveReturnsBeforeTheWriteAndTheNewestCopyWins) {
  if (!platform::file_work_on_workers()) GTEST_SKIP() << "file work stays on the caller's thread here";
  GatedWrite gate;
  auto s = PinyinUserWords::load(path_);
  s.set_write_for_testing(gate.fn());
  s.record_word("ni", "你");
  ASSERT_TRUE(s.save());  // returns while its write is held
  ASSERT_TRUE(gate.wait_entered(1));
  EXPECT_FALSE(s.dirty());
  // Two more saves while the first write is held: only the newer is written.
  s.record_word("hao", "好");
  ASSERT_TRUE(s.save());
  s.record_word("hao", "好");
  s.record_pair("你", "好");
  ASSERT_TRUE(s.save());
  gate.release();
  ASSERT_TRUE(s.flush());
  const std::string newest = "hao\t好\t2\nni\t你\t1\n>你\t好\t1\n";
  EXPECT_EQ(gate.written, (std::vector<std::string>{"ni\t你\t1\n", newest}));
  EXPECT_EQ(read(path_), newest);
  EXPECT_EQ(s.serialize(), newest);
}

TEST_F(PinyinUserTest, StoreGoneOrNoThreadStillWrites) {
  // Destroying the store waits for the write it handed over.
  {
    GatedWrite gate;
    std::thread opener([&] {
      ASSERT_TRUE(gate.wait_entered(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      gate.release();
    });
    {
      auto s = PinyinUserWords::load(path_);
      s.set_write_for_testing(gate.fn());
      s.record_word("ni", "你");
      ASSERT_TRUE(s.save());
    }
    EXPECT_EQ(read(path_), "ni\t你\t1\n");
    opener.join();
  }
  // No thread can be started: the save writes in place, and says when it failed.
  struct NoThreads {
    ThreadSpawner before = set_thread_spawner([](ThreadBody) { return false; });
    ~NoThreads() { set_thread_spawner(before); }
  } no_threads;
  auto s = PinyinUserWords::load(path_);
  s.record_word("ni", "你");
  EXPECT_TRUE(s.save());
  EXPECT_EQ(read(path_), "ni\t你\t2\n");
  s.set_write_for_testing([](const fs::path&, std::string_view) -> Status { return Error{"disk full"}; });
  s.record_word("ni", "你");
  EXPECT_FALSE(s.save());
  EXPECT_TRUE(s.dirty());
}

}  // namespace
}  // namespace kovra
