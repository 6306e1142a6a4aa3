/*
 * Tests VocabBook, a vocabulary book kept as a tab-separated file whose fields are text, english,
 * phonetic, level and added. Loading reads leniently, skipping lines it cannot use. Each
 * successful add rewrites the whole file, header first, and first takes in rows that another
 * process wrote since. Text holding control characters is refused. A damaged file is copied once
 * to a ".bad" file before the first write replaces it. The book also exports CSV rows whose levels
 * are shown as labels.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "kovra/lexicon/gloss.h"
#include "testing/scratch.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

const std::string kRun = "\xE8\xB7\x91";  // 跑
// Every write of the book begins with this line.
const std::string kHeader = "# Tarnix五笔 生词本: text\tenglish\tphonetic\tlevel\tadded\n";

// The reading is not among the file's columns, so an entry read back from the file has an empty
// reading.
GlossEntry gloss(std::string english, std::string phonetic, std::int64_t level) {
  return GlossEntry{std::move(english), std::move(phonetic), level, "p\xC7\x8Eo"};
}

TEST(VocabBook, AddsOnceAndWritesTheWholeFile) {
  ScratchFolder dir{"vocab"};
  auto path = dir.path() / "vocab.tsv";
  auto book = VocabBook::load(path);
  // The added time is written as whole seconds: 1700000000.75 becomes 1700000000.
  EXPECT_TRUE(book.add(kRun, gloss("run", "r\xCA\x8Cn", 3), 1700000000.75));
  auto first = platform::read_file(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, kHeader + kRun + "\trun\tr\xCA\x8Cn\t3\t1700000000\n");
  // With the file gone, any write by the next add would make it appear again, so its absence shows
  // that the duplicate add wrote nothing.
  fs::remove(path);
  EXPECT_FALSE(book.add(kRun, gloss("other", "", 1), 1));
  EXPECT_FALSE(fs::exists(path));  // nothing written for a text already there
  EXPECT_TRUE(book.contains(kRun));
  EXPECT_EQ(book.entries().size(), 1u);
}

// Two processes keep the book (the server and the settings program, or two
// applications typing without the server): each keeps the other's words.
TEST(VocabBook, WordsAnotherProcessAddedAreKept) {
  ScratchFolder dir{"vocab"};
  auto path = dir.path() / "vocab.tsv";
  auto first = VocabBook::load(path);
  auto second = VocabBook::load(path);
  // Both books loaded the empty file, so first's second add must take in the word second wrote in
  // between.
  ASSERT_TRUE(first.add(kRun, gloss("run", "", 3), 1));
  ASSERT_TRUE(second.add("\xE8\xAF\xB4", gloss("say", "", 2), 2));  // 说
  ASSERT_TRUE(first.add("\xE5\x90\x83", gloss("eat", "", 1), 3));   // 吃
  // The book's own words first, then those it took in.
  EXPECT_EQ(*platform::read_file(path),
            kHeader + kRun + "\trun\t\t3\t1\n" + "\xE5\x90\x83\teat\t\t1\t3\n" + "\xE8\xAF\xB4\tsay\t\t2\t2\n");
  EXPECT_EQ(first.entries().size(), 3u);
  EXPECT_FALSE(fs::exists(dir.path() / "vocab.tsv.bad"));
}

TEST(VocabBook, ExportsCsvWithLevelLabels) {
  // A book without a path still accepts adds and only writes nothing.
  auto book = VocabBook::load(std::nullopt);
  // An empty book exports an empty string, not even a header row.
  EXPECT_EQ(book.export_csv(), "");
  ASSERT_TRUE(book.add(kRun, gloss("run", "r\xCA\x8Cn", 3), 0));
  ASSERT_TRUE(book.add("\xE8\xAF\xB4", gloss("say \"hi\"", "", 0), 0));  // 说
  // Each row holds the English with the phonetic between slashes, then the text with its level
  // label in full-width brackets, and inner quotes doubled; the next check shows the first row in
  // readable form.
  EXPECT_EQ(book.export_csv(),
            "\"run /r\xCA\x8Cn/\",\"\xE8\xB7\x91\xEF\xBC\x88\xE5\x9B\x9B\xE7\xBA\xA7\xEF\xBC\x89\"\n"
            "\"say \"\"hi\"\"\",\"\xE8\xAF\xB4\xEF\xBC\x88\xE5\x9F\xBA\xE7\xA1\x80\xEF\xBC\x89\"\n");
  EXPECT_EQ(book.export_csv().substr(0, book.export_csv().find('\n')), "\"run /rʌn/\",\"跑（四级）\"");
}

TEST(VocabBook, LevelLabels) {
  // Levels 1 to 5 have labels of their own, 2, 6 and 7 share one, and zero or any negative level,
  // down to INT64_MIN, gets the basic label.
  const std::pair<std::int64_t, std::string_view> cases[] = {{-1, "基础"}, {0, "基础"},        {1, "高中"}, {2, "进阶"},
                                                             {3, "四级"},  {4, "六级"},        {5, "考研"}, {6, "进阶"},
                                                             {7, "进阶"},  {INT64_MIN, "基础"}};
  for (auto [level, label] : cases) EXPECT_EQ(vocab_level_label(level), label) << level;
  EXPECT_EQ(csv_quote("a\"b"), "\"a\"\"b\"");
}

TEST(VocabBook, ReadsTheFileLeniently) {
  ScratchFolder dir{"vocab"};
  auto path = dir.path() / "vocab.tsv";
  // write_file answers an error only on failure, so false means written. Lines with four fields
  // and lines starting with '#' are skipped, a repeated text keeps its first line, a level "x"
  // reads as 0, "+2" as 2, and a sixth field is ignored.
  ASSERT_FALSE(platform::write_file(path, kHeader + "a\tone\t\tx\t5\n"
                                                    "b\tfour\tfields\t1\n"
                                                    "a\tdup\t\t1\t1\n"
                                                    "#c\tskipped\t\t1\t1\n"
                                                    "c\tthree\tθ\t+2\t-7\textra\n"));
  auto book = VocabBook::load(path);
  ASSERT_EQ(book.entries().size(), 2u);
  EXPECT_EQ(book.entries()[0].text, "a");
  EXPECT_EQ(book.entries()[0].entry.english, "one");
  EXPECT_EQ(book.entries()[0].entry.level, 0);
  EXPECT_EQ(book.entries()[0].added, 5);
  EXPECT_EQ(book.entries()[1].entry.level, 2);
  EXPECT_EQ(book.entries()[1].added, -7);
  EXPECT_EQ(book.entries()[1].entry.reading, "");
  EXPECT_FALSE(book.contains("b"));
  // Appending keeps the file order.
  ASSERT_TRUE(book.add("d", gloss("four", "", 1), 9));
  // The rewrite normalises every row: "x" becomes 0, "+2" becomes 2 and the extra field is
  // dropped.
  EXPECT_EQ(*platform::read_file(path), kHeader + "a\tone\t\t0\t5\nc\tthree\tθ\t2\t-7\nd\tfour\t\t1\t9\n");
}

TEST(VocabBook, RefusesControlCharacters) {
  ScratchFolder dir{"vocab"};
  auto path = dir.path() / "vocab.tsv";
  auto book = VocabBook::load(path);
  // A tab, LF, CR, 0x01 or 0x1f in the text, English or phonetic refuses the add, and since
  // nothing is written the file is never created.
  for (auto [text, english, phonetic] : std::initializer_list<std::array<std::string, 3>>{
           {"a\tb", "x", ""}, {"a", "x\ny", ""}, {"a", "x", "p\r"}, {"a\x01", "x", ""}, {"a", "x", "\x1f"}})
    EXPECT_FALSE(book.add(text, gloss(english, phonetic, 1), 1));
  EXPECT_TRUE(book.entries().empty());
  EXPECT_FALSE(fs::exists(path));
}

TEST(VocabBook, DamagedFileIsKeptAsBadBeforeTheFirstWrite) {
  // Not UTF-8; lines of which not one reads.
  for (const std::string damaged : {kHeader + "\xE8\xB7\tbroken\t\t1\t1\n", kHeader + "a one 3 5\n"}) {
    ScratchFolder dir{"vocab"};
    auto path = dir.path() / "vocab.tsv";
    ASSERT_FALSE(platform::write_file(path, damaged));
    auto book = VocabBook::load(path);
    EXPECT_TRUE(book.entries().empty());
    ASSERT_TRUE(book.add(kRun, gloss("run", "", 3), 1));
    EXPECT_EQ(platform::read_file(dir.path() / "vocab.tsv.bad").value_or(""), damaged);
    EXPECT_EQ(*platform::read_file(path), kHeader + kRun + "\trun\t\t3\t1\n");
    ASSERT_TRUE(book.add("x", gloss("x", "", 3), 1));
    // Only the first write copies the damaged file aside; later writes leave the copy as it was.
    EXPECT_EQ(platform::read_file(dir.path() / "vocab.tsv.bad").value_or(""), damaged);
  }
}

TEST(VocabBook, CrLfAndLoneCrLinesRead) {
  for (std::string_view end : {"\r\n", "\r"}) {
    ScratchFolder dir{"vocab"};
    auto path = dir.path() / "vocab.tsv";
    // The header loses its LF so that the chosen line end follows every line.
    std::string text = kHeader.substr(0, kHeader.size() - 1);
    text.append(end).append("a\tone\t\t3\t5").append(end);
    ASSERT_FALSE(platform::write_file(path, text));
    auto book = VocabBook::load(path);
    ASSERT_EQ(book.entries().size(), 1u);
    EXPECT_EQ(book.entries()[0].added, 5);
    ASSERT_TRUE(book.add("b", gloss("two", "", 1), 9));
    EXPECT_FALSE(fs::exists(dir.path() / "vocab.tsv.bad"));
  }
}

TEST(VocabBook, MissingFileKeepsItsPathAndNoBadCopy) {
  ScratchFolder dir{"vocab"};
  auto book = VocabBook::load(dir.path() / "vocab.tsv");
  // The path is kept though the file is missing, so the first add creates the file and, with
  // nothing damaged, makes no ".bad" copy.
  ASSERT_TRUE(book.path());
  ASSERT_TRUE(book.add(kRun, gloss("run", "", 3), 1));
  EXPECT_TRUE(fs::exists(dir.path() / "vocab.tsv"));
  EXPECT_FALSE(fs::exists(dir.path() / "vocab.tsv.bad"));
}

}  // namespace
}  // namespace kovra
