/*
 * Builds date and time strings from the country's settings, which each call asks for afresh, so a
 * changed setting shows in the next text. The overloads without a time take the current one and
 * pass it on. Numeric texts may start with a blank, which callers wanting a fixed zero-padded form
 * remove with a separate step.
 */
#include "core/datetext.h"

#include "core/config.h"
#include "core/format.h"
#include "platform/country.h"

namespace qora {

namespace {
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// AmPm choice indexes.
constexpr uint8_t AMPM_YES = 1, AMPM_NO = 2;
}  // namespace

std::string ShortDate(unsigned month, unsigned day, unsigned year) {
  const auto& c = platform::GetCountryInfo();
  // Reduces either form of year to two digits: 124 and 2024 both give 24.
  year %= 100;
  unsigned a = month, b = day, d = year;
  if (c.dateOrder == 1) {
    a = day;
    b = month;
  } else if (c.dateOrder == 2) {
    a = year;
    b = month;
    d = day;
  }
  return Format("%2u%c%02u%c%02u", {a, c.dateSep, b, c.dateSep, d});
}

std::string TimeText(bool hours24, const platform::DateTime& when) {
  const char sep = platform::GetCountryInfo().timeSep;
  if (hours24) return Format("%2u%c%02u%c%02u", {when.hour, sep, when.minute, sep, when.second});
  int h = when.hour % 12;
  // Hours 0 and 12 both leave remainder 0 and show as 12; the suffix comes from the unreduced
  // hour.
  if (h == 0) h = 12;
  char suffix = when.hour < 12 ? 'a' : 'p';
  return Format("%2u%c%02u%c%02u%c", {h, sep, when.minute, sep, when.second, suffix});
}

std::string TimeText(bool hours24) { return TimeText(hours24, platform::Now()); }

std::string LeadingBlankToZero(std::string text) {
  if (!text.empty() && text[0] == ' ') text[0] = '0';
  return text;
}

const char* DayName(int weekday) {
  static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // The second remainder keeps negative input in range: -1 gives 6, "Sat".
  return kDays[((weekday % 7) + 7) % 7];
}

std::string LongDate(const platform::DateTime& when) {
  const char* day = DayName(when.weekday);
  // Month 1 maps to index 0; a month of 0 wraps to "Dec" instead of reading before the table.
  const char* month = kMonths[(when.month + 11) % 12];
  // Only order 1 puts the day first; year-first countries get the month-first text here.
  if (platform::GetCountryInfo().dateOrder == 1)
    return Format("%s  %u %s %4u", {day, when.day, month, when.year});
  return Format("%s  %s %u, %4u", {day, month, when.day, when.year});
}

std::string LongDate() { return LongDate(platform::Now()); }

bool TimeIs24Hour() {
  switch (Config().AmPm) {
    case AMPM_YES: return false;
    case AMPM_NO: return true;
    default: return !platform::GetCountryInfo().clock12;
  }
}

const char* DateFormatName() {
  switch (platform::GetCountryInfo().dateOrder) {
    case 1: return "dd-mm-yy";
    case 2: return "yy-mm-dd";
    default: return "mm-dd-yy";
  }
}

}  // namespace qora
