/*
 * Tests the JSON records exchanged for library work: operations (Op and its variants), their
 * Outcome and the listing Row. Each record type has a writer, to_json_text, and a strict reader,
 * parse_op, parse_outcome or parse_row. Together the tests require that each written record reads
 * back equal and that the writers use a fixed key order. Reading refuses duplicate keys, wrong
 * value types and trailing text, but ignores unknown keys. The last test checks row_matches_query,
 * the filter applied to rows.
 */
#include "kovra/records/library.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

// Every field an operation names is required and must have the exact JSON type: keepUnique must be
// a boolean, so 0 is refused, and level must be an integer, so 2.0 and 2^63 are refused. The op
// name is case-sensitive. Keys the op does not use are ignored, even inside remove items. A
// repeated key anywhere, even "op" with the same value, refuses the whole text.
TEST(LibraryOp, ReadingIsStrict) {
  struct Case {
    const char* text;
    std::optional<Op> expected;  // none: the text does not read
  } cases[] = {
      {R"({"keepUnique":true,"words":["甲","乙"],"op":"import"})", OpImport{{"甲", "乙"}, true}},
      {R"({"op":"import","words":["甲"]})", std::nullopt},
      {R"({"op":"import","words":"甲","keepUnique":false})", std::nullopt},
      {R"({"op":"import","words":["甲",1],"keepUnique":false})", std::nullopt},
      {R"({"op":"import","words":[],"keepUnique":0})", std::nullopt},
      {R"({"op":"addVocab","text":"苹果","english":"apple","phonetic":"ˈæpl","level":2.0})", std::nullopt},
      {R"({"op":"addVocab","text":"苹果","english":"apple","phonetic":"ˈæpl","level":-1})",
       OpAddVocab{"苹果", "apple", "ˈæpl", -1}},
      {R"({"op":"addVocab","text":"a","english":"b","phonetic":"c","level":9223372036854775808})", std::nullopt},
      {R"({"op":"addVocab","text":"a","english":"b","level":1})", std::nullopt},
      {R"({"op":"removeImported","extra":[1,2]})", OpRemoveImported{}},
      {R"({"op":"RemoveImported"})", std::nullopt},
      {R"({"op":"clearLearned"})", OpClearLearned{}},
      {R"({"op":"resetStats"})", OpResetStats{}},
      {R"({"op":"noSuchOp"})", std::nullopt},
      {R"({"text":"词"})", std::nullopt},
      {R"({"op":5})", std::nullopt},
      {R"(["addWord"])", std::nullopt},
      {R"({"op":"addWord","text":"词"})", OpAddWord{"词"}},
      {R"({"op":"addWord","text":"词","text":"字"})", std::nullopt},
      {R"({"op":"addWord","op":"addWord","text":"词"})", std::nullopt},
      {R"({"op":"addWord","text":null})", std::nullopt},
      {R"({"op":"importCodeTable","rows":[["aa","工"],["bb","子"]]})", OpImportCodeTable{{{"aa", "工"}, {"bb", "子"}}}},
      {R"({"op":"importCodeTable","rows":[["aa","工"],["bb"]]})", std::nullopt},
      {R"({"op":"importCodeTable","rows":[["aa","工","x"]]})", std::nullopt},
      {R"({"op":"importCodeTable","rows":[["aa",1]]})", std::nullopt},
      {R"({"op":"importCodeTable","rows":[]})", OpImportCodeTable{}},
      {R"({"op":"addDiscovered","words":["新词"]})", OpAddDiscovered{{"新词"}}},
      {R"({"op":"remove","items":[{"demoted":true,"code":"wq","text":"你们","more":1}]})",
       OpRemove{{Item{"你们", "wq", true}}}},
      {R"({"op":"remove","items":[{"text":"你们","code":"wq"}]})", std::nullopt},
      {R"({"op":"remove","items":[{"text":"你们","code":"wq","demoted":"yes"}]})", std::nullopt},
      {R"({"op":"remove","items":[{"text":"a","code":"b","demoted":true,"code":"c"}]})", std::nullopt},
      {R"({"op":"remove","items":{}})", std::nullopt},
      {R"({"op":"addWord","text":"词"} x)", std::nullopt},
  };
  for (const Case& c : cases) {
    Result<Op> op = parse_op(c.text);
    // The result's success must match whether a value is expected, so a text that reads when it
    // should be refused also fails here.
    ASSERT_EQ(op.ok(), c.expected.has_value()) << c.text;
    if (op.ok()) {
      EXPECT_EQ(*op, *c.expected) << c.text;
    }
  }
  // A value handed over from a lenient parse is held to the same rules.
  json::ParseOptions keep_all;
  keep_all.duplicates = json::Duplicates::KeepAll;
  auto twice = json::parse(R"({"op":"addWord","text":"a","text":"b"})", keep_all);
  ASSERT_TRUE(twice);
  EXPECT_FALSE(op_from_json(*twice));
}

// Each op is written and read back. The list covers a text with a quote and a newline, which must
// be escaped, empty lists, and the lowest 64-bit level, which must survive as an integer.
TEST(LibraryOp, WritingAndReadingBack) {
  std::vector<Op> ops = {
      OpAddWord{"词\"\n"},
      OpRemove{{Item{"你们", "wq", false}, Item{"他", "wb", true}}},
      OpRemove{},
      OpRemoveImported{},
      OpImport{{"甲", "乙"}, true},
      OpImportCodeTable{{{"aa", "工"}}},
      OpAddDiscovered{{}},
      OpAddVocab{"苹果", "apple", "ˈæpl", -9223372036854775807LL - 1},
      OpClearLearned{},
      OpResetStats{},
  };
  for (const Op& op : ops) {
    std::string text = to_json_text(op);
    Result<Op> back = parse_op(text);
    ASSERT_TRUE(back) << text << ": " << back.error().message;
    EXPECT_EQ(*back, op) << text;
  }
  // The written form puts "op" first and then the fields in a fixed order that need not match the
  // order they are read in.
  EXPECT_EQ(to_json_text(Op{OpImport{{"甲"}, false}}), R"({"op":"import","words":["甲"],"keepUnique":false})");
  EXPECT_EQ(to_json_text(Op{OpRemove{{Item{"你们", "wq", true}}}}),
            R"({"op":"remove","items":[{"text":"你们","code":"wq","demoted":true}]})");
  EXPECT_EQ(to_json_text(Op{OpImportCodeTable{{{"aa", "工"}}}}), R"({"op":"importCodeTable","rows":[["aa","工"]]})");
  EXPECT_EQ(to_json_text(Op{OpAddVocab{"a", "b", "c", -3}}),
            R"({"op":"addVocab","text":"a","english":"b","phonetic":"c","level":-3})");
  EXPECT_EQ(to_json_text(Op{OpResetStats{}}), R"({"op":"resetStats"})");
  EXPECT_EQ(op_name(Op{OpAddDiscovered{}}), "addDiscovered");
}

// Outcome is written with its nine fields in a fixed order. The counts are unsigned 64-bit: ~0ull,
// the largest, reads back unchanged.
TEST(LibraryOutcome, ReadingAndWriting) {
  Outcome o{true, "已添加 3 个词", 3, 1, 2, 4, 5, 6, 7};
  EXPECT_EQ(
      to_json_text(o),
      R"({"ok":true,"message":"已添加 3 个词","added":3,"existing":1,"unencodable":2,"keptUnique":4,"removed":5,"conflicting":6,"invalid":7})");
  EXPECT_EQ(parse_outcome(to_json_text(o)).value(), o);
  Outcome big{false, "", ~0ull, 0, 0, 0, 0, ~0ull, ~0ull};
  EXPECT_EQ(parse_outcome(to_json_text(big)).value(), big);

  // Older writers leave out the later counts.
  auto without_conflicting = parse_outcome(
      R"({"ok":true,"message":"m","added":1,"existing":0,"unencodable":0,"keptUnique":0,"removed":0,"x":1})");
  ASSERT_TRUE(without_conflicting);
  EXPECT_EQ(without_conflicting->conflicting, 0u);
  EXPECT_EQ(without_conflicting->invalid, 0u);
  EXPECT_EQ(without_conflicting->added, 1u);
  for (
      const char* text : {
          R"({"ok":true,"message":"m","added":1,"existing":0,"unencodable":0,"keptUnique":0})",
          R"({"ok":1,"message":"m","added":1,"existing":0,"unencodable":0,"keptUnique":0,"removed":0})",
          R"({"ok":true,"message":"m","added":-1,"existing":0,"unencodable":0,"keptUnique":0,"removed":0})",
          R"({"ok":true,"message":"m","added":1.0,"existing":0,"unencodable":0,"keptUnique":0,"removed":0})",
          R"({"ok":true,"message":"m","added":1,"existing":0,"unencodable":0,"keptUnique":0,"removed":0,"conflicting":null})",
          R"({"ok":true,"message":"m","added":1,"existing":0,"unencodable":0,"keptUnique":0,"removed":0,"invalid":-1})",
          R"({"ok":true,"ok":true,"message":"m","added":1,"existing":0,"unencodable":0,"keptUnique":0,"removed":0})",
          "not json",
      })
    EXPECT_FALSE(parse_outcome(text)) << text;
}

// Rows are written with keys in byte order. lastUsed is required and may be negative. count must
// be a number, not a string, and an unknown key is ignored.
TEST(LibraryRow, ReadingWritingAndTheQueryFilter) {
  Row row{"你们", "wqiu", "已后移", 0, true, -5};
  EXPECT_EQ(to_json_text(row),
            R"({"code":"wqiu","count":0,"demoted":true,"kind":"已后移","lastUsed":-5,"text":"你们"})");
  EXPECT_EQ(parse_row(to_json_text(row)).value(), row);
  EXPECT_FALSE(parse_row(R"({"code":"a","count":0,"demoted":true,"kind":"k","text":"t"})"));
  EXPECT_FALSE(parse_row(R"({"code":"a","count":"0","demoted":true,"kind":"k","lastUsed":0,"text":"t"})"));
  EXPECT_TRUE(parse_row(R"({"code":"a","count":0,"demoted":true,"kind":"k","lastUsed":0,"text":"t","z":[]})"));

  // From these cases, a row matches when its code starts with the query or its text contains it
  // anywhere, with case kept. "xab" does not match "ab" through its code because it does not start
  // with it, and an empty query matches every row.
  struct Case {
    const char* query;
    const char* text;
    const char* code;
    bool matches;
  } cases[] = {
      {"ab", "任意", "abc", true}, {"ab", "xaby", "xab", true}, {"ab", "词", "xab", false},   {"", "词", "", true},
      {"AB", "词", "abc", false},  {"你", "你们", "wq", true},  {"abcd", "词", "abc", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(row_matches_query(c.query, Row{c.text, c.code, "", 0, false, 0}), c.matches)
        << c.query << " " << c.text << " " << c.code;
}

}  // namespace
}  // namespace kovra
