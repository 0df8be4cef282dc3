// DELAY [seconds]: one sleep, cut short by Ctrl+C.
#include "core/handlers.h"
#include "core/shell.h"
#include "platform/keyboard.h"

namespace qora {

namespace {
// The leading decimal digits of a word, as the C library's atoi reads them.
int64_t Decimal(const char* text) {
  int64_t n = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p)
    if (n < 100000000) n = n * 10 + (*p - '0');
  return n;
}
}  // namespace

int CmdDelay(int argc, char** argv) {
  int64_t seconds = argc > 1 ? Decimal(argv[1]) : 1;
  platform::SleepMilliseconds(seconds * 1000, &BreakFlag);
  return BreakFlag ? RESULT_BREAK : 0;
}

}  // namespace qora
