/*
 * Backs the user-dictionary manager. refresh fills rows, total and status from the server's
 * answer, or from an engine loaded here when no answer can be read. Each action sends its
 * operation, keeps the outcome's message for the footer, then refreshes. The selection holds
 * indexes into rows, so it only means something until the next refresh.
 */
#include "settings/user_dict.h"

#include <algorithm>

#include "ipc/library_answers.h"
#include "kovra/base/text.h"
#include "kovra/engine/user_words.h"
#include "settings/library_client.h"

namespace kovra::settings {

void UserDictManager::refresh(const LibraryAccess& access) {
  // The indexes would point at other words once rows change, so the selection is emptied first.
  selection.clear();
  if (std::optional<std::string> text = access.request_text(ipc::ReqUserWords{query})) {
    if (std::optional<ipc::UserWordsAnswer> answer = ipc::read_user_words_answer(*text)) {
      rows = std::move(answer->rows);
      total = answer->total;
      status = std::move(answer->status);
      return;
    }
  }
  // Reached when the request fails or its answer cannot be read.
  const Processor p = load_engine_locally(access.data_dir, access.program_dir);
  rows = user_words_query(p.engine.user_dict, query);
  // total counts every match before the cap, which lets footer and clear_question tell that only
  // the first rows are shown.
  total = rows.size();
  if (rows.size() > kUserWordsMaxRows) rows.resize(kUserWordsMaxRows);
  status = user_words_status(p.engine.user_dict);
}

void UserDictManager::toggle(std::size_t index) {
  // erase returns 0 for an absent index, so the same call selects or deselects.
  if (!selection.erase(index)) selection.insert(index);
}

void UserDictManager::add(const LibraryAccess& access) {
  const std::string text(trim_white_space(new_word));
  if (text.empty()) return;
  const Outcome o = access.send(OpAddWord{text});
  message = o.message;
  // On failure the typed word stays, so the user can correct it.
  if (o.ok) new_word.clear();
  refresh(access);
}

std::vector<Item> UserDictManager::selected_items() const {
  std::vector<Item> items;
  for (std::size_t i : selection)
    if (i < rows.size()) items.push_back({rows[i].text, rows[i].code, rows[i].demoted});
  return items;
}

void UserDictManager::remove_selected(const LibraryAccess& access) {
  if (selection.empty()) return;
  const Outcome o = access.send(OpRemove{selected_items()});
  // A failure says why; a count of 0 would read as if nothing was chosen.
  message = o.ok ? "已处理 " + std::to_string(o.removed) + " 个" : o.message;
  refresh(access);
}

void UserDictManager::clear_imported(const LibraryAccess& access) {
  const Outcome o = access.send(OpRemoveImported{});
  message = o.ok ? "已删除 " + std::to_string(o.removed) + " 个导入的词" : o.message;
  confirm_clear = false;
  refresh(access);
}

std::string UserDictManager::remove_label() const {
  return "删除 / 恢复所选（" + std::to_string(selection.size()) + "）";
}

std::string UserDictManager::clear_question() const {
  std::string count;
  // The count appears only when every row is present; a capped list would undercount the imported
  // words.
  if (rows.size() >= total) {
    const auto imported = std::count_if(
        rows.begin(), rows.end(), [](const Row& r) { return r.kind == kImportedKind || r.kind == kCodeTableKind; });
    count = "（" + std::to_string(imported) + " 个）";
  }
  return "删除全部导入的词" + count + "？自动造的词和手动添加的词不受影响。";
}

std::string UserDictManager::footer() const {
  std::string out = status;
  // With 5000 matches and 2000 rows shown, the status gets "（显示前 2000 个）" appended.
  if (rows.size() < total) out += "（显示前 " + std::to_string(rows.size()) + " 个）";
  return out + " " + message;
}

std::string row_count_text(const Row& row) { return row.demoted ? std::string() : std::to_string(row.count); }

}  // namespace kovra::settings
