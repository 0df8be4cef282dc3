// TIMER [/1 /2 /3 /S] [ON]: three stopwatches.
#include "core/datetext.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/syntax.h"
#include "platform/clock.h"
#include "platform/country.h"
#include "syscmds/syscmds.h"

namespace qora {

namespace {
// Keeps three stopwatches that start, split and stop through one command. CmdTimer picks one by
// switch, takes a single clock reading, and either starts the watch or prints the time since its
// start, worked out by TimerElapsed. Only the start reading is stored, so the state lasts between
// commands without anything ticking.
struct Stopwatch {
  bool running = false;
  ClockReading start;
};
// Kept for the life of the shell, all stopped at start-up.
Stopwatch g_timers[3];

// Bits follow the letter order of "123S" given to ParseSwitches.
constexpr uint32_t TIMER_2 = 0x2, TIMER_3 = 0x4, TIMER_SPLIT = 0x8;
}  // namespace

ClockReading TimerElapsed(const ClockReading& start, const ClockReading& now) {
  ClockReading d;
  d.hundredths = now.hundredths - start.hundredths;
  d.seconds = now.seconds - start.seconds;
  d.minutes = now.minutes - start.minutes;
  d.hours = now.hours - start.hours;
  // Borrows must run from the smallest field up, since each may push the next below zero. From
  // 23:59:59.90 to 0:00:01.20 the hundredths go from -70 to 30, seconds from -59 to 1, minutes
  // from -60 to 0 and hours from -24 to 0, giving 1.30 seconds.
  if (d.hundredths < 0) d.hundredths += 100, --d.seconds;
  if (d.seconds < 0) d.seconds += 60, --d.minutes;
  if (d.minutes < 0) d.minutes += 60, --d.hours;
  if (d.hours < 0) d.hours += 24;
  return d;
}

int CmdTimer(int argc, char** argv) {
  std::string args = argc > 1 ? argv[1] : "";
  uint32_t mask = 0;
  if (ParseSwitches(args, "123S", mask)) return ShowUsage("[/1 /2 /3 /S]");
  // With several numbers given, /2 wins over /3; /1 or no number means the first watch.
  int number = (mask & TIMER_2) ? 2 : (mask & TIMER_3) ? 3 : 1;
  Stopwatch& t = g_timers[number - 1];

  FormatToStdout("Timer %d ", {number});
  platform::DateTime now = platform::Now();
  ClockReading reading{now.hour, now.minute, now.second, now.hundredths};
  bool hour24 = TimeIs24Hour();
  auto first = NthArg(args, 0);
  bool on = first && platform::EqualNoCase(first->text, "ON");
  // ON restarts a running watch from now, dropping its earlier start.
  if (!t.running || on) {
    FormatToStdout("on: %s\n", {TimeText(hour24, now)});
    t.start = reading;
    t.running = true;
    return 0;
  }
  // A split leaves the watch running with its start unchanged, so later readings still count from
  // the beginning.
  if (!(mask & TIMER_SPLIT)) {
    t.running = false;
    FormatToStdout("off: %s ", {TimeText(hour24, now)});
  }
  ClockReading e = TimerElapsed(t.start, reading);
  const char sep = platform::GetCountryInfo().timeSep;
  FormatToStdout(" Elapsed: %u%c%02u%c%02u.%02u\n", {e.hours, sep, e.minutes, sep, e.seconds, e.hundredths});
  return 0;
}

}  // namespace qora
