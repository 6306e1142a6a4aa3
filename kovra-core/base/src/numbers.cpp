#include "kovra/base/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace kovra {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

template <typename T>
std::optional<T> parse_integer(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    // "+-5" must not slip through to from_chars, which reads the "-".
    if (s.empty() || !is_digit(s.front())) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool ieq(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Decimal floating-point text by the grammar Rust's FromStr accepts:
//   [sign] (digits | digits "." digits? | "." digits) (("e"|"E") [sign] digits)?
//   [sign] ("inf" | "infinity" | "nan"), any case
// The value is rounded correctly by from_chars; results beyond the range
// become an infinity and results below it zero, as Rust's parser answers.
template <typename T>
std::optional<T> parse_float(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  if (ieq(s, "inf") || ieq(s, "infinity")) {
    T inf = std::numeric_limits<T>::infinity();
    return negative ? -inf : inf;
  }
  if (ieq(s, "nan")) return std::numeric_limits<T>::quiet_NaN();

  std::size_t i = 0, n = s.size();
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < n && is_digit(s[i])) ++i, ++int_digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && is_digit(s[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < n && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;

  // from_chars reads neither a "+" before the exponent's digits nor a leading
  // "+"; the exponent sign it reads fine. The sign of the number is applied here.
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + n, v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Decide overflow or underflow from the decimal exponent of the first
    // significant digit; out of range only happens far from 10^0.
    long long exp10 = 0;
    std::size_t k = 0;
    long long lead = 0;  // position of the first nonzero digit relative to the point
    bool found = false;
    long long pos = static_cast<long long>(int_digits);
    for (; k < s.size() && s[k] != 'e' && s[k] != 'E'; ++k) {
      if (s[k] == '.') continue;
      --pos;
      if (!found && s[k] != '0') {
        found = true;
        lead = pos;
      }
    }
    if (k < s.size()) {
      ++k;
      bool eneg = false;
      if (s[k] == '+' || s[k] == '-') eneg = s[k++] == '-';
      for (; k < s.size(); ++k) {
        if (exp10 < 1000000000LL) exp10 = exp10 * 10 + (s[k] - '0');
      }
      if (eneg) exp10 = -exp10;
    }
    v = found && lead + exp10 > 0 ? std::numeric_limits<T>::infinity() : T(0);
  } else if (ec != std::errc() || end != s.data() + n) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

// Shortest round-trip digits of a finite nonzero value: the digit string and
// the decimal exponent of its last digit (value = digits × 10^exp).
template <typename T>
void shortest_digits(T v, std::string& digits, int& exp) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
  if (!t.empty() && t.front() == '-') t.remove_prefix(1);
  std::size_t e = t.find('e');
  std::string_view mant = t.substr(0, e);
  int e10 = 0;
  std::from_chars(t.data() + e + 1 + (t[e + 1] == '+' ? 1 : 0), t.data() + t.size(), e10);
  digits.clear();
  for (char c : mant) {
    if (c != '.') digits.push_back(c);
  }
  // The scientific form has one digit before the point.
  exp = e10 - static_cast<int>(digits.size()) + 1;
}

// The layout of serde_json's float writer (ryu's pretty form): decimal
// notation while the point lies within `max_kk` digits of the first digit or
// a few places after the point, otherwise "d.ddde-x".
template <typename T>
std::string format_json(T v, int max_kk, int min_kk) {
  if (std::isnan(v) || std::isinf(v)) return "null";
  std::string out;
  if (std::signbit(v)) out.push_back('-');
  if (v == 0) return out + "0.0";
  std::string d;
  int k = 0;
  shortest_digits(v, d, k);
  int length = static_cast<int>(d.size());
  int kk = length + k;  // 10^(kk-1) <= |v| < 10^kk
  if (0 <= k && kk <= max_kk) {
    out += d;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (0 < kk && kk <= max_kk) {
    out += d.substr(0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out += d.substr(static_cast<std::size_t>(kk));
  } else if (min_kk < kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += d;
  } else {
    out.push_back(d[0]);
    if (length > 1) {
      out.push_back('.');
      out += d.substr(1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
  return out;
}

// Rust's Display for floats: shortest round-trip digits, never an exponent,
// no fraction for integral values.
template <typename T>
std::string format_plain(T v) {
  if (std::isnan(v)) return "NaN";
  std::string out;
  if (std::signbit(v)) out.push_back('-');
  if (std::isinf(v)) return out + "inf";
  if (v == 0) return out + "0";
  std::string d;
  int k = 0;
  shortest_digits(v, d, k);
  int length = static_cast<int>(d.size());
  if (k >= 0) {
    out += d;
    out.append(static_cast<std::size_t>(k), '0');
  } else if (length + k > 0) {
    std::size_t point = static_cast<std::size_t>(length + k);
    out += d.substr(0, point);
    out.push_back('.');
    out += d.substr(point);
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-(length + k)), '0');
    out += d;
  }
  return out;
}

}  // namespace

std::optional<std::int64_t> parse_i64(std::string_view s) { return parse_integer<std::int64_t>(s); }

std::optional<std::uint64_t> parse_u64(std::string_view s) {
  // from_chars on an unsigned type refuses "-", as Rust does.
  return parse_integer<std::uint64_t>(s);
}

std::optional<double> parse_f64(std::string_view s) { return parse_float<double>(s); }
std::optional<float> parse_f32(std::string_view s) { return parse_float<float>(s); }

std::string format_f64_json(double v) { return format_json(v, 16, -5); }
std::string format_f32_json(float v) { return format_json(v, 13, -6); }
std::string format_f64_plain(double v) { return format_plain(v); }
std::string format_f32_plain(float v) { return format_plain(v); }

std::int64_t whole_seconds(double unix_time) {
  if (std::isnan(unix_time)) return 0;
  // 2^63 is exactly representable; everything below it converts safely.
  if (unix_time >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (unix_time < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(unix_time);
}

double decayed_count(double count, double last_used, double now, double half_life) {
  double age = now - last_used;
  // A NaN age counts as no age, as the maximum with 0 answers in the stores'
  // original arithmetic.
  if (!(age > 0)) age = 0;
  return count * std::exp2(-age / half_life);
}

}  // namespace kovra
