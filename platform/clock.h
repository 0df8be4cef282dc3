// The shell's clock. With QORACLOCK naming a clock-offset file (tests), the
// clock is the system time plus the offset stored there, and setting the
// clock changes only that file; otherwise setting needs the privilege.
#pragma once
#include <cstdint>

namespace qora::platform {

struct DateTime {
  int year = 1980;      // full year
  int month = 1;        // 1-12
  int day = 1;          // 1-31
  int weekday = 0;      // 0 Sunday
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

// The current local date and time on the shell's clock.
DateTime Now();
// Sets the clock (date and time fields of `when`); 0 or an OS/2 error number
// (87 for a field out of range or a year outside 1980-2079,
// 5, access denied, without the privilege).
uint32_t SetClock(const DateTime& when);

}  // namespace qora::platform
