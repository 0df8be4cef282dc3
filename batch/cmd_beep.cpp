// BEEP [frequency [duration]] ...: one sound per pair, the settings by default.
#include "console/config.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "core/shell.h"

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

int CmdBeep(int argc, char** argv) {
  uint32_t frequency = Config().BeepFreq, ticks = Config().BeepLength;
  if (argc < 2) {
    Beep(frequency, ticks);
    return BreakFlag ? RESULT_BREAK : 0;
  }
  for (int i = 1; i < argc; i += 2) {
    frequency = static_cast<uint32_t>(Decimal(argv[i]));
    if (i + 1 < argc) ticks = static_cast<uint32_t>(Decimal(argv[i + 1]));
    Beep(frequency, ticks);
    if (BreakFlag) return RESULT_BREAK;
  }
  return 0;
}

}  // namespace qora
