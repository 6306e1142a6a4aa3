/*
 * Tests the number text helpers. It covers strict integer and float parsing into optionals and two
 * float writers: a JSON form that always marks a float and switches to an exponent at the
 * extremes, and a plain decimal form. It also covers a clamped float-to-seconds conversion and a
 * count that halves over time. Most cases are tables of input and expected result. A read-back
 * test checks that the text from both writers parses back to the same double.
 */
#include "kovra/base/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace kovra {
namespace {

TEST(Numbers, ParseIntegers) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> i64;
    std::optional<std::uint64_t> u64;
  };
  // The whole text must be an optional sign followed by ASCII decimal digits: no spaces,
  // separators, prefixes or fractions. '+' and leading zeros are allowed. Any '-' makes the
  // unsigned parse fail, even for -0. The bounds are exact: INT64_MAX + 1 parses only as unsigned,
  // and UINT64_MAX + 1 parses as neither.
  const Case cases[] = {
      {"0", 0, 0},
      {"42", 42, 42},
      {"+7", 7, 7},
      {"-7", -7, std::nullopt},
      {"-0", 0, std::nullopt},
      {"007", 7, 7},
      {"9223372036854775807", INT64_MAX, 9223372036854775807ull},
      {"-9223372036854775808", INT64_MIN, std::nullopt},
      {"9223372036854775808", std::nullopt, 9223372036854775808ull},
      {"18446744073709551615", std::nullopt, UINT64_MAX},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"+-5", std::nullopt, std::nullopt},
      {"--5", std::nullopt, std::nullopt},
      {" 5", std::nullopt, std::nullopt},
      {"5 ", std::nullopt, std::nullopt},
      {"1_000", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"١", std::nullopt, std::nullopt},  // Arabic-Indic digit one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_i64(c.text), c.i64) << c.text;
    EXPECT_EQ(parse_u64(c.text), c.u64) << c.text;
  }
}

TEST(Numbers, ParseFloats) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // Either the integer part or the fraction may be missing, but not both. An exponent needs digits
  // after its optional sign. Infinity may be spelled inf, INF or Infinity. Values out of range
  // saturate to ±inf or 0 instead of failing.
  const Case cases[] = {
      {"1", 1.0},
      {"1.", 1.0},
      {".5", 0.5},
      {"-.5", -0.5},
      {"+1.5", 1.5},
      {"1e5", 1e5},
      {"1E+5", 1e5},
      {"2.5e-3", 2.5e-3},
      {"0.1", 0.1},
      {"1700000000.123", 1700000000.123},
      {"inf", inf},
      {"-Infinity", -inf},
      {"+INF", inf},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0.0},
      {"4.9e-324", 4.9e-324},
      {"1e99999999999999999999", inf},
      {"", std::nullopt},
      {".", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x1", std::nullopt},
      {"1_0", std::nullopt},
      {"infin", std::nullopt},
      {"nan(1)", std::nullopt},
      {"+-1", std::nullopt},
      {"1.5.", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_f64(c.text), c.value) << c.text;
  }
  // NaN is checked separately because it never compares equal, so a table entry could not match
  // it.
  auto nan = parse_f64("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
  EXPECT_TRUE(parse_f64("-nan") && std::isnan(*parse_f64("-nan")));
  // Equality alone cannot tell -0 from 0, so signbit checks the sign.
  auto neg_zero = parse_f64("-0");
  ASSERT_TRUE(neg_zero);
  EXPECT_TRUE(std::signbit(*neg_zero));

  // Single precision rounds once, from the decimal text.
  EXPECT_EQ(parse_f32("0.1"), 0.1f);
  // 16777217 is 2^24 + 1, just past the range of integers a float holds exactly, and it rounds to
  // 16777216. 1e39 is above the largest finite float and saturates to infinity.
  EXPECT_EQ(parse_f32("16777217"), 16777216.0f);
  EXPECT_EQ(parse_f32("1e39"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(parse_f32("x"), std::nullopt);
}

TEST(Numbers, JsonFloatForms) {
  struct Case {
    double value;
    const char* text;
  };
  // Whole values get ".0". Plain digits are used for magnitudes from 1e-5 up to just below 1e16.
  // Outside that range an exponent is used, with no "+" and no ".0" on the mantissa, as in 1e16
  // and 1.5e-7. NaN and infinities become null.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-2.0, "-2.0"},
      {12.5, "12.5"},
      {0.1, "0.1"},
      {1700000000.123, "1700000000.123"},
      {1e15, "1000000000000000.0"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1e21, "1e21"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000012, "0.000012"},
      {1.5e-7, "1.5e-7"},
      {1e-6, "1e-6"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_f64_json(c.value), c.text) << c.text;
  }
  // The single-precision form has its own bounds, plain from 1e-6 up to just below 1e13. It prints
  // the float's own shortest digits, so 0.1f shows as 0.1.
  EXPECT_EQ(format_f32_json(0.1f), "0.1");
  EXPECT_EQ(format_f32_json(1.0f), "1.0");
  EXPECT_EQ(format_f32_json(1e13f), "1e13");
  EXPECT_EQ(format_f32_json(1e12f), "1000000000000.0");
  EXPECT_EQ(format_f32_json(1e-5f), "0.00001");
  EXPECT_EQ(format_f32_json(1e-6f), "0.000001");
  EXPECT_EQ(format_f32_json(1e-7f), "1e-7");
}

TEST(Numbers, PlainFloatForms) {
  struct Case {
    double value;
    const char* text;
  };
  // This form never uses an exponent and never adds ".0". Whole values print as integers and 1e21
  // is written out in full. Non-finite values print as inf, -inf and NaN.
  const Case cases[] = {
      {1.0, "1"},
      {0.1, "0.1"},
      {-0.0, "-0"},
      {0.0, "0"},
      {0.25, "0.25"},
      {1700000000.123, "1700000000.123"},
      {1e21, "1000000000000000000000"},
      {1.5e-7, "0.00000015"},
      {123456.789, "123456.789"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_f64_plain(c.value), c.text) << c.text;
  }
  EXPECT_EQ(format_f32_plain(0.1f), "0.1");
  EXPECT_EQ(format_f32_plain(16777216.0f), "16777216");
}

TEST(Numbers, FormsReadBack) {
  // Shortest digits must still round-trip, at the edges of both layouts.
  for (double v :
       {0.1 + 0.2, 1.0 / 3.0, 2.0 / 3.0 * 1e16, 123456789.0e-12, 9007199254740993.0, 5e-324, 2.2250738585072014e-308}) {
    // 9007199254740993.0 rounds to 2^53 as a literal. 5e-324 is the smallest subnormal double and
    // 2.2250738585072014e-308 the smallest normal one.
    EXPECT_EQ(parse_f64(format_f64_json(v)), v);
    EXPECT_EQ(parse_f64(format_f64_plain(v)), v);
  }
}

TEST(Numbers, WholeSeconds) {
  const double inf = std::numeric_limits<double>::infinity();
  // Truncates toward zero, so -1.9 gives -1. NaN gives 0, and infinities and out-of-range values
  // clamp to the int64 bounds; -2^63 gives INT64_MIN.
  EXPECT_EQ(whole_seconds(1700000000.9), 1700000000);
  EXPECT_EQ(whole_seconds(-1.9), -1);
  EXPECT_EQ(whole_seconds(std::nan("")), 0);
  EXPECT_EQ(whole_seconds(inf), INT64_MAX);
  EXPECT_EQ(whole_seconds(-inf), INT64_MIN);
  EXPECT_EQ(whole_seconds(9.3e18), INT64_MAX);
  EXPECT_EQ(whole_seconds(-9223372036854775808.0), INT64_MIN);
}

TEST(Numbers, DecayedCount) {
  // The arguments are count, time of last use and now. The count halves for each kDecayHalfLife
  // between the two times: one half-life turns 8 into 4, two turn it into 2.
  EXPECT_DOUBLE_EQ(decayed_count(8, 0, kDecayHalfLife), 4);
  EXPECT_DOUBLE_EQ(decayed_count(8, 0, 2 * kDecayHalfLife), 2);
  EXPECT_DOUBLE_EQ(decayed_count(8, 100, 50), 8);  // a use in the future does not grow
  // A NaN time of last use leaves the count unchanged.
  EXPECT_DOUBLE_EQ(decayed_count(8, std::nan(""), 50), 8);
}

}  // namespace
}  // namespace kovra
