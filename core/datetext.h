// Date and time texts in the country's format.
#pragma once
#include <string>

namespace qora {

// The date in the country's order with a two-digit year: "%2u%c%02u%c%02u".
// `year` counts from 1900.
std::string ShortDate(unsigned month, unsigned day, unsigned year);

}  // namespace qora
