/*
 * Checks the readers that rebuild library answers from JSON: read_outcome for an Outcome in object
 * or array form, read_row and read_rows for user-word rows, and read_user_words_answer. It also
 * checks the user_words_answer writer and its row cap. Most tests are tables of input text paired
 * with the expected record, or with none for a refusal, run in a loop under SCOPED_TRACE so that a
 * failure names its input. The Outcome and row readers are strict about types, element counts and
 * repeated keys. read_user_words_answer takes any well-formed JSON and lets fields it cannot use
 * fall back to empty or zero.
 */
#include "ipc/library_answers.h"

#include <gtest/gtest.h>

namespace kovra::ipc {
namespace {

// nested(2) is "[[]]". Inside the outer object, 126 levels still read and 127 do not, and this
// holds inside ignored members too.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Holds the seven required members with the closing brace left off, so cases can append more
// members before closing it.
const std::string kOutcome =
    R"({"ok":true,"message":"x","added":1,"existing":0,"unencodable":0,"keptUnique":0,"removed":0)";

TEST(ReadOutcome, AcceptsTheObjectAndArrayFormsAndRefusesEverythingLoose) {
  // Fields in array order are ok, message, added, existing, unencodable, keptUnique, removed and
  // conflicting. A ninth field, invalid, is set by later cases.
  const Outcome one{true, "x", 1, 0, 0, 0, 0, 0};
  struct Case {
    std::string text;
    std::optional<Outcome> want;  // none: refused
  };
  // Object members may come in any order, and only conflicting and invalid may be left out. The
  // array form takes seven to nine elements, so six and ten are refused. 18446744073709551615 is
  // 2^64 - 1 and reads; one more does not.
  const Case cases[] = {
      {kOutcome + "}", one},  // "conflicting" and "invalid" may be missing
      {kOutcome + R"(,"conflicting":7})", Outcome{true, "x", 1, 0, 0, 0, 0, 7}},
      {R"({"conflicting":2,"removed":5,"keptUnique":4,"unencodable":3,"existing":2,"added":1,"message":"m","ok":false})",
       Outcome{false, "m", 1, 2, 3, 4, 5, 2}},
      {R"({"ok":true,"message":"x","added":1,"existing":0,"unencodable":0,"keptUnique":0})", std::nullopt},
      {R"([true,"x",1,0,0,0,0])", one},
      {R"([true,"x",1,0,0,0,0,9])", Outcome{true, "x", 1, 0, 0, 0, 0, 9}},
      {R"([true,"x",1,0,0,0])", std::nullopt},
      {R"([true,"x",1,0,0,0,0,0,3])", Outcome{true, "x", 1, 0, 0, 0, 0, 0, 3}},
      {R"([true,"x",1,0,0,0,0,0,0,0])", std::nullopt},
      {kOutcome + R"(,"conflicting":1,"invalid":3})", Outcome{true, "x", 1, 0, 0, 0, 0, 1, 3}},
      // Unknown keys are passed over whatever they hold, even repeated.
      {kOutcome + R"(,"extra":[1,{"a":null}]})", one},
      {kOutcome + R"(,"extra":1,"extra":"again"})", one},
      {kOutcome + R"(,"Added":"case matters"})", one},
      // A recognised key given twice, even with the same value.
      {kOutcome + R"(,"added":1})", std::nullopt},
      // Numbers: integers only, in range.
      {R"({"ok":true,"message":"x","added":5.0,"existing":0,"unencodable":0,"keptUnique":0,"removed":0})",
       std::nullopt},
      {R"({"ok":true,"message":"x","added":1e1,"existing":0,"unencodable":0,"keptUnique":0,"removed":0})",
       std::nullopt},
      {R"({"ok":true,"message":"x","added":-1,"existing":0,"unencodable":0,"keptUnique":0,"removed":0})", std::nullopt},
      {R"({"ok":true,"message":"x","added":18446744073709551616,"existing":0,"unencodable":0,"keptUnique":0,"removed":0})",
       std::nullopt},
      {R"({"ok":true,"message":"x","added":18446744073709551615,"existing":0,"unencodable":0,"keptUnique":0,"removed":0})",
       Outcome{true, "x", 18446744073709551615ull, 0, 0, 0, 0, 0}},
      // Types of the other fields.
      {R"({"ok":1,"message":"x","added":1,"existing":0,"unencodable":0,"keptUnique":0,"removed":0})", std::nullopt},
      {R"({"ok":true,"message":null,"added":1,"existing":0,"unencodable":0,"keptUnique":0,"removed":0})", std::nullopt},
      {R"({"ok":true,"message":"x","added":"1","existing":0,"unencodable":0,"keptUnique":0,"removed":0})",
       std::nullopt},
      // What follows the value, and what is no record at all.
      {kOutcome + "}\n", one},
      {" \t\r\n" + kOutcome + "} \t\r\n", one},
      {kOutcome + "}x", std::nullopt},
      {kOutcome + "}{}", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\"ok\"", std::nullopt},
      {"5", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"oops", std::nullopt},
      // The nesting limit holds inside ignored values too.
      {kOutcome + R"(,"extra":)" + nested(126) + "}", one},
      {kOutcome + R"(,"extra":)" + nested(127) + "}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size() < 200 ? c.text : c.text.substr(0, 200));
    auto got = read_outcome(c.text);
    // Every refusal must also carry a non-empty error message.
    if (!c.want) {
      ASSERT_FALSE(got);
      EXPECT_FALSE(got.error().message.empty()) << "the reader says what was wrong";
      continue;
    }
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, *c.want);
  }
}

TEST(ReadRow, ObjectAndArrayFormsWithTheirTypes) {
  // Row fields in array order are text, code, kind, count, demoted and lastUsed, and the array
  // form needs exactly six.
  const Row ci{"词", "ci", "导入", 3, false, 1700000000};
  struct Case {
    std::string text;
    std::optional<Row> want;
  };
  // count and lastUsed are signed 64-bit. -9223372036854775808 is the lowest such value and reads,
  // while 9223372036854775808 is 2^63 and is refused.
  const Case cases[] = {
      {R"({"text":"词","code":"ci","kind":"导入","count":3,"demoted":false,"lastUsed":1700000000})", ci},
      {R"({"lastUsed":1700000000,"demoted":false,"count":3,"kind":"导入","code":"ci","text":"词","x":{}})", ci},
      {R"(["词","ci","导入",3,false,1700000000])", ci},
      {R"(["词","ci","导入","3",false,1700000000])", std::nullopt},
      {R"(["词","ci","导入",3,false])", std::nullopt},
      {R"(["词","ci","导入",3,false,1700000000,0])", std::nullopt},
      // Signed: negative counts are fine, fractions and values past 2^63 - 1 are not.
      {R"({"text":"词","code":"ci","kind":"导入","count":-5,"demoted":true,"lastUsed":-1})",
       Row{"词", "ci", "导入", -5, true, -1}},
      {R"({"text":"词","code":"ci","kind":"导入","count":3.0,"demoted":false,"lastUsed":0})", std::nullopt},
      {R"({"text":"词","code":"ci","kind":"导入","count":9223372036854775808,"demoted":false,"lastUsed":0})",
       std::nullopt},
      {R"({"text":"词","code":"ci","kind":"导入","count":-9223372036854775808,"demoted":false,"lastUsed":0})",
       Row{"词", "ci", "导入", INT64_MIN, false, 0}},
      // No defaults, no repeats.
      {R"({"text":"词","code":"ci","kind":"导入","count":3,"demoted":false})", std::nullopt},
      {R"({"text":"词","text":"词","code":"ci","kind":"导入","count":3,"demoted":false,"lastUsed":0})", std::nullopt},
      {R"({"text":"词","code":"ci","kind":"导入","count":3,"demoted":0,"lastUsed":0})", std::nullopt},
      {R"("词")", std::nullopt},
      {"null", std::nullopt},
  };
  // Keeping duplicate keys lets the repeated-text case reach read_row, which must refuse it
  // itself. Every case text is valid JSON, so each refusal comes from read_row.
  json::ParseOptions keep_all;
  keep_all.duplicates = json::Duplicates::KeepAll;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = json::parse(c.text, keep_all);
    ASSERT_TRUE(v) << v.error().message;
    auto got = read_row(*v);
    if (!c.want) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, *c.want);
  }
}

TEST(ReadRows, TheFirstBadRowFailsTheList) {
  // Array rows and object rows may be mixed in one list.
  auto good = json::parse(
      R"([["甲乙","ab","手动",1,false,0],{"text":"丙丁","code":"cd","kind":"导入","count":2,"demoted":true,"lastUsed":5}])");
  ASSERT_TRUE(good);
  auto rows = read_rows(*good);
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[1], (Row{"丙丁", "cd", "导入", 2, true, 5}));

  // A count of 2.5 in the second row refuses the whole list, not just that row.
  auto bad = json::parse(R"([["甲乙","ab","手动",1,false,0],["丙丁","cd","导入",2.5,true,5]])");
  ASSERT_TRUE(bad);
  EXPECT_FALSE(read_rows(*bad));
  // The list must be a JSON array, and an empty array gives an empty list.
  EXPECT_FALSE(read_rows(json::Value::object()));
  auto empty = read_rows(json::Value::array());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(UserWords, AnswerCapsRowsButCountsAll) {
  UserDict d;
  for (int i = 0; i < 2100; ++i) {
    std::string code;
    // Writes i in base 26, lowest digit first, so all 2100 three-letter codes differ.
    for (int n = i, k = 0; k < 3; ++k, n /= 26) code.push_back(static_cast<char>('a' + n % 26));
    ASSERT_TRUE(d.add("词" + std::to_string(i), code, PhraseSource::Manual, i));
  }
  auto v = json::parse(user_words_answer(d, ""));
  ASSERT_TRUE(v);
  // Rows stop at kUserWordsMaxRows, while total and status still count all 2100 words.
  EXPECT_EQ(v->find("rows")->as_array()->size(), kUserWordsMaxRows);
  EXPECT_EQ(*v->find("total")->as_u64(), 2100u);
  EXPECT_EQ(*v->find("status")->as_string(), "2100 个词 · 0 个后移");
}

TEST(ReadUserWordsAnswer, AnyJsonIsAnAnswerAndOnlyBrokenTextIsNot) {
  const std::string row = R"({"text":"词","code":"ci","kind":"导入","count":3,"demoted":false,"lastUsed":1700000000})";
  struct Case {
    std::string text;
    bool answer;
    std::size_t rows;
    std::uint64_t total;
    std::string status;
  };
  // Only text that fails to parse is refused, which includes trailing text and 127 nested levels.
  // Fields of the wrong type fall back instead: a total of 3.0 or -1 gives 0, and a status that is
  // not a string gives an empty one. Rows that are not an array, or that hold one incomplete or
  // fractional row, give an empty list, yet total and status are still read.
  const Case cases[] = {
      {R"({"total":3,"rows":[)" + row + "," + row + R"(],"status":"2 个词 · 0 个后移"})", true, 2, 3,
       "2 个词 · 0 个后移"},
      // One incomplete row empties the list but keeps the rest.
      {R"({"total":3,"rows":[)" + row +
           R"(,{"text":"词","code":"ci","kind":"导入","count":3,"demoted":false}],"status":"s"})",
       true, 0, 3, "s"},
      {R"({"total":3,"rows":[{"text":"词","code":"ci","kind":"导入","count":3.0,"demoted":false,"lastUsed":0}],"status":"s"})",
       true, 0, 3, "s"},
      {R"({"total":3.0,"rows":[],"status":"s"})", true, 0, 0, "s"},
      {R"({"total":-1,"rows":[],"status":7})", true, 0, 0, ""},
      {R"({"rows":{}})", true, 0, 0, ""},
      {R"({"total":1,"total":4})", true, 0, 4, ""},  // a repeated member: the last one
      {"null", true, 0, 0, ""},
      {"[1,2]", true, 0, 0, ""},
      {" {} \n", true, 0, 0, ""},
      {"oops", false, 0, 0, ""},
      {"", false, 0, 0, ""},
      {R"({"total":1}x)", false, 0, 0, ""},
      {R"({"rows":)" + nested(126) + "}", true, 0, 0, ""},
      {R"({"rows":)" + nested(127) + "}", false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size() < 200 ? c.text : c.text.substr(0, 200));
    auto got = read_user_words_answer(c.text);
    // An answer must be present exactly when the case says so, and its fields are compared only
    // then.
    ASSERT_EQ(got.has_value(), c.answer);
    if (!got) continue;
    EXPECT_EQ(got->rows.size(), c.rows);
    EXPECT_EQ(got->total, c.total);
    EXPECT_EQ(got->status, c.status);
  }
}

}  // namespace
}  // namespace kovra::ipc
