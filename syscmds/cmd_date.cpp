// DATE [date]: shows the date, or sets it in the country's order.
#include "core/datetext.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/shell.h"
#include "platform/clock.h"
#include "platform/country.h"
#include "syscmds/syscmds.h"

namespace qora {

namespace {

// 0 when the clock was set from the answer.
uint32_t SetDateFrom(std::string_view answer) {
  uint32_t n[3] = {0, 0, 0};
  if (ScanText(answer, "%u%*1s%u%*1s%u", {&n[0], &n[1], &n[2]}) != 3) return ERROR_INVALID_PARAMETER;
  uint32_t month = n[0], day = n[1], year = n[2];
  switch (platform::GetCountryInfo().dateOrder) {
    case 1: day = n[0], month = n[1]; break;
    case 2: year = n[0], month = n[1], day = n[2]; break;
    default: break;
  }
  if (year < 80) year += 2000;
  else if (year < 100) year += 1900;
  platform::DateTime when = platform::Now();
  // Out-of-range numbers must not wrap into a valid date.
  if (year > 9999 || month > 99 || day > 99) return ERROR_INVALID_PARAMETER;
  when.year = static_cast<int>(year);
  when.month = static_cast<int>(month);
  when.day = static_cast<int>(day);
  return platform::SetClock(when);
}
}  // namespace

int CmdDate(int argc, char** argv) {
  return SetClockFromAnswer(argc, argv, Format("\nNew date (%s): ", {DateFormatName()}), SetDateFrom, MSG_INVALID_DATE);
}

}  // namespace qora
