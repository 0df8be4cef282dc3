/*
 * Checks the texts and figures behind the system commands: elapsed time, time and date forms, code
 * page mapping, memory figures, volume and free space lines. Expected texts are adjusted to the
 * country settings of the machine, so the tests don't depend on one locale. Two tests change state
 * that the whole process shares, the AmPm setting and the code page, and put it back at the end
 * because later tests read it.
 */
#include <gtest/gtest.h>

#include "core/config.h"
#include "core/datetext.h"
#include "core/format.h"
#include "platform/codepage.h"
#include "platform/country.h"
#include "platform/machine.h"
#include "syscmds/syscmds.h"

using namespace qora;

namespace {

struct IntervalCase {
  ClockReading start, stop, elapsed;
};

TEST(TimerElapsed, BorrowsFieldByFieldAndWrapsAtMidnight) {
  // In the third case 0 - 99 hundredths borrows a second and gives 1; seconds and minutes then
  // become 0 - 59 - 1 = -60, borrow in turn and give 0; the hours are 2 - 1 - 1 = 0. A stop before
  // the start counts as the next day.
  const IntervalCase cases[] = {
      {{23, 59, 50, 0}, {0, 0, 5, 0}, {0, 0, 15, 0}},
      {{10, 0, 0, 50}, {10, 0, 1, 25}, {0, 0, 0, 75}},
      {{1, 59, 59, 99}, {2, 0, 0, 0}, {0, 0, 0, 1}},
      {{8, 30, 0, 0}, {8, 30, 0, 0}, {0, 0, 0, 0}},
      {{22, 10, 0, 0}, {3, 5, 30, 40}, {4, 55, 30, 40}},
      {{12, 0, 0, 1}, {12, 0, 0, 0}, {23, 59, 59, 99}},  // a day less a hundredth
  };
  for (const auto& c : cases) {
    ClockReading e = TimerElapsed(c.start, c.stop);
    EXPECT_EQ(e.hours, c.elapsed.hours);
    EXPECT_EQ(e.minutes, c.elapsed.minutes);
    EXPECT_EQ(e.seconds, c.elapsed.seconds);
    EXPECT_EQ(e.hundredths, c.elapsed.hundredths);
  }
}

platform::DateTime At(int h, int m, int s) {
  platform::DateTime d;
  d.hour = h, d.minute = m, d.second = s;
  return d;
}

TEST(TimeText, TwelveAndTwentyFourHourForms) {
  const char sep = platform::GetCountryInfo().timeSep;
  // The forms are written with ':' and changed to the country's separator before comparing.
  auto expect = [&](const char* form) {
    std::string s = form;
    for (auto& c : s)
      if (c == ':') c = sep;
    return s;
  };
  // The hour is padded with a blank, not a zero. In the 12-hour form hour 0 is shown as 12 with
  // 'a', and hour 12 stays 12 with 'p'.
  EXPECT_EQ(TimeText(false, At(13, 30, 0)), expect(" 1:30:00p"));
  EXPECT_EQ(TimeText(false, At(0, 15, 0)), expect("12:15:00a"));
  EXPECT_EQ(TimeText(false, At(12, 0, 9)), expect("12:00:09p"));
  EXPECT_EQ(TimeText(false, At(11, 59, 59)), expect("11:59:59a"));
  EXPECT_EQ(TimeText(true, At(13, 30, 0)), expect("13:30:00"));
  EXPECT_EQ(TimeText(true, At(0, 5, 7)), expect(" 0:05:07"));
}

TEST(TimeText, AmPmOverridesTheCountry) {
  uint8_t saved = Config().AmPm;
  Config().AmPm = 1;  // Yes
  EXPECT_FALSE(TimeIs24Hour());
  Config().AmPm = 2;  // No
  EXPECT_TRUE(TimeIs24Hour());
  Config().AmPm = 0;  // Auto
  // Auto has no fixed answer; it follows the country's clock.
  EXPECT_EQ(TimeIs24Hour(), !platform::GetCountryInfo().clock12);
  Config().AmPm = saved;
}

TEST(LongDate, WeekdayMonthDayYear) {
  platform::DateTime d;
  d.year = 2005, d.month = 1, d.day = 5, d.weekday = 3;
  // Weekday 3 is Wednesday, so counting starts with Sunday as 0. Date order 1 puts the day before
  // the month.
  if (platform::GetCountryInfo().dateOrder == 1) EXPECT_EQ(LongDate(d), "Wed  5 Jan 2005");
  else EXPECT_EQ(LongDate(d), "Wed  Jan 5, 2005");
}

TEST(CodePage, CaseMapAndGlyphsFollowTheProcessCodePage) {
  // The test relies on starting in 437 and returns to it below; the same byte 0x9B is then looked
  // up under both pages.
  ASSERT_EQ(platform::ProcessCodePage(), 437u);
  EXPECT_EQ(platform::UpperChar(0x9B), 0x9B);        // cent sign in 437
  EXPECT_EQ(platform::CodePageGlyph(0x9B), U'\u00A2');
  ASSERT_EQ(platform::SetProcessCodePage(850), 0u);
  EXPECT_EQ(platform::ProcessCodePage(), 850u);
  EXPECT_EQ(platform::UpperChar(0x9B), 0x9D);        // o with stroke
  EXPECT_EQ(platform::LowerChar(0x9D), 0x9B);
  EXPECT_EQ(platform::CodePageGlyph(0x9B), U'\u00F8');
  EXPECT_EQ(platform::CodePageFromGlyph(U'\u00F8'), 0x9B);
  EXPECT_EQ(platform::UpperChar(0x84), 0x8E);        // a umlaut, as in 437
  EXPECT_EQ(platform::UpperChar(0xD5), 0xD5);        // dotless i stays (no ASCII I)
  EXPECT_EQ(platform::SetProcessCodePage(1252), platform::ERROR_INVALID_CODE_PAGE);
  // A refused page must leave the current one in force.
  EXPECT_EQ(platform::ProcessCodePage(), 850u);
  ASSERT_EQ(platform::SetProcessCodePage(437), 0u);
  EXPECT_EQ(platform::UpperChar(0x9B), 0x9B);
  unsigned pages[8];
  ASSERT_EQ(platform::PreparedCodePages(pages, 8), 2u);
  EXPECT_EQ(pages[0], 437u);
  EXPECT_EQ(pages[1], 850u);
}

TEST(QueryMemory, FiguresAreConsistent) {
  platform::MemoryFigures m;
  ASSERT_TRUE(platform::QueryMemory(m));
  EXPECT_GT(m.total, 0u);
  // The amounts differ between machines, so only their relations can be checked.
  EXPECT_LE(m.available, m.total);
  EXPECT_LE(m.free, m.total);
}

}  // namespace

namespace {

// Lets expected texts be written with commas, whatever the country's thousands separator is.
std::string WithSeparator(std::string text) {
  for (auto& c : text)
    if (c == ',') c = platform::GetCountryInfo().thousandsSep;
  return text;
}

TEST(VolumeLineText, LabelPaddedOrUnlabeledAndSerialOnlyWhenKnown) {
  EXPECT_EQ(VolumeLineText('C', "", 0), " Volume in drive C is unlabeled   ");
  // The label is padded or cut to 12 characters, with three blanks before the serial number:
  // "A_VERY_LONG_LABEL" loses its last five. A serial of 0 drops that part of the line.
  EXPECT_EQ(VolumeLineText('D', "DATA", 0x1A2B3C4D), " Volume in drive D is DATA           Serial number is 1A2B:3C4D");
  EXPECT_EQ(VolumeLineText('E', "A_VERY_LONG_LABEL", 0x0000000F),
            " Volume in drive E is A_VERY_LONG_   Serial number is 0000:000F");
}

TEST(FreeSpaceText, UsedIsTotalLessFreeInFull64Bits) {
  // Figures are right-aligned in 12 columns; longer ones, as in the second case, take the width
  // they need.
  EXPECT_EQ(FreeSpaceText(100000000, 40000000), WithSeparator(" 100,000,000 bytes total disk space\n"
                                                              "  60,000,000 bytes used\n"
                                                              "  40,000,000 bytes free\n"));
  // Beyond 32 bits: a 270 GB volume must not wrap.
  EXPECT_EQ(FreeSpaceText(270553174016ULL, 85223571456ULL),
            WithSeparator("270,553,174,016 bytes total disk space\n"
                          "185,329,602,560 bytes used\n"
                          "85,223,571,456 bytes free\n"));
  EXPECT_EQ(GroupedSize(0), "0");
  EXPECT_EQ(GroupedSize(999), "999");
  EXPECT_EQ(GroupedSize(1000), WithSeparator("1,000"));
}

}  // namespace
