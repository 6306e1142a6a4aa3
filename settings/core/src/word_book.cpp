/*
 * Exports the vocabulary book `vocab.tsv` from the data folder as a CSV file at a path the user
 * picks. It returns a message for the user, or nullopt when there is no picker or the pick was
 * cancelled.
 */
#include "settings/word_book.h"

#include <filesystem>
#include <system_error>

#include "kovra/lexicon/gloss.h"

namespace kovra::settings {

std::optional<std::string> export_word_book(const platform::Path& data_dir, const PickSaveFile& pick_save_file) {
  const platform::Path book_path = data_dir / "vocab.tsv";
  const VocabBook book = VocabBook::load(book_path);
  if (book.entries().empty()) return "生词本还是空的：输入时按 Ctrl+B 把单词加进来。";

  std::optional<platform::Path> target =
      pick_save_file ? pick_save_file({"导出生词本", "Tarnix输入法生词本.csv", "CSV 文件", "*.csv"}) : std::nullopt;
  if (!target) return std::nullopt;

  // Writing over the book itself would leave only its export.
  std::error_code same_ec;
  // With an error_code, `equivalent` yields false when the target does not exist yet, so a new
  // file name goes on to the write.
  if (std::filesystem::equivalent(*target, book_path, same_ec))
    return "没有导出：不能用导出的文件替换生词本本身，请换一个文件名。";

  // A UTF-8 byte order mark is written ahead of the CSV text.
  std::string bytes = "\xEF\xBB\xBF";
  bytes += book.export_csv();
  if (std::error_code ec = platform::write_file(*target, bytes)) return "没有导出：" + ec.message();
  return "已导出 " + std::to_string(book.entries().size()) + " 个词到 " + platform::path_to_utf8(*target) +
         "。在 Anki 里用「导入文件」导入。";
}

}  // namespace kovra::settings
