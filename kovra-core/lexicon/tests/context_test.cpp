/*
 * Tests ContextModel, which counts how often one text followed another, through its public calls.
 * The first tests work in memory: counts halve every 30 days after the last use, learn times
 * become whole seconds, predict ranks by score and then by byte order, and refused text never
 * dirties the model. The ContextFiles tests use a scratch folder to check how load reads each
 * line, plus the order and cap of to_text. They also cover the .bad copy of a damaged file, a
 * failed save staying dirty, and loading on a worker thread. The last test ties the file's numbers
 * to parse_f64 and parse_i64.
 */
#include "kovra/lexicon/context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "kovra/base/numbers.h"
#include "kovra/base/platform.h"
#include "kovra/base/threads.h"
#include "testing/scratch.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

constexpr double kT0 = 1700000000.0;
// 30 * kDay is the 2592000 seconds in which the tests expect a count to halve.
constexpr double kDay = 86400.0;
constexpr std::string_view kHeader = "# Tarnix五笔 上下文: prev\ttext\tcount\tlast_used\n";

class ContextFiles : public ::testing::Test {
 protected:
  // Each test gets its own scratch folder; read returns a file's contents or the testing helper's
  // marker for a missing file.
  fs::path file(const char* name) const { return dir_ / name; }
  static std::string read(const fs::path& p) { return testing::read_or_missing(p); }

  testing::ScratchFolder scratch_{"context"};
  fs::path dir_ = scratch_.path();
};

TEST(ContextModel, DecayedCounts) {
  struct Case {
    const char* name;
    std::vector<double> learns;  // times of the learns of 我 → 们
    double now;
    double score;
  };
  // Example: in "once, then again after 30 days", the first count of 1 halves to 0.5 by the second
  // learn, which adds 1, giving 1.5. In "twice, then again", 2 halves to 1, and the learn adds 1,
  // giving 2.
  const Case cases[] = {
      {"twice at the same time", {kT0, kT0}, kT0, 2.0},
      {"twice, then again after 30 days", {kT0, kT0, kT0 + 30 * kDay}, kT0 + 30 * kDay, 2.0},
      {"once, then again after 30 days", {kT0, kT0 + 30 * kDay}, kT0 + 30 * kDay, 1.5},
      {"halves in 30 days", {kT0, kT0}, kT0 + 30 * kDay, 1.0},
      {"quarter in 60 days", {kT0}, kT0 + 60 * kDay, 0.25},
      {"future last use is not decayed", {kT0, kT0}, kT0 - 90 * kDay, 2.0},
      {"never learned", {}, kT0, 0.0},
  };
  for (const Case& c : cases) {
    ContextModel m;
    for (double t : c.learns) m.learn("我", "们", t);
    EXPECT_NEAR(m.score("我", "们", c.now), c.score, 1e-12) << c.name;
    // Only a learn marks the model dirty; score does not.
    EXPECT_EQ(m.is_dirty(), !c.learns.empty()) << c.name;
  }
  ContextModel m;
  m.learn("我", "们", kT0);
  m.learn("我", "们", kT0);
  EXPECT_EQ(m.to_text(kT0), std::string(kHeader) + "我\t们\t2.000\t1700000000\n");
  m.learn("我", "们", kT0 + 30 * kDay);
  // The third learn, at kT0 + 30 days, leaves count 2.000 and time 1700000000 + 2592000 =
  // 1702592000.
  EXPECT_EQ(m.to_text(kT0), std::string(kHeader) + "我\t们\t2.000\t1702592000\n");
  EXPECT_EQ(m.score("你", "们", kT0), 0.0);
}

TEST(ContextModel, LearnTimesAreWholeSeconds) {
  ContextModel m;
  // NaN becomes 0, negatives truncate toward zero, values past int64 saturate and fractions are
  // dropped.
  m.learn("a", "nan", std::nan(""));
  m.learn("a", "neg", -1.9);
  m.learn("a", "huge", 1e300);
  m.learn("a", "frac", kT0 + 0.99);
  const auto& a = m.entries().at("a");
  EXPECT_EQ(a.at("nan").last_used, 0);
  EXPECT_EQ(a.at("neg").last_used, -1);
  EXPECT_EQ(a.at("huge").last_used, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(a.at("frac").last_used, 1700000000);
}

TEST(ContextModel, Predict) {
  ContextModel m;
  m.learn("我", "们", kT0);
  m.learn("我", "们", kT0 + 3600);
  m.learn("我", "的", kT0 + 3600);
  m.learn("我", "是", kT0);
  m.learn("我", "是", kT0 + 10);
  m.learn("我", "爱", kT0 + 10);
  using V = std::vector<std::string>;
  // A pair seen once stays under 1.5; seen twice within a day it is offered,
  // the one renewed last first.
  EXPECT_EQ(m.predict("我", 10, 1.5, kT0 + 7200), (V{"们", "是"}));
  EXPECT_EQ(m.predict("我", 1, 1.5, kT0 + 7200), (V{"们"}));
  // A limit of 0, or a previous text never learned, gives nothing even with a minimum of 0.
  EXPECT_EQ(m.predict("我", 0, 1.5, kT0 + 7200), V{});
  EXPECT_EQ(m.predict("他", 10, 0.0, kT0), V{});

  // Equal counts come in byte order of the text.
  ContextModel ties;
  for (const char* t : {"c", "a", "b", "丙", "ab"}) ties.learn("x", t, kT0);
  // A score equal to the minimum is offered: every count here is exactly 1.0 at kT0.
  EXPECT_EQ(ties.predict("x", 10, 1.0, kT0), (V{"a", "ab", "b", "c", "丙"}));
  EXPECT_EQ(ties.predict("x", 2, 1.0, kT0), (V{"a", "ab"}));
  EXPECT_EQ(ties.predict("x", 10, 1.0, kT0 + 1), V{});  // decayed just below 1
}

TEST(ContextModel, ClearAndNoPath) {
  ContextModel m;
  EXPECT_FALSE(m.is_dirty());
  m.learn("a", "b", kT0);
  ASSERT_TRUE(m.save(kT0));  // no path: clean without writing
  EXPECT_FALSE(m.is_dirty());
  m.clear();
  // Clearing counts as a change, so the empty model is written on the next save.
  EXPECT_TRUE(m.is_dirty());
  EXPECT_EQ(m.entry_count(), 0u);
  EXPECT_EQ(m.to_text(kT0), kHeader);
}

TEST(ContextModel, RefusesControlCharacters) {
  ContextModel m;
  // Each bad string is tried both as the previous text and as the following one.
  for (const std::string& bad : std::vector<std::string>{"a\tb", "a\nb", "a\r", std::string("a\0b", 3), "\x1b[0m"}) {
    m.learn(bad, "ok", kT0);
    m.learn("ok", bad, kT0);
  }
  EXPECT_FALSE(m.is_dirty());
  EXPECT_EQ(m.entry_count(), 0u);
}

TEST_F(ContextFiles, ReadingSkipsMalformedLines) {
  // Six lines are read: b, c (extra field ignored), d, h (signs accepted), the empty text with 1e1
  // = 10, and b → a. The line starting with #, e, f, g, the control character and the blank line
  // are dropped.
  testing::put_file(file("context.tsv"),
                    std::string(kHeader) +
                        "#x\ty\t1\t1\n"
                        "a\tb\t1.5\t100\n"
                        "a\tc\t2\t100\textra\n"
                        "a\td\t3\t100\r\n"  // CR LF reads as LF
                        "a\te\t3\n"         // three fields
                        "a\tf\tx\t100\n"    // count not a number
                        "a\tg\t1\t1.5\n"    // last_used not an integer
                        "a\th\t+4\t+100\n"
                        "a\t\t1e1\t-5\n"  // an empty text still reads
                        "b\ta\t1\t100\n"
                        "b\ta\t7\t200\n"      // replaces the line before
                        "c\x01\ta\t1\t100\n"  // control character
                        "\n");
  ContextModel m = ContextModel::load(file("context.tsv"));
  EXPECT_FALSE(m.is_dirty());
  EXPECT_EQ(m.entry_count(), 6u);
  // A score taken at the line's own time equals the stored count, undecayed.
  EXPECT_EQ(m.score("a", "b", 100), 1.5);
  EXPECT_EQ(m.score("a", "c", 100), 2.0);
  EXPECT_EQ(m.score("a", "h", 100), 4.0);
  EXPECT_EQ(m.score("a", "", -5), 10.0);
  EXPECT_EQ(m.score("b", "a", 200), 7.0);
  EXPECT_EQ(m.score("a", "d", 100), 3.0);

  // Written back with three decimals, ordered by prev then text.
  EXPECT_EQ(m.to_text(0), std::string(kHeader) +
                              "a\t\t10.000\t-5\n"
                              "a\tb\t1.500\t100\n"
                              "a\tc\t2.000\t100\n"
                              "a\td\t3.000\t100\n"
                              "a\th\t4.000\t100\n"
                              "b\ta\t7.000\t200\n");
}

TEST_F(ContextFiles, SaveWritesAndLoadsBack) {
  ContextModel m = ContextModel::load(file("context.tsv"));  // missing: empty, keeps the path
  m.learn("中", "国", kT0);
  m.learn("中", "国", kT0);
  m.learn("中", "文", kT0 + 1);
  // A learn at 12.3456 is stored and written as 12.
  m.learn("Z", "a", 12.3456);
  ASSERT_TRUE(m.save(kT0 + 1));
  EXPECT_FALSE(m.is_dirty());
  const std::string text = std::string(kHeader) +
                           "Z\ta\t1.000\t12\n"
                           "中\t国\t2.000\t1700000000\n"
                           "中\t文\t1.000\t1700000001\n";
  EXPECT_EQ(read(file("context.tsv")), text);
  ContextModel back = ContextModel::load(file("context.tsv"));
  EXPECT_EQ(back.to_text(kT0 + 1), text);
  EXPECT_EQ(back.score("中", "国", kT0), 2.0);
  // A clean read leaves no .bad copy.
  EXPECT_FALSE(fs::exists(file("context.tsv.bad")));
}

TEST_F(ContextFiles, FileKeepsTheStrongest50000) {
  // 50001 pairs with counts 1 … 50001 (count i+1 for pair i); the weakest goes.
  std::string text(kHeader);
  for (int i = 50000; i >= 0; --i) {
    // Pair i is p(i % 97) → t(i), spreading 50001 pairs over 97 previous texts.
    text += "p" + std::to_string(i % 97) + "\tt" + std::to_string(i) + "\t" + std::to_string(i + 1) + "\t100\n";
  }
  testing::put_file(file("context.tsv"), text);
  ContextModel m = ContextModel::load(file("context.tsv"));
  ASSERT_EQ(m.entry_count(), 50001u);

  std::string out = m.to_text(100);
  EXPECT_EQ(m.entry_count(), 50001u);  // only the file is cut
  EXPECT_EQ(out.find("\tt0\t"), std::string::npos);
  // t97 has count 98 and stays; 97 % 97 is 0, so its previous text is p0.
  EXPECT_NE(out.find("p0\tt97\t98.000\t100\n"), std::string::npos);
  std::vector<std::pair<std::string, std::string>> keys;
  std::string_view rest = std::string_view(out).substr(kHeader.size());
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    std::size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
    keys.emplace_back(line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1));
    rest.remove_prefix(nl + 1);
  }
  // Exactly one line is gone, and lines are in (prev, text) order.
  EXPECT_EQ(keys.size(), 50000u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

  // A not-a-number count is the first to go.
  testing::put_file(file("nan.tsv"), text + "q\tnan\tNaN\t100\n");
  ContextModel with_nan = ContextModel::load(file("nan.tsv"));
  out = with_nan.to_text(100);
  EXPECT_EQ(out.find("q\tnan"), std::string::npos);
  EXPECT_EQ(out.find("\tt0\t"), std::string::npos);
  EXPECT_NE(out.find("\tt1\t2.000"), std::string::npos);
}

// A line that is not UTF-8 costs that line only; the file as it was is kept.
TEST_F(ContextFiles, DamagedFileIsKeptAsBadAndTheModelWorks) {
  // The damaged file has no header and one good line.
  const std::string damaged = "a\tb\t1\t1\n\xc3\x28\n";
  testing::put_file(file("context.tsv"), damaged);
  ContextModel m = ContextModel::load(file("context.tsv"));
  EXPECT_EQ(m.entry_count(), 1u);
  m.learn("a", "c", kT0);
  ASSERT_TRUE(m.save(kT0));
  // The first save copies the damaged bytes to .bad and rewrites the file with a header.
  EXPECT_EQ(read(file("context.tsv.bad")), damaged);
  EXPECT_EQ(read(file("context.tsv")), std::string(kHeader) + "a\tb\t1.000\t1\na\tc\t1.000\t1700000000\n");
  m.learn("a", "d", kT0);
  ASSERT_TRUE(m.save(kT0));
  // A second save leaves the .bad copy as it was.
  EXPECT_EQ(read(file("context.tsv.bad")), damaged);
}

TEST_F(ContextFiles, RefusedTextLeavesTheFileIntact) {
  const std::string original = std::string(kHeader) + "a\tb\t1.000\t5\n";
  testing::put_file(file("context.tsv"), original);
  ContextModel m = ContextModel::load(file("context.tsv"));
  // A text holding a line end is refused, so nothing is dirty, and the save leaves the original
  // bytes.
  m.learn("a", "x\ny\tz\t9\t9", kT0);
  ASSERT_TRUE(m.save(kT0));
  EXPECT_EQ(read(file("context.tsv")), original);
}

TEST_F(ContextFiles, FailedSaveStaysDirty) {
  testing::put_file(file("blocker"), "");
  // A path below a regular file cannot be created, so the save fails.
  ContextModel m = ContextModel::load(file("blocker") / "context.tsv");
  m.learn("a", "b", kT0);
  EXPECT_FALSE(m.save(kT0).ok());
  EXPECT_TRUE(m.is_dirty());
  // set_path redirects the same unsaved edits.
  m.set_path(file("context.tsv"));
  ASSERT_TRUE(m.save(kT0));
  EXPECT_FALSE(m.is_dirty());
  EXPECT_EQ(ContextModel::load(file("context.tsv")).score("a", "b", kT0), 1.0);
}

TEST_F(ContextFiles, ReadOnAWorkerServesEveryCallAsARead) {
  const std::string text = std::string(kHeader) + "中\t国\t2.000\t1700000000\n";
  testing::put_file(file("context.tsv"), text);
  // Learning takes the read entries first: the count grows from the file's.
  ContextModel learned = ContextModel::load_in_background(file("context.tsv"));
  learned.learn("中", "国", kT0);
  // The file's count of 2 plus one learn at its own last-used time gives 3 with no decay.
  EXPECT_EQ(learned.score("中", "国", kT0), 3.0);
  ASSERT_TRUE(learned.save(kT0));
  EXPECT_EQ(read(file("context.tsv")), std::string(kHeader) + "中\t国\t3.000\t1700000000\n");

  // A copy made before any use holds the entries, and so does its source.
  testing::put_file(file("context.tsv"), text);
  ContextModel source = ContextModel::load_in_background(file("context.tsv"));
  ContextModel copy = source;
  EXPECT_EQ(copy.score("中", "国", kT0), 2.0);
  EXPECT_EQ(source.score("中", "国", kT0), 2.0);
  EXPECT_EQ(source.entry_count(), 1u);

  // Clearing drops the read entries too, not only those there so far.
  ContextModel cleared = ContextModel::load_in_background(file("context.tsv"));
  cleared.clear();
  EXPECT_EQ(cleared.entry_count(), 0u);
  EXPECT_EQ(cleared.predict("中", 5, 0.0, kT0), std::vector<std::string>{});
}

TEST_F(ContextFiles, ReadOnAWorkerKeepsADamagedFile) {
  const std::string damaged = "a\tb\t1\t1\n\xc3\x28\n";
  testing::put_file(file("context.tsv"), damaged);
  ContextModel m = ContextModel::load_in_background(file("context.tsv"));
  m.learn("a", "c", kT0);
  ASSERT_TRUE(m.save(kT0));
  EXPECT_EQ(read(file("context.tsv.bad")), damaged);
  EXPECT_EQ(read(file("context.tsv")), std::string(kHeader) + "a\tb\t1.000\t1\na\tc\t1.000\t1700000000\n");
}

TEST_F(ContextFiles, ReadInPlaceWithoutAThread) {
  testing::put_file(file("context.tsv"), std::string(kHeader) + "a\tb\t1.000\t5\n");
  // A spawner that refuses every thread makes load_in_background read in the calling thread. The
  // previous spawner is restored before checking, so later tests keep it.
  ThreadSpawner before = set_thread_spawner([](ThreadBody) { return false; });
  ContextModel m = ContextModel::load_in_background(file("context.tsv"));
  set_thread_spawner(before);
  EXPECT_EQ(m.entry_count(), 1u);
}

TEST_F(ContextFiles, CountsAndTimesReadAsTheGeneralParsersReadThem) {
  const char* counts[] = {"1.000",
                          "0.001",
                          "007.250",
                          "123456789012.345",
                          "9007199254740.992",
                          "9007199254740.993",
                          "99999999999999999.999",
                          "1.5",
                          "2",
                          "-1.000",
                          "+1.000",
                          "1e3",
                          "1.00x"};
  const char* times[] = {"100", "0", "007", "-5", "+5", "999999999999999999", "9999999999999999999", "1x"};
  std::string text(kHeader);
  // Each count string is also the following text, so each line has its own key under "c"; times do
  // the same under "t".
  for (const char* c : counts) text += std::string("c\t") + c + "\t" + c + "\t100\n";
  for (const char* t : times) text += std::string("t\t") + t + "\t1.000\t" + t + "\n";
  testing::put_file(file("context.tsv"), text);
  ContextModel m = ContextModel::load(file("context.tsv"));
  for (const char* c : counts) {
    const auto want = parse_f64(c);
    const auto& following = m.entries().at("c");
    // A line is present exactly when the general parser accepts its field, and then it holds the
    // same value.
    ASSERT_EQ(following.count(c) == 1, want.has_value()) << c;
    if (want) {
      EXPECT_EQ(following.at(c).count, *want) << c;
    }
  }
  for (const char* t : times) {
    const auto want = parse_i64(t);
    const auto& following = m.entries().at("t");
    ASSERT_EQ(following.count(t) == 1, want.has_value()) << t;
    if (want) {
      EXPECT_EQ(following.at(t).last_used, *want) << t;
    }
  }
}

}  // namespace
}  // namespace kovra
