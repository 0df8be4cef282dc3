// Date and time texts in the country's format.
#pragma once
#include <string>

#include "platform/clock.h"

namespace qora {

// The date in the country's order with a two-digit year: "%2u%c%02u%c%02u".
// `year` counts from 1900.
std::string ShortDate(unsigned month, unsigned day, unsigned year);

// "%2u%c%02u%c%02u%c": 12-hour with the suffix "a" or "p" when `hours24` is
// false, 0-23 without a suffix when it is true.
std::string TimeText(bool hours24, const platform::DateTime& when);
std::string TimeText(bool hours24);

// Weekday, two blanks, then month name, day and year in the country's order.
std::string LongDate(const platform::DateTime& when);
std::string LongDate();

// A date or time text with its leading blank turned into '0' (the form of
// the internal variables and variable functions).
std::string LeadingBlankToZero(std::string text);

// "Sun" ... "Sat".
const char* DayName(int weekday);

// The 24-hour flag: the country's time format, overridden by AmPm.
bool TimeIs24Hour();
// "mm-dd-yy", "dd-mm-yy" or "yy-mm-dd" by the country's date order.
const char* DateFormatName();

}  // namespace qora
