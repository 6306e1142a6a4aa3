// The input processor: the state machine of one typing user. It takes one
// event at a time with the current time and answers an Output (composition,
// commits, panels, badge texts), querying the Engine and the other stores and
// learning from what the user commits.
//
// The Processor has no lock: its owner (the server's engine lock, the text
// service's client lock) serialises every call. Its state is kept in plain
// public records (typing_state.h), the way the Engine's is, so that each
// concern below can live in its own source file and tests can set up exact
// states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kovra/base/platform.h"
#include "kovra/base/result.h"
#include "kovra/engine/engine.h"
#include "kovra/input/events.h"
#include "kovra/input/pinyin_load.h"
#include "kovra/input/typing_state.h"
#include "kovra/lexicon/english.h"
#include "kovra/lexicon/gloss.h"
#include "kovra/lexicon/traditional.h"
#include "kovra/pinyin/pinyin_lm.h"
#include "kovra/records/settings.h"
#include "kovra/records/telemetry.h"

namespace kovra {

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

// The concatenated texts; the segments are emptied.
std::string join_texts(std::vector<PinyinSegment>& segments);
// Appends the characters to the text as UTF-8.
void append_chars(std::span<const char32_t> chars, std::string& text);

// What a key does in the current state: the one classification that both the
// key test and the key handling follow, so that a key the test wants is
// always eaten and one it does not want always goes to the application.
enum class KeyCommand {
  Pass,  // goes to the application
  // Shift still held from Shift+Space: a space, then the key itself.
  WidthUndo,
  // Ctrl shortcuts.
  TogglePunctuation,
  ToggleGloss,
  ToggleTraditional,
  ToggleScheme,
  AddToVocab,
  DeleteCandidate,  // Ctrl+digit, Ctrl+Backspace, Ctrl+Delete
  WidthSwitch,      // Shift+Space
  // Characters.
  EnglishChar,      // English completion takes it
  AutoSpace,        // a letter or digit after Han text, with its space
  PickAssociation,  // Space or a digit while associations are shown
  PinyinLetter,     // a code letter or apostrophe of Pinyin
  WubiLetter,       // a code letter of Wubi
  Punctuation,      // committed as punctuation outside a code
  CodeChar,         // any other character while code is typed
  // Named keys.
  PageKey,              // navigation while composing
  CompletionKey,        // Tab or Escape on English completions
  DismissAssociations,  // Escape while associations are shown
  CancelCode,           // Escape while composing
  CommitCode,           // Enter with a code
  BackspaceCode,        // Backspace with a code
  BackspaceCandidates,  // Backspace with candidates and no code
  SwallowKey,           // Delete while composing: eaten, no effect
};

// The files of the user folder that the processor's stores, the settings and
// the usage report write (for the clean-up of their temporary files at start).
std::span<const std::string_view> user_file_names();

class Processor {
 public:
  // Never fails: what cannot be read is left out or takes its default.
  static Processor open(std::span<const platform::Path> data_dirs, const platform::Path& user_dir);
  // Lines for the program's log about model files passed over since the
  // last call, from any processor of the process and its loader threads
  // (a shipped image refused, its sources used instead). The core writes
  // no log of its own.
  static std::vector<std::string> take_load_notes();
  // With empty statistics and vocabulary book, no paths set.
  static Processor create(Engine engine, Settings settings);

  Processor(Processor&&) = default;
  Processor& operator=(Processor&&) = default;
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  // ---- Entry points (process.cpp) ----
  Output process(const Event& event, double now);
  // Pure: whether process would eat the event in the current state.
  bool wants(const Event& event, double now) const;
  // wants, plus the bookkeeping of a key that goes to the application.
  bool test_key(const Event& event, double now);
  Output set_scheme(InputScheme scheme);
  // A key that goes to the application.
  void note_passthrough(const Key& key, const Mods& mods);
  // The character before the caret after an outside edit.
  void note_before(std::optional<char32_t> ch);

  // ---- The key classification (keymap.cpp) ----
  // Pure: what the key does in the current state.
  KeyCommand classify_key(const Key& key, const Mods& mods, double now) const;

  // ---- Shift tap and switching (shift.cpp) ----
  Output toggle_mode(double now);
  void settle_code(double now);
  void switch_language(double now);
  // A Shift press or release; true when the release switched.
  bool handle_shift(const EventShift& shift, double now);
  // Whether a release would switch, without changing anything.
  bool release_would_switch(const EventShift& shift, double now) const;
  void handle_modifier(double now);
  void handle_blur(double now);

  // ---- Key dispatch (dispatch.cpp) ----
  // Runs a key that the classification eats.
  void handle_key(KeyCommand command, const Key& key, const Mods& mods, double now);
  void toggle_scheme(double now);
  void delete_or_demote_candidate(std::size_t index, double now);
  void note_backspace(double now);

  // ---- Character input (char_input.cpp) ----
  // Runs a character that the classification eats.
  void handle_char(KeyCommand command, char32_t c, const Mods& mods, double now);

  // ---- Candidate refresh and paging (candidates.cpp) ----
  void refresh_candidates(double now);
  void page_by(int delta, double now);
  // A navigation key while composing.
  void page_by_key(const Key& key, double now);

  // ---- Committing a candidate (commit.cpp) ----
  void commit_candidate(Candidate candidate, double now);
  // A commit the user did not pick (unique code, dominant word, fifth letter).
  void commit_automatically(Candidate candidate, double now);
  void flash_gloss(std::string_view text);

  // ---- Stores and settings (processor.cpp) ----
  // The settings record replaced, but for the user's switches, which change
  // only by choices: its values of them hold where the user chose nothing
  // (the saved copy, read again).
  void apply_settings(Settings settings);
  // Copies the learning switches of the settings into the Engine and the
  // statistics' enabled flag.
  void sync_switches();
  // Writes the learned data that changed: every dirty store is tried, and the
  // first failure is answered (the stores that failed stay dirty).
  Status save(double now = platform::now_unix());
  void disable_saving();
  // The installed model, with the fuzzy switches of the settings applied:
  // that of an announced load, waited for when its loader has not finished,
  // else opened in place on first use.
  PinyinLm* pinyin_model();
  // Announces a load that its owner runs off the lock (the model loader of
  // the server), before any key can need the model; the loader finishes it.
  std::shared_ptr<PinyinModelLoad> announce_pinyin_load();
  // Installs the result of an announced load, waiting for its loader when it
  // has not finished; nothing without one.
  void take_pinyin_load();
  // Runs without a Processor, off the owner's lock.
  static std::optional<PinyinLm> load_pinyin_model(const std::optional<platform::Path>& model_path,
                                                   const std::optional<platform::Path>& user_path);
  void install_pinyin_model(std::optional<PinyinLm> model);
  std::string convert_output(std::string_view text);
  void clear_learned_pinyin();
  // The chosen segments' texts followed by the code; both are emptied.
  std::string take_composition_text();
  // Pending input: a typed code or candidates.
  bool composing() const { return composition.composing(); }
  void push(Action action) {
    // A composition set or ended, or a commit, leaves another composition
    // open (or none) than the one the typed form was for.
    if (std::holds_alternative<ActionComposition>(action) || std::holds_alternative<ActionCommit>(action))
      pending_typed.reset();
    pending_actions.push_back(std::move(action));
  }
  // Moves the pending actions out.
  std::vector<Action> take_actions();
  // The answer of the call in progress: the pending actions and the typed
  // form, moved out.
  Output take_output(bool handled);
  // Forgets what an earlier call left pending.
  void clear_pending() {
    pending_actions.clear();
    pending_typed.reset();
  }

  // ---- The user's switches (switches.cpp) ----
  // The value in effect: what the next key is typed in.
  bool switch_value(UserSwitch s) const;
  SwitchValues switch_values() const;
  // The user's latest choice as this processor knows it.
  Choice choice(UserSwitch s) const { return switches.choice(s); }
  // A choice made elsewhere (the home of the user's switches, the settings
  // file, another application): taken when later than the one held, as no
  // key would be (no badge, no bounce guard, nothing learned or committed),
  // and put in effect when no word is being typed, else when it ends.
  // Whether it was taken.
  bool take_choice(UserSwitch s, Choice c);
  // A key of the user's chose `on` at `now`: taken like any choice (a key
  // that ran late loses to a later choice), and in effect at once, for the
  // word being typed too. Whether it was taken.
  bool choose(UserSwitch s, bool on, double now);
  // The word about to be given again (its keys typed anew here after
  // another processor held it) was begun in `word`: it is typed in that
  // mode and scheme, and the user's choices wait for it to end.
  void continue_word(WordMode word);
  // At the end of a key, and wherever a key ends one word and begins
  // another: a word begins with the composition, and when none is left the
  // user's choices hold again.
  void settle_word();
  // Puts `on` in effect as a choice made elsewhere does: what the switch
  // decides, without what makes a key (switches.cpp).
  void apply_switch(UserSwitch s, bool on);
  // The settings record with the user's switches in it: what settings.json
  // keeps.
  Settings chosen_settings() const;

  // ---- Punctuation and committed text (commit_text.cpp) ----
  // The text to commit for a character typed outside a code, or none.
  std::optional<std::string> punctuation_for(char32_t ch, const Mods& mods) const;
  // The one place a Commit action is made.
  void commit_text(std::string_view text, double now, bool end_chain);

  // ---- Candidate panel (panel.cpp) ----
  void show_panel(double now);
  void push_composition();
  void end_composition();
  // Forgets the typed code and its candidates and ends the composition.
  void drop_code();
  // Empties the associations; hides the panel when nothing is composed.
  void drop_associations();
  std::optional<GlossEntry> gloss_for(std::string_view word);
  void open_gloss_table();

  // ---- English completion and associations (english_mode.cpp) ----
  // A character that the completion handling takes.
  void type_english(char32_t c, double now);
  // Tab takes the first completion, Escape hides them.
  void completion_key(const Key& key, double now);
  void pick_completion(std::size_t n, double now);
  void show_completions(std::vector<std::string> list);
  void finish_english_word(double now, bool learn);
  void show_associations(double now);
  void pick_association(std::size_t n, double now);

  // ---- Helpers of the key handling ----
  // A key that goes to the application, with the time for what it teaches.
  void note_passthrough(const Key& key, const Mods& mods, double now);
  // Everything a key that goes to the application does to the state; `show`
  // pushes the HidePanel of dropped associations.
  void pass_key(const Key& key, const Mods& mods, double now, bool show);
  // The Latin-run mark after a key: Shift+letters typed to the application
  // in Chinese mode with no code, and what follows them with Shift held.
  void note_latin_run(const Key& key, const Mods& mods);
  // A status badge of a shortcut, shown when showModeIndicator is on.
  void status_indicator(std::string_view text);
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
  bool pinyin_tried = false;  // a model was installed or an in-place open was tried
  // A load announced by announce_pinyin_load, until its model is taken.
  std::shared_ptr<PinyinModelLoad> pinyin_load;
  std::optional<GlossTable> gloss_table;
  std::shared_ptr<GlossTableSlot> gloss_load = std::make_shared<GlossTableSlot>();
  std::shared_ptr<const TraditionalConverter> traditional;
  DataPaths paths;

  // Typing state.
  Mode mode = Mode::Chinese;
  Composition composition;
  Associations associations;
  EnglishTyping english;
  Retraction retraction;
  PhraseHints hints;
  Caret caret;
  ShiftTap shift;
  WidthSwitch width;

  // The user's choices and what the word being typed is typed in; `mode`
  // and the switches' members of `settings` hold the values in effect.
  UserSwitches switches;

  // Output of the call in progress.
  std::vector<Action> pending_actions;
  // The typed form of the composition the pending actions leave open, when
  // it shows another form (Output::typed).
  std::optional<std::string> pending_typed;

 private:
  Processor(Engine engine, Settings settings);
};

}  // namespace kovra
