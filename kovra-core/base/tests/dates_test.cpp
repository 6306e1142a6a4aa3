/*
 * Tests the conversion of Unix seconds to civil dates and their text. It covers day boundaries
 * around zero, leap and century days, negative years, and the int64 extremes.
 */
#include "kovra/base/dates.h"

#include <gtest/gtest.h>

#include <limits>

namespace kovra {
namespace {

TEST(Dates, CivilDatesOfUnixSeconds) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  };
  // Pairs sit on both sides of midnight and of the epoch, and at the widest four-digit year, after
  // which the text grows to five digits.
  const Case cases[] = {
      {0, "1970-01-01"},
      {-1, "1969-12-31"},
      {86399, "1970-01-01"},
      {86400, "1970-01-02"},
      {951782400, "2000-02-29"},
      {951868800, "2000-03-01"},
      {1733000000, "2024-11-30"},
      {4107542400, "2100-03-01"},
      {-62135596800, "0001-01-01"},
      {253402300799, "9999-12-31"},
      {253402300800, "10000-01-01"},
  };
  for (const Case& c : cases) EXPECT_EQ(utc_date_text(c.seconds), c.text) << c.seconds;
  // Days floor toward negative infinity: -1 and -86400 seconds fall on day -1, and -86401 falls on
  // day -2.
  EXPECT_EQ(unix_day(-1), -1);
  EXPECT_EQ(unix_day(-86400), -1);
  EXPECT_EQ(unix_day(-86401), -2);
  EXPECT_EQ(civil_from_days(-719468), (CivilDate{0, 3, 1}));
  // A negative year keeps its minus sign ahead of the zero-padded digits.
  EXPECT_EQ(date_text({-5, 1, 2}), "-005-01-02");
  // The ends of the range neither overflow nor crash.
  for (std::int64_t s : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
    const CivilDate d = utc_date(s);
    EXPECT_TRUE(d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31) << s;
  }
}

}  // namespace
}  // namespace kovra
