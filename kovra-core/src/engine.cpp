/*
 * Checks whether a string can be a Wubi code and defines the Engine members of this file, with
 * Engine::create handing back a default-constructed Engine whatever paths it is given.
 */
#include "kovra/engine.h"

namespace kovra {

// Accepts one to four bytes, each a lowercase ASCII letter: "abcd" passes, while "", "abcde" and
// "aB" fail.
bool is_valid_wubi_code(std::string_view code) {
  if (code.empty() || code.size() > 4) return false;
  for (char c : code) {
    // Bytes outside 'a'..'z' fail, so digits, capitals, apostrophes and every byte of a UTF-8
    // multi-byte character are rejected.
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

Engine::Engine() = default;

Engine Engine::create(std::span<const platform::Path>, const platform::Path&) { return Engine(); }
std::optional<platform::Path> Engine::find_table_file(std::span<const platform::Path>, std::string_view) { return std::nullopt; }
Status Engine::save(double) { return {}; }
std::optional<std::string> Engine::char_code(std::string_view) const { return std::nullopt; }
bool Engine::knows_word(std::string_view) const { return false; }
std::unordered_set<std::string> Engine::known_words() const { return {}; }
std::vector<Candidate> Engine::query(std::string_view, std::size_t, double) const { return {}; }
void Engine::record_choice(std::string_view, std::string_view, double) {}
void Engine::forget_choice(std::string_view, std::string_view) {}
std::optional<std::string> Engine::phrase_code(std::string_view) const { return std::nullopt; }
void Engine::note_commit(std::string_view, bool, double) {}
void Engine::learn_phrases(std::optional<std::string_view>, double, bool) {}
void Engine::break_chain(double) {}
std::optional<std::string> Engine::add_word(std::string_view, PhraseSource, double) { return std::nullopt; }
ImportCounts Engine::import_words(std::span<const std::string>, bool, double) { return {}; }
CodeTableCounts Engine::import_code_table(std::span<const std::pair<std::string, std::string>>, double) { return {}; }
void Engine::remove_word(std::string_view) {}
std::size_t Engine::remove_imported() { return 0; }
bool Engine::delete_or_demote(std::string_view, std::string_view, double) { return false; }
void Engine::clear_learned() {}
bool Engine::is_pinyin_prefix(std::string_view) const { return false; }
bool Engine::is_dominant(std::string_view, std::span<const Candidate>) const { return false; }
std::vector<Candidate> Engine::guess_code(std::string_view, std::size_t) const { return {}; }
bool Engine::can_extend(std::string_view, char32_t) const { return false; }
Engine::FreqMap Engine::parse_freq_text(std::string_view) { return {}; }
std::string Engine::freq_to_text() const { return {}; }
void Engine::load_user_data(const platform::Path&) {}
bool Engine::is_table_text(std::string_view) const { return false; }

}  // namespace kovra
