// The user's configuration (settings.json): one flat record whose every key,
// default, bound and JSON form is declared once, in KOVRA_SETTINGS_FIELDS
// below. The struct, the lenient reader, the writers and the settings pages
// all walk that one list, so a new setting is one new line.
// settings.json: see kovra-core/records/formats/settings_json.md.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kovra/base/json.h"
#include "kovra/base/platform.h"
#include "kovra/base/result.h"

namespace kovra {

enum class ToggleKey { EitherShift, LeftShift, RightShift, None };
enum class PendingCodeOnSwitch { CommitCode, ClearCode, KeepComposing };
enum class CandidateLayout { Horizontal, Vertical };
enum class EnterAction { CommitCode, ClearCode };
enum class InputScheme { Wubi, Pinyin };
enum class StartMode { EditionDefault, Chinese, English };

// Member texts of each enumeration, in member order; the first is the default.
template <typename E>
struct EnumTexts;
template <>
struct EnumTexts<ToggleKey> {
  static constexpr std::array<std::string_view, 4> texts{"eitherShift", "leftShift", "rightShift", "none"};
};
template <>
struct EnumTexts<PendingCodeOnSwitch> {
  static constexpr std::array<std::string_view, 3> texts{"commitCode", "clearCode", "keepComposing"};
};
template <>
struct EnumTexts<CandidateLayout> {
  static constexpr std::array<std::string_view, 2> texts{"horizontal", "vertical"};
};
template <>
struct EnumTexts<EnterAction> {
  static constexpr std::array<std::string_view, 2> texts{"commitCode", "clearCode"};
};
template <>
struct EnumTexts<InputScheme> {
  static constexpr std::array<std::string_view, 2> texts{"wubi", "pinyin"};
};
template <>
struct EnumTexts<StartMode> {
  static constexpr std::array<std::string_view, 3> texts{"editionDefault", "chinese", "english"};
};

template <typename E>
constexpr std::string_view enum_text(E e) {
  return EnumTexts<E>::texts[static_cast<std::size_t>(e)];
}
// The member whose text equals `text` byte for byte (case matters).
template <typename E>
constexpr std::optional<E> enum_from_text(std::string_view text) {
  for (std::size_t i = 0; i < EnumTexts<E>::texts.size(); ++i)
    if (EnumTexts<E>::texts[i] == text) return static_cast<E>(i);
  return std::nullopt;
}

inline constexpr std::int64_t kNoLowerBound = std::numeric_limits<std::int64_t>::min();
inline constexpr std::int64_t kNoUpperBound = std::numeric_limits<std::int64_t>::max();

// The record, in key order. FLAG(member, key, default), ENUM(type, member, key)
// defaulting to the first member, INT(member, key, default, min, max),
// TEXT(member, key, default).
#define KOVRA_SETTINGS_FIELDS(FLAG, ENUM, INT, TEXT)                                       \
  FLAG(llm_suggestions_enabled, "llmSuggestionsEnabled", true)                             \
  FLAG(english_panel_enabled, "englishPanelEnabled", true)                                 \
  ENUM(StartMode, start_mode, "startMode")                                                 \
  ENUM(ToggleKey, toggle_key, "toggleKey")                                                 \
  ENUM(PendingCodeOnSwitch, pending_code_on_switch, "pendingCodeOnSwitch")                 \
  FLAG(chinese_punctuation_enabled, "chinesePunctuationEnabled", true)                     \
  FLAG(slash_as_dunhao, "slashAsDunhao", true)                                             \
  FLAG(half_width_after_digits, "halfWidthAfterDigits", true)                              \
  FLAG(phrase_hints, "phraseHints", true)                                                  \
  FLAG(auto_space_latin, "autoSpaceLatin", true)                                           \
  FLAG(auto_space_digits, "autoSpaceDigits", true)                                         \
  FLAG(full_width, "fullWidth", false)                                                     \
  FLAG(half_width_digits, "halfWidthDigits", true)                                         \
  FLAG(show_mode_indicator, "showModeIndicator", true)                                     \
  ENUM(InputScheme, input_scheme, "inputScheme")                                           \
  FLAG(pinyin_fuzzy_retroflex, "pinyinFuzzyRetroflex", false)                              \
  FLAG(pinyin_fuzzy_nasal, "pinyinFuzzyNasal", false)                                      \
  FLAG(pinyin_fuzzy_nl, "pinyinFuzzyNL", false)                                            \
  FLAG(english_completion_enabled, "englishCompletionEnabled", false)                      \
  FLAG(auto_commit_unique_code, "autoCommitUniqueCode", true)                              \
  FLAG(auto_commit_dominant_code, "autoCommitDominantCode", false)                         \
  FLAG(guess_empty_four_letter_code, "guessEmptyFourLetterCode", true)                     \
  FLAG(traditional_output, "traditionalOutput", false)                                     \
  FLAG(selection_lookup_enabled, "selectionLookupEnabled", false)                          \
  FLAG(commit_top_on_fifth_letter, "commitTopOnFifthLetter", true)                         \
  FLAG(clear_empty_four_letter_code, "clearEmptyFourLetterCode", false)                    \
  FLAG(pinyin_mix_enabled, "pinyinMixEnabled", true)                                       \
  FLAG(reverse_lookup_enabled, "reverseLookupEnabled", true)                               \
  FLAG(show_code_hints, "showCodeHints", true)                                             \
  FLAG(completions_by_usage, "completionsByUsage", true)                                   \
  FLAG(learn_frequency, "learnFrequency", true)                                            \
  ENUM(EnterAction, enter_action, "enterAction")                                           \
  FLAG(stats_enabled, "statsEnabled", true)                                                \
  FLAG(show_gloss, "showGloss", false)                                                     \
  FLAG(verbose_perf_log, "verbosePerfLog", false)                                          \
  INT(gloss_min_level, "glossMinLevel", 3, ::kovra::kNoLowerBound, ::kovra::kNoUpperBound) \
  FLAG(gloss_show_phonetic, "glossShowPhonetic", true)                                     \
  FLAG(gloss_flash_on_commit, "glossFlashOnCommit", false)                                 \
  FLAG(context_ranking, "contextRanking", true)                                            \
  FLAG(associations, "associations", false)                                                \
  FLAG(auto_learn_phrases, "autoLearnPhrases", true)                                       \
  INT(phrase_learn_threshold, "phraseLearnThreshold", 2, 1, 5)                             \
  FLAG(learn_pinyin_words, "learnPinyinWords", true)                                       \
  INT(candidates_per_page, "candidatesPerPage", 5, 3, 9)                                   \
  ENUM(CandidateLayout, candidate_layout, "candidateLayout")                               \
  INT(candidate_font_size, "candidateFontSize", 16, 12, 28)                                \
  FLAG(page_with_minus_equal, "pageWithMinusEqual", true)                                  \
  FLAG(page_with_brackets, "pageWithBrackets", true)                                       \
  FLAG(page_with_comma_period, "pageWithCommaPeriod", false)                               \
  FLAG(semicolon_quote_select, "semicolonQuoteSelect", false)                              \
  FLAG(auto_check_updates, "autoCheckUpdates", true)                                       \
  FLAG(send_usage_stats, "sendUsageStats", true)                                           \
  FLAG(screenshot_enabled, "screenshotEnabled", false)                                     \
  TEXT(screenshot_hotkey, "screenshotHotkey", "shift+alt+s")                               \
  INT(schema_version, "schemaVersion", 2, ::kovra::kNoLowerBound, ::kovra::kNoUpperBound)

struct Settings {
#define KOVRA_SETTINGS_FLAG_MEMBER(member, key, def) bool member = def;
#define KOVRA_SETTINGS_ENUM_MEMBER(type, member, key) type member{};
#define KOVRA_SETTINGS_INT_MEMBER(member, key, def, lo, hi) std::int64_t member = def;
#define KOVRA_SETTINGS_TEXT_MEMBER(member, key, def) std::string member = def;
  KOVRA_SETTINGS_FIELDS(KOVRA_SETTINGS_FLAG_MEMBER, KOVRA_SETTINGS_ENUM_MEMBER, KOVRA_SETTINGS_INT_MEMBER,
                        KOVRA_SETTINGS_TEXT_MEMBER)
#undef KOVRA_SETTINGS_FLAG_MEMBER
#undef KOVRA_SETTINGS_ENUM_MEMBER
#undef KOVRA_SETTINGS_INT_MEMBER
#undef KOVRA_SETTINGS_TEXT_MEMBER

  friend bool operator==(const Settings&, const Settings&) = default;

  // Brings the bounded integers into their bounds; nothing else changes.
  void clamp();

  // Never fails: text that is not a JSON object gives the defaults, and each
  // key that is missing or not in its accepted form keeps its default without
  // affecting the others. Members outside the record are ignored. Clamped.
  static Settings parse_lenient(std::string_view text);
  // An object with the record's members (flags, integers, texts, and each
  // enumeration as its member text).
  json::Value to_json_value() const;
  // Sets the record's members in `object` (made an object first if it is not
  // one), replacing whatever those keys held and keeping every other member.
  void write_into(json::Value& object) const;
  // The pretty text of to_json_value().
  std::string to_pretty_json() const;
  // The pretty text of `existing` (when it is a JSON object; else an empty
  // object) with the record's members written over it: keys written by other
  // versions survive the rewrite.
  std::string merge_into_json(std::string_view existing) const;

  // settings.json as the programs read it: the defaults when the file cannot
  // be read or is not UTF-8, otherwise parse_lenient of its text.
  static Settings load(const platform::Path& path);
  // settings.json read whole, each key as parse_lenient takes it; an error
  // saying why (after the file's name: "is not UTF-8") when the file is
  // missing or cannot be read, is not UTF-8 or is not a JSON object. Such a file holds no settings (a save cut short,
  // an editor mid-write): it is no choice of the defaults.
  static Result<Settings> read(const platform::Path& path);
  // Rewrites the file with this record merged over its current content. A
  // non-empty file that is not UTF-8 or not a JSON object counts as empty and
  // is kept aside as "settings.json.bad" first (nothing is written when that
  // fails). Goes through a temporary file and a rename, so a failed write
  // leaves the old file whole; the error is answered. The engine server's
  // write-back of settings changed by a key goes through here.
  Status save_merged(const platform::Path& path) const;
};

// The object of a settings.json text as the settings pages keep it between
// writes (every member, known or not); an empty object when the text is not
// a JSON object.
json::Value settings_json_object(std::string_view text);
// The pretty text settings.json is written in: members in byte order of their
// keys at every level, two-space indentation, no final line end.
std::string settings_pretty_text(json::Value object);
// Writes settings text (e.g. settings_pretty_text of the object a settings
// page keeps) through a temporary file renamed over `path`.
Status write_settings_file(const platform::Path& path, std::string_view text);

// One key of the record, for code that walks the settings generically (the
// reader and writers here, the settings pages).
enum class SettingKind { Flag, Enumeration, Integer, Text };
struct SettingField {
  std::string_view key;
  SettingKind kind;
  std::int64_t min = kNoLowerBound;  // Integer: the clamp bounds
  std::int64_t max = kNoUpperBound;
  std::span<const std::string_view> texts;  // Enumeration: member texts
  json::Value (*get)(const Settings&);
  // Takes the value when it has the key's accepted form; false otherwise
  // (the field is then unchanged). Integers are stored unclamped.
  bool (*set)(Settings&, const json::Value&);
  std::int64_t Settings::*integer = nullptr;  // Integer: the member, for clamping
};
// Every key of the record, in record order.
std::span<const SettingField> setting_fields();

}  // namespace kovra
