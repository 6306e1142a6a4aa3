// JSON text of the pipe records: exact writing and the reader's refusals.
#include "ipc/wire.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kovra::ipc {
namespace {

ReqSwitches switches(std::initializer_list<std::pair<UserSwitch, SwitchChoice>> chosen) {
  ReqSwitches r;
  for (const auto& [s, c] : chosen) r.of(s) = c;
  return r;
}

Panel one_item_panel() {
  Panel p;
  p.items = {PanelItem{"工", std::nullopt}};
  p.total = 1;
  return p;
}

// Encodes a Process request for the key 'a' and checks three things: the exact JSON text, the
// length prefix of the pipe frame, and a decode back to an equal request.
TEST(Wire, ProcessRequestForTheLetterA) {
  Request r = ReqProcess{EventKey{Key::character(U'a'), Mods{}}, 1700000000.25};
  EXPECT_EQ(
      to_json(r),
      R"({"Process":{"ev":{"Key":{"key":{"Char":"a"},"mods":{"shift":false,"ctrl":false,"alt":false,"meta":false}}},"now":1700000000.25}})");
  // The frame is a 4-byte prefix followed by the JSON text.
  std::string frame = request_encode(r);
  ASSERT_EQ(frame.size(), 4 + to_json(r).size());
  // Only the low two prefix bytes are checked, read little-endian: a length of 300 would show as
  // frame[0] = 44 and frame[1] = 1, since 44 + 1 * 256 = 300.
  EXPECT_EQ(static_cast<unsigned char>(frame[0]) | static_cast<unsigned char>(frame[1]) << 8, to_json(r).size());
  // request_decode takes the bare JSON, so substr(4) drops the prefix before reading.
  auto back = request_decode(frame.substr(4));
  // The reader's error message is streamed into the failure so a broken decode shows its reason.
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back.value(), r);
}

TEST(Wire, OutputResponse) {
  // The default Ui{} is written with font_px 16, chinese and punctuation true and every other flag
  // false, as the expected text shows.
  Response r = RespOutput{Output{true, {ActionComposition{"a"}, ActionShowPanel{one_item_panel()}}}, Ui{}};
  EXPECT_EQ(
      to_json(r),
      R"({"Output":{"out":{"handled":true,"actions":[{"Composition":"a"},{"ShowPanel":{"items":[{"text":"工","hint":null}],"page_offset":0,"total":1,"has_prev":false,"has_next":false,"associations":false,"no_first":false,"gloss":null}}]},"ui":{"vertical":false,"font_px":16,"chinese":true,"pinyin":false,"traditional":false,"punctuation":true,"full_width":false,"gloss":false,"verbose_perf":false}}})");
  auto back = response_decode(to_json(r));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back.value(), r);
}

// The typed form of a Pinyin composition is written only when the answer
// holds one: every other answer is written as before it existed, and a
// reader that does not know the key skips it.
TEST(Wire, TypedFormOnlyWhenSet) {
  // The third field of Output is the typed form, set here to "nihao".
  const Output pinyin{true, {ActionComposition{"ni'hao"}, ActionHidePanel{}}, "nihao"};
  EXPECT_EQ(to_json(pinyin), R"({"handled":true,"actions":[{"Composition":"ni'hao"},"HidePanel"],"typed":"nihao"})");
  // Without a typed form the key is absent altogether, not written as null.
  EXPECT_EQ(to_json(Output{true, {ActionComposition{"wq"}}}), R"({"handled":true,"actions":[{"Composition":"wq"}]})");
  const Response r = RespOutput{pinyin, Ui{}};
  auto back = response_decode(to_json(r));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back.value(), r);
  // A null typed form reads the same as an absent one.
  auto null = output_from_json(R"({"handled":true,"actions":[],"typed":null})");
  ASSERT_TRUE(null) << null.error().message;
  EXPECT_FALSE(null.value().typed);
  // A repeated key is refused rather than one copy being kept. The rfind(..., 0) == 0 check only
  // asks that the message start with this text, since position details follow it.
  auto twice = output_from_json(R"({"handled":true,"actions":[],"typed":"a","typed":"b"})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message.rfind("duplicate field `typed`", 0), 0u) << twice.error().message;
}

// The mode and scheme a word was begun in ride on the first key given again
// to another processor; every other key is written as before it existed.
TEST(Wire, WordModeOnlyWhenSet) {
  // A Process with no word mode is written with no "word" key at all.
  EXPECT_EQ(to_json(Request{ReqProcess{EventBlur{}, 3.0}}), R"({"Process":{"ev":"Blur","now":3.0}})");
  const Request given{ReqProcess{EventBlur{}, 3.0, WordMode{.chinese = true, .pinyin = true}}};
  EXPECT_EQ(to_json(given), R"({"Process":{"ev":"Blur","now":3.0,"word":{"chinese":true,"pinyin":true}}})");
  auto back = request_decode(to_json(given));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back.value(), given);
  // "word": null reads as an absent word mode, so it equals the request built without one.
  auto null = request_decode(R"({"Process":{"ev":"Blur","now":3.0,"word":null}})");
  ASSERT_TRUE(null) << null.error().message;
  EXPECT_EQ(null.value(), (Request{ReqProcess{EventBlur{}, 3.0}}));
  // A word mode without its pinyin field is refused: both fields are needed.
  EXPECT_FALSE(request_decode(R"({"Process":{"ev":"Blur","now":3.0,"word":{"chinese":true}}})"));
}

TEST(Wire, RoundTripsOfEveryVariant) {
  // The hint and gloss are filled in so that the optional parts of ShowPanel are round-tripped
  // with values, not only as null.
  Panel glossed = one_item_panel();
  glossed.items[0].hint = "aaa";
  glossed.gloss = GlossLine{"work", "wɜːk", "基础", true};
  // The list includes the characters '"' and '中', a backslash in "ni\\", a tiny time of 1e-7, and
  // switches set to mixed values. These put escaping, non-ASCII text and float writing to the
  // test.
  std::vector<Request> requests = {
      ReqWants{EventShift{true, false, Mods{.ctrl = true}}, 1.5},
      ReqTestKey{EventKey{Key::named(Key::Kind::PageDown), Mods{.meta = true}}, 2.0},
      ReqProcess{EventModifier{}, 3.0},
      ReqProcess{EventBlur{}, 3.0},
      ReqProcess{EventBefore{std::nullopt}, 3.0},
      ReqProcess{EventBefore{U'中'}, 3.0},
      ReqProcess{EventKey{Key::character(U'"'), Mods{}}, 1e-7},
      ReqToggleMode{4.0},
      ReqClearLearned{},
      ReqResetStats{},
      ReqQuit{},
      ReqTelemetryPreview{},
      ReqLibrary{OpAddWord{"你好"}},
      ReqUserWords{"ni\\"},
      ReqSwitches{},
      switches({{UserSwitch::Chinese, {false, 1765000000.25}}, {UserSwitch::FullWidth, {true, 2.0}}}),
  };
  // Each request is written and read back and must compare equal; the JSON is printed to show
  // which one failed.
  for (const Request& r : requests) {
    auto back = request_decode(to_json(r));
    ASSERT_TRUE(back) << to_json(r) << ": " << back.error().message;
    EXPECT_EQ(back.value(), r) << to_json(r);
  }
  // The Output case mixes an empty Composition with a Ui that has a negative font_px of -3 and a
  // word mode set, so unusual values survive the round trip.
  std::vector<Response> responses = {
      RespWants{true},
      RespOk{},
      RespText{"a\nb"},
      RespOutput{Output{false,
                        {ActionHidePanel{}, ActionComposition{""}, ActionCommit{"x"}, ActionIndicator{"英"},
                         ActionShowPanel{glossed}}},
                 Ui{true, -3, SwitchValues{false, true, true, false, true, true}, true, WordMode{true, true}}},
  };
  for (const Response& r : responses) {
    auto back = response_decode(to_json(r));
    ASSERT_TRUE(back) << to_json(r) << ": " << back.error().message;
    EXPECT_EQ(back.value(), r) << to_json(r);
  }
}

TEST(Wire, WrittenForms) {
  EXPECT_EQ(to_json(Event{EventBefore{}}), R"({"Before":null})");
  EXPECT_NE(to_json(Event{EventKey{Key::character(U'\x1b'), Mods{}}}).find(R"("Char":"\u001b")"), std::string::npos);
  EXPECT_NE(to_json(Event{EventKey{Key::character(U'\\'), Mods{}}}).find(R"("Char":"\\")"), std::string::npos);
  EXPECT_EQ(to_json(Response{RespOk{}}), R"("Ok")");
  EXPECT_EQ(to_json(Output{}), R"({"handled":false,"actions":[]})");
  EXPECT_EQ(to_json(Request{ReqToggleMode{5.0}}), R"({"ToggleMode":{"now":5.0}})");
  // A NaN time is written as null, and the reader refuses null for that field (see the nan case
  // below), so NaN does not survive a round trip.
  EXPECT_EQ(to_json(Request{ReqToggleMode{std::nan("")}}), R"({"ToggleMode":{"now":null}})");
  // Only the start of the text is checked; the op's own form is left open.
  EXPECT_EQ(to_json(Request{ReqLibrary{OpAddWord{"x"}}}).rfind(R"({"Library":{"op":)", 0), 0u);
  // Switches that were not set are written as null, and a set one as an object holding on and at.
  EXPECT_EQ(to_json(Request{switches({{UserSwitch::Pinyin, {true, 7.5}}})}),
            R"({"Switches":{"chinese":null,"pinyin":{"on":true,"at":7.5},"traditional":null,"punctuation":null,)"
            R"("full_width":null,"gloss":null}})");
}

TEST(Wire, ReaderDefaultsAndUnknownKeys) {
  // Unknown keys are skipped even when they hold nested values, and missing Ui fields take their
  // defaults. The expected value shows punctuation true while the other switches and flags are
  // false, and no word mode.
  auto ui = ui_from_json(R"({"vertical":true,"font_px":20,"chinese":false,"extra":{"a":[1,{"b":null}]}})");
  ASSERT_TRUE(ui) << ui.error().message;
  EXPECT_EQ(ui.value(), (Ui{true, 20, SwitchValues{false, false, false, true, false, false}, false, std::nullopt}));
  // HidePanel is also accepted as {"HidePanel":null}, and handled may come after actions. The
  // missing no_first, gloss and hint take false or none.
  auto out = output_from_json(
      R"({"actions":[{"ShowPanel":{"items":[{"text":"a"}],"page_offset":0,"total":1,"has_prev":false,"has_next":false,"associations":true}},{"HidePanel":null}],"handled":true})");
  ASSERT_TRUE(out) << out.error().message;
  const auto& panel = std::get<ActionShowPanel>(out.value().actions[0]).panel;
  EXPECT_FALSE(panel.no_first);
  EXPECT_FALSE(panel.gloss);
  EXPECT_FALSE(panel.items[0].hint);
  // Whitespace around the value is accepted.
  auto ws = response_decode(" \"Ok\" \n");
  ASSERT_TRUE(ws);
}

TEST(Wire, ReaderRefusals) {
  // Each case pairs an input with the text its error message must begin with.
  struct Case {
    const char* text;
    const char* message;
  };
  // Each case is refused for its own reason. 2147483648 is one past the largest i32, 16.0 is a
  // float where an integer is needed, and -1 cannot be a usize.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"("Ok" "Ok")", "trailing characters"},
      {R"({"Ok":null,"Text":"a"})", "expected value"},
      {R"({})", "expected value"},
      {R"(5)", "expected value"},
      {R"("Text")", "invalid type: unit variant, expected newtype variant"},
      {R"("Output")", "invalid type: unit variant, expected struct variant"},
      {R"("Nope")", "unknown variant `Nope`, expected one of `Wants`, `Output`, `Ok`, `Text`"},
      {R"({"Wants":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"Output":{"out":{"handled":true,"actions":[]},"ui":{"vertical":true,"chinese":true}}})",
       "missing field `font_px`"},
      {R"({"Output":{"out":{"handled":true,"actions":[]},"ui":{"vertical":true,"font_px":2147483648,"chinese":true}}})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"Output":{"out":{"handled":true,"actions":[]},"ui":{"vertical":true,"font_px":16.0,"chinese":true}}})",
       "invalid type: floating point `16.0`, expected i32"},
      {R"({"Output":{"out":{"handled":true,"handled":true,"actions":[]},"ui":{}}})", "duplicate field `handled`"},
      {R"({"Output":{"out":{"handled":true,"actions":[{"ShowPanel":{"items":[],"page_offset":-1,"total":0,"has_prev":false,"has_next":false,"associations":false}}]},"ui":{}}})",
       "invalid value: integer `-1`, expected usize"},
  };
  // Every case must fail, its message must begin with the expected text, and the message must give
  // a position through " at line ".
  for (const Case& c : cases) {
    auto r = response_decode(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message.rfind(c.message, 0), 0u) << c.text << " gave " << r.error().message;
    EXPECT_NE(r.error().message.find(" at line "), std::string::npos) << r.error().message;
  }
  // Before carries exactly one character, so the two-character "ab" is refused.
  auto two = request_decode(R"({"Process":{"ev":{"Before":"ab"},"now":1}})");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message.rfind(R"(invalid value: string "ab", expected a character)", 0), 0u)
      << two.error().message;
  auto nan = request_decode(R"({"ToggleMode":{"now":null}})");
  ASSERT_FALSE(nan);
  EXPECT_EQ(nan.error().message.rfind("invalid type: null, expected f64", 0), 0u) << nan.error().message;
  auto twice = request_decode(R"({"Library":{"op":"addWord","text":"a","text":"b"}})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message.rfind("duplicate field `text`", 0), 0u) << twice.error().message;
  // Input of 130 nested, unclosed arrays must come back as an error answer.
  std::string deep(130, '[');
  auto d = request_decode(R"({"UserWords":{"query":)" + deep);
  ASSERT_FALSE(d);
}

// The request rows are in wire order: a row moved or put in the middle
// would show here.
TEST(Wire, RequestNamesInWireOrder) {
  // The message lists the variants in the order the reader knows them, so this expected text fixes
  // that order.
  auto r = request_decode(R"("Nope")");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("unknown variant `Nope`, expected one of `Wants`, `TestKey`, `Process`, "
                                    "`ToggleMode`, `ClearLearned`, `ResetStats`, `Quit`, `TelemetryPreview`, "
                                    "`Library`, `UserWords`, `Switches` at line 1",
                                    0),
            0u)
      << r.error().message;
}

}  // namespace
}  // namespace kovra::ipc
