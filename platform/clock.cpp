#include "platform/clock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/time.h>

#include "platform/oserrors.h"
#include "platform/errors.h"
#include "platform/hostfiles.h"

namespace qora::platform {

namespace {
const char* OffsetFile() {
  const char* f = std::getenv("QORACLOCK");
  return f && *f ? f : nullptr;
}

long long SystemMicros() {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  return static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// The private clock's time: the file holds microseconds to add to the
// system time, or "=" and a time that stands still (set with
// QORACLOCKFROZEN, so that tests of elapsed times do not depend on how long
// the commands between took).
long long ClockMicros() {
  const char* f = OffsetFile();
  if (!f) return SystemMicros();
  std::string text;
  if (!ReadHostFile(f, text)) return SystemMicros();
  const bool frozen = !text.empty() && text[0] == '=';
  const char* start = text.c_str() + (frozen ? 1 : 0);
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(start, &end, 10);
  if (end == start || errno == ERANGE) return SystemMicros();
  return frozen ? v : SystemMicros() + v;
}
}  // namespace

DateTime Now() {
  long long us = ClockMicros();
  time_t secs = static_cast<time_t>(us / 1000000);
  tm t{};
  ::localtime_r(&secs, &t);
  DateTime d;
  d.year = t.tm_year + 1900;
  d.month = t.tm_mon + 1;
  d.day = t.tm_mday;
  d.weekday = t.tm_wday;
  d.hour = t.tm_hour;
  d.minute = t.tm_min;
  d.second = t.tm_sec;
  d.hundredths = static_cast<int>((us % 1000000) / 10000);
  return d;
}

namespace {
// The range the platform's own clock call accepts.
bool ValidDateTime(const DateTime& d) {
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.year < 1980 || d.year > 2079 || d.month < 1 || d.month > 12 || d.day < 1) return false;
  bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  int days = d.month == 2 && !leap ? 28 : kDays[d.month - 1];
  return d.day <= days && d.hour >= 0 && d.hour < 24 && d.minute >= 0 && d.minute < 60 && d.second >= 0 &&
         d.second < 60 && d.hundredths >= 0 && d.hundredths < 100;
}
}  // namespace

uint32_t SetClock(const DateTime& when) {
  // mktime would quietly carry 13/45 into the next year.
  if (!ValidDateTime(when)) return ERROR_INVALID_PARAMETER;
  tm t{};
  t.tm_year = when.year - 1900;
  t.tm_mon = when.month - 1;
  t.tm_mday = when.day;
  t.tm_hour = when.hour;
  t.tm_min = when.minute;
  t.tm_sec = when.second;
  t.tm_isdst = -1;
  time_t target = ::mktime(&t);
  if (target == static_cast<time_t>(-1)) return ERROR_INVALID_PARAMETER;
  long long targetUs = static_cast<long long>(target) * 1000000 + when.hundredths * 10000;
  if (const char* f = OffsetFile()) {
    const char* frozen = std::getenv("QORACLOCKFROZEN");
    std::string text = frozen && *frozen ? "=" + std::to_string(targetUs) : std::to_string(targetUs - SystemMicros());
    return WriteHostFile(f, text + "\n") ? 0 : ERROR_ACCESS_DENIED;
  }
  timeval tv{};
  tv.tv_sec = target;
  tv.tv_usec = when.hundredths * 10000;
  if (::settimeofday(&tv, nullptr) != 0) return errno == EPERM ? ERROR_ACCESS_DENIED : OsErrorFromErrno(errno);
  return 0;
}

}  // namespace qora::platform
