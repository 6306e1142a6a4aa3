// The user-dictionary manager: the user's own words (learned, Pinyin,
// added, imported, discovered and code-table phrases, and the table words
// moved back under a code), searched, listed up to kUserWordsMaxRows, and
// changed one library operation at a time. The listing comes from the
// engine server, or from the data folder when no server answers; listing
// only reads, so a slow server does no harm there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kovra/records/library.h"
#include "settings/library_jobs.h"

namespace kovra::settings {

// The type labels of the words that "清空导入的词" removes: those of word
// lists and those of code tables.
inline constexpr std::string_view kImportedKind = "导入";
inline constexpr std::string_view kCodeTableKind = "码表";

struct UserDictManager {
  std::string query;                // the search box, sent as it is
  std::vector<Row> rows;            // the listed words
  std::uint64_t total = 0;          // matching words before the cut
  std::string status;               // of the last listing
  std::string new_word;             // the add box
  std::string message;              // of the last action
  std::set<std::size_t> selection;  // indexes into rows
  bool confirm_clear = false;       // the clear-imported question is showing

  // Lists the words matching `query` again; the selection is emptied, so
  // that an index never outlives the listing it was taken from.
  void refresh(const LibraryAccess& access);
  // A click on row `index`: selects it, or deselects it.
  void toggle(std::size_t index);

  // The add box (button or Enter): its text trimmed; nothing when empty.
  // The box empties only when the word was added.
  void add(const LibraryAccess& access);
  // Removes the selected words and restores the selected moved-back entries.
  void remove_selected(const LibraryAccess& access);
  // After the confirmation: removes every imported word.
  void clear_imported(const LibraryAccess& access);

  // The items of the selected rows, in ascending index order; indexes
  // beyond the rows give none.
  std::vector<Item> selected_items() const;
  // "删除 / 恢复所选（n）"
  std::string remove_label() const;
  // The clear-imported question, with the number of words it removes when
  // every matching word is listed.
  std::string clear_question() const;
  // The status, the "showing the first n" note, a blank and the message.
  std::string footer() const;
};

// The count column: decimal, empty for a moved-back entry.
std::string row_count_text(const Row& row);

}  // namespace kovra::settings
