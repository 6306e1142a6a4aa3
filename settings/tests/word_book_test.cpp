/*
 * Tests export_word_book. The fixture's picker records each save request and answers `choice`,
 * where nullopt stands for a cancelled dialog. add_words puts two words into vocab.tsv through
 * VocabBook. The tests cover an empty book, which never asks for a file, a cancelled dialog, the
 * CSV format written over a longer file, and two failures that leave the book unchanged.
 */
#include "settings/word_book.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "kovra/lexicon/gloss.h"
#include "testing/scratch.h"

namespace kovra::settings {
namespace {

using kovra::testing::read_or_missing;
using kovra::testing::ScratchFolder;

class WordBook : public ::testing::Test {
 protected:
  ScratchFolder data{"word-book"};
  std::vector<SaveFileRequest> asked;
  std::optional<platform::Path> choice;

  PickSaveFile picker() {
    // `choice` is read when the picker is called, so a test can change it between exports.
    return [this](const SaveFileRequest& r) {
      asked.push_back(r);
      return choice;
    };
  }
  void add_words() {
    VocabBook book = VocabBook::load(data / "vocab.tsv");
    // The second gloss holds a comma and quotation marks, to exercise CSV quoting. The output
    // shows level 1 as 高中 and level 2 as 进阶, and an empty second field adds no /…/.
    ASSERT_TRUE(book.add("苹果", GlossEntry{"apple", "ˈæpl", 1, ""}, 1700000000));
    ASSERT_TRUE(book.add("说", GlossEntry{"say, \"tell\"", "", 2, ""}, 1700000001));
  }
};

TEST_F(WordBook, AnEmptyOrMissingBookAsksForNoFile) {
  EXPECT_EQ(export_word_book(data.path(), picker()), "生词本还是空的：输入时按 Ctrl+B 把单词加进来。");
  kovra::testing::put_file(data / "vocab.tsv", "");
  // A missing file and an empty file give the same message, and the picker is never asked.
  EXPECT_EQ(export_word_book(data.path(), picker()), "生词本还是空的：输入时按 Ctrl+B 把单词加进来。");
  EXPECT_TRUE(asked.empty());
}

TEST_F(WordBook, WritesAByteOrderMarkAndTheCsvAndReplacesAnEarlierExport) {
  add_words();
  const std::string book_before = read_or_missing(data / "vocab.tsv");

  // Cancelled: nothing written, nothing shown.
  EXPECT_EQ(export_word_book(data.path(), picker()), std::nullopt);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "导出生词本");
  EXPECT_EQ(asked[0].default_name, "Tarnix输入法生词本.csv");
  EXPECT_EQ(asked[0].filter_name, "CSV 文件");
  EXPECT_EQ(asked[0].filter_pattern, "*.csv");

  choice = data / "out.csv";
  // The existing file is longer than the export, so the export must truncate it.
  kovra::testing::put_file(*choice, "an older, longer export that must not leave a tail behind\n");
  const std::string shown = export_word_book(data.path(), picker()).value_or("none");
  EXPECT_EQ(shown, "已导出 2 个词到 " + platform::path_to_utf8(*choice) + "。在 Anki 里用「导入文件」导入。");
  // Both fields always quoted, quotation marks doubled, one line per word.
  const std::string want =
      "\xEF\xBB\xBF"
      "\"apple /ˈæpl/\",\"苹果（高中）\"\n"
      "\"say, \"\"tell\"\"\",\"说（进阶）\"\n";
  EXPECT_EQ(read_or_missing(*choice), want);
  EXPECT_EQ(read_or_missing(data / "vocab.tsv"), book_before) << "an export never changes the book";
}

TEST_F(WordBook, AFailedWriteIsReportedAndTheBookItselfIsNeverTheTarget) {
  add_words();
  const std::string book_before = read_or_missing(data / "vocab.tsv");

  // The folder does not exist, so the write fails and the system's reason follows the prefix.
  choice = data / "missing-folder" / "out.csv";
  const std::string failed = export_word_book(data.path(), picker()).value_or("none");
  EXPECT_TRUE(failed.starts_with("没有导出：")) << failed;
  EXPECT_GT(failed.size(), std::string("没有导出：").size()) << "the system's reason follows";

  // Choosing the book's own file is refused before any write.
  choice = data / "vocab.tsv";
  EXPECT_EQ(export_word_book(data.path(), picker()), "没有导出：不能用导出的文件替换生词本本身，请换一个文件名。");
  EXPECT_EQ(read_or_missing(data / "vocab.tsv"), book_before);
}

}  // namespace
}  // namespace kovra::settings
