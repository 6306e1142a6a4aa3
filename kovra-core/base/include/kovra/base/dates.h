// Civil dates of the proleptic Gregorian calendar, without the C library's
// time zone machinery: the statistics' day keys, the crash records' UTC
// stamps and the log's dates are all written through these.
#pragma once

#include <cstdint>
#include <string>

namespace kovra {

struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1 to 12
  unsigned day = 1;    // 1 to 31
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// The date `days` days after 1970-01-01 (before it when negative).
CivilDate civil_from_days(std::int64_t days);

// The days from 1970-01-01 to the UTC day holding a moment given in whole
// Unix seconds (floored: -1 is the day before).
std::int64_t unix_day(std::int64_t unix_seconds);

// The UTC date of a moment given in whole Unix seconds.
CivilDate utc_date(std::int64_t unix_seconds);

// "YYYY-MM-DD": the year with at least four digits, month and day with two.
std::string date_text(const CivilDate& date);

// date_text of utc_date.
std::string utc_date_text(std::int64_t unix_seconds);

}  // namespace kovra
