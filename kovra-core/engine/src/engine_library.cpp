// Library edits: adding, importing, removing, demoting and forgetting words.
#include <algorithm>
#include <iterator>

#include "engine_detail.h"
#include "kovra/engine/engine.h"

namespace kovra {

// Returns the new code, or nothing when the text is a table word the user dictionary doesn't hold,
// has no phrase code, or user_dict.add refuses it. On success the code is also written to
// code_overrides so lookups by text see it.
std::optional<std::string> Engine::add_word(std::string_view text, PhraseSource source, double now) {
  // Table words and texts coded by something else are not the user's to add.
  if (knows_word(text) && user_dict.find(text) == nullptr) return std::nullopt;
  std::optional<std::string> code = phrase_code(text);
  if (!code) return std::nullopt;
  if (!user_dict.add(text, *code, source, now)) return std::nullopt;
  code_overrides.insert_or_assign(std::string(text), *code);
  return code;
}

ImportCounts Engine::import_words(std::span<const std::string> words, bool keep_unique, double now) {
  ImportCounts counts;
  // Each word lands in exactly one count: existing, unencodable, kept_unique or added.
  for (const std::string& word : words) {
    if (knows_word(word) || user_dict.find(word) != nullptr) {
      ++counts.existing;
      continue;
    }
    // A text with a control character has no code: it is never stored.
    std::optional<std::string> code = has_control_char(word) ? std::nullopt : phrase_code(word);
    if (!code) {
      ++counts.unencodable;
      continue;
    }
    if (keep_unique && wubi) {
      // A code with a single table word keeps it as its only candidate.
      if (wubi->lookup_exact(*code, 2).size() == 1) {
        bool user_under_code = false;
        // lookup_prefix also returns longer codes, so only phrases of exactly this code count. A
        // word is still added when a user phrase already shares the code.
        for (const UserPhrase& p : user_dict.lookup_prefix(*code, 200)) {
          if (p.code == *code) {
            user_under_code = true;
            break;
          }
        }
        if (!user_under_code) {
          ++counts.kept_unique;
          continue;
        }
      }
    }
    if (user_dict.add(word, *code, PhraseSource::Imported, now)) {
      code_overrides.insert_or_assign(word, *code);
      ++counts.added;
    } else {
      ++counts.existing;
    }
  }
  return counts;
}

CodeTableCounts Engine::import_code_table(std::span<const std::pair<std::string, std::string>> rows, double now) {
  CodeTableCounts counts;
  // Each row lands in one count: invalid, existing (the same pair is already in the table or the
  // user dictionary), conflicting (the text is stored under another code, or the add is refused)
  // or added.
  for (const auto& [code, text] : rows) {
    // A row the Wubi table could never answer, or one that would break the
    // line format of the user dictionary, is refused.
    if (!is_valid_wubi_code(code) || text.empty() || has_control_char(text)) {
      ++counts.invalid;
      continue;
    }
    if (wubi) {
      bool in_table = false;
      // Only the first 64 table rows of the code are checked for the same text.
      for (const TableEntry& e : wubi->lookup_exact(code, 64)) {
        if (e.text == text) {
          in_table = true;
          break;
        }
      }
      if (in_table) {
        ++counts.existing;
        continue;
      }
    }
    if (const UserPhrase* stored = user_dict.find(text)) {
      if (stored->code == code) {
        ++counts.existing;
      } else {
        ++counts.conflicting;
      }
      continue;
    }
    if (user_dict.add(text, code, PhraseSource::CodeTable, now)) {
      code_overrides.insert_or_assign(text, code);
      ++counts.added;
    } else {
      ++counts.conflicting;
    }
  }
  return counts;
}

void Engine::remove_word(std::string_view text) {
  std::optional<UserPhrase> removed = user_dict.remove(text);
  if (!removed) return;
  // The removed phrase's own text: `text` may have pointed into it.
  auto it = code_overrides.find(removed->text);
  // The override is dropped only while it still holds the removed phrase's code; an override with
  // a different code is kept.
  if (it != code_overrides.end() && it->second == removed->code) code_overrides.erase(it);
}

std::size_t Engine::remove_imported() {
  std::vector<std::string> removed = user_dict.remove_by_source(PhraseSource::Imported);
  std::vector<std::string> from_tables = user_dict.remove_by_source(PhraseSource::CodeTable);
  removed.insert(removed.end(), std::make_move_iterator(from_tables.begin()),
                 std::make_move_iterator(from_tables.end()));
  for (const std::string& text : removed) {
    auto it = code_overrides.find(text);
    if (it != code_overrides.end()) code_overrides.erase(it);
  }
  // The total of both sources, Imported and CodeTable, taken together.
  return removed.size();
}

// Returns false when a user phrase was removed and true when the pair was demoted instead. A
// learned frequency under exactly this code is dropped in both cases.
bool Engine::delete_or_demote(std::string_view code_in, std::string_view text_in, double now) {
  // Owned copies: the caller may name the pair by the very entry erased here.
  const std::string code(code_in), text(text_in);
  if (auto it = user_freq.find(code); it != user_freq.end()) {
    if (auto entry = it->second.find(text); entry != it->second.end()) {
      it->second.erase(entry);
      freq_dirty = true;
    }
  }
  if (const UserPhrase* stored = user_dict.find(text)) {
    // An empty code removes the user phrase whatever its code. Otherwise the stored code must
    // begin with the typed one: a stored "abcd" is removed under "ab".
    if (code.empty() || std::string_view(stored->code).starts_with(code)) {
      remove_word(text);
      return false;
    }
  }
  user_dict.demote(code, text, now);
  return true;
}

void Engine::clear_learned() {
  user_freq.clear();
  freq_dirty = true;
  context.clear();
  history.clear();
  // The texts are collected first because remove_word changes user_dict while phrases() is being
  // walked. Only Manual phrases survive.
  std::vector<std::string> learned;
  for (const auto& [text, phrase] : user_dict.phrases()) {
    if (phrase.source != PhraseSource::Manual) learned.push_back(text);
  }
  for (const std::string& text : learned) remove_word(text);
}

// ---- Automatic-commit tests ----

bool Engine::is_pinyin_prefix(std::string_view code) const { return pinyin_mix && pinyin && pinyin->has_prefix(code); }

bool Engine::is_dominant(std::string_view code, std::span<const Candidate> candidates) const {
  // The candidates must match the table's rows of this four-letter code one for one, in order,
  // with none from Pinyin. At most 8 rows are read, so a longer list never matches.
  if (code.size() != 4 || candidates.size() < 2) return false;
  if (is_pinyin_prefix(code) || !wubi) return false;
  std::vector<TableEntry> rows = wubi->lookup_exact(code, 8);
  if (rows.size() != candidates.size()) return false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (candidates[i].text != rows[i].text || candidates[i].from_pinyin) return false;
  }
  const std::uint64_t u = rows[0].usage;
  std::uint64_t m = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) m = std::max<std::uint64_t>(m, rows[i].usage);
  // With no usage on the other rows, m becomes 1, so the first row still needs a usage of at least
  // 20.
  if (m == 0) m = 1;
  // Example: a first usage of 200 against a largest other of 10 gives 200 >= 200, which is
  // dominant.
  return u >= 20 * m && u >= 10;
}

std::vector<Candidate> Engine::guess_code(std::string_view code, std::size_t limit) const {
  if (!wubi || code.size() != 4) return {};
  // A byte of 0x80 or above means the code is not plain ASCII letters, so nothing is guessed.
  for (char c : code) {
    if (static_cast<unsigned char>(c) >= 0x80) return {};
  }
  std::vector<std::string> guesses;
  // The code is split after 2 letters, then 3, then 1. For "abcd" the first try joins the words of
  // "ab" with those of "cd", at most 2 each, keeping each text once. The loop stops after any
  // split that reaches the limit.
  for (std::size_t split : {std::size_t{2}, std::size_t{3}, std::size_t{1}}) {
    std::vector<TableEntry> firsts = wubi->lookup_exact(code.substr(0, split), 2);
    std::vector<TableEntry> seconds;
    // The second half is only looked up when the first half has words.
    if (!firsts.empty()) seconds = wubi->lookup_exact(code.substr(split), 2);
    for (const TableEntry& f : firsts) {
      for (const TableEntry& s : seconds) {
        std::string guess = f.text + s.text;
        if (std::find(guesses.begin(), guesses.end(), guess) == guesses.end()) {
          guesses.push_back(std::move(guess));
        }
      }
    }
    if (guesses.size() >= limit) break;
  }
  std::vector<Candidate> out;
  for (std::size_t i = 0; i < guesses.size() && i < limit; ++i) {
    Candidate c;
    c.text = std::move(guesses[i]);
    c.code = std::string(code);
    c.source = kSourceGuess;
    c.index = static_cast<std::uint32_t>(i);
    out.push_back(std::move(c));
  }
  return out;
}

bool Engine::can_extend(std::string_view code, char32_t letter) const {
  // A lookup code can always be extended while reverse lookup or Pinyin mixing is on. Otherwise
  // the code plus the letter must begin some Pinyin code.
  if (is_lookup_code(code)) return reverse_lookup || pinyin_mix;
  if (!pinyin_mix || !pinyin) return false;
  std::string extended(code);
  utf8_append(extended, letter);
  return pinyin->has_prefix(extended);
}

}  // namespace kovra
