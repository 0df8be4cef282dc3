/*
 * Checks the exact text of times and dates, including padding, under a fixed C locale. Each test
 * builds its DateTime by hand, so nothing depends on the clock.
 */
#include "core/datetext.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/country.h"

namespace qora {
namespace {

// The weekday is taken as given, not worked out from the date; 2 yields "Tue" and 5 "Fri".
platform::DateTime At(int year, int month, int day, int weekday, int h, int m, int s) {
  platform::DateTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.weekday = weekday;
  t.hour = h;
  t.minute = m;
  t.second = s;
  return t;
}

class DateText : public ::testing::Test {
 protected:
  void SetUp() override {
    // The C locale: month-day-year, '-' and ':'.
    setenv("LC_ALL", "C", 1);
    // Comes after setenv so that the refresh runs with LC_ALL already set.
    platform::RefreshCountryInfo();
  }
};

TEST_F(DateText, TimeIn12And24HourForm) {
  struct Case {
    int h, m, s;
    const char* twelve;
    const char* twentyFour;
  } cases[] = {
      {0, 0, 0, "12:00:00a", " 0:00:00"},
      {0, 15, 9, "12:15:09a", " 0:15:09"},
      {11, 59, 59, "11:59:59a", "11:59:59"},
      {12, 0, 0, "12:00:00p", "12:00:00"},
      {13, 30, 0, " 1:30:00p", "13:30:00"},
      {23, 5, 7, "11:05:07p", "23:05:07"},
  };
  for (const auto& c : cases) {
    auto t = At(2024, 1, 1, 1, c.h, c.m, c.s);
    EXPECT_EQ(TimeText(false, t), c.twelve);
    EXPECT_EQ(TimeText(true, t), c.twentyFour);
  }
}

TEST_F(DateText, LongAndShortDate) {
  EXPECT_EQ(LongDate(At(2024, 3, 5, 2, 0, 0, 0)), "Tue  Mar 5, 2024");
  EXPECT_EQ(LongDate(At(1999, 12, 31, 5, 0, 0, 0)), "Fri  Dec 31, 1999");
  // The year counts from 1900 here, unlike LongDate's: 124 prints as 24. The month is padded with
  // a blank, the day with a zero.
  EXPECT_EQ(ShortDate(3, 5, 124), " 3-05-24");
  EXPECT_EQ(ShortDate(12, 31, 99), "12-31-99");
}

}  // namespace
}  // namespace qora
