// Country information (date/time/number conventions), taken from the locale.
#pragma once
#include <string>
#include <string_view>
#include <cstddef>
#include <cstdint>

#include "platform/text.h"

namespace qora::platform {

struct CountryInfo {
  int dateOrder = 0;         // 0 month-day-year, 1 day-month-year, 2 year-month-day
  char dateSep = '-';
  char timeSep = ':';
  bool clock12 = false;      // the country's time format is 12-hour
  char thousandsSep = ',';
  char decimalSep = '.';
};

// The current country information (refreshed by RefreshCountryInfo).
const CountryInfo& GetCountryInfo();
void RefreshCountryInfo();

// Case mapping with the active code page's table (bytes above 127 included).
// Characters above 127 follow the active code page's table.
unsigned char UpperCharHigh(unsigned char c);
unsigned char LowerCharHigh(unsigned char c);
inline unsigned char UpperChar(unsigned char c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
  return UpperCharHigh(c);
}
inline unsigned char LowerChar(unsigned char c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
  return LowerCharHigh(c);
}

// OS/2 error of DosSetProcessCp for a page that is not prepared.
constexpr uint32_t ERROR_INVALID_CODE_PAGE = 470;

// The process code page (437 at start-up) and the prepared ones (437, 850).
unsigned ProcessCodePage();
// Fills at most `capacity` entries; returns how many.
size_t PreparedCodePages(unsigned* pages, size_t capacity);
// Switches the case map (and the country information) to a prepared page;
// 0 or ERROR_INVALID_CODE_PAGE.
uint32_t SetProcessCodePage(unsigned page);

}  // namespace qora::platform
