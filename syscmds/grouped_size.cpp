/*
 * Puts the country's separator wherever a multiple of three digits remains, so with a comma
 * 1234567 becomes 1,234,567.
 */
#include "platform/country.h"
#include "syscmds/syscmds.h"

namespace qora {

std::string GroupedSize(uint64_t bytes) {
  const char sep = platform::GetCountryInfo().thousandsSep;
  std::string digits = std::to_string(bytes);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += sep;
    out += digits[i];
  }
  return out;
}

}  // namespace qora
