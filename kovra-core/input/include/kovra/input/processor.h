// The input processor: the state machine of one typing user. It takes one
// event at a time with the current time and answers an Output (composition,
// commits, panels, badge texts), querying the Engine and the other stores and
// learning from what the user commits.
//
// The Processor has no lock: its owner (the server's engine lock, the text
// service's client lock) serialises every call. Its state is kept in plain
// public fields, the way the Engine's is, so that each concern below can live
// in its own source file (keys_<concern>.cpp) and tests can set up exact
// states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovra/base/platform.h"
#include "kovra/engine/engine.h"
#include "kovra/input/events.h"
#include "kovra/lexicon/english.h"
#include "kovra/lexicon/gloss.h"
#include "kovra/lexicon/traditional.h"
#include "kovra/pinyin/pinyin_lm.h"
#include "kovra/records/settings.h"
#include "kovra/records/telemetry.h"

namespace kovra {

// The kind of a character before the caret; None means nothing is known.
enum class CharKind { None, Han, Letter, Digit, Other };
// Letter: ASCII A-Z a-z; Digit: 0-9; Han: the four CJK ranges; else Other.
CharKind char_kind(char32_t c);

// A front part of the Pinyin input already chosen.
struct PinyinSegment {
  std::string text;
  std::string code;    // the typed letters it covered
  std::string pinyin;  // its syllables joined by "'"
  std::uint32_t last_id = 0;
  std::string last_word;
  friend bool operator==(const PinyinSegment&, const PinyinSegment&) = default;
};

// The last candidate commit made from a typed code (for the Backspace retraction).
struct LastCommit {
  std::string code;
  std::string text;
  double time = 0.0;
  bool automatic = false;
  friend bool operator==(const LastCommit&, const LastCommit&) = default;
};

// A commit just taken back by Backspace.
struct Retracted {
  std::string code;
  std::string text;
  double time = 0.0;
  friend bool operator==(const Retracted&, const Retracted&) = default;
};

// One recent single-character commit, material of the phrase hint.
struct HintChar {
  std::uint32_t keys = 0;  // code length + 1
  char32_t ch = 0;
  double time = 0.0;
  friend bool operator==(const HintChar&, const HintChar&) = default;
};

// The glossed first item of the shown page.
struct PageGloss {
  std::string word;
  GlossEntry entry;
};

// The ten mail domains offered after "@", most used first.
std::span<const std::string_view> mail_domains();
// The endings offered after "www." or "://": "com", "cn", "com.cn", "net", "org".
std::span<const std::string_view> address_endings();

// Mail or web address completions of the text typed in English mode; none
// when the text is no address. An empty list is still an answer (no word
// completion follows).
std::optional<std::vector<std::string>> address_completions(std::string_view typed);
std::vector<std::string> email_completions(std::string_view local, std::string_view domain);
std::vector<std::string> web_address_completions(std::string_view host, std::string_view ending);
// Drops the typed word itself (ASCII case ignored); capitalises the rest
// when the word starts with a capital.
std::vector<std::string> english_adjust_completions(const std::vector<std::string>& list, std::string_view word,
                                                    bool capitalise);
// The ASCII letters at the end of a text.
std::string trailing_letters(std::string_view text);

// The rest of a candidate's code after the typed letters, or its whole code
// when it does not begin with them; none without a code or when nothing is left.
std::optional<std::string> code_hint(const Candidate& candidate, std::string_view typed);

// Defined in keys_commit.cpp: the concatenated texts; the segments are emptied.
std::string join_texts(std::vector<PinyinSegment>& segments);
// Defined in keys_commit.cpp: appends the characters to the text as UTF-8.
void append_chars(std::span<const char32_t> chars, std::string& text);

class Processor {
 public:
  static constexpr double kLongAgo = std::numeric_limits<double>::lowest();

  // Never fails: what cannot be read is left out or takes its default.
  static Processor open(std::span<const platform::Path> data_dirs, const platform::Path& user_dir);
  // With empty statistics and vocabulary book, no paths set.
  static Processor create(Engine engine, Settings settings);

  Processor(Processor&&) = default;
  Processor& operator=(Processor&&) = default;
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  // ---- Entry points (defined in keys_entry.cpp) ----
  Output process(const Event& event, double now);
  // Pure: whether process would eat the event in the current state.
  bool wants(const Event& event, double now) const;
  // wants, plus the bookkeeping of a key that goes to the application.
  bool test_key(const Event& event, double now);
  Output set_scheme(InputScheme scheme);
  // A key that goes to the application (defined in keys_entry.cpp).
  void note_passthrough(const Key& key, const Mods& mods);
  // The character before the caret after an outside edit (defined in keys_entry.cpp).
  void note_before(std::optional<char32_t> ch);

  // ---- Shift tap and switching (defined in keys_shift.cpp) ----
  Output toggle_mode(double now);
  void settle_code(double now);
  void switch_language(double now);
  // A Shift press or release; true when the release switched.
  bool handle_shift(const EventShift& shift, double now);
  // Whether a release would switch, without changing anything.
  bool release_would_switch(const EventShift& shift, double now) const;
  void handle_modifier(double now);
  void handle_blur(double now);

  // ---- Key dispatch (defined in keys_dispatch.cpp) ----
  bool handle_key(const Key& key, const Mods& mods, double now);
  void toggle_scheme(double now);
  void delete_or_demote_candidate(std::size_t index, double now);
  void note_backspace(double now);

  // ---- Character input (defined in keys_input.cpp) ----
  bool handle_char(char32_t c, const Mods& mods, double now);

  // ---- Candidate refresh and paging (defined in keys_refresh.cpp) ----
  void refresh_candidates(double now);
  void page_by(int delta, double now);
  bool page_by_key(const Key& key, double now);

  // ---- Committing a candidate (defined in keys_commit.cpp) ----
  void commit_candidate(Candidate candidate, double now);
  void flash_gloss(std::string_view text);

  // ---- Stores and settings (keys_state.cpp) ----
  void apply_settings(Settings settings);
  // Copies the learning switches of the settings into the Engine and the
  // statistics' enabled flag.
  void sync_switches();
  // Writes the learned data that changed; errors are dropped (the store stays dirty).
  void save(double now = platform::now_unix());
  void disable_saving();
  // The installed model (opened in place on first use when allowed), with the
  // fuzzy switches of the settings applied.
  PinyinLm* pinyin_model();
  // Runs without a Processor, off the owner's lock.
  static std::optional<PinyinLm> load_pinyin_model(const std::optional<platform::Path>& model_path,
                                                   const std::optional<platform::Path>& user_path);
  void install_pinyin_model(std::optional<PinyinLm> model);
  std::string convert_output(std::string_view text);
  void clear_learned_pinyin();
  // The chosen segments' texts followed by the code; both are emptied.
  std::string take_composition_text();
  // Pending input: a typed code or candidates.
  bool composing() const { return !code.empty() || !candidates.empty(); }
  void push(Action action) { pending_actions.push_back(std::move(action)); }
  // Moves the pending actions out.
  std::vector<Action> take_actions();

  // ---- Punctuation and committed text (keys_commit_text.cpp) ----
  // The text to commit for a character typed outside a code, or none.
  std::optional<std::string> punctuation_for(char32_t ch, const Mods& mods) const;
  // The one place a Commit action is made.
  void commit_text(std::string_view text, double now, bool end_chain);

  // ---- Candidate panel (keys_panel.cpp) ----
  void show_panel(double now);
  void push_composition();
  void end_composition();
  // Forgets the typed code and its candidates and ends the composition.
  void drop_code();
  std::optional<GlossEntry> gloss_for(std::string_view word);
  void open_gloss_table();

  // ---- English completion and associations (keys_english.cpp) ----
  bool handle_english(const Key& key, double now);
  void pick_completion(std::size_t n, double now);
  void show_completions(std::vector<std::string> list);
  void finish_english_word(double now, bool learn);
  void show_associations(double now);
  void pick_association(std::size_t n, double now);

  // ---- Helpers of the key handling (keys_dispatch.cpp, keys_input.cpp, keys_entry.cpp) ----
  // A key that goes to the application, with the time for what it teaches.
  void note_passthrough(const Key& key, const Mods& mods, double now);
  // Everything a key that goes to the application does to the state; `show`
  // pushes the HidePanel of dropped associations.
  void pass_through(const Key& key, const Mods& mods, double now, bool show);
  // A key while a Shift press is pending makes that press a chord.
  void mark_shift_chord(const Mods& mods, double now);
  // A status badge of a shortcut, shown when showModeIndicator is on.
  void status_indicator(std::string_view text);
  // English mode with completion: the characters the completion handling takes.
  bool english_takes(char32_t c) const;
  // The automatic space after Han text applies to this character.
  bool auto_space_applies(char32_t c, const Mods& mods) const;
  // After a code letter: first page, composition, candidates.
  void requery_after_letter(double now);

  // ================= State =================
  // Stores and settings.
  Engine engine;
  Settings settings;
  StatsStore stats;
  VocabBook vocab;
  EnglishUserFreq english_user;
  std::shared_ptr<EnglishListSlot> english_list = std::make_shared<EnglishListSlot>();
  std::optional<PinyinLm> pinyin_lm;
  bool pinyin_tried = false;
  std::optional<GlossTable> gloss_table;
  std::shared_ptr<const TraditionalConverter> traditional;

  // Folders and paths.
  std::vector<platform::Path> data_dirs;
  std::optional<platform::Path> gloss_path;
  std::optional<platform::Path> pinyin_lm_path;
  std::optional<platform::Path> pinyin_user_path;
  std::optional<platform::Path> english_path;

  // Composition.
  std::string code;
  std::vector<Candidate> candidates;
  std::size_t page_start = 0;
  std::vector<PinyinSegment> segments;
  std::vector<PinyinChoice> pinyin_rows;
  std::vector<std::string> associations;
  bool no_first = false;
  std::optional<PageGloss> page_gloss;
  bool auto_commit = false;

  // English mode.
  std::string english_word;
  std::vector<std::string> english_completions;
  std::string english_typed;
  std::string completion_prefix;
  std::optional<std::string> english_taken;

  // Commits, retraction and hints.
  std::optional<LastCommit> last_commit;
  std::optional<Retracted> retracted;
  bool retraction_active = false;
  std::size_t retraction_left = 0;
  double retraction_time = 0.0;
  std::vector<HintChar> hint_chars;  // oldest first, at most 4
  std::map<std::string, std::uint8_t, std::less<>> hinted_phrases;
  double last_hint_time = kLongAgo;
  bool double_quote_open = false;
  bool single_quote_open = false;

  // Caret context.
  CharKind last_char_kind = CharKind::None;
  std::optional<char32_t> last_alnum;
  bool latin_run = false;

  // Mode and Shift.
  Mode mode = Mode::Chinese;
  bool shift_pending = false;
  double shift_press_time = 0.0;
  bool shift_press_left = false;
  bool shift_chord = false;
  double last_toggle_time = kLongAgo;
  double width_toggle_time = 0.0;
  std::optional<bool> width_toggle_prev;
  bool width_hint_shown = false;

  // Output of the call in progress.
  std::vector<Action> pending_actions;

 private:
  Processor(Engine engine, Settings settings);
};

}  // namespace kovra
