// Country information (date/time/number conventions), taken from the locale.
#pragma once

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
unsigned char UpperChar(unsigned char c);
unsigned char LowerChar(unsigned char c);

}  // namespace qora::platform
