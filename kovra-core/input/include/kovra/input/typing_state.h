// The typing state of the input processor, in small records by concern. Each
// record is plain data that tests can set up exactly; a record keeps only the
// few rules that read nothing but its own fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovra/base/platform.h"
#include "kovra/engine/engine.h"
#include "kovra/lexicon/gloss.h"
#include "kovra/pinyin/pinyin_lm.h"
#include "kovra/records/settings.h"

namespace kovra {

// A time before every real one: nothing happened yet.
inline constexpr double kLongAgo = std::numeric_limits<double>::lowest();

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

// The glossed first item of the shown page.
struct PageGloss {
  std::string word;
  GlossEntry entry;
};

// The typed code and what the panel shows for it.
struct Composition {
  std::string code;  // Wubi letters, or Pinyin letters and apostrophes
  std::vector<Candidate> candidates;
  std::size_t page_start = 0;             // index of the shown page's first candidate
  std::vector<PinyinSegment> segments;    // front parts of the Pinyin input already chosen
  std::vector<PinyinChoice> pinyin_rows;  // the decoder's rows behind the Pinyin candidates
  std::optional<PageGloss> page_gloss;    // the shown page's first item, when it has a gloss
  bool auto_commit = false;               // an automatic commit is running

  // Pending input: a typed code or candidates.
  bool composing() const { return !code.empty() || !candidates.empty(); }
  // Forgets the code, the chosen segments and the candidates.
  void clear() {
    code.clear();
    segments.clear();
    candidates.clear();
    pinyin_rows.clear();
    page_start = 0;
  }
};

// Next-word associations shown after a commit.
struct Associations {
  std::vector<std::string> words;
  bool no_first = false;  // Space does not take the first one (shown after an automatic commit)
  bool shown() const { return !words.empty(); }
  friend bool operator==(const Associations&, const Associations&) = default;
};

// English mode's word and address completion.
struct EnglishTyping {
  std::string word;                      // the English word being typed
  std::vector<std::string> completions;  // the completions shown
  std::string typed;                     // text typed since the last break, for address completion
  std::string completion_prefix;         // the text that the shown completions extend
  std::optional<std::string> taken;      // the lowercased completion last taken

  // The characters the completion handling eats: letters, address marks
  // after some text, word marks inside a word, digits of shown completions.
  bool takes(char32_t c) const;
  // Forgets the word, the typed text and the completions.
  void clear() {
    word.clear();
    typed.clear();
    completions.clear();
  }
  friend bool operator==(const EnglishTyping&, const EnglishTyping&) = default;
};

// The last candidate commit made from a typed code.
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

// The Backspace bookkeeping: a Backspace soon after a commit takes it back,
// and the commit that follows tells whether the user re-picked or re-typed.
struct Retraction {
  std::optional<LastCommit> last_commit;  // what a Backspace would take back
  std::optional<Retracted> retracted;     // what one took back
  bool active = false;
  std::size_t left = 0;  // further Backspaces that still delete the commit's characters
  double time = 0.0;     // of the retraction's last Backspace
  friend bool operator==(const Retraction&, const Retraction&) = default;
};

// One recent single-character commit, material of the phrase hint.
struct HintChar {
  std::uint32_t keys = 0;  // code length + 1
  char32_t ch = 0;
  double time = 0.0;
  friend bool operator==(const HintChar&, const HintChar&) = default;
};

// The phrase hint: single characters typed one by one that form a word with
// a shorter code of its own.
struct PhraseHints {
  std::vector<HintChar> chars;                             // oldest first, at most 4
  std::map<std::string, std::uint8_t, std::less<>> shown;  // times each phrase was hinted
  double last_time = kLongAgo;
  friend bool operator==(const PhraseHints&, const PhraseHints&) = default;
};

// What is known of the text before the caret.
struct Caret {
  CharKind last_kind = CharKind::None;
  // The ASCII letter or digit just before the caret: typed to the
  // application in Chinese mode or ending a commit.
  std::optional<char32_t> last_alnum;
  // A Shift+letter run typed to the application in Chinese mode is going on.
  bool latin_run = false;
  // The alternating Chinese quotes left open.
  bool double_quote_open = false;
  bool single_quote_open = false;
  friend bool operator==(const Caret&, const Caret&) = default;
};

// The Shift tap recogniser: a press waits for its release, and anything else
// in between makes it a chord that does not switch.
struct ShiftTap {
  // A press older than this was lost (its release went elsewhere): it no
  // longer marks chords and no longer blocks by its hold time.
  static constexpr double kStalePress = 5.0;

  bool pending = false;  // a press waits for its release
  double press_time = 0.0;
  bool press_left = false;
  bool chord = false;
  double last_toggle_time = kLongAgo;  // of the last switch by a tap or the language bar

  bool stale(double now) const { return pending && now - press_time > kStalePress; }
  // Something happened while Shift may be down: a key (with `shift` when it
  // carries Shift) or another modifier. A stale press is forgotten first.
  void mark_chord(bool shift, double now) {
    if (stale(now)) {
      pending = false;
      chord = false;
    }
    if (pending || shift) chord = true;
  }
  friend bool operator==(const ShiftTap&, const ShiftTap&) = default;
};

// The Shift+Space width switch and its undo.
struct WidthSwitch {
  // Shift still held from Shift+Space this soon after: a space and a
  // capital were meant, not a switch.
  static constexpr double kUndoWindow = 0.6;

  double time = 0.0;         // of the last switch
  std::optional<bool> prev;  // fullWidth before it, while it may be undone
  bool hint_shown = false;   // the full-width hint was shown, or the user switched by hand
  bool undo_open(double now) const { return prev && now - time < kUndoWindow; }
  friend bool operator==(const WidthSwitch&, const WidthSwitch&) = default;
};

// The switches the user flips by a key or the language bar. They are the
// user's, not a processor's: whichever application, process or server the
// key went to, the latest choice holds everywhere (ipc/switch_home.h).
enum class UserSwitch : std::uint8_t { Chinese, Pinyin, Traditional, Punctuation, FullWidth, Gloss };
inline constexpr std::size_t kUserSwitches = 6;
inline constexpr UserSwitch kAllUserSwitches[kUserSwitches] = {UserSwitch::Chinese,     UserSwitch::Pinyin,
                                                               UserSwitch::Traditional, UserSwitch::Punctuation,
                                                               UserSwitch::FullWidth,   UserSwitch::Gloss};
constexpr std::size_t index_of(UserSwitch s) { return static_cast<std::size_t>(s); }
using SwitchValues = std::array<bool, kUserSwitches>;
// What a start with the default settings types in: Chinese, Wubi,
// simplified, Chinese punctuation, half width, no gloss.
inline constexpr SwitchValues kStartSwitches{true, false, false, true, false, false};

// The one list of the switches, in the order of UserSwitch: what each is
// called and where a settings record keeps it.
struct SwitchRow {
  UserSwitch id;
  // Its name on the pipe, in the logs and the tests.
  std::string_view name;
  // Its key in settings.json; "" for the mode, which the file does not keep
  // (a start takes startMode).
  std::string_view settings_key;
  // Its value in a settings record, and setting it; null for the mode.
  bool (*in)(const Settings&) = nullptr;
  void (*set)(Settings&, bool) = nullptr;
  bool kept_in_settings() const { return !settings_key.empty(); }
};
inline constexpr SwitchRow kSwitchRows[kUserSwitches] = {
    {UserSwitch::Chinese, "chinese", ""},
    {UserSwitch::Pinyin, "pinyin", "inputScheme",
     [](const Settings& s) { return s.input_scheme == InputScheme::Pinyin; },
     [](Settings& s, bool on) { s.input_scheme = on ? InputScheme::Pinyin : InputScheme::Wubi; }},
    {UserSwitch::Traditional, "traditional", "traditionalOutput",
     [](const Settings& s) { return s.traditional_output; }, [](Settings& s, bool on) { s.traditional_output = on; }},
    {UserSwitch::Punctuation, "punctuation", "chinesePunctuationEnabled",
     [](const Settings& s) { return s.chinese_punctuation_enabled; },
     [](Settings& s, bool on) { s.chinese_punctuation_enabled = on; }},
    {UserSwitch::FullWidth, "full_width", "fullWidth", [](const Settings& s) { return s.full_width; },
     [](Settings& s, bool on) { s.full_width = on; }},
    {UserSwitch::Gloss, "gloss", "showGloss", [](const Settings& s) { return s.show_gloss; },
     [](Settings& s, bool on) { s.show_gloss = on; }},
};
static_assert(
    [] {
      for (std::size_t i = 0; i < kUserSwitches; ++i)
        if (index_of(kSwitchRows[i].id) != i || kAllUserSwitches[i] != kSwitchRows[i].id) return false;
      return true;
    }(),
    "one row per switch, in the order of UserSwitch");
inline const SwitchRow& switch_row(UserSwitch s) { return kSwitchRows[index_of(s)]; }
inline std::string_view user_switch_name(UserSwitch s) { return switch_row(s).name; }

// The time of a choice in whole microseconds: choices made in different
// processes are ordered by it, and a time that went through shared memory
// or the pipe compares equal to itself. kLongAgo and any time before 1970
// come before every real choice.
std::int64_t choice_tick(double at);

// A choice stamped later than now by more than this was made before the
// clock was set back (or by a clock ahead of ours): it counts as older than
// any choice made since, so that keys go on switching. The processes of a
// session share one clock, read a little earlier or later.
inline constexpr double kChoiceClockSlack = 1.0;

// A choice of one switch: its value and when the user made it; kLongAgo
// when nobody chose the value (the start mode's, the settings file's).
struct Choice {
  bool on = false;
  double at = kLongAgo;
  bool chosen() const { return choice_tick(at) != std::numeric_limits<std::int64_t>::min(); }
  // The one rule of the user's switches, wherever they are kept: a choice
  // replaces the one held only when it was made later. The same choice
  // arriving twice (a key run twice, a choice that went round through
  // another process) changes nothing.
  bool later_than(const Choice& held) const { return choice_tick(at) > choice_tick(held.at); }
  // Stamped beyond `now` (see kChoiceClockSlack).
  bool beyond(double now) const { return choice_tick(at) > choice_tick(now + kChoiceClockSlack); }
  friend bool operator==(const Choice&, const Choice&) = default;
};

// The mode and scheme a word was begun in: it ends in them, whatever the
// user chose elsewhere while it was being typed.
struct WordMode {
  bool chinese = true;
  bool pinyin = false;
  friend bool operator==(const WordMode&, const WordMode&) = default;
};

// The user's switches as one processor holds them: the user's latest choice
// of each (its value and time), and, while a word is being typed, the
// values that word is typed in. What the next key is typed in is the word's
// value while a word is typed, else the user's choice: a choice made
// elsewhere never touches the word being typed, and holds from the next
// word on.
class UserSwitches {
 public:
  UserSwitches() = default;
  // Values nobody chose: the settings file's, the start mode.
  explicit UserSwitches(const SwitchValues& unchosen) {
    for (std::size_t i = 0; i < kUserSwitches; ++i) choices_[i].on = unchosen[i];
  }

  Choice choice(UserSwitch s) const { return choices_[index_of(s)]; }
  // What the next key is typed in.
  bool value(UserSwitch s) const { return word_ ? (*word_)[index_of(s)] : choices_[index_of(s)].on; }
  SwitchValues values() const {
    SwitchValues v{};
    for (UserSwitch s : kAllUserSwitches) v[index_of(s)] = value(s);
    return v;
  }
  // Takes `c` when it is later than the choice held (Choice::later_than);
  // whether it did.
  bool take(UserSwitch s, Choice c) {
    if (!c.later_than(choices_[index_of(s)])) return false;
    choices_[index_of(s)] = c;
    return true;
  }
  // A value nobody chose, where nobody chose one (the saved copy of the
  // settings, read again).
  void keep_unchosen(UserSwitch s, bool on) {
    if (!choices_[index_of(s)].chosen()) choices_[index_of(s)].on = on;
  }
  // Choices stamped beyond `now` count as nobody's (the clock was set back).
  void forget_beyond(double now) {
    for (Choice& c : choices_)
      if (c.beyond(now)) c.at = kLongAgo;
  }
  // Choices just made by a clock ahead of `now` are taken at its word only
  // up to it: stamped no later than the slack allows.
  void stamp_no_later_than(double now) {
    for (Choice& c : choices_)
      if (c.beyond(now)) c.at = now + kChoiceClockSlack;
  }

  // A word begins: typed in the values in effect, or, when it was begun in
  // another processor, in the mode and scheme it was begun in.
  void begin_word(std::optional<WordMode> begun = std::nullopt) {
    if (!word_) word_ = values();
    if (begun) {
      (*word_)[index_of(UserSwitch::Chinese)] = begun->chinese;
      (*word_)[index_of(UserSwitch::Pinyin)] = begun->pinyin;
    }
  }
  // The word's own application switched: the word is typed in it too.
  void type_word_in(UserSwitch s, bool on) {
    if (word_) (*word_)[index_of(s)] = on;
  }
  // The word ended: the user's choices hold.
  void end_word() { word_.reset(); }
  bool typing_word() const { return word_.has_value(); }

  friend bool operator==(const UserSwitches&, const UserSwitches&) = default;

 private:
  std::array<Choice, kUserSwitches> choices_{};
  std::optional<SwitchValues> word_;
};

// Where the Processor finds its data and writes its learned Pinyin words.
struct DataPaths {
  std::vector<platform::Path> data_dirs;  // searched for the traditional-conversion dictionaries
  std::optional<platform::Path> gloss;
  std::optional<platform::Path> pinyin_lm;
  std::optional<platform::Path> pinyin_user;  // unset when saving is disabled
  std::optional<platform::Path> english;
};

}  // namespace kovra
