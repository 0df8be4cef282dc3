#include "core/datetext.h"

#include "core/format.h"
#include "platform/country.h"

namespace qora {

std::string ShortDate(unsigned month, unsigned day, unsigned year) {
  const auto& c = platform::GetCountryInfo();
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

}  // namespace qora
