// TIME [time]: shows the time, or sets it (hh:mm:ss, with an a or p suffix).
#include <algorithm>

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

// Turns a typed time into a clock setting. CmdTime hands SetTimeFrom to SetClockFromAnswer, which
// calls it for the argument or for each prompted answer and asks again on most errors. Hours and
// minutes are required, while missing seconds stay 0.
uint32_t SetTimeFrom(std::string_view answer) {
  uint32_t n[3] = {0, 0, 0};
  if (ScanText(answer, "%u%*1s%u%*1s%u", {&n[0], &n[1], &n[2]}) < 2) return ERROR_INVALID_PARAMETER;
  std::string upper = platform::UpperText(answer);
  size_t ap = upper.find_first_of("AP");
  if (ap != std::string::npos) {
    // 12 is the special case on both sides: 12:30a becomes 0:30, 3:30p becomes 15:30 and 12:30p
    // stays as it is.
    if (upper[ap] == 'A' && n[0] == 12) n[0] = 0;
    else if (upper[ap] == 'P' && n[0] < 12) n[0] += 12;
  }
  if (n[0] > 99 || n[1] > 99 || n[2] > 99) return ERROR_INVALID_PARAMETER;
  // Starting from the current reading keeps today's date, as only the time fields are replaced.
  platform::DateTime when = platform::Now();
  when.hour = static_cast<int>(n[0]);
  when.minute = static_cast<int>(n[1]);
  when.second = static_cast<int>(n[2]);
  when.hundredths = 0;
  return platform::SetClock(when);
}
}  // namespace

int CmdTime(int argc, char** argv) {
  return SetClockFromAnswer(argc, argv, "\nNew time (hh:mm:ss): ", SetTimeFrom, MSG_INVALID_TIME);
}

}  // namespace qora
