// Locale-independent number parsing and formatting, and the time rules shared by
// the learned stores.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovra {

// Signed decimal with an optional "+" or "-", nothing else (no spaces); none
// on empty, invalid or out-of-range text.
std::optional<std::int64_t> parse_i64(std::string_view s);
std::optional<std::uint64_t> parse_u64(std::string_view s);
// Decimal floating-point text as Rust's str::parse::<f64> accepts it: optional
// sign, digits with optional fraction and exponent, "inf", "infinity", "nan"
// in any case. None otherwise.
std::optional<double> parse_f64(std::string_view s);
std::optional<float> parse_f32(std::string_view s);

// Shortest text that reads back to the same double, in the form JSON numbers
// are written (integral values keep ".0"; very large or small values use an
// exponent such as "1e21" or "1.5e-7").
std::string format_f64_json(double v);
std::string format_f32_json(float v);
// Shortest round-trip text in plain decimal notation, no exponent, integral
// values without a fraction ("1", "0.25", "1700000000.123"). Used in the
// tab-separated learned-data files.
std::string format_f64_plain(double v);
std::string format_f32_plain(float v);

// Times the core stores as whole seconds: truncated toward zero; NaN gives 0;
// values beyond the signed 64-bit range give its limits.
std::int64_t whole_seconds(double unix_time);

constexpr double kDecayHalfLife = 2592000.0;  // 30 days
// count × 2^(−max(now − last_used, 0) / half_life); a NaN age counts as none.
// The one decay rule of the learned stores.
double decayed_count(double count, double last_used, double now, double half_life = kDecayHalfLife);

}  // namespace kovra
