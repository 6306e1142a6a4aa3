/*
 * Turns Unix seconds into UTC calendar dates and "YYYY-MM-DD" text. unix_day floors seconds to
 * whole days, civil_from_days maps a day count to year, month and day, and date_text formats the
 * result.
 */
#include "kovra/base/dates.h"

#include <cstdio>

namespace kovra {

namespace {

// Rounds toward negative infinity, not toward zero. With a = -1 and b = 86400, q starts at 0 and
// becomes -1, so the second before 1970 falls on 1969-12-31.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

// Days to date by eras of 400 years (146097 days), each counted from March 1
// so that the leap day ends the year.
CivilDate civil_from_days(std::int64_t days) {
  // Shifts the count so that z counts days from 0000-03-01 rather than from 1970-01-01.
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // Year within the era, 0 to 399. The three divisions take out the leap days of the 4-, 100- and
  // 400-year rules.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month index with March as 0; every five months span 153 days.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February end the March-based year, so they belong to the next calendar year.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

std::int64_t unix_day(std::int64_t unix_seconds) { return floor_div(unix_seconds, 86400); }

CivilDate utc_date(std::int64_t unix_seconds) { return civil_from_days(unix_day(unix_seconds)); }

std::string date_text(const CivilDate& date) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(date.year), date.month, date.day);
  return buf;
}

std::string utc_date_text(std::int64_t unix_seconds) { return date_text(utc_date(unix_seconds)); }

}  // namespace kovra
