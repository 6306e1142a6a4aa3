/*
 * Tests the settings record. setting_fields() is a table with one entry per setting, holding its
 * JSON key, kind, bounds or enumeration texts, and a getter and a setter that work through
 * json::Value. The tests reach each Settings member through this table. They cover the defaults,
 * clamping, the lenient reader that reads each key on its own and falls back to defaults, the
 * pretty writer with keys in byte order, merging into an existing JSON object while keeping
 * unknown keys, and saving to disk, where a file that cannot be read is kept beside the new one.
 */
#include "kovra/records/settings.h"

#include <gtest/gtest.h>

#include "testing/scratch.h"

namespace kovra {
namespace {

// Finds a table entry by its exact key. On a miss it records a test failure that does not stop the
// test and returns the first entry, so the caller can still call get.
const SettingField& field(std::string_view key) {
  for (const SettingField& f : setting_fields())
    if (f.key == key) return f;
  ADD_FAILURE() << "no setting " << key;
  return setting_fields().front();
}

// Reads the member through its table getter, so integers, flags, enumeration texts and the hotkey
// text can all be compared as json::Value.
json::Value value_of(const Settings& s, std::string_view key) { return field(key).get(s); }

// The table has 55 entries, and 43 of them are flags, 27 on and 16 off by default. The other
// defaults are checked one by one below.
TEST(Settings, DefaultsFollowTheTable) {
  Settings d;
  ASSERT_EQ(setting_fields().size(), 55u);
  int flags_on = 0, flags_off = 0;
  for (const SettingField& f : setting_fields()) {
    if (f.kind != SettingKind::Flag) continue;
    (*f.get(d).as_bool() ? flags_on : flags_off)++;
  }
  EXPECT_EQ(flags_on, 27);
  EXPECT_EQ(flags_off, 16);
  EXPECT_EQ(d.gloss_min_level, 3);
  EXPECT_EQ(d.phrase_learn_threshold, 2);
  EXPECT_EQ(d.candidates_per_page, 5);
  EXPECT_EQ(d.candidate_font_size, 16);
  EXPECT_EQ(d.schema_version, 2);
  EXPECT_EQ(d.screenshot_hotkey, "shift+alt+s");
  EXPECT_EQ(d.start_mode, StartMode::EditionDefault);
  EXPECT_EQ(d.toggle_key, ToggleKey::EitherShift);
  EXPECT_EQ(d.pending_code_on_switch, PendingCodeOnSwitch::CommitCode);
  EXPECT_EQ(d.input_scheme, InputScheme::Wubi);
  EXPECT_EQ(d.enter_action, EnterAction::CommitCode);
  EXPECT_EQ(d.candidate_layout, CandidateLayout::Horizontal);
  EXPECT_FALSE(d.full_width);
  EXPECT_TRUE(d.llm_suggestions_enabled);

  // Changing one flag must make the records unequal, which shows that operator== looks at
  // llm_suggestions_enabled.
  Settings other;
  other.llm_suggestions_enabled = false;
  EXPECT_NE(d, other);
}

TEST(Settings, EnumerationTexts) {
  EXPECT_EQ(enum_text(ToggleKey::None), "none");
  EXPECT_EQ(enum_text(PendingCodeOnSwitch::KeepComposing), "keepComposing");
  EXPECT_EQ(enum_text(StartMode::English), "english");
  EXPECT_EQ(enum_from_text<InputScheme>("pinyin"), InputScheme::Pinyin);
  EXPECT_EQ(enum_from_text<InputScheme>("Pinyin"), std::nullopt);
  EXPECT_EQ(enum_from_text<CandidateLayout>("vertical"), CandidateLayout::Vertical);
  EXPECT_EQ(enum_from_text<EnterAction>("commitcode"), std::nullopt);
}

// clamp keeps candidates_per_page in 3 to 9, candidate_font_size in 12 to 28 and
// phrase_learn_threshold in 1 to 5. It leaves gloss_min_level and schema_version alone. INT64_MIN
// is brought up to 3, showing the lower bound is applied without wrapping.
TEST(Settings, ClampBringsOnlyTheThreeBoundedIntegersIn) {
  struct Case {
    std::int64_t Settings::*member;
    std::int64_t in, out;
  } cases[] = {
      {&Settings::candidates_per_page, 0, 3},         {&Settings::candidates_per_page, -7, 3},
      {&Settings::candidates_per_page, 12, 9},        {&Settings::candidates_per_page, 9, 9},
      {&Settings::candidate_font_size, 8, 12},        {&Settings::candidate_font_size, 100, 28},
      {&Settings::phrase_learn_threshold, 0, 1},      {&Settings::phrase_learn_threshold, 9, 5},
      {&Settings::gloss_min_level, -3, -3},           {&Settings::schema_version, 1, 1},
      {&Settings::candidates_per_page, INT64_MIN, 3},
  };
  for (const Case& c : cases) {
    Settings s;
    // Member pointers let one loop set any of the integer members; every other member keeps its
    // default.
    s.*c.member = c.in;
    s.clamp();
    EXPECT_EQ(s.*c.member, c.out) << c.in;
  }
}

// A text that is not a whole JSON object gives all defaults: empty, null, an array, a number, an
// object with trailing text, an array after a byte-order mark, or an unclosed object. An empty
// object also gives the defaults.
TEST(Settings, TextsThatAreNoObjectGiveTheDefaults) {
  for (std::string text :
       {std::string(""), std::string("null"), std::string("[]"), std::string("5"), std::string("{} x"),
        std::string("\xEF\xBB\xBF[]"), std::string("{}"), std::string("{\"fullWidth\": true")}) {
    EXPECT_EQ(Settings::parse_lenient(text), Settings{}) << text;
  }
  // Space, tab, LF and CR around the value are fine.
  EXPECT_TRUE(Settings::parse_lenient(" \t\r\n{\"fullWidth\": true}\r\n ").full_width);
  // An object at nesting level 127 still reads; the whole text is rejected at 128.
  std::string nested127 = "{\"fullWidth\":true,\"x\":" + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_TRUE(Settings::parse_lenient(nested127).full_width);
  std::string nested128 = "{\"fullWidth\":true,\"x\":" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_FALSE(Settings::parse_lenient(nested128).full_width);
}

// Each case sets one key. Integers must be JSON integers within 64 bits, so 7.0, 7e0, "7", 2^63
// and -0 keep the default, while INT64_MIN is read. Flags take only true or false. With a repeated
// key, the last one wins. Enumerations take the exact lower-case text, or an object whose only
// member is the text with a null value. Keys are case-sensitive. The hotkey text is stored after
// JSON unescaping, but it is not checked or lower-cased.
TEST(Settings, EachKeyIsReadOnItsOwn) {
  struct Case {
    const char* text;
    const char* key;
    json::Value expected;
  } cases[] = {
      {R"({"candidatesPerPage": 12})", "candidatesPerPage", 9},
      {R"({"candidatesPerPage": 0})", "candidatesPerPage", 3},
      {R"({"candidatesPerPage": -7})", "candidatesPerPage", 3},
      {R"({"candidatesPerPage": 7})", "candidatesPerPage", 7},
      {R"({"candidateFontSize": 8})", "candidateFontSize", 12},
      {R"({"phraseLearnThreshold": 9})", "phraseLearnThreshold", 5},
      {R"({"glossMinLevel": -3})", "glossMinLevel", -3},
      {R"({"candidatesPerPage": 7.0})", "candidatesPerPage", 5},
      {R"({"candidatesPerPage": 7e0})", "candidatesPerPage", 5},
      {R"({"candidatesPerPage": "7"})", "candidatesPerPage", 5},
      {R"({"glossMinLevel": 9223372036854775808})", "glossMinLevel", 3},
      {R"({"glossMinLevel": -9223372036854775808})", "glossMinLevel", INT64_MIN},
      {R"({"glossMinLevel": -0})", "glossMinLevel", 3},
      {R"({"showGloss": 1})", "showGloss", false},
      {R"({"showGloss": "true"})", "showGloss", false},
      {R"({"showGloss": null})", "showGloss", false},
      {R"({"showGloss": true})", "showGloss", true},
      {R"({"fullWidth": true, "fullWidth": false})", "fullWidth", false},
      {R"({"inputScheme": "Pinyin"})", "inputScheme", "wubi"},
      {R"({"inputScheme": " pinyin"})", "inputScheme", "wubi"},
      {R"({"inputScheme": "pinyin"})", "inputScheme", "pinyin"},
      {R"({"inputScheme": {"pinyin": null}})", "inputScheme", "pinyin"},
      {R"({"inputScheme": {"pinyin": 1}})", "inputScheme", "wubi"},
      {R"({"inputScheme": {"pinyin": null, "wubi": null}})", "inputScheme", "wubi"},
      {R"({"inputScheme": {"Pinyin": null}})", "inputScheme", "wubi"},
      {R"({"toggleKey": "rightShift"})", "toggleKey", "rightShift"},
      {R"({"startMode": "english"})", "startMode", "english"},
      {R"({"screenshotHotkey": ""})", "screenshotHotkey", ""},
      {R"({"screenshotHotkey": 5})", "screenshotHotkey", "shift+alt+s"},
      {R"({"screenshotHotkey": "ctrl+\u0041"})", "screenshotHotkey", "ctrl+A"},
      {R"({"schemaVersion": 1})", "schemaVersion", 1},
      {R"({"ShowGloss": true})", "showGloss", false},
  };
  for (const Case& c : cases) {
    Settings s = Settings::parse_lenient(c.text);
    EXPECT_EQ(value_of(s, c.key), c.expected) << c.text;
    // Nothing else moved.
    for (const SettingField& f : setting_fields()) {
      if (f.key != c.key) {
        EXPECT_EQ(f.get(s), f.get(Settings{})) << c.text << " " << f.key;
      }
    }
  }
  // One bad value does not spoil its neighbours.
  Settings s = Settings::parse_lenient(R"({"showGloss": 1, "fullWidth": true, "candidatesPerPage": "x",
                                          "candidateFontSize": 20, "unknownKey": [1]})");
  EXPECT_FALSE(s.show_gloss);
  EXPECT_TRUE(s.full_width);
  EXPECT_EQ(s.candidates_per_page, 5);
  EXPECT_EQ(s.candidate_font_size, 20);
}

// The pretty form of the defaults with fullWidth on: two-space indent, one key per line in byte
// order, enumerations as their texts.
constexpr const char* kRecordLines =
    "  \"associations\": false,\n"
    "  \"autoCheckUpdates\": true,\n"
    "  \"autoCommitDominantCode\": false,\n"
    "  \"autoCommitUniqueCode\": true,\n"
    "  \"autoLearnPhrases\": true,\n"
    "  \"autoSpaceDigits\": true,\n"
    "  \"autoSpaceLatin\": true,\n"
    "  \"candidateFontSize\": 16,\n"
    "  \"candidateLayout\": \"horizontal\",\n"
    "  \"candidatesPerPage\": 5,\n"
    "  \"chinesePunctuationEnabled\": true,\n"
    "  \"clearEmptyFourLetterCode\": false,\n"
    "  \"commitTopOnFifthLetter\": true,\n"
    "  \"completionsByUsage\": true,\n"
    "  \"contextRanking\": true,\n"
    "  \"englishCompletionEnabled\": false,\n"
    "  \"englishPanelEnabled\": true,\n"
    "  \"enterAction\": \"commitCode\",\n"
    "  \"fullWidth\": true,\n"
    "  \"glossFlashOnCommit\": false,\n"
    "  \"glossMinLevel\": 3,\n"
    "  \"glossShowPhonetic\": true,\n"
    "  \"guessEmptyFourLetterCode\": true,\n"
    "  \"halfWidthAfterDigits\": true,\n"
    "  \"halfWidthDigits\": true,\n"
    "  \"inputScheme\": \"wubi\",\n"
    "  \"learnFrequency\": true,\n"
    "  \"learnPinyinWords\": true,\n"
    "  \"llmSuggestionsEnabled\": true,\n"
    "  \"pageWithBrackets\": true,\n"
    "  \"pageWithCommaPeriod\": false,\n"
    "  \"pageWithMinusEqual\": true,\n"
    "  \"pendingCodeOnSwitch\": \"commitCode\",\n"
    "  \"phraseHints\": true,\n"
    "  \"phraseLearnThreshold\": 2,\n"
    "  \"pinyinFuzzyNL\": false,\n"
    "  \"pinyinFuzzyNasal\": false,\n"
    "  \"pinyinFuzzyRetroflex\": false,\n"
    "  \"pinyinMixEnabled\": true,\n"
    "  \"reverseLookupEnabled\": true,\n"
    "  \"schemaVersion\": 2,\n"
    "  \"screenshotEnabled\": false,\n"
    "  \"screenshotHotkey\": \"shift+alt+s\",\n"
    "  \"selectionLookupEnabled\": false,\n"
    "  \"semicolonQuoteSelect\": false,\n"
    "  \"sendUsageStats\": true,\n"
    "  \"showCodeHints\": true,\n"
    "  \"showGloss\": false,\n"
    "  \"showModeIndicator\": true,\n"
    "  \"slashAsDunhao\": true,\n"
    "  \"startMode\": \"editionDefault\",\n"
    "  \"statsEnabled\": true,\n"
    "  \"toggleKey\": \"eitherShift\",\n"
    "  \"traditionalOutput\": false,\n"
    "  \"verbosePerfLog\": false";

// Unknown keys from the existing object are sorted in with the record's own keys by byte order, so
// "aa" comes before "associations" and "zz" comes last. A record key with a wrong value, such as
// "fullWidth": "yes", is overwritten by the record's value.
TEST(Settings, MergeKeepsUnknownKeysInByteOrder) {
  Settings s;
  s.full_width = true;
  std::string merged = s.merge_into_json(R"({"zz": [1, 2], "fullWidth": "yes", "aa": {}})");
  std::string expected = std::string("{\n  \"aa\": {},\n") + kRecordLines + ",\n" +
                         "  \"zz\": [\n"
                         "    1,\n"
                         "    2\n"
                         "  ]\n"
                         "}";
  EXPECT_EQ(merged, expected);

  // Without an object to merge into, the merge is the plain pretty text.
  for (const char* existing : {"", "not json", "[1]", "null"})
    EXPECT_EQ(s.merge_into_json(existing), s.to_pretty_json()) << existing;
  EXPECT_EQ(s.to_pretty_json(), std::string("{\n") + kRecordLines + "\n}");

  // A key in another case is a key outside the record, kept as it stands;
  // nested objects are printed sorted, one level deeper; numbers are printed again.
  std::string kept = Settings{}.merge_into_json(R"({"ShowGloss": 1.50, "nest": {"b": null, "a": [{}]}})");
  EXPECT_NE(kept.find("\n  \"ShowGloss\": 1.5,\n"), std::string::npos) << kept;
  EXPECT_NE(kept.find("\n  \"nest\": {\n    \"a\": [\n      {}\n    ],\n    \"b\": null\n  },\n"), std::string::npos)
      << kept;
}

TEST(Settings, WritersEscapeTexts) {
  Settings s;
  s.screenshot_hotkey = "a\"b\\c\x01\n\xE4\xB8\xAD";
  std::string text = s.to_pretty_json();
  EXPECT_NE(text.find(R"("screenshotHotkey": "a\"b\\c\u0001\n中",)"), std::string::npos) << text;
  EXPECT_EQ(Settings::parse_lenient(text), s);
}

// Each field is moved off its default through its own setter. Flags are flipped, enumerations take
// their last text, and integers take their upper bound, or a large negative number when there is
// no lower bound. Every writer must then read back equal: the pretty text, a plain dump and a
// merge.
TEST(Settings, EveryWriterReadsBackEqual) {
  Settings s;
  // Flip every flag, take the last member of every enumeration, move every integer.
  for (const SettingField& f : setting_fields()) {
    switch (f.kind) {
      case SettingKind::Flag:
        ASSERT_TRUE(f.set(s, json::Value(!*f.get(s).as_bool())));
        break;
      case SettingKind::Enumeration:
        ASSERT_TRUE(f.set(s, json::Value(f.texts.back())));
        break;
      case SettingKind::Integer:
        // Using the bound itself checks that the setter accepts the edge of the range and does not
        // clamp it.
        ASSERT_TRUE(f.set(s, json::Value(f.min == kNoLowerBound ? -123456789012LL : static_cast<long long>(f.max))));
        break;
      case SettingKind::Text:
        ASSERT_TRUE(f.set(s, json::Value("ctrl+shift+f12")));
        break;
    }
  }
  // schema_version is set to 1 after the loop, so the merge below must replace the existing 7 with
  // the record's 1.
  s.schema_version = 1;
  ASSERT_NE(s, Settings{});
  EXPECT_EQ(Settings::parse_lenient(s.to_pretty_json()), s);
  EXPECT_EQ(Settings::parse_lenient(json::dump(s.to_json_value())), s);
  EXPECT_EQ(Settings::parse_lenient(s.merge_into_json(R"({"other": [true], "schemaVersion": 7})")), s);
  EXPECT_NE(s.to_pretty_json().find("\"schemaVersion\": 1,"), std::string::npos);
  // settings_json_object keeps the existing object, here with a repeated key, and write_into adds
  // the record's fields to it. The unknown "other" survives with its value, and a text that is not
  // an object gives an empty object.
  json::Value kept = settings_json_object(R"({"other": 1, "other": 1})");
  s.write_into(kept);
  EXPECT_EQ(Settings::parse_lenient(settings_pretty_text(kept)), s);
  EXPECT_EQ(*kept.find("other"), json::Value(1));
  EXPECT_EQ(settings_json_object("[1]"), json::Value::object());
}

// platform::write_file returns a false value on success, as the ASSERT_FALSE calls show.
// save_merged reads the file on disk, merges the record over it and writes the result, keeping
// keys it does not know.
TEST(Settings, SavingMergesOverTheFileAndKeepsWhatItCannotRead) {
  testing::ScratchFolder dir("settings");
  platform::Path path = dir / "settings.json";
  Settings s;
  s.show_gloss = true;

  ASSERT_FALSE(platform::write_file(path, R"({"futureKey": "x", "showGloss": false})"));
  ASSERT_TRUE(s.save_merged(path));
  auto text = platform::read_file(path);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\"futureKey\": \"x\""), std::string::npos);
  EXPECT_EQ(Settings::load(path), s);
  // A file that read as an object is not copied aside, and the write leaves no extra file, since
  // the folder holds only settings.json.
  EXPECT_FALSE(platform::file_meta(dir / "settings.json.bad"));
  EXPECT_TRUE(platform::list_dir(dir.path())->size() == 1) << "no temporary file left";

  // A damaged file is kept beside before the rewrite.
  ASSERT_FALSE(platform::write_file(path, "{\"showGloss\": tru"));
  // load gives the defaults for the truncated text. save_merged then copies that text to
  // settings.json.bad before writing the record.
  EXPECT_EQ(Settings::load(path), Settings{});
  ASSERT_TRUE(s.save_merged(path));
  EXPECT_EQ(platform::read_file(dir / "settings.json.bad"), "{\"showGloss\": tru");
  EXPECT_EQ(Settings::load(path), s);

  // Not UTF-8: the defaults.
  ASSERT_FALSE(platform::write_file(path, "{\"showGloss\": true, \"x\": \"\xFF\"}"));
  EXPECT_EQ(Settings::load(path), Settings{});
  EXPECT_EQ(Settings::load(dir / "missing.json"), Settings{});

  // Saved by Notepad with a byte-order mark: read like any other, merged
  // into, and written back without the mark.
  ASSERT_FALSE(platform::write_file(path, "\xEF\xBB\xBF{\"inputScheme\": \"pinyin\", \"futureKey\": 1}"));
  // A file that starts with a byte-order mark is read as a normal object, not treated as damaged.
  Settings pinyin = Settings::load(path);
  EXPECT_EQ(pinyin.input_scheme, InputScheme::Pinyin);
  pinyin.show_gloss = true;
  ASSERT_TRUE(pinyin.save_merged(path));
  EXPECT_EQ(Settings::load(path), pinyin);
  EXPECT_NE(platform::read_file(path)->find("\"futureKey\": 1"), std::string::npos);
  EXPECT_EQ(platform::read_file(path)->front(), '{');
  EXPECT_FALSE(platform::file_meta(dir / "settings.json.bad.1"));  // only the damaged one above was kept

  // A failed write answers the error and leaves the old file whole.
  ASSERT_FALSE(platform::write_file(path, "{}"));
  // The path goes through settings.json as if it were a folder, so the write must fail.
  // save_merged reports the failure, and the existing file keeps its contents.
  platform::Path blocked = dir / "settings.json" / "inner.json";
  EXPECT_FALSE(s.save_merged(blocked));
  EXPECT_EQ(platform::read_file(path), "{}");
}

}  // namespace
}  // namespace kovra
