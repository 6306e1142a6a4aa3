/*
 * Tests Engine from end to end: which table files it opens from an ordered list of folders, how
 * its user stores load, save and keep a damaged file aside as .bad, how query orders Wubi, Pinyin,
 * user and context candidates, how phrase codes are formed, what it learns from commits, how
 * library edits behave, and the automatic-commit checks. File tests use the EngineFiles fixture,
 * which gives each test a scratch folder with a, b and user subfolders. Every other test builds an
 * Engine in memory from rows with engine_with. Every call that takes a time is passed a value
 * counted from kT0, so scores, decay and stamps are repeatable.
 */
#include "kovra/engine/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kovra/base/platform.h"
#include "kovra/base/text.h"
#include "kovra/base/threads.h"
#include "kovra/base/tsv.h"
#include "kovra/lexicon/table.h"
#include "testing/hang_guard.h"
#include "testing/pinyin_fixture.h"
#include "testing/scratch.h"
#include "testing/tables.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

// A fixed "now" in seconds; the stored integer 1700000000 in the expectations is this value
// truncated.
constexpr double kT0 = 1700000000.0;
// The header lines the stores write, without their LF.
constexpr std::string_view kUserDictHeader = "# Tarnix五笔 用户词库: kind\tcode\ttext\tcount\tlast_used\tsource";
constexpr std::string_view kContextHeader = "# Tarnix五笔 上下文: prev\ttext\tcount\tlast_used";

using testing::table_from_rows;

// The characters the learning and library tests type, with their Wubi codes.
std::vector<TableEntry> base_rows() {
  // Every row has weight 10 and usage 0. 人 has two codes, so char_code has to choose the longest,
  // and 你好 and 中国 are table words that add_word refuses.
  return {
      {"wqiy", "你", 10, 0},   {"vbg", "好", 10, 0},    {"trnt", "我", 10, 0}, {"wun", "们", 10, 0},
      {"mmmm", "山", 10, 0},   {"iiii", "水", 10, 0},   {"gdi", "天", 10, 0},  {"fbn", "地", 10, 0},
      {"khk", "中", 10, 0},    {"wxf", "华", 10, 0},    {"w", "人", 10, 0},    {"wwww", "人", 10, 0},
      {"lgyi", "国", 10, 0},   {"nav", "民", 10, 0},    {"awu", "共", 10, 0},  {"tkt", "和", 10, 0},
      {"rqyy", "的", 10, 0},   {"ymc", "世", 10, 0},    {"lwj", "界", 10, 0},  {"wyn", "今", 10, 0},
      {"wqvb", "你好", 10, 0}, {"khlg", "中国", 10, 0},
  };
}

// Only the Wubi table is set: no Pinyin table, empty user stores, default settings, and no file is
// read or written.
Engine engine_with(const std::vector<TableEntry>& rows) {
  Engine e;
  e.wubi = table_from_rows(rows);
  return e;
}

std::vector<std::string> texts(const std::vector<Candidate>& list) {
  std::vector<std::string> out;
  for (const Candidate& c : list) out.push_back(c.text);
  return out;
}

// Checks that each candidate's index matches its place after all merging and reordering.
void expect_indexes_are_positions(const std::vector<Candidate>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].index, i) << list[i].text;
}

// ---------------------------------------------------------------------------
// Files: construction, the frequency file, saving.

class EngineFiles : public ::testing::Test {
 protected:
  // Folders a and b are the table folders in that order; user receives the stores.
  void SetUp() override {
    fs::create_directories(dir_ / "a");
    fs::create_directories(dir_ / "b");
    fs::create_directories(dir_ / "user");
  }
  // A missing file reads as "<missing>", so an expectation can tell an absent .bad file from an
  // empty one.
  static std::string read(const fs::path& p) { return testing::read_or_missing(p); }
  // Each call builds a fresh Engine from disk, so a second open shows what an earlier save wrote.
  Engine open() {
    std::vector<fs::path> folders{dir_ / "a", dir_ / "b"};
    return Engine::create(folders, dir_ / "user");
  }
  fs::path user(const char* name) const { return dir_ / "user" / name; }

  testing::ScratchFolder scratch_{"engine"};
  fs::path dir_ = scratch_.path();
  // Points KOVRA_CACHE_DIR at a folder inside the scratch folder for as long as the fixture lives.
  testing::ScopedEnv cache_env_{"KOVRA_CACHE_DIR", platform::path_to_utf8(dir_ / "cache")};
};

// Folder order outranks file kind: a packed table in folder a is taken over a text table in folder
// b.
TEST_F(EngineFiles, PackedTableInEarlierFolderBeatsTextTableInLaterOne) {
  testing::put_file(dir_ / "src.tsv", "aaaa\t工\t10\n");
  // Builds the packed table from a one-row text table, with 4 as the longest code.
  ASSERT_TRUE(table_file_from_text(dir_ / "src.tsv", dir_ / "a" / "wubi86.bin", 4));
  testing::put_file(dir_ / "b" / "wubi86.tsv", "aaaa\t式\t10\n");
  EXPECT_EQ(Engine::find_table_file(std::vector<fs::path>{dir_ / "a", dir_ / "b"}, "wubi86"),
            dir_ / "a" / "wubi86.bin");
  Engine e = open();
  ASSERT_TRUE(e.wubi);
  EXPECT_EQ(texts(e.query("aaaa", 5, kT0)), (std::vector<std::string>{"工"}));

  // Within one folder the text table is named first; nothing anywhere: none.
  testing::put_file(dir_ / "a" / "wubi86.tsv", "aaaa\t戈\t10\n");
  // With b listed first, b's text table wins even though a now holds both kinds.
  EXPECT_EQ(Engine::find_table_file(std::vector<fs::path>{dir_ / "b", dir_ / "a"}, "wubi86"),
            dir_ / "b" / "wubi86.tsv");
  EXPECT_EQ(Engine::find_table_file(std::vector<fs::path>{dir_ / "a"}, "wubi86"), dir_ / "a" / "wubi86.tsv");
  // No folder holds a Pinyin table, so the search finds nothing.
  EXPECT_FALSE(Engine::find_table_file(std::vector<fs::path>{dir_ / "a"}, "pinyin"));
}

TEST_F(EngineFiles, UserTableJoinsWubiAndMissingFilesGiveEmptyEngine) {
  // With no table files the engine still opens: both tables are null, a query is empty, and
  // freq_path already points into the user folder.
  Engine bare = open();
  EXPECT_FALSE(bare.wubi);
  EXPECT_FALSE(bare.pinyin);
  EXPECT_TRUE(bare.query("aaaa", 5, kT0).empty());
  EXPECT_EQ(bare.freq_path, user("wubi_user_freq.tsv"));

  testing::put_file(dir_ / "b" / "wubi86.tsv", "aaaa\t工\t10\n");
  fs::create_directories(dir_ / "user" / "models");
  testing::put_file(dir_ / "user" / "models" / "user.tsv", "aaaa\t自造\t5\n");
  // The row from user/models/user.tsv follows the table's row of the same code.
  EXPECT_EQ(texts(open().query("aaaa", 5, kT0)), (std::vector<std::string>{"工", "自造"}));
}

// The short codes' answers ranked on a worker after opening give the lists
// that ranking them when first asked gives.
TEST_F(EngineFiles, ShortCodesRankedAfterOpenGiveTheSameLists) {
  // 2000 rows drawn with a fixed-seed generator. Codes are 1 to 4 letters from a, b and c, so
  // every short code has many rows. Weights run 1 to 9, and about one row in four gets a nonzero
  // usage below 500.
  std::string table;
  std::uint64_t s = 11;
  for (int i = 0; i < 2000; ++i) {
    // One step of a linear congruential generator; different bit ranges of s then choose the code,
    // weight and usage.
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    std::string code;
    for (int k = 0, len = 1 + static_cast<int>((s >> 40) % 4); k < len; ++k)
      code += static_cast<char>('a' + (s >> (20 + 3 * k)) % 3);
    // Each text is a fixed prefix plus the row number, so no two rows share a text.
    table += code + "\t" + "\xE5\xAD\x97" + std::to_string(i) + "\t" + std::to_string(1 + (s >> 50) % 9) + "\t" +
             std::to_string((s >> 33) % 4 ? 0 : (s >> 36) % 500) + "\n";
  }
  testing::put_file(dir_ / "a" / "wubi86.tsv", table);
  const char* codes[] = {"a", "b", "c", "ab", "ba", "cc", "aa", "abc"};
  Engine settled = open();
  // Fails the test if the background ranking of short codes never reports being done.
  ASSERT_TRUE(testing::wait_until([&] { return settled.short_codes_ranked(); }));
  ASSERT_TRUE(settled.wubi);
  Engine asked_first;  // not opened: ranks each code when it is first asked
  // Both engines share one table object, so only the way the short codes are ranked differs.
  asked_first.wubi = settled.wubi;
  for (const char* c : codes) {
    // Limit 3 checks the head of each list and 40 checks the longer tail.
    for (std::size_t limit : {3, 40}) {
      EXPECT_EQ(texts(settled.query(c, limit, kT0)), texts(asked_first.query(c, limit, kT0))) << c << " " << limit;
    }
  }
}

TEST_F(EngineFiles, PinyinFromModelBesideUnloadableTableStopsTheSearch) {
  // The empty table in a fails to load, but the model in a still supplies Pinyin, and the search
  // stops at a without reaching b's table.
  testing::put_file(dir_ / "a" / "pinyin.tsv", "");  // holds no row: cannot be loaded
  testing::put_file(dir_ / "a" / "pinyin-lm.bin", testing::fixture_image());
  testing::put_file(dir_ / "b" / "pinyin.tsv", "nihao\t泥嚎\t10\n");
  Engine e = open();
  ASSERT_TRUE(e.pinyin);
  std::vector<TableEntry> rows = e.pinyin->lookup_exact("nihao", 8);
  ASSERT_FALSE(rows.empty());
  // 你好 comes from the fixture model, not from b's row 泥嚎.
  EXPECT_EQ(rows[0].text, "你好");

  // Without the model the later folder's table is taken.
  fs::remove(dir_ / "a" / "pinyin-lm.bin");
  EXPECT_EQ(open().pinyin->lookup_exact("nihao", 8).at(0).text, "泥嚎");
}

// A frequency line is code, text, score and time, separated by tabs. The score must be a finite
// number and the time an integer; a leading + is accepted. A fifth field, a missing field, or a
// non-numeric, infinite or NaN value makes the line fail.
TEST(EngineFreqFile, LinesThatLoadAndLinesThatAreSkipped) {
  struct Case {
    const char* line;
    bool loads;
  } cases[] = {
      {"abcd\t工\t2.5\t1700000000", true},
      {"abcd\t工\t2.5\t+1700000000", true},
      {"abcd\t工\t2.5\t1700000000\tx", false},
      {"abcd\t工\tx\t1700000000", false},
      {"abcd\t工\t2.5\t1.5e", false},
      {"abcd\t工\t2.5\t1700000000\r", true},  // CR LF reads as LF
      {"abcd\t工\t2.5", false},
      {"abcd\t工\tinf\t1700000000", false},
      {"abcd\t工\tNaN\t1700000000", false},
  };
  for (const Case& c : cases) {
    EntryLines seen;
    // The trailing empty lines show that blank lines neither load nor count against whole().
    Engine::FreqMap m = Engine::parse_freq_text(std::string(c.line) + "\n\n", &seen);
    EXPECT_EQ(!m.empty(), c.loads) << c.line;
    EXPECT_EQ(seen.whole(), c.loads) << c.line;
    if (c.loads) {
      EXPECT_EQ(m["abcd"]["工"], (FreqEntry{2.5, 1700000000}));
    }
  }
  // A later line of the same pair replaces an earlier one.
  Engine::FreqMap m = Engine::parse_freq_text("abc\t工\t1\t5\nabc\t工\t3\t6\n");
  // When a pair appears twice, only its last line counts, so score 3 and time 6 win over 1 and 5.
  EXPECT_EQ(m["abc"]["工"], (FreqEntry{3, 6}));
}

// Scores and times are written in their shortest form: 1.0 as "1", 1.5 as "1.5", and a negative
// time as it is. A save clears freq_dirty.
TEST_F(EngineFiles, FrequencyFileWrittenAsShortestNumbers) {
  Engine e = open();
  e.user_freq["aaaa"]["工"] = {1.0, 1700000000};
  e.freq_dirty = true;
  ASSERT_TRUE(e.save(kT0));
  EXPECT_EQ(read(user("wubi_user_freq.tsv")), "aaaa\t工\t1\t1700000000\n");
  EXPECT_FALSE(e.freq_dirty);

  e.user_freq["aaaa"]["工"] = {1.5, -3};
  e.freq_dirty = true;
  ASSERT_TRUE(e.save(kT0));
  EXPECT_EQ(read(user("wubi_user_freq.tsv")), "aaaa\t工\t1.5\t-3\n");
  // A fresh open reads back exactly what was written.
  EXPECT_EQ(open().user_freq["aaaa"]["工"], (FreqEntry{1.5, -3}));
}

TEST_F(EngineFiles, DamagedFrequencyFileKeptAsBadBeforeOverwrite) {
  // The byte 0xff is not UTF-8, so the file's one line fails and nothing loads.
  testing::put_file(user("wubi_user_freq.tsv"), "abc\t\xff\t1\t2\n");
  Engine e = open();
  EXPECT_TRUE(e.user_freq.empty());
  e.record_choice("abc", "工", kT0);
  ASSERT_TRUE(e.save(kT0));
  // The first save keeps the unreadable file under .bad before replacing it.
  EXPECT_EQ(read(user("wubi_user_freq.tsv.bad")), "abc\t\xff\t1\t2\n");
  // The new line holds score 1 and kT0 truncated, from the single record_choice.
  EXPECT_EQ(read(user("wubi_user_freq.tsv")), "abc\t工\t1\t1700000000\n");
}

// Files saved by an editor with CR LF or lone CR line ends lose nothing, and
// count as readable: no copy is kept when they are saved again.
class EngineLineEnds : public EngineFiles, public ::testing::WithParamInterface<const char*> {};

TEST_P(EngineLineEnds, FilesKeepEveryEntry) {
  // Joins the given lines, ending each with the line end under test.
  auto lines = [](std::initializer_list<std::string_view> list) {
    std::string out;
    for (std::string_view l : list) out.append(l).append(GetParam());
    return out;
  };
  testing::put_file(user("user_dict.tsv"),
                    lines({kUserDictHeader, "phrase\tabcd\t你们\t3\t1700000000\tmanual", "demote\tvbg\t好\t0\t5\t"}));
  testing::put_file(user("context.tsv"),
                    lines({kContextHeader, "你\t好\t2.000\t1700000000", "我\t们\t1.500\t1700000001"}));
  testing::put_file(user("wubi_user_freq.tsv"), lines({"abc\t工\t2.5\t1700000000", "abcd\t式\t1\t5"}));
  Engine e = open();
  ASSERT_TRUE(e.user_dict.find("你们"));
  EXPECT_EQ(e.user_dict.find("你们")->source, PhraseSource::Manual);
  EXPECT_TRUE(e.user_dict.is_demoted("vbg", "好"));
  EXPECT_EQ(e.context.entry_count(), 2u);
  // Asked at the same time it was stored, the 1.500 score comes back without decay.
  EXPECT_DOUBLE_EQ(e.context.score("我", "们", 1700000001.0), 1.5);
  EXPECT_EQ(e.user_freq["abc"]["工"], (FreqEntry{2.5, 1700000000}));
  EXPECT_EQ(e.user_freq["abcd"]["式"], (FreqEntry{1, 5}));

  // Each store gets a change, so the save writes all three files.
  e.user_dict.demote("abc", "工", kT0);
  e.context.learn("你", "们", kT0);
  e.record_choice("abc", "工", kT0);
  ASSERT_TRUE(e.save(kT0));
  for (const char* name : {"user_dict.tsv", "context.tsv", "wubi_user_freq.tsv"}) {
    // Saved files use LF only, whatever line ends were read.
    EXPECT_EQ(read(user(name)).find('\r'), std::string::npos) << name;
    EXPECT_FALSE(fs::exists(user((std::string(name) + ".bad").c_str()))) << name;
  }
  // The two loaded context pairs plus the newly learned 你→们 make three.
  EXPECT_EQ(open().context.entry_count(), 3u);
}

INSTANTIATE_TEST_SUITE_P(CrLfAndLoneCr, EngineLineEnds, ::testing::Values("\r\n", "\r"));

// A file holding a line that does not read is not what the store will write:
// it is kept aside before the first save replaces it, whatever its first
// line. A file of the format's header and empty lines only is an empty store.
TEST_F(EngineFiles, FileWithLinesThatDoNotReadIsKeptAsBad) {
  struct Case {
    const char* name;
    std::string text;
    bool kept;
  };
  const Case cases[] = {
      {"user_dict.tsv", "phrase abcd 你们 3 1700000000\n", true},
      {"user_dict.tsv", std::string(kUserDictHeader) + "\n\n", false},
      {"user_dict.tsv", "# a note of the user's own\n", true},
      {"user_dict.tsv", "#phrase\tabcd\t你们\t3\t1700000000\tmanual\n", true},  // lines put out of use
      {"context.tsv", "# header\n你 好 2.000 1700000000\n", true},
      {"context.tsv", "", false},
      {"wubi_user_freq.tsv", "abc\t工\tmany\tlong ago\n", true},
      {"wubi_user_freq.tsv", "\r\n\n", false},
      // Some lines read: they are kept, and the file is kept for the others.
      {"wubi_user_freq.tsv", "abc\t工\t1\t5\njunk\n", true},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty user folder, so only that case's file can end up as .bad.
    fs::remove_all(dir_ / "user");
    fs::create_directories(dir_ / "user");
    testing::put_file(user(c.name), c.text);
    Engine e = open();
    // Changing all three stores makes the save rewrite every file, including the one under test.
    e.user_dict.demote("abc", "工", kT0);
    e.context.learn("你", "们", kT0);
    e.record_choice("abc", "工", kT0);
    ASSERT_TRUE(e.save(kT0)) << c.name;
    const std::string bad = read(user((std::string(c.name) + ".bad").c_str()));
    // The .bad copy is byte for byte the old file; when nothing was kept, read returns
    // "<missing>".
    EXPECT_EQ(bad, c.kept ? c.text : "<missing>") << c.name << ": " << c.text;
  }
}

// A word another program wrote into user_dict.tsv while the engine ran is
// kept by the engine's save and offered as a user word from then on.
TEST_F(EngineFiles, WordsAnotherProgramAddedAreKeptAndKnown) {
  Engine e = open();
  ASSERT_TRUE(e.user_dict.add("工人", "aaww", PhraseSource::Manual, kT0));
  // Written behind the engine's back, after its own add and before its save.
  testing::put_file(user("user_dict.tsv"), std::string(kUserDictHeader) + "\nphrase\tgdfb\t天地\t1\t5\tmanual\n");
  ASSERT_TRUE(e.save(kT0));
  // The merged word is known at once, with the code from the file.
  EXPECT_TRUE(e.knows_word("天地"));
  EXPECT_EQ(e.char_code("天地"), "gdfb");
  Engine back = open();
  EXPECT_TRUE(back.user_dict.find("天地"));
  EXPECT_TRUE(back.user_dict.find("工人"));
  // A valid file from another writer is merged rather than kept aside.
  EXPECT_FALSE(fs::exists(user("user_dict.tsv.bad")));
}

TEST_F(EngineFiles, OutdatedPhraseCodeMovesAtLoad) {
  testing::put_file(user("user_dict.tsv"), "phrase\tabcd\t你们\t3\t1700000000\tmanual\n");
  // No Wubi table: the code stays.
  Engine without = open();
  EXPECT_EQ(without.user_dict.find("你们")->code, "abcd");
  EXPECT_FALSE(without.user_dict.is_dirty());
  EXPECT_EQ(without.char_code("你们"), "abcd");

  testing::put_file(dir_ / "a" / "wubi86.tsv", "wqiy\t你\t10\nwun\t们\t10\n");
  Engine e = open();
  // Two-character code: the first two letters of each character, so wqiy and wun give wqwu. The
  // count is kept, and the store turns dirty so that the next save writes the new code.
  EXPECT_EQ(e.user_dict.find("你们")->code, "wqwu");
  EXPECT_EQ(e.user_dict.find("你们")->count, 3);
  EXPECT_TRUE(e.user_dict.is_dirty());
  EXPECT_EQ(e.char_code("你们"), "wqwu");
  EXPECT_EQ(texts(e.query("wqwu", 5, kT0)), (std::vector<std::string>{"你们"}));
}

TEST_F(EngineFiles, PhrasesSharingCharactersMoveAtLoad) {
  // Characters are looked up once and shared by the phrases; a character
  // without a code keeps every phrase that holds it where it was.
  testing::put_file(user("user_dict.tsv"),
                    "phrase\taaaa\t你们\t1\t1\tauto\n"
                    "phrase\tbbbb\t们你\t1\t1\tauto\n"
                    "phrase\tcccc\t你们你\t1\t1\tauto\n"
                    "phrase\tdddd\t你们无你们\t1\t1\tauto\n"
                    "phrase\teeee\t你无\t1\t1\tauto\n"
                    "phrase\tffff\t无们\t1\t1\tauto\n"
                    "phrase\tgggg\t你们们你\t1\t1\tauto\n");
  testing::put_file(dir_ / "a" / "wubi86.tsv", "wqiy\t你\t10\nwun\t们\t10\n");
  Engine e = open();
  // Three characters take one letter from each of the first two and two from the last (你们你 gives
  // wwwq). Four or more take the first letter of the first three and of the last (你们们你 gives
  // wwww). Any 无 keeps the old code.
  const std::pair<const char*, const char*> want[] = {
      {"你们", "wqwu"}, {"们你", "wuwq"}, {"你们你", "wwwq"},   {"你们无你们", "dddd"},
      {"你无", "eeee"}, {"无们", "ffff"}, {"你们们你", "wwww"},
  };
  for (const auto& [text, code] : want) EXPECT_EQ(e.user_dict.find(text)->code, code) << text;
}

TEST_F(EngineFiles, TablesOpenWithoutAThread) {
  testing::put_file(dir_ / "a" / "wubi86.tsv", "wqiy\t你\t10\n");
  testing::put_file(dir_ / "a" / "pinyin-lm.bin", testing::fixture_image());
  // Any thread the engine asks for is refused, so the tables must load on the calling thread.
  ThreadSpawner before = set_thread_spawner([](ThreadBody) { return false; });
  Engine e = open();
  // The spawner is restored before any ASSERT can return early, so later tests get real threads.
  set_thread_spawner(before);
  ASSERT_TRUE(e.wubi);
  ASSERT_TRUE(e.pinyin);
  EXPECT_EQ(e.wubi->full_code("你"), "wqiy");
  EXPECT_FALSE(e.pinyin->lookup_exact("nihao", 8).empty());
}

// A dictionary that cannot be saved (for as long as that lasts) must not
// keep the other stores in memory only: each is saved, and the dictionary's
// failure is still answered.
TEST_F(EngineFiles, FailedUserDictWriteLeavesTheOtherStoresSaved) {
  fs::create_directories(user("user_dict.tsv"));  // a folder cannot be replaced by a file
  Engine e = open();
  e.wubi = table_from_rows(base_rows());
  ASSERT_TRUE(e.add_word("山水", PhraseSource::Manual, kT0));
  e.context.learn("山", "水", kT0);
  e.record_choice("abc", "工", kT0);
  // The file stores are written even though the dictionary's write fails, and save still reports
  // that failure.
  const Status saved = e.save(kT0);
  ASSERT_FALSE(saved);
  // The message comes from the failed replace of user_dict.tsv.
  EXPECT_EQ(saved.error().message, "cannot replace file");
  // Only the store that failed stays dirty; the other two were written and are clean.
  EXPECT_TRUE(e.user_dict.is_dirty());
  EXPECT_FALSE(e.context.is_dirty());
  EXPECT_FALSE(e.freq_dirty);
  EXPECT_NE(read(user("context.tsv")).find("山\t水"), std::string::npos) << read(user("context.tsv"));
  EXPECT_NE(read(user("wubi_user_freq.tsv")).find("abc\t工"), std::string::npos) << read(user("wubi_user_freq.tsv"));

  // The dictionary is written once it can be, and the others not again.
  fs::remove(user("user_dict.tsv"));
  // A later save writes the dictionary once the folder is gone.
  EXPECT_TRUE(e.save(kT0 + 1));
  EXPECT_FALSE(e.user_dict.is_dirty());
  EXPECT_NE(read(user("user_dict.tsv")).find("山水"), std::string::npos);
}

TEST(EngineLookups, OverrideBeatsTableCodeAndKnownWords) {
  Engine e = engine_with(base_rows());
  ASSERT_TRUE(e.user_dict.add("你好", "abcd", PhraseSource::Manual, kT0));
  // The override wins over both the user word's code and the table's code.
  e.code_overrides["你好"] = "abcd";
  EXPECT_EQ(e.char_code("你好"), "abcd");
  EXPECT_EQ(e.char_code("你"), "wqiy");
  EXPECT_EQ(e.char_code("人"), "wwww");  // the longest code
  EXPECT_EQ(e.char_code("无"), std::nullopt);
  EXPECT_TRUE(e.knows_word("中国"));
  EXPECT_FALSE(e.knows_word("山水"));
  ASSERT_TRUE(e.user_dict.add("山水", "mmii", PhraseSource::Auto, kT0));
  auto known = e.known_words();
  // known_words holds table words and user words of every source.
  EXPECT_TRUE(known.contains("中国") && known.contains("你好") && known.contains("山水"));
}

// ---------------------------------------------------------------------------
// Query.

TEST(EngineQuery, FrequencyOrderOnlyInsideExactBlockAndFromThreeLetters) {
  // Both settings give the same order here, because the user frequency reorders only the exact
  // rows of a code of three or more letters. 王's score of 3 puts it ahead of 工, while 一, a
  // completion under gggg, stays last despite its score of 1000.
  for (bool by_usage : {true, false}) {
    Engine e = engine_with({{"ggg", "工", 10, 0}, {"ggg", "王", 5, 0}, {"gggg", "一", 10, 0}});
    e.completions_by_usage = by_usage;
    e.user_freq["ggg"]["王"] = {3, static_cast<std::int64_t>(kT0)};
    e.user_freq["ggg"]["一"] = {1000, static_cast<std::int64_t>(kT0)};
    std::vector<Candidate> list = e.query("ggg", 5, kT0);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"王", "工", "一"}));
    expect_indexes_are_positions(list);
    EXPECT_EQ(list[0].code, "ggg");
    EXPECT_EQ(list[0].source, kSourceWubi);
    EXPECT_FALSE(list[0].from_pinyin);

    // At two letters the stored score is ignored and table order stands.
    e.user_freq["gg"]["王"] = {3, static_cast<std::int64_t>(kT0)};
    EXPECT_EQ(texts(e.query("gg", 5, kT0)), (std::vector<std::string>{"工", "王", "一"}));
  }
}

TEST(EngineQuery, DecayedScoreThenLaterUseDecides) {
  Engine e = engine_with({{"abc", "甲", 10, 0}, {"abc", "乙", 9, 0}, {"abc", "丙", 8, 0}});
  const auto t = static_cast<std::int64_t>(kT0);
  // 乙's score of 2 halves over 2592000 seconds to 1. That ties 丙, and 丙's later time puts it
  // first. 甲 is last despite its higher table weight.
  e.user_freq["abc"]["乙"] = {2, t - 2592000};  // decays to 1
  e.user_freq["abc"]["丙"] = {1, t};
  e.user_freq["abc"]["甲"] = {0.5, t};
  EXPECT_EQ(texts(e.query("abc", 5, kT0)), (std::vector<std::string>{"丙", "乙", "甲"}));
}

TEST(EngineQuery, UserWordsAmongTableRows) {
  Engine e = engine_with({{"wqv", "你好", 10, 0}, {"wqv", "伙伴", 9, 0}, {"wqvb", "长词", 9, 0}});
  // Turns off usage order for completions, so the order under test is the plain table order.
  e.completions_by_usage = false;
  ASSERT_TRUE(e.user_dict.add("你好", "wqv", PhraseSource::CodeTable, kT0));
  ASSERT_TRUE(e.user_dict.add("导入甲", "wqv", PhraseSource::Imported, kT0));
  ASSERT_TRUE(e.user_dict.add("导入乙", "wqvb", PhraseSource::Imported, kT0));
  ASSERT_TRUE(e.user_dict.add("自学", "wqv", PhraseSource::Auto, kT0));
  std::vector<Candidate> list = e.query("wqv", 10, kT0);
  // The code-table word first (the table's own row of it dropped), the
  // imported word after the exact rows, the imported longer code last.
  EXPECT_EQ(texts(list), (std::vector<std::string>{"你好", "伙伴", "自学", "导入甲", "长词", "导入乙"}));
  expect_indexes_are_positions(list);
}

TEST(EngineQuery, UserWordsByUsage) {
  Engine e = engine_with({{"ab", "甲", 10, 0}, {"abc", "乙", 9, 0}, {"abd", "丙", 9, 0}});
  ASSERT_TRUE(e.user_dict.add("旧词", "abx", PhraseSource::Auto, kT0 - 100));
  ASSERT_TRUE(e.user_dict.add("新词", "abxy", PhraseSource::Auto, kT0));
  ASSERT_TRUE(e.user_dict.add("近词", "abz", PhraseSource::Manual, kT0 - 10));
  ASSERT_TRUE(e.user_dict.add("本词", "ab", PhraseSource::Auto, kT0 - 500));
  // Exact rows, the user's exact word, the two most recent completions, the
  // table completions, the other user completions.
  EXPECT_EQ(texts(e.query("ab", 10, kT0)),
            (std::vector<std::string>{"甲", "本词", "新词", "近词", "乙", "丙", "旧词"}));
  // A one-letter code takes no recent completion ahead of the table.
  EXPECT_EQ(texts(e.query("a", 10, kT0)), (std::vector<std::string>{"甲", "乙", "丙", "新词", "近词", "旧词", "本词"}));
  // Without usage order a user word follows the table rows of its own code.
  e.completions_by_usage = false;
  EXPECT_EQ(texts(e.query("ab", 10, kT0)),
            (std::vector<std::string>{"甲", "本词", "乙", "丙", "旧词", "近词", "新词"}));
}

// Lists that must read far into the table's usage order: a code with more
// exact rows than a list, and completions whose first rows repeat a few texts.
TEST(EngineQuery, ListsReadOnPastRepeatedAndExactRows) {
  std::vector<TableEntry> rows;
  for (int i = 0; i < 90; ++i) rows.push_back({"ab", "E" + std::to_string(i), 1000 - i, 0});
  // Under "cd": 80 busy completions repeating R0..R9, then quieter distinct ones.
  for (int i = 0; i < 80; ++i) {
    // Codes are cd plus two letters. The 80 rows carry only the ten texts R0 to R9, with usages
    // 5000 down to 4921, so every R row ranks ahead of every D row.
    rows.push_back({"cd" + std::string(1, char('a' + i % 26)) + std::string(1, char('a' + i / 26)),
                    "R" + std::to_string(i % 10), 1, static_cast<std::uint32_t>(5000 - i)});
  }
  for (int i = 0; i < 50; ++i) {
    rows.push_back(
        {"cdz" + std::string(1, char('a' + i % 26)), "D" + std::to_string(i), 1, static_cast<std::uint32_t>(100 - i)});
  }
  Engine e = engine_with(rows);
  e.pinyin_mix = false;
  ASSERT_TRUE(e.user_dict.add("用户", "ab", PhraseSource::Auto, kT0));
  for (std::size_t limit : {5, 40, 100}) {
    std::vector<std::string> want;
    // Exact rows of ab come in weight order E0, E1 and on, cut at the limit.
    for (int i = 0; i < 90 && want.size() < limit; ++i) want.push_back("E" + std::to_string(i));
    // The user's word of the same code follows every exact table row.
    if (want.size() < limit) want.push_back("用户");
    EXPECT_EQ(texts(e.query("ab", limit, kT0)), want) << limit;

    want.clear();
    for (int i = 0; i < 10 && want.size() < limit; ++i) want.push_back("R" + std::to_string(i));
    for (int i = 0; i < 50 && want.size() < limit; ++i) want.push_back("D" + std::to_string(i));
    EXPECT_EQ(texts(e.query("cd", limit, kT0)), want) << limit;
    // Every row under c also starts cd, so c gives the same list.
    EXPECT_EQ(texts(e.query("c", limit, kT0)), want) << limit;
  }
}

std::vector<TableEntry> mix_rows() {
  // Two exact rows, W1 and W2, then ten one-letter completions, La to Lj.
  std::vector<TableEntry> rows{{"ai", "W1", 10, 0}, {"ai", "W2", 9, 0}};
  for (char c = 'a'; c < 'a' + 10; ++c) rows.push_back({std::string("ai") + c, std::string("L") + c, 5, 0});
  return rows;
}

TEST(EngineQuery, PinyinMixInterleaving) {
  Engine e = engine_with(mix_rows());
  e.pinyin = table_from_rows({{"ai", "P0", 9, 0},
                              {"ai", "P1", 8, 0},
                              {"ai", "P2", 7, 0},
                              {"ai", "P3", 6, 0},
                              {"ai", "P4", 5, 0},
                              {"aiz", "Pz", 5, 0}},
                             24);
  std::vector<Candidate> list = e.query("ai", 40, kT0);
  // Expected merge: the two exact Wubi rows, the first three Pinyin words, eight Wubi completions,
  // the other two Pinyin words, then the last completions. Pz under aiz never appears.
  EXPECT_EQ(texts(list), (std::vector<std::string>{"W1", "W2", "P0", "P1", "P2", "La", "Lb", "Lc", "Ld", "Le", "Lf",
                                                   "Lg", "Lh", "P3", "P4", "Li", "Lj"}));
  expect_indexes_are_positions(list);
  EXPECT_EQ(list[2].source, kSourcePinyin);
  EXPECT_TRUE(list[2].from_pinyin);
  EXPECT_EQ(list[2].code, "ai");  // no Wubi code: the Pinyin code

  // The limit cuts the merged list; mix off leaves the Wubi rows alone.
  EXPECT_EQ(e.query("ai", 4, kT0).size(), 4u);
  e.pinyin_mix = false;
  // With the mix off only the 2 exact rows and 10 completions remain.
  EXPECT_EQ(e.query("ai", 40, kT0).size(), 12u);
}

TEST(EngineQuery, PinyinWordSameAsWubiRowOccursOnce) {
  Engine e = engine_with(mix_rows());
  e.pinyin = table_from_rows({{"ai", "Lb", 9, 0}, {"ai", "W2", 8, 0}, {"ai", "P2", 7, 0}}, 24);
  std::vector<Candidate> list = e.query("ai", 40, kT0);
  // Lb shows once, at its Pinyin place rather than among the completions. W2 stays in its
  // exact-row place and is not repeated.
  EXPECT_EQ(texts(list),
            (std::vector<std::string>{"W1", "W2", "Lb", "P2", "La", "Lc", "Ld", "Le", "Lf", "Lg", "Lh", "Li", "Lj"}));
  EXPECT_TRUE(list[2].from_pinyin);
  // A word found by Pinyin that the Wubi table also holds carries its Wubi code.
  EXPECT_EQ(list[2].code, "aib");  // its Wubi code
}

TEST(EngineQuery, PinyinOnlyWithoutWubiCandidates) {
  Engine e;
  e.pinyin = table_from_rows({{"ni", "你", 9, 0}, {"ni", "你", 8, 0}, {"nin", "您", 8, 0}}, 24);
  // Two Pinyin rows of the same text give one candidate.
  EXPECT_EQ(texts(e.query("ni", 5, kT0)), (std::vector<std::string>{"你", "您"}));
  e.pinyin_mix = false;
  EXPECT_TRUE(e.query("ni", 5, kT0).empty());
}

TEST(EngineQuery, ZCodesGivePinyinAndReverseLookup) {
  Engine e = engine_with({{"vbg", "好", 10, 0}, {"rmq", "找", 10, 0}});
  e.pinyin =
      table_from_rows({{"zhao", "找", 9, 0}, {"zhao", "照", 8, 0}, {"hao", "好", 9, 0}, {"hao", "号", 8, 0}}, 24);
  std::vector<Candidate> list = e.query("zhao", 10, kT0);
  // The Pinyin words for zhao come first, then the reverse lookup of hao, the code without its z.
  ASSERT_EQ(texts(list), (std::vector<std::string>{"找", "照", "好", "号"}));
  expect_indexes_are_positions(list);
  // 找 has a Wubi code and carries it; 照 has none and carries the Pinyin code.
  EXPECT_EQ(list[0].code, "rmq");
  EXPECT_EQ(list[1].code, "zhao");
  EXPECT_EQ(list[2].source, kSourceReverse);
  EXPECT_EQ(list[2].code, "vbg");
  // A reverse-lookup word without any Wubi code carries no code at all.
  EXPECT_EQ(list[3].code, std::nullopt);
  EXPECT_TRUE(list[3].from_pinyin);

  e.reverse_lookup = false;
  EXPECT_EQ(texts(e.query("zhao", 10, kT0)), (std::vector<std::string>{"找", "照"}));
  e.reverse_lookup = true;
  e.pinyin_mix = false;
  // With the mix off only the reverse lookup answers; z alone gives nothing.
  EXPECT_EQ(texts(e.query("zhao", 10, kT0)), (std::vector<std::string>{"好", "号"}));
  EXPECT_TRUE(e.query("z", 10, kT0).empty());
}

TEST(EngineQuery, DemotedCandidateGoesLast) {
  Engine e = engine_with({{"abc", "甲", 10, 0}, {"abc", "乙", 9, 0}, {"abcd", "丙", 9, 0}});
  e.user_dict.demote("abc", "甲", kT0);
  std::vector<Candidate> list = e.query("abc", 5, kT0);
  // The demoted 甲 goes after even the completion 丙.
  EXPECT_EQ(texts(list), (std::vector<std::string>{"乙", "丙", "甲"}));
  expect_indexes_are_positions(list);
  // Only under the code it was demoted under.
  EXPECT_EQ(texts(e.query("ab", 5, kT0)).front(), "甲");
}

TEST(EngineQuery, ContextBoostWithinWindow) {
  // 乙 and 丁 each follow 我 in the learned context; the history puts 我 at kT0.
  Engine e = engine_with({{"abc", "甲", 10, 0}, {"abc", "乙", 9, 0}, {"abcd", "丙", 9, 0}, {"abcd", "丁", 9, 0}});
  e.context.learn("我", "乙", kT0);
  e.context.learn("我", "丁", kT0);
  e.history.push_back({"我", kT0});
  struct Case {
    double after;
    std::vector<std::string> want;
  } cases[] = {
      {8.0, {"乙", "甲", "丁", "丙"}},
      {9.0, {"甲", "乙", "丙", "丁"}},
  };
  for (const Case& c : cases) {
    std::vector<Candidate> list = e.query("abc", 5, kT0 + c.after);
    EXPECT_EQ(texts(list), c.want) << c.after;
    expect_indexes_are_positions(list);
  }
  // Two letters, or context ranking off: no boost.
  EXPECT_EQ(texts(e.query("ab", 5, kT0)).front(), "甲");
  e.context_ranking = false;
  EXPECT_EQ(texts(e.query("abc", 5, kT0)).front(), "甲");
  // A demoted text is not boosted.
  e.context_ranking = true;
  e.user_dict.demote("abc", "乙", kT0);
  // The demoted 乙 loses its boost and goes last, while 丁 keeps its boost over 丙.
  EXPECT_EQ(texts(e.query("abc", 5, kT0)), (std::vector<std::string>{"甲", "丁", "丙", "乙"}));
}

TEST(EngineQuery, RecordAndForgetChoice) {
  Engine e;
  // A two-letter code records nothing and leaves the file clean.
  e.record_choice("ab", "工", kT0);
  EXPECT_TRUE(e.user_freq.empty());
  EXPECT_FALSE(e.freq_dirty);
  e.record_choice("abc", "工", kT0);
  e.record_choice("abc", "工", kT0);
  // Each record adds 1, and the time is kT0 truncated.
  EXPECT_EQ(e.user_freq["abc"]["工"], (FreqEntry{2, 1700000000}));
  e.record_choice("abc", "工", kT0 + 2592000);  // halved, plus one
  EXPECT_DOUBLE_EQ(e.user_freq["abc"]["工"].score, 2.0);

  e.freq_dirty = false;
  // Forgetting a pair that is not stored changes nothing, so freq_dirty stays false.
  e.forget_choice("abc", "戈");
  EXPECT_FALSE(e.freq_dirty);
  e.forget_choice("abc", "工");
  EXPECT_TRUE(e.freq_dirty);
  // The code's entry remains, but with no texts.
  EXPECT_TRUE(e.user_freq["abc"].empty());

  Engine off;
  off.learn_frequency = false;
  off.record_choice("abc", "工", kT0);
  EXPECT_TRUE(off.user_freq.empty());
}

TEST(EngineQuery, OneLetterUsageOrderFollowsLimitAndTable) {
  std::vector<TableEntry> rows{{"a", "工", 10, 0}};
  for (int i = 0; i < 30; ++i) {
    // Thirty completions under one-letter codes, with usages spread by i*7 mod 31 so that table
    // order and usage order differ.
    rows.push_back({"a" + std::string(1, static_cast<char>('a' + i % 26)) + "b", "词" + std::to_string(i), 5,
                    static_cast<std::uint32_t>(i * 7 % 31)});
  }
  Engine e = engine_with(rows);
  std::vector<std::string> want;
  // The expected list is the table's own usage order, read far past any limit tried.
  for (const TableEntry& r : e.wubi->lookup_prefix_by_usage("a", 400)) want.push_back(r.text);
  for (std::size_t limit : {3u, 40u, 1u, 100u}) {
    std::vector<std::string> got = texts(e.query("a", limit, kT0));
    std::vector<std::string> head(want.begin(),
                                  want.begin() + static_cast<std::ptrdiff_t>(std::min(limit, want.size())));
    EXPECT_EQ(got, head) << limit;
  }
  e.wubi = table_from_rows({{"a", "戈", 10, 0}});
  // After the table is replaced the answer comes from the new table.
  EXPECT_EQ(texts(e.query("a", 5, kT0)), (std::vector<std::string>{"戈"}));
}

// Longer codes are read straight from the table: a damaged text still comes
// out repaired, and a long list keeps one candidate per text in usage order.
TEST(EngineQuery, LongerCodesReadInPlace) {
  // The first text is a cut multi-byte sequence and the second begins with invalid bytes; both
  // must come out valid.
  std::vector<TableEntry> rows{{"ab", "\xe7\x94", 10, 5}, {"abc", "\xff\xfe\xe4\xb9\x99", 9, 3}};
  for (int i = 0; i < 300; ++i) {
    // 300 completions hold only 150 distinct texts, so repeats must be dropped.
    rows.push_back({"ab" + std::string(1, static_cast<char>('a' + i % 26)) + "x", "词" + std::to_string(i % 150), 5,
                    static_cast<std::uint32_t>(i * 13 % 97)});
  }
  Engine e = engine_with(rows);
  std::vector<std::string> got = texts(e.query("ab", 500, kT0));
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], utf8_lossy("\xe7\x94"));
  for (const std::string& t : got) EXPECT_TRUE(utf8_valid(t));
  std::vector<std::string> want;
  std::set<std::string> seen;
  for (const TableEntry& r : e.wubi->lookup_prefix_by_usage("ab", 2000)) {
    if (seen.insert(r.text).second) want.push_back(r.text);
  }
  EXPECT_EQ(got, want);
  // 150 distinct completion texts plus the two damaged rows make 152.
  EXPECT_EQ(got.size(), 152u);
}

TEST(EngineQuery, EmptyCodeOrLimit) {
  Engine e = engine_with(base_rows());
  EXPECT_TRUE(e.query("", 5, kT0).empty());
  EXPECT_TRUE(e.query("wqiy", 0, kT0).empty());
  EXPECT_TRUE(e.query("\xff\xfe", 5, kT0).empty());
  // An eight-letter code gives no candidates.
  EXPECT_TRUE(e.query("abcdefgh", 5, kT0).empty());
}

// ---------------------------------------------------------------------------
// Phrase codes and learning.

TEST(EnginePhraseCode, Cases) {
  Engine e = engine_with(base_rows());
  // The overrides give one-letter and two-letter codes, to test the letters each position needs.
  e.code_overrides["甲"] = "ab";
  e.code_overrides["乙"] = "cd";
  e.code_overrides["丙"] = "ef";
  e.code_overrides["丁"] = "g";
  struct Case {
    const char* text;
    std::optional<std::string> code;
  } cases[] = {
      {"你好", "wqvb"},     {"甲乙丙", "acef"},       {"中华人民共和国", "kwwl"},
      {"你", std::nullopt}, {"你丁", std::nullopt},   {"你无", std::nullopt},
      {"甲丁丙", "agef"},   {"甲乙丁", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(e.phrase_code(c.text), c.code) << c.text;
}

// The learning tests type these: P and Q are two-character commits, A and B
// single characters that are neither stop nor surname characters.
constexpr const char* kP = "世界";
constexpr const char* kQ = "今天";
constexpr const char* kA = "山";
constexpr const char* kB = "水";

TEST(EngineLearning, PhraseLearnedAtSecondOccurrence) {
  Engine e = engine_with(base_rows());
  double t = kT0;
  // 山 then 水 occurs once in this sequence, which does not learn the pair.
  const char* seq[] = {kP, kA, kB, kQ, kP, kA};
  for (const char* s : seq) {
    e.note_commit(s, false, t += 1);
    EXPECT_EQ(e.user_dict.find("山水"), nullptr) << "after " << s;
  }
  // The second 山 then 水 learns 山水, coded mmii from mmmm and iiii.
  e.note_commit(kB, false, t += 1);
  const UserPhrase* p = e.user_dict.find("山水");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->code, "mmii");
  EXPECT_EQ(p->source, PhraseSource::Auto);
  EXPECT_EQ(e.char_code("山水"), "mmii");
  EXPECT_EQ(texts(e.query("mmii", 5, t)), (std::vector<std::string>{"山水"}));
  EXPECT_LE(e.history.size(), Engine::kHistoryMax);
}

TEST(EngineLearning, ChainBreakersAndGramLimits) {
  // A Latin commit, a pause over the window, or a stop character at the edge
  // keeps 山水 from being learned; with the pause exactly at the window it is.
  struct Case {
    const char* name;
    const char* between;  // committed between A and B, or null
    double gap;           // seconds between A and B
    const char* b;
    bool learned;
  } cases[] = {
      {"plain", nullptr, 1.0, kB, true},        {"latin", "ok", 1.0, kB, false},
      {"pause 8.5", nullptr, 8.5, kB, false},   {"pause 8.0", nullptr, 8.0, kB, true},
      {"stop char", nullptr, 1.0, "的", false},
  };
  for (const Case& c : cases) {
    Engine e = engine_with(base_rows());
    double t = kT0;
    for (int round = 0; round < 2; ++round) {
      e.note_commit(kP, false, t += 1);
      e.note_commit(kA, false, t += 1);
      // The Latin commit comes at the same time as A, so only its kind breaks the chain.
      if (c.between) e.note_commit(c.between, false, t);
      // A gap of 8.0 seconds still joins A to B; 8.5 does not.
      e.note_commit(c.b, false, t += c.gap);
      e.note_commit(kQ, false, t += 1);
    }
    std::string gram = std::string(kA) + c.b;
    EXPECT_EQ(e.user_dict.find(gram) != nullptr, c.learned) << c.name;
  }
}

TEST(EngineLearning, TwoTwoCharacterCommitsAreNoGram) {
  Engine e = engine_with(base_rows());
  double t = kT0;
  // Two-character commits pair only with each other, and break_chain ends each round, so nothing
  // is stored, not even as a candidate.
  for (int i = 0; i < 4; ++i) {
    e.note_commit(kP, false, t += 1);
    e.note_commit(kQ, false, t += 1);
    e.break_chain(t);
  }
  EXPECT_EQ(e.user_dict.phrase_count(), 0u);
  EXPECT_EQ(e.user_dict.candidate("世界今天"), nullptr);
}

TEST(EngineLearning, LearnFrequencyOffLearnsNothing) {
  Engine e = engine_with(base_rows());
  // What the processor derives from learnFrequency off.
  e.learn_frequency = false;
  e.auto_learn_phrases = false;
  e.context_ranking = false;
  e.learn_pinyin_words = false;
  double t = kT0;
  for (int i = 0; i < 3; ++i) {
    // Every commit is marked as Pinyin, so even the Pinyin word path is turned off here.
    for (const char* s : {kP, kA, kB, kQ}) e.note_commit(s, true, t += 1);
  }
  e.note_commit("天地", true, t += 1);
  EXPECT_EQ(e.user_dict.phrase_count(), 0u);
  EXPECT_EQ(e.context.entry_count(), 0u);
}

TEST(EngineLearning, PinyinWordsBecomeUserPhrases) {
  Engine e = engine_with(base_rows());
  // A Pinyin commit of several characters that is not in the table is stored at once, coded gdfb
  // from gdi and fbn.
  e.note_commit("天地", true, kT0);
  ASSERT_NE(e.user_dict.find("天地"), nullptr);
  EXPECT_EQ(e.user_dict.find("天地")->source, PhraseSource::Pinyin);
  EXPECT_EQ(e.user_dict.find("天地")->code, "gdfb");
  e.note_commit("中国", true, kT0 + 1);   // a table word
  e.note_commit("地", true, kT0 + 2);     // one character
  e.note_commit("水山", false, kT0 + 3);  // not from Pinyin
  // Only 天地 was stored: the table word, the single character and the non-Pinyin commit are all
  // passed over.
  EXPECT_EQ(e.user_dict.phrase_count(), 1u);
}

TEST(EngineLearning, ChainKeepsFiveAndBreakClearsPinyinContext) {
  Engine e = engine_with(base_rows());
  e.pinyin_context = PinyinContext{"你", 3, kT0};
  // Seven commits leave the five newest in the history; the context learns each adjacent pair, six
  // times 中→中.
  for (int i = 0; i < 7; ++i) e.note_commit("中", false, kT0 + i);
  EXPECT_EQ(e.history.size(), 5u);
  EXPECT_TRUE(e.pinyin_context.has_value());
  EXPECT_GE(e.context.score("中", "中", kT0 + 7), 5.0);
  e.break_chain(kT0 + 8);
  EXPECT_TRUE(e.history.empty());
  EXPECT_FALSE(e.pinyin_context.has_value());
  e.pinyin_context = PinyinContext{"你", 3, kT0};
  // A Latin commit also clears the Pinyin context.
  e.note_commit("abc", false, kT0 + 9);
  EXPECT_FALSE(e.pinyin_context.has_value());
}

// ---------------------------------------------------------------------------
// Library edits.

TEST(EngineLibrary, AddWord) {
  Engine e = engine_with(base_rows());
  // A table word, a single character and a word with an uncodeable character are refused, and
  // nothing is stored.
  EXPECT_EQ(e.add_word("你好", PhraseSource::Manual, kT0), std::nullopt);  // a table word
  EXPECT_EQ(e.add_word("山", PhraseSource::Manual, kT0), std::nullopt);
  EXPECT_EQ(e.add_word("山无", PhraseSource::Manual, kT0), std::nullopt);
  EXPECT_EQ(e.user_dict.phrase_count(), 0u);
  EXPECT_EQ(e.add_word("山水", PhraseSource::Manual, kT0), "mmii");
  // Adding again counts up and keeps the first source, Manual.
  EXPECT_EQ(e.add_word("山水", PhraseSource::Auto, kT0 + 5), "mmii");
  EXPECT_EQ(e.user_dict.find("山水")->count, 2);
  EXPECT_EQ(e.user_dict.find("山水")->source, PhraseSource::Manual);
  // Stored under another code: not added again.
  e.user_dict.set_code("山水", "abcd");
  // Once stored under another code, the word is not added under the computed code again.
  EXPECT_EQ(e.add_word("山水", PhraseSource::Manual, kT0), std::nullopt);
}

TEST(EngineLibrary, ImportWords) {
  Engine e = engine_with(base_rows());
  // A table word, an uncodeable word, a new word and a word holding a tab.
  std::vector<std::string> words{"中国", "山无", "天地", "山\t水"};
  EXPECT_EQ(e.import_words(words, false, kT0), (ImportCounts{1, 1, 2, 0}));
  EXPECT_EQ(e.user_dict.find("天地")->source, PhraseSource::Imported);
  EXPECT_EQ(e.char_code("天地"), "gdfb");
  // On a second import the stored 天地 and the table word 中国 both count as existing.
  EXPECT_EQ(e.import_words(words, false, kT0).existing, 2u);
}

TEST(EngineLibrary, ImportKeepsUniqueCodes) {
  std::vector<TableEntry> rows = base_rows();
  rows.push_back({"gdfb", "独字", 10, 0});
  Engine one = engine_with(rows);
  std::vector<std::string> words{"天地"};
  // With unique codes asked for, a code that already holds one table row is refused; without the
  // flag the word is stored.
  EXPECT_EQ(one.import_words(words, true, kT0), (ImportCounts{0, 0, 0, 1}));
  EXPECT_EQ(one.import_words(words, false, kT0), (ImportCounts{1, 0, 0, 0}));

  rows.push_back({"gdfb", "二字", 9, 0});
  Engine two = engine_with(rows);
  // Two table rows under the code are no longer unique to one, so the import is stored.
  EXPECT_EQ(two.import_words(words, true, kT0), (ImportCounts{1, 0, 0, 0}));

  // A user word under the code already: the import is stored too.
  Engine shared = engine_with(base_rows());
  std::vector<TableEntry> unique = base_rows();
  unique.push_back({"gdfb", "独字", 10, 0});
  shared.wubi = table_from_rows(unique);
  ASSERT_TRUE(shared.user_dict.add("他词", "gdfb", PhraseSource::Manual, kT0));
  // A user word under the code also lets the import be stored.
  EXPECT_EQ(shared.import_words(words, true, kT0), (ImportCounts{1, 0, 0, 0}));
}

TEST(EngineLibrary, ImportCodeTable) {
  Engine e = engine_with(base_rows());
  ASSERT_TRUE(e.add_word("山水", PhraseSource::Manual, kT0));
  std::vector<std::pair<std::string, std::string>> rows{
      {"wqvb", "你好"},  // the table's own row
      {"abcd", "山水"},  // a user word under another code
      {"mmii", "山水"},  // a user word under this code
      {"xyzw", "新词"},  // new
      {"xyzw", "新词"},  // now stored here
      {"ABCD", "大写"},  // not a Wubi code
      {"abcde", "太长"}, {"", "空码"}, {"ab", "有\t制表"}, {"ab", ""},
  };
  // 山水 is already under mmii, so it keeps mmii and is not moved to abcd. The second xyzw row finds
  // 新词 stored, and five rows are not valid code-table rows.
  EXPECT_EQ(e.import_code_table(rows, kT0), (CodeTableCounts{1, 3, 1, 5}));
  EXPECT_EQ(e.user_dict.find("山水")->code, "mmii");
  EXPECT_EQ(e.user_dict.find("新词")->source, PhraseSource::CodeTable);
  EXPECT_EQ(e.user_dict.phrase_count(), 2u);
  EXPECT_EQ(texts(e.query("xyzw", 5, kT0)), (std::vector<std::string>{"新词"}));
}

TEST(EngineLibrary, RemoveWordsAndImports) {
  Engine e = engine_with(base_rows());
  ASSERT_TRUE(e.add_word("山水", PhraseSource::Manual, kT0));
  std::vector<std::string> words{"天地"};
  ASSERT_EQ(e.import_words(words, false, kT0).added, 1u);
  std::vector<std::pair<std::string, std::string>> rows{{"xyzw", "新词"}};
  ASSERT_EQ(e.import_code_table(rows, kT0).added, 1u);

  // The imported word and the code-table word are removed; the manual word stays.
  EXPECT_EQ(e.remove_imported(), 2u);
  EXPECT_FALSE(e.knows_word("天地"));
  EXPECT_FALSE(e.knows_word("新词"));
  EXPECT_TRUE(e.knows_word("山水"));

  // An override with another code stays when the word is removed.
  e.code_overrides["山水"] = "zzzz";
  e.remove_word("山水");
  EXPECT_EQ(e.user_dict.find("山水"), nullptr);
  // The override outlives the user word and still names the code.
  EXPECT_EQ(e.char_code("山水"), "zzzz");
  e.remove_word("无词");  // nothing stored: nothing happens
}

TEST(EngineLibrary, DeleteOrDemote) {
  struct Case {
    const char* code;
    const char* text;
    bool demoted;
  } cases[] = {
      {"mmii", "山水", false}, {"mm", "山水", false}, {"", "山水", false}, {"mi", "山水", true}, {"wqvb", "你好", true},
  };
  for (const Case& c : cases) {
    Engine e = engine_with(base_rows());
    ASSERT_TRUE(e.add_word("山水", PhraseSource::Manual, kT0));
    e.record_choice("mmii", "山水", kT0);
    e.freq_dirty = false;
    EXPECT_EQ(e.delete_or_demote(c.code, c.text, kT0), c.demoted) << c.code << " " << c.text;
    EXPECT_EQ(e.user_dict.is_demoted(c.code, c.text), c.demoted);
    EXPECT_EQ(e.user_dict.find("山水") == nullptr, !c.demoted);
    // Only deleting under mmii, where the choice was recorded, forgets it and sets freq_dirty.
    EXPECT_EQ(e.freq_dirty, std::string(c.code) == "mmii");
  }
  // Named by the stored entries themselves, which the call erases.
  Engine e = engine_with(base_rows());
  ASSERT_TRUE(e.add_word("山水", PhraseSource::Manual, kT0));
  e.record_choice("mmii", "山水", kT0);
  const auto& entry = *e.user_freq.find("mmii")->second.begin();
  // The arguments are references into the maps the call erases from, so this checks it does not
  // read them after erasing.
  EXPECT_FALSE(e.delete_or_demote(e.user_freq.find("mmii")->first, entry.first, kT0));
  ASSERT_TRUE(e.add_word("山水", PhraseSource::Manual, kT0));
  e.remove_word(e.user_dict.phrases().begin()->first);
  EXPECT_FALSE(e.knows_word("山水"));
}

TEST_F(EngineFiles, ClearLearnedKeepsManualWords) {
  Engine e = open();
  e.wubi = table_from_rows(base_rows());
  ASSERT_TRUE(e.add_word("山水", PhraseSource::Manual, kT0));
  ASSERT_TRUE(e.add_word("天地", PhraseSource::Auto, kT0));
  e.record_choice("mmii", "山水", kT0);
  // Two commits in a row learn a context pair.
  e.note_commit("山", false, kT0);
  e.note_commit("水", false, kT0 + 1);
  e.pinyin_context = PinyinContext{"你", 1, kT0};
  ASSERT_TRUE(e.save(kT0));

  e.clear_learned();
  EXPECT_TRUE(e.history.empty());
  // Learned data goes, but the Pinyin context stays.
  EXPECT_TRUE(e.pinyin_context.has_value());
  EXPECT_EQ(texts(e.query("mmii", 5, kT0)), (std::vector<std::string>{"山水"}));
  // The Auto word 天地 is cleared; the Manual 山水 under mmii is kept.
  EXPECT_TRUE(e.query("gdfb", 5, kT0).empty());
  ASSERT_TRUE(e.save(kT0));
  // The frequency file is rewritten empty rather than left as it was.
  EXPECT_EQ(read(user("wubi_user_freq.tsv")), "");
  Engine again = open();
  EXPECT_EQ(again.context.entry_count(), 0u);
  EXPECT_TRUE(again.user_freq.empty());
  EXPECT_EQ(again.user_dict.phrase_count(), 1u);
}

// ---------------------------------------------------------------------------
// Automatic-commit tests.

TEST(EngineAutoCommit, Dominant) {
  struct Case {
    std::uint32_t u, m;
    bool dominant;
  } cases[] = {{199, 10, false}, {200, 10, true}, {200, 9, true}, {9, 0, false},
               {20, 0, true},    {19, 0, false},  {21, 1, true}};
  for (const Case& c : cases) {
    Engine e = engine_with({{"abcd", "甲", 10, c.u}, {"abcd", "乙", 9, c.m}});
    EXPECT_EQ(e.is_dominant("abcd", e.query("abcd", 10, kT0)), c.dominant) << c.u << "/" << c.m;
  }
  Engine e = engine_with({{"abcd", "甲", 10, 200}, {"abcd", "乙", 9, 9}, {"abc", "丙", 9, 0}});
  std::vector<Candidate> list = e.query("abcd", 10, kT0);
  ASSERT_TRUE(e.is_dominant("abcd", list));
  // abc holds a row and is also the start of abcd, so it is not dominant.
  EXPECT_FALSE(e.is_dominant("abc", e.query("abc", 10, kT0)));
  // A one-candidate list is not dominant.
  EXPECT_FALSE(e.is_dominant("abcd", std::span(list).first(1)));

  // The beginning of a Pinyin code with mix on.
  e.pinyin = table_from_rows({{"abcde", "拼", 1, 0}}, 24);
  // A Pinyin code that begins with the typed code blocks dominance only while the mix is on.
  EXPECT_FALSE(e.is_dominant("abcd", list));
  e.pinyin_mix = false;
  EXPECT_TRUE(e.is_dominant("abcd", list));

  // A user word under the code.
  ASSERT_TRUE(e.user_dict.add("新词", "abcd", PhraseSource::Manual, kT0));
  // A user word under the code also blocks it.
  EXPECT_FALSE(e.is_dominant("abcd", e.query("abcd", 10, kT0)));

  // Nine table rows: the lookup stops at eight.
  std::vector<TableEntry> nine{{"abcd", "甲", 100, 1000}};
  for (int i = 0; i < 8; ++i) nine.push_back({"abcd", "乙" + std::to_string(i), 9, 0});
  Engine many = engine_with(nine);
  EXPECT_FALSE(many.is_dominant("abcd", many.query("abcd", 10, kT0)));
}

TEST(EngineAutoCommit, GuessWithoutRepeats) {
  Engine e = engine_with({{"ab", "P1", 10, 0},
                          {"ab", "P2", 9, 0},
                          {"cd", "Q", 10, 0},
                          {"abc", "P1", 10, 0},
                          {"d", "Q", 10, 0},
                          {"a", "T", 10, 0},
                          {"bcd", "U1", 10, 0},
                          {"bcd", "U2", 9, 0},
                          {"bcd", "U3", 8, 0}});
  std::vector<Candidate> five = e.guess_code("abcd", 5);
  // ab plus cd gives P1Q and P2Q, and a plus bcd gives TU1 and TU2. abc plus d gives P1Q again,
  // which is dropped as a repeat.
  EXPECT_EQ(texts(five), (std::vector<std::string>{"P1Q", "P2Q", "TU1", "TU2"}));
  expect_indexes_are_positions(five);
  EXPECT_EQ(five[0].code, "abcd");
  EXPECT_EQ(five[0].source, kSourceGuess);
  EXPECT_FALSE(five[0].from_pinyin);
  EXPECT_EQ(texts(e.guess_code("abcd", 2)), (std::vector<std::string>{"P1Q", "P2Q"}));
  EXPECT_EQ(texts(e.guess_code("abcd", 3)), (std::vector<std::string>{"P1Q", "P2Q", "TU1"}));
  EXPECT_TRUE(e.guess_code("abc", 5).empty());
  // A code holding a non-ASCII letter, a three-letter code and an engine without a table give no
  // guesses.
  EXPECT_TRUE(e.guess_code("ab\xc3\xa9", 5).empty());
  EXPECT_TRUE(Engine().guess_code("abcd", 5).empty());
}

TEST(EngineAutoCommit, CanExtend) {
  Engine e = engine_with(base_rows());
  e.pinyin = table_from_rows({{"zhong", "中", 1, 0}, {"abcde", "拼", 1, 0}}, 24);
  e.pinyin_mix = false;
  // With the mix off, zhon still extends through the reverse lookup of z codes.
  EXPECT_TRUE(e.can_extend("zhon", U'g'));
  EXPECT_FALSE(e.can_extend("abcd", U'e'));
  e.reverse_lookup = false;
  // With both the reverse lookup and the mix off, the Pinyin table no longer extends zhon.
  EXPECT_FALSE(e.can_extend("zhon", U'g'));
  e.pinyin_mix = true;
  EXPECT_TRUE(e.can_extend("zhon", U'x'));
  EXPECT_TRUE(e.can_extend("abcd", U'e'));
  EXPECT_FALSE(e.can_extend("abcd", U'f'));
  // abcd begins the Pinyin code abcde.
  EXPECT_TRUE(e.is_pinyin_prefix("abcd"));
}

}  // namespace
}  // namespace kovra
