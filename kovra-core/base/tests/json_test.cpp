/*
 * Tests the JSON reader and writer. parse turns text into a Value, or into an error whose message
 * ends with "at line L column C"; dump writes a Value back in compact or pretty style. Most read
 * cases are tables of input and expected compact dump, so each passing case checks reading and
 * writing together. ParseOptions change how a leading byte-order mark, repeated keys and nesting
 * depth are handled. Other tests cover number kinds, building values with set, find and push, key
 * sorting, and the helpers record readers use for error messages.
 */
#include "kovra/base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kovra::json {
namespace {

// Builds `levels` opening brackets followed by as many closing ones, so nested(3) is "[[[]]]" and
// the depth equals levels. In the table, nested(128) fails at column 128, the bracket that opens
// the 128th level.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Every input read with the default (strict) options: the compact text of the
// value read, or the failure message.
TEST(Json, ReadTable) {
  struct Case {
    std::string text;
    std::string expect;  // compact dump, or "error: <message>"
  };
  const Case cases[] = {
      // Values and white space.
      {" \t\r\n{\"a\" : [1, -2, true, false, null, \"x\"]} \n", R"({"a":[1,-2,true,false,null,"x"]})"},
      {"[]", "[]"},
      {"{}", "{}"},
      {"\"\"", "\"\""},
      // Numbers keep their kind.
      {"[0,-0,5.0,5e0,1E2,-1.5e-3,0.1]", "[0,-0.0,5.0,5.0,100.0,-0.0015,0.1]"},
      {"[9223372036854775807,-9223372036854775808]", "[9223372036854775807,-9223372036854775808]"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"1e-400", "0.0"},
      // Escapes and Unicode.
      {R"("\"\\\/\b\f\n\r\t\u0041\u00e9\u4e2d\ud83d\ude00")", "\"\\\"\\\\/\\b\\f\\n\\r\\tAé中😀\""},
      {"\"中文\x7f\"", "\"中文\x7f\""},
      // Syntax failures.
      {"", "error: EOF while parsing a value at line 1 column 0"},
      {"   ", "error: EOF while parsing a value at line 1 column 3"},
      {"[1] x", "error: trailing characters at line 1 column 5"},
      {"{} {}", "error: trailing characters at line 1 column 4"},
      {"[1,]", "error: trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "error: trailing comma at line 1 column 8"},
      {"[1", "error: EOF while parsing a list at line 1 column 2"},
      {"[1 2]", "error: expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1", "error: EOF while parsing an object at line 1 column 6"},
      {"{\"a\" 1}", "error: expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "error: expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "error: key must be a string at line 1 column 2"},
      {"\"abc", "error: EOF while parsing a string at line 1 column 4"},
      {"nul", "error: EOF while parsing a value at line 1 column 3"},
      {"nulx", "error: expected ident at line 1 column 4"},
      {"True", "error: expected value at line 1 column 1"},
      {"'a'", "error: expected value at line 1 column 1"},
      {"[1,\n 01]", "error: invalid number at line 2 column 3"},
      {"-", "error: EOF while parsing a value at line 1 column 1"},
      {"-a", "error: invalid number at line 1 column 2"},
      {"1.", "error: EOF while parsing a value at line 1 column 2"},
      {"1.e5", "error: invalid number at line 1 column 3"},
      {"1e+", "error: EOF while parsing a value at line 1 column 3"},
      {"+1", "error: expected value at line 1 column 1"},
      {".5", "error: expected value at line 1 column 1"},
      {"1e400", "error: number out of range at line 1 column 5"},
      {"NaN", "error: expected value at line 1 column 1"},
      {"\"a\tb\"", "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "error: control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {R"("\x")", "error: invalid escape at line 1 column 3"},
      {R"("\u12G4")", "error: invalid escape at line 1 column 6"},
      {R"("\udc00")", "error: lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800")", "error: unexpected end of hex escape at line 1 column 8"},
      {R"("\ud800\n")", "error: unexpected end of hex escape at line 1 column 9"},
      {R"("\ud800\u0041")", "error: lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\xff\"", "error: invalid unicode code point at line 1 column 2"},
      {"\"ab\xed\xa0\x80\"", "error: invalid unicode code point at line 1 column 4"},
      // A byte-order mark before the value, as Notepad saves files, is
      // passed over; one anywhere else is no JSON.
      {"\xEF\xBB\xBF{}", "{}"},
      {" \xEF\xBB\xBF{}", "error: expected value at line 1 column 2"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "error: expected value at line 1 column 4"},
      {"{\"a\":1,\"b\":2,\"a\":3}", "error: duplicate field `a` at line 1 column 16"},
      {"{\"x\":{\"k\":1,\"k\":1}}", "error: duplicate field `k` at line 1 column 15"},
      // Depth: 127 levels read, the 128th is refused.
      {nested(127), nested(127)},
      {nested(128), "error: recursion limit exceeded at line 1 column 128"},
  };
  // Success and failure are folded into one string, so a case that parses when it should fail
  // shows its dump in the mismatch. r.error() is read only when r holds no value.
  for (const auto& c : cases) {
    auto r = parse(c.text);
    std::string got = r ? dump(*r) : "error: " + r.error().message;
    EXPECT_EQ(got, c.expect) << "input: " << c.text;
  }
}

TEST(Json, ReadOptions) {
  // Default options pass over a single leading mark, and white space after the mark is still
  // skipped.
  auto r = parse("\xEF\xBB\xBF {\"a\":1}");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(dump(*r), "{\"a\":1}");
  // Where no file can be meant (the pipe's frames), the mark is refused.
  ParseOptions no_bom;
  no_bom.allow_bom = false;
  // Only the failure is checked here, not the message.
  EXPECT_FALSE(parse("\xEF\xBB\xBF {\"a\":1}", no_bom));

  // settings.json: the last of a repeated key wins, in the place of the first.
  ParseOptions last;
  // KeepLast overwrites the value but leaves the key at its first position. So "b" stays after
  // "fullWidth" and the object has two members.
  last.duplicates = Duplicates::KeepLast;
  r = parse(R"({"fullWidth":true,"b":1,"fullWidth":false})", last);
  ASSERT_TRUE(r);
  EXPECT_EQ(dump(*r), R"({"fullWidth":false,"b":1})");

  // Maps of records: every member kept, find() names the last.
  ParseOptions all;
  all.duplicates = Duplicates::KeepAll;
  // Both "d" members are kept as separate entries, so the size is 2, and the "k" reached through
  // find() is 2.
  r = parse(R"({"d":{"k":1},"d":{"k":2}})", all);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->as_object()->size(), 2u);
  EXPECT_EQ(r->find("d")->find("k")->as_i64(), 2);

  ParseOptions shallow;
  // A limit of 3 lets two levels of nesting read and refuses a third, whether the levels are
  // arrays or objects. This matches the table, where 127 levels read and 128 fail.
  shallow.max_depth = 3;
  EXPECT_TRUE(parse("[[1]]", shallow));
  EXPECT_FALSE(parse("[[[1]]]", shallow));
  EXPECT_FALSE(parse("{\"a\":{\"b\":{}}}", shallow));
}

TEST(Json, LargeObjectDuplicates) {
  std::string text = "{";
  // Writes 100 members, k0 to k99, each with a trailing comma. The object is then closed either
  // with the fresh key "last" (accepted) or with a second k42 (rejected).
  for (int k = 0; k < 100; ++k) text += "\"k" + std::to_string(k) + "\":" + std::to_string(k) + ",";
  std::string twice = text + "\"k42\":0}";
  text += "\"last\":0}";
  EXPECT_TRUE(parse(text));
  auto r = parse(twice);
  ASSERT_FALSE(r);
  // rfind(..., 0) == 0 checks that the message starts with this text and leaves the position
  // suffix unchecked.
  EXPECT_EQ(r.error().message.rfind("duplicate field `k42`", 0), 0u);
  ParseOptions last;
  last.duplicates = Duplicates::KeepLast;
  auto kept = parse(twice, last);
  ASSERT_TRUE(kept);
  // The repeat replaces k42's value in its first slot, index 42. The count stays 100, and the
  // value there is the repeat's 0 rather than 42.
  EXPECT_EQ(kept->as_object()->size(), 100u);
  EXPECT_EQ((*kept->as_object())[42].second.as_i64(), 0);
}

TEST(Json, FirstRepeatedKeyInMemberOrder) {
  // first_repeated_key returns the index of the earliest member whose key already appeared before
  // it, or nullopt when all keys differ.
  auto keys = [](std::initializer_list<const char*> names) {
    Object o;
    for (const char* n : names) o.emplace_back(n, Value());
    return o;
  };
  EXPECT_EQ(first_repeated_key(keys({})), std::nullopt);
  EXPECT_EQ(first_repeated_key(keys({"a", "b", "c"})), std::nullopt);
  EXPECT_EQ(first_repeated_key(keys({"a", "a"})), 1u);
  // "b" repeats at 3 before "a" repeats at 4, and a third "b" changes nothing.
  EXPECT_EQ(first_repeated_key(keys({"b", "a", "c", "b", "a", "b"})), 3u);
  // Both z and y repeat. y's repeat at index 3 comes before z's at index 4, so the answer follows
  // the position of the repeat, not which key appeared first.
  EXPECT_EQ(first_repeated_key(keys({"z", "y", "x", "y", "z"})), 3u);
  ParseOptions all;
  all.duplicates = Duplicates::KeepAll;
  std::string text = "{";
  // Builds 5001 members whose only repeat, k7, is the last one at index 5000. KeepAll lets it
  // through the parser so that first_repeated_key is what finds it.
  for (int k = 0; k < 5000; ++k) text += "\"k" + std::to_string(k) + "\":0,";
  text += "\"k7\":1}";
  auto many = parse(text, all);
  ASSERT_TRUE(many);
  EXPECT_EQ(first_repeated_key(*many->as_object()), 5000u);
}

TEST(Json, NumberKindsAndAccess) {
  auto r = parse("[5,-5,18446744073709551615,5.0,-0]");
  ASSERT_TRUE(r);
  const Array& a = *r->as_array();
  // A non-negative value that fits int64 is Int, and only integers above INT64_MAX are UInt.
  // as_u64 on an Int answers only when the value is non-negative. as_i64 on a UInt or a Float
  // gives nullopt, even for 5.0.
  EXPECT_EQ(a[0].kind(), Kind::Int);
  EXPECT_EQ(a[0].as_u64(), 5u);
  EXPECT_EQ(a[1].as_u64(), std::nullopt);
  EXPECT_EQ(a[2].kind(), Kind::UInt);
  EXPECT_EQ(a[2].as_i64(), std::nullopt);
  EXPECT_EQ(a[2].as_u64(), UINT64_MAX);
  EXPECT_EQ(a[3].kind(), Kind::Float);
  EXPECT_EQ(a[3].as_i64(), std::nullopt);
  EXPECT_EQ(a[3].as_f64(), 5.0);
  // -0 in text is read as a Float, so its sign survives; signbit shows it is negative zero.
  EXPECT_EQ(a[4].kind(), Kind::Float);
  EXPECT_TRUE(std::signbit(*a[4].as_f64()));
  // Construction from unsigned long long picks the kind by value: 2^63 becomes UInt, while 7
  // becomes Int.
  EXPECT_EQ(Value(9223372036854775808ull).kind(), Kind::UInt);
  EXPECT_EQ(Value(7ull).kind(), Kind::Int);
}

TEST(Json, PositionsForRecordReaders) {
  std::string text = "{\n  \"ui\": {\"vertical\": true}\n}";
  auto r = parse(text);
  ASSERT_TRUE(r);
  const Value* ui = r->find("ui");
  ASSERT_TRUE(ui);
  EXPECT_EQ(error_at(text, ui->end_offset(), "missing field `font_px`").message,
            "missing field `font_px` at line 2 column 26");
  // describe_unexpected names the kind and adds the value for scalars. Floats always show a
  // fraction, as in 16.0, and strings are quoted with JSON escapes.
  EXPECT_EQ(describe_unexpected(Value()), "null");
  EXPECT_EQ(describe_unexpected(Value(true)), "boolean `true`");
  EXPECT_EQ(describe_unexpected(Value(5)), "integer `5`");
  EXPECT_EQ(describe_unexpected(Value(1.5)), "floating point `1.5`");
  EXPECT_EQ(describe_unexpected(Value(16.0)), "floating point `16.0`");
  EXPECT_EQ(describe_unexpected(Value("a\"b\n")), "string \"a\\\"b\\n\"");
  EXPECT_EQ(describe_unexpected(Value::array()), "sequence");
  EXPECT_EQ(describe_unexpected(Value::object()), "map");
}

TEST(Json, WriteStrings) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x00\x01\x1b\x1f", 4), "\"\\u0000\\u0001\\u001b\\u001f\""},
      {"\x7f中文😀", "\"\x7f中文😀\""},
  };
  for (const auto& c : cases) {
    // Each string is dumped and then read back, so escaping and unescaping are checked as
    // inverses.
    EXPECT_EQ(dump(Value(c.text)), c.json);
    auto back = parse(c.json);
    ASSERT_TRUE(back) << c.json;
    EXPECT_EQ(*back->as_string(), c.text);
  }
}

TEST(Json, WriteCompactAndPretty) {
  Value v = Value::object();
  // set appends new keys, so the compact dump below lists members in insertion order.
  v.set("zz", Value(Array{1, 2}));
  v.set("fullWidth", true);
  v.set("aa", Value::object());
  v.set("list", Value::array());
  v.set("n", Value(Object{{"x", -3}, {"y", Value(Array{Value::object()})}}));
  v.set("f", 1700000000.123);
  v.set("whole", 12.0);
  // NaN has no JSON form and is written as null, the same as nullptr.
  v.set("nan", std::nan(""));
  v.set("none", nullptr);
  EXPECT_EQ(dump(v), R"({"zz":[1,2],"fullWidth":true,"aa":{},"list":[],"n":{"x":-3,"y":[{}]},)"
                     R"("f":1700000000.123,"whole":12.0,"nan":null,"none":null})");
  // After sort_keys, pretty style indents two spaces per level and puts each member and element on
  // its own line. Empty objects and arrays stay inline as {} and [].
  sort_keys(v);
  EXPECT_EQ(dump(v, Style::Pretty),
            "{\n"
            "  \"aa\": {},\n"
            "  \"f\": 1700000000.123,\n"
            "  \"fullWidth\": true,\n"
            "  \"list\": [],\n"
            "  \"n\": {\n"
            "    \"x\": -3,\n"
            "    \"y\": [\n"
            "      {}\n"
            "    ]\n"
            "  },\n"
            "  \"nan\": null,\n"
            "  \"none\": null,\n"
            "  \"whole\": 12.0,\n"
            "  \"zz\": [\n"
            "    1,\n"
            "    2\n"
            "  ]\n"
            "}");
  // Pretty output of an empty container or a scalar contains no newline.
  EXPECT_EQ(dump(Value::object(), Style::Pretty), "{}");
  EXPECT_EQ(dump(Value(5), Style::Pretty), "5");

  // Keys sort by bytes: upper case before lower case, ASCII before UTF-8.
  Value keys = Value::object();
  keys.set("é", 1);
  keys.set("b", 2);
  keys.set("B", 3);
  sort_keys(keys);
  // Bytes compare as unsigned: 'B' (0x42) comes before 'b' (0x62), and both come before any byte
  // of a multi-byte UTF-8 sequence (0x80 and up).
  EXPECT_EQ(dump(keys), R"({"B":3,"b":2,"é":1})");
}

TEST(Json, SetAndFind) {
  Value v;
  // set on a null value turns it into an object.
  v.set("a", 1);
  v.set("b", 2);
  v.set("a", 3);  // replaced in place
  EXPECT_EQ(dump(v), R"({"a":3,"b":2})");
  EXPECT_EQ(v.find("c"), nullptr);
  // find on a non-object returns nullptr rather than failing.
  EXPECT_EQ(Value(5).find("a"), nullptr);
  Value list;
  list.push(1);
  // push returns the element just pushed. The chained push(2) therefore lands inside the new null
  // element, making it an array, which gives [1,[2]].
  list.push(Value()).push(2);
  EXPECT_EQ(dump(list), "[1,[2]]");
  Value scalar(5);
  // set on a scalar replaces it with a one-member object, and the 5 is lost.
  scalar.set("k", 1);
  EXPECT_EQ(dump(scalar), R"({"k":1})");
}

TEST(Json, RoundTrip) {
  // Each text is already in compact form, with 1e16 and 0.0001 written as the float writer writes
  // them. Reading, pretty-printing, reading again and compacting must give an equal value and the
  // exact original bytes.
  const char* texts[] = {
      R"({"a":[1,2.5,-3,"x\n",null,{"b":false}],"c":{}})",
      R"([18446744073709551615,-9223372036854775808,1e16,1.5e-7,0.0001])",
  };
  for (const char* t : texts) {
    auto r = parse(t);
    ASSERT_TRUE(r) << t;
    auto again = parse(dump(*r, Style::Pretty));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *r);
    EXPECT_EQ(dump(*again), t);
  }
}

}  // namespace
}  // namespace kovra::json
