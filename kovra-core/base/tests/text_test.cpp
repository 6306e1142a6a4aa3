/*
 * Tests the text helpers: a decoder that picks UTF-16 by byte order mark, then UTF-8, then
 * GB18030; UTF-8 checking and lossy repair; UTF-16 and UTF-32 conversions; Han and CJK range
 * checks; Unicode lower-casing; character properties; and white-space trimming. Most tests are
 * tables of input and expected output run in a loop, with a trace or a streamed hex code naming
 * the failing row. Two tests sweep whole byte ranges. One checks that four-byte GB18030 BMP
 * sequences map one to one. The other, off Windows, compares every two-byte GB18030 sequence with
 * glibc iconv against a fixed list of known differences.
 */
#include "kovra/base/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <iconv.h>
#endif

namespace kovra {
namespace {

// Bytes from a list of values, so cases read as the hex dumps they are.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  // Each value becomes one char holding its low eight bits, so rows can use 0x80 to 0xFF directly.
  for (int v : values) out.push_back(char(v));
  return out;
}

// Lets expected text be written as code points, such as U"\U0001F600", when the character is
// awkward to type; it relies on u32_to_utf8, which is itself checked further down.
std::string utf8(std::u32string_view s) { return u32_to_utf8(s); }

struct DecodeCase {
  const char* name;
  std::string input;
  std::optional<std::string> text;  // none: the bytes fit no rule
  // Compared only when decoding succeeds, so refused rows carry false without it ever being
  // checked.
  bool from_gb18030;
};

// The rows are grouped by the rule that should apply. A refused input must give no result at all,
// never a partial or replaced text.
TEST(TextDecode, TableOfCases) {
  const std::vector<DecodeCase> cases = {
      // UTF-16 by byte order mark; the mark is dropped.
      {"utf16le", bytes({0xFF, 0xFE, 0x2D, 0x4E, 0x87, 0x65}), "中文", false},
      {"utf16be", bytes({0xFE, 0xFF, 0x4E, 0x2D, 0x65, 0x87}), "中文", false},
      {"utf16le odd last byte ignored", bytes({0xFF, 0xFE, 0x41, 0x00, 0x42}), "A", false},
      {"utf16be odd last byte ignored", bytes({0xFE, 0xFF, 0x00, 0x41, 0xD8}), "A", false},
      {"utf16le mark only", bytes({0xFF, 0xFE}), "", false},
      {"utf16le mark and one byte", bytes({0xFF, 0xFE, 0x41}), "", false},
      {"utf16le surrogate pair", bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), utf8(U"\U0001F600"), false},
      {"utf16be surrogate pair", bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), utf8(U"\U0001F600"), false},
      {"utf16le unpaired high surrogate", bytes({0xFF, 0xFE, 0x00, 0xD8, 0x41, 0x00}), std::nullopt, false},
      {"utf16le high surrogate at end", bytes({0xFF, 0xFE, 0x41, 0x00, 0x00, 0xD8}), std::nullopt, false},
      {"utf16be lone low surrogate", bytes({0xFE, 0xFF, 0xDC, 0x00}), std::nullopt, false},
      {"utf16le reversed pair", bytes({0xFF, 0xFE, 0x00, 0xDE, 0x3D, 0xD8}), std::nullopt, false},
      // UTF-8, a BOM kept as U+FEFF.
      {"utf8 bom kept", bytes({0xEF, 0xBB, 0xBF, 0x41}), utf8(U"\uFEFFA"), false},
      {"utf8", "中文 text", "中文 text", false},
      {"empty", "", "", false},
      {"one byte FF is not a mark", bytes({0xFF}), std::nullopt, false},
      // GB18030: two-byte, four-byte and the single-byte euro.
      {"gbk two-byte", bytes({0xD6, 0xD0, 0xCE, 0xC4}), "中文", true},
      {"gbk with ascii", bytes({0x61, 0xD6, 0xD0, 0x0A}), "a中\n", true},
      {"ideographic space", bytes({0xA1, 0xA1}), utf8(U"\u3000"), true},
      {"last two-byte pointer", bytes({0xFE, 0xFE}), utf8(U"\uE4C5"), true},
      {"euro", bytes({0x80}), "€", true},
      {"four-byte first pointer", bytes({0x81, 0x30, 0x81, 0x30}), utf8(U"\u0080"), true},
      {"four-byte pointer 7457", bytes({0x81, 0x35, 0xF4, 0x37}), utf8(U"\uE7C7"), true},
      {"four-byte last BMP pointer", bytes({0x84, 0x31, 0xA4, 0x39}), utf8(U"\uFFFF"), true},
      {"four-byte first supplementary", bytes({0x90, 0x30, 0x81, 0x30}), utf8(U"\U00010000"), true},
      {"four-byte last pointer", bytes({0xE3, 0x32, 0x9A, 0x35}), utf8(U"\U0010FFFF"), true},
      {"four-byte gap after BMP", bytes({0x84, 0x31, 0xA5, 0x30}), std::nullopt, false},
      {"four-byte beyond last pointer", bytes({0xE3, 0x32, 0x9A, 0x36}), std::nullopt, false},
      {"four-byte bad last byte", bytes({0x81, 0x30, 0x81, 0x3A}), std::nullopt, false},
      {"four-byte bad third byte", bytes({0x81, 0x30, 0xFF, 0x30}), std::nullopt, false},
      // Malformed GB18030 is refused, never replaced.
      {"lone FF", bytes({0xFF}), std::nullopt, false},
      {"truncated two-byte", bytes({0x41, 0xD6}), std::nullopt, false},
      {"truncated four-byte", bytes({0x81, 0x30, 0x81}), std::nullopt, false},
      {"ascii trail", bytes({0xD6, 0x20}), std::nullopt, false},
      {"bad trail 7F", bytes({0xD6, 0x7F}), std::nullopt, false},
      {"bad trail FF", bytes({0xD6, 0xFF}), std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Attaches the case name to every failure raised in this iteration, so a wrong row is named in
    // the output.
    SCOPED_TRACE(c.name);
    auto got = decode_text_bytes(c.input);
    // ASSERT rather than EXPECT: a mismatch ends the test, so the comparisons below never
    // dereference an empty expectation or an absent result.
    ASSERT_EQ(got.has_value(), c.text.has_value());
    if (!got) continue;
    EXPECT_EQ(got->text, *c.text);
    EXPECT_EQ(got->from_gb18030, c.from_gb18030);
  }
}

// The test only requires that the mark-less bytes decode to something other than the UTF-16
// reading; it does not pin down which rule takes them.
TEST(TextDecode, Utf16WithoutMarkIsNotUtf16) {
  // The same UTF-16 bytes without a mark fall through to the other rules.
  auto got = decode_text_bytes(bytes({0x2D, 0x4E, 0x87, 0x65}));
  ASSERT_TRUE(got);
  EXPECT_NE(got->text, "中文");
}

TEST(TextDecode, Gb18030FourByteBmpPointersMapOneToOne) {
  // Every four-byte sequence either decodes to one scalar value or is refused,
  // and the BMP part covers each code point at most once.
  std::vector<bool> seen(0x10000);
  std::string in(4, '\0');
  // The bounds give 4 × 10 × 126 × 10 = 50,400 sequences, a range that includes the table's
  // "four-byte last BMP pointer" and "four-byte gap after BMP" rows.
  for (int a = 0x81; a <= 0x84; ++a)
    for (int b = 0x30; b <= 0x39; ++b)
      for (int c = 0x81; c <= 0xFE; ++c)
        for (int d = 0x30; d <= 0x39; ++d) {
          in = bytes({a, b, c, d});
          auto got = gb18030_decode(in);
          // Refused sequences are skipped, and nothing counts how many decode.
          if (!got) continue;
          std::u32string u = utf8_to_u32(*got);
          // Each accepted sequence must be exactly one code point below 0x10000. That check also
          // keeps the index into the 0x10000-entry seen vector in range.
          ASSERT_EQ(u.size(), 1u);
          ASSERT_LT(u[0], 0x10000u);
          // A second sequence landing on an already marked code point fails here, printing that
          // code point in hex.
          ASSERT_FALSE(seen[u[0]]) << std::hex << unsigned(u[0]);
          seen[u[0]] = true;
        }
}

// The expectation is kept as code points, so one row checks both utf8_lossy (after re-encoding)
// and utf8_to_u32.
struct LossyCase {
  std::string input;
  std::u32string expected;
};

// A sequence that starts well but is cut short collapses to a single U+FFFD. Bytes that can never
// begin or continue a valid sequence yield one U+FFFD each. The last row mixes both cases with
// ASCII between them.
TEST(TextUtf8, LossyReplacesEachMaximalInvalidSubpart) {
  const std::vector<LossyCase> cases = {
      {"中文😀", U"中文😀"},
      {bytes({0xE4, 0xBD}), U"\uFFFD"},
      {bytes({0xE4, 0xBD, 0x41}), U"\uFFFDA"},
      {bytes({0xE0, 0x80}), U"\uFFFD\uFFFD"},
      {bytes({0xED, 0xA0, 0x80}), U"\uFFFD\uFFFD\uFFFD"},
      {bytes({0xF0, 0x90, 0x80, 0x41}), U"\uFFFDA"},
      {bytes({0xF4, 0x90, 0x80, 0x80}), U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {bytes({0xC0, 0xAF}), U"\uFFFD\uFFFD"},
      {bytes({0x80, 0xBF}), U"\uFFFD\uFFFD"},
      {bytes({0xFF}), U"\uFFFD"},
      {bytes({0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80, 0xBF, 0x64}),
       U"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
  };
  for (const auto& c : cases) {
    std::string got = utf8_lossy(c.input);
    EXPECT_EQ(got, utf8(c.expected));
    // The repaired output must itself pass validation, so the lossy path never emits bytes that
    // utf8_valid would reject.
    EXPECT_TRUE(utf8_valid(got));
    // Decoding to code points follows the same rule.
    EXPECT_EQ(utf8_to_u32(c.input), c.expected);
  }
}

// char_count counts code points, not bytes: "a中😀" is 1 + 3 + 4 = 8 bytes but gives 3.
TEST(TextUtf8, ConversionsAndNonScalars) {
  EXPECT_TRUE(utf8_valid("中文😀"));
  EXPECT_FALSE(utf8_valid(bytes({0xED, 0xA0, 0x80})));
  EXPECT_EQ(u32_to_utf8(U"a中😀"), "a中😀");
  // Values that are not scalar values (a surrogate, or anything above 0x10FFFF) are not refused;
  // each becomes its own U+FFFD.
  EXPECT_EQ(u32_to_utf8(std::u32string{0xD800, 0x110000}), "\uFFFD\uFFFD");
  EXPECT_EQ(char_count("a中😀"), 3u);

  EXPECT_EQ(utf8_to_utf16("a中😀"), u"a中😀");
  EXPECT_EQ(utf16_to_utf8(u"a中😀"), "a中😀");
  // The strict UTF-16 conversion refuses any unpaired surrogate, high or low, with nullopt.
  EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xD800))), std::nullopt);
  EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xDC00))), std::nullopt);
  // The leading lone low surrogate and the trailing lone high surrogate each become one U+FFFD,
  // while the valid pair between them joins into one emoji.
  EXPECT_EQ(utf16_to_utf8_lossy(std::u16string{0x41, 0xDC00, 0xD83D, 0xDE00, 0xD800}), "A\uFFFD😀\uFFFD");
}

TEST(TextHan, Ranges) {
  EXPECT_TRUE(is_all_han("中文"));
  EXPECT_TRUE(is_all_han(utf8(U"\u3400\u9FFF\uFA29\U00020000\U0002EE5F\U000323AF")));
  // An empty string is not all Han, so callers cannot treat "" as a Han word.
  EXPECT_FALSE(is_all_han(""));
  EXPECT_FALSE(is_all_han("中a"));
  // Each value sits just outside a range probed by the previous line, or is ideographic space,
  // which is not Han.
  EXPECT_FALSE(is_han(0xFA10));
  EXPECT_FALSE(is_han(0x2A6E0));
  EXPECT_FALSE(is_han(0x323B0));
  EXPECT_FALSE(is_han(0x3000));
}

// The rows sit on both sides of each range edge. The block check also accepts gaps that is_han
// rejects (0xFA10, 0x2A6E0, 0x2EE60). is_han accepts points past 0x3134F that the block check does
// not. The core check alone takes 0x4DC0 to 0x4DFF and nothing from 0xF900 upward.
TEST(TextHan, NamedVariantsKeepTheirOwnRanges) {
  struct Case {
    char32_t c;
    bool han, block, core;
  };
  const Case cases[] = {
      {0x33FF, false, false, false}, {0x3400, true, true, true},    {0x4DBF, true, true, true},
      {0x4DC0, false, false, true},  {0x4DFF, false, false, true},  {0x4E00, true, true, true},
      {0x9FFF, true, true, true},    {0xA000, false, false, false}, {0xF8FF, false, false, false},
      {0xF900, false, true, false},  {0xFA0E, true, true, false},   {0xFA10, false, true, false},
      {0xFAFF, false, true, false},  {0xFB00, false, false, false}, {0x20000, true, true, false},
      {0x2A6E0, false, true, false}, {0x2EE5F, true, true, false},  {0x2EE60, false, true, false},
      {0x3134F, true, true, false},  {0x31350, true, false, false}, {0x323AF, true, false, false},
  };
  for (const Case& c : cases) {
    // The code point is streamed in hex so a failing row identifies itself.
    EXPECT_EQ(is_han(c.c), c.han) << std::hex << static_cast<std::uint32_t>(c.c);
    EXPECT_EQ(is_han_block_char(c.c), c.block) << std::hex << static_cast<std::uint32_t>(c.c);
    EXPECT_EQ(is_cjk_core_char(c.c), c.core) << std::hex << static_cast<std::uint32_t>(c.c);
    // Anywhere in a text, between Latin letters.
    EXPECT_EQ(has_cjk_core_char(u32_to_utf8(std::u32string{U'a', c.c, U'b'})), c.core)
        << std::hex << static_cast<std::uint32_t>(c.c);
  }
  EXPECT_FALSE(has_cjk_core_char(""));
  // Truncated bytes must not be read as a core character, and an empty text has none.
  EXPECT_FALSE(has_cjk_core_char("\xE4\xBD"));  // a cut-off ideograph
}

// Lower-casing can change length: İ becomes two code points, so callers cannot assume output
// length matches input. In the sigma rows, an apostrophe is skipped when looking for neighbours
// but a space or digit is not. So "ΑΣ'Α" keeps σ because a cased letter follows, while "ΑΣ Α" and
// "1Σ" end the search early.
TEST(TextLower, TableOfCases) {
  const std::vector<std::pair<std::u32string, std::u32string>> cases = {
      {U"Hello, WORLD 123", U"hello, world 123"},
      {U"\u0130", U"i\u0307"},  // İ: SpecialCasing adds the dot
      {U"\u0130stanbul", U"i\u0307stanbul"},
      {U"\u00DF", U"\u00DF"},  // ß has no lower-case change
      {U"STRASSE", U"strasse"},
      {U"\u01C4", U"\u01C6"},  // Ǆ -> ǆ
      {U"\u01C5", U"\u01C6"},  // ǅ -> ǆ
      {U"\u1E9E", U"\u00DF"},  // capital sharp s
      {U"\u212A", U"k"},       // Kelvin sign
      {U"\u2126", U"\u03C9"},  // Ohm sign
      {U"ÀÉÎ", U"àéî"},
      {U"\U00010400", U"\U00010428"},  // Deseret
      {U"中文ABC", U"中文abc"},
      {U"\u1F88", U"\u1F80"},  // prosgegrammeni stays a single character
      // Final sigma: after a cased letter and not before one, case-ignorables skipped.
      {U"\u0391\u03A3", U"\u03B1\u03C2"},
      {U"\u03A3", U"\u03C3"},
      {U"\u03A3\u0391", U"\u03C3\u03B1"},
      {U"\u0391\u03A3\u0391", U"\u03B1\u03C3\u03B1"},
      {U"\u0391\u03A3 \u0391", U"\u03B1\u03C2 \u03B1"},
      {U"\u0391'\u03A3'", U"\u03B1'\u03C2'"},
      {U"\u0391\u03A3'\u0391", U"\u03B1\u03C3'\u03B1"},
      {U"\u039F\u0394\u03A5\u03A3\u03A3\u0395\u03A5\u03A3", U"\u03BF\u03B4\u03C5\u03C3\u03C3\u03B5\u03C5\u03C2"},
      {U"1\u03A3", U"1\u03C3"},
  };
  // The input is streamed so a failing row is shown.
  for (const auto& [in, want] : cases) EXPECT_EQ(to_lower(utf8(in)), utf8(want)) << utf8(in);
}

TEST(TextLower, InvalidBytesDoNotBreakIt) {
  // Σ after a cased letter and before an invalid byte becomes final ς, so the replacement
  // character does not count as cased. In the next line, Σ with nothing cased before it stays σ,
  // and the cut-off tail becomes one U+FFFD.
  EXPECT_EQ(to_lower(bytes({0x41, 0xCE, 0xA3, 0xFF})), "a\u03C2\uFFFD");
  EXPECT_EQ(to_lower(bytes({0xCE, 0xA3, 0xE4, 0xBD})), "\u03C3\uFFFD");
}

// Each property is probed with members and non-members side by side; the code point is printed in
// decimal on failure.
TEST(TextProperties, Samples) {
  for (char32_t c : {U'a', U'Z', U'\u00AA', U'\u00E9', U'\u4E2D', U'\u0345', U'\u3007', U'\u2160', U'\U00010400'})
    EXPECT_TRUE(is_alphabetic(c)) << unsigned(c);
  for (char32_t c : {U'1', U' ', U'_', U'\u0301', U'\u3001', U'\U0001F600', char32_t(0x10FFFF)})
    EXPECT_FALSE(is_alphabetic(c)) << unsigned(c);

  for (char32_t c : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A',
                     U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'})
    EXPECT_TRUE(is_white_space(c)) << unsigned(c);
  for (char32_t c : {U'a', U'\u200B', U'\u180E', U'\uFEFF', char32_t(0x1C)})
    EXPECT_FALSE(is_white_space(c)) << unsigned(c);

  for (char32_t c :
       {U'\u0300', U'\u036F', U'\u200C', U'\u200D', U'\uFE0F', U'\u3099', U'\U0001F3FB', U'\U000E0020', U'\U000E01EF'})
    EXPECT_TRUE(is_grapheme_extend_or_zwj(c)) << unsigned(c);
  for (char32_t c : {U'a', U'\u4E2D', U'\u200B', U'\U0001F1E6', U'\u0903'})
    EXPECT_FALSE(is_grapheme_extend_or_zwj(c)) << unsigned(c);
}

TEST(TextProperties, TrimWhiteSpace) {
  EXPECT_EQ(trim_white_space(utf8(U" \t\u3000中文 词\u00A0\n")), "中文 词");
  EXPECT_EQ(trim_white_space(utf8(U"\u2028\u3000")), "");
  EXPECT_EQ(trim_white_space(""), "");
  // Zero-width space is not white space, so nothing is trimmed from either end.
  EXPECT_EQ(trim_white_space(utf8(U"\u200Bx\u200B")), utf8(U"\u200Bx\u200B"));
  // Stray bytes are not white space and stop the trim.
  EXPECT_EQ(trim_white_space(bytes({0x20, 0x80, 0x20})), bytes({0x80}));
  EXPECT_EQ(trim_white_space(bytes({0xE3, 0x80, 0x80, 0x80})), bytes({0x80}));
}

#ifndef _WIN32
// glibc's converter and the WHATWG tables agree on almost every two-byte
// sequence; the differences are listed so that a change on either side shows.
// (Each side decodes every two-byte sequence; none is refused.)
struct IconvDifference {
  int lead, trail;
  // The code point our decoder returns for the sequence.
  char32_t ours;
  // Empty when iconv refused the sequence or returned more than one code point.
  std::optional<char32_t> iconv;
};

// Converts one short input with glibc iconv to UTF-32LE code points, returning nullopt on any
// error.
std::optional<std::u32string> iconv_gb18030(iconv_t cd, const std::string& in) {
  // Resets the converter's shift state so one sequence cannot affect the next.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char32_t out[8];
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  char* dst = reinterpret_cast<char*>(out);
  std::size_t dst_left = sizeof out;
  // Fails both on an iconv error and when input bytes remain unconverted.
  if (iconv(cd, &src, &src_left, &dst, &dst_left) == std::size_t(-1) || src_left != 0) return std::nullopt;
  // The code-point count is the number of output bytes written divided by four.
  return std::u32string(out, (sizeof out - dst_left) / sizeof(char32_t));
}

// The loops cover 126 lead bytes × 190 trail bytes = 23,940 sequences. Every one must decode on
// our side to a single code point. Disagreements are collected in lead-then-trail order and
// compared with the expected list.
TEST(TextDecode, Gb18030TwoByteAgainstIconv) {
  iconv_t cd = iconv_open("UTF-32LE", "GB18030");
  // A glibc without GB18030 fails the test rather than skipping it.
  ASSERT_NE(cd, iconv_t(-1)) << "glibc iconv lacks GB18030";
  // glibc follows the 2022 edition of GB18030 for the vertical forms and the
  // CJK characters that the 2005 edition kept in the Private Use Area;
  // the WHATWG tables keep them in the PUA, and decode A3A0 as U+3000.
  const std::vector<IconvDifference> expected = {
      {0xA3, 0xA0, 0x3000, 0xE5E5},  {0xA6, 0xD9, 0xE78D, 0xFE10},  {0xA6, 0xDA, 0xE78E, 0xFE12},
      {0xA6, 0xDB, 0xE78F, 0xFE11},  {0xA6, 0xDC, 0xE790, 0xFE13},  {0xA6, 0xDD, 0xE791, 0xFE14},
      {0xA6, 0xDE, 0xE792, 0xFE15},  {0xA6, 0xDF, 0xE793, 0xFE16},  {0xA6, 0xEC, 0xE794, 0xFE17},
      {0xA6, 0xED, 0xE795, 0xFE18},  {0xA6, 0xF3, 0xE796, 0xFE19},  {0xFE, 0x51, 0xE816, 0x20087},
      {0xFE, 0x52, 0xE817, 0x20089}, {0xFE, 0x53, 0xE818, 0x200CC}, {0xFE, 0x59, 0xE81E, 0x9FB4},
      {0xFE, 0x61, 0xE826, 0x9FB5},  {0xFE, 0x66, 0xE82B, 0x9FB6},  {0xFE, 0x67, 0xE82C, 0x9FB7},
      {0xFE, 0x6C, 0xE831, 0x215D7}, {0xFE, 0x6D, 0xE832, 0x9FB8},  {0xFE, 0x76, 0xE83B, 0x2298F},
      {0xFE, 0x7E, 0xE843, 0x9FB9},  {0xFE, 0x90, 0xE854, 0x9FBA},  {0xFE, 0x91, 0xE855, 0x241FE},
      {0xFE, 0xA0, 0xE864, 0x9FBB},
  };
  std::vector<IconvDifference> found;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      // 0x7F is left out, in line with the "bad trail 7F" row that our decoder refuses.
      if (trail == 0x7F) continue;
      std::string in = bytes({lead, trail});
      auto ours = gb18030_decode(in);
      ASSERT_TRUE(ours);
      std::u32string o = utf8_to_u32(*ours);
      ASSERT_EQ(o.size(), 1u);
      auto theirs = iconv_gb18030(cd, in);
      std::optional<char32_t> t;
      // A refused or multi-code-point iconv result stays empty, so it differs from our single code
      // point and is recorded.
      if (theirs && theirs->size() == 1) t = (*theirs)[0];
      if (t != o[0]) found.push_back({lead, trail, o[0], t});
    }
  }
  iconv_close(cd);
  // Formats each difference in the same brace form as the expected rows, with 0 standing for an
  // empty iconv value. A count mismatch then shows the full current list.
  std::string listing;
  for (const auto& d : found) {
    char line[80];
    std::snprintf(line, sizeof line, "{0x%02X, 0x%02X, 0x%04X, 0x%04X}\n", unsigned(d.lead), unsigned(d.trail),
                  unsigned(d.ours), d.iconv ? unsigned(*d.iconv) : 0u);
    listing += line;
  }
  // Counts are asserted first so the indexed loop never reads past the end of expected.
  ASSERT_EQ(found.size(), expected.size()) << listing;
  // The comparison is by position, so expected must stay sorted by lead and then trail to match
  // the sweep order.
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].lead, expected[i].lead);
    EXPECT_EQ(found[i].trail, expected[i].trail);
    EXPECT_EQ(found[i].ours, expected[i].ours);
    EXPECT_EQ(found[i].iconv, expected[i].iconv);
  }
}
#endif

}  // namespace
}  // namespace kovra
