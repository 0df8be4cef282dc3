// BEEP [frequency [duration]] ...: one sound per pair, the settings by default.
#include "batch/batch.h"
#include "core/config.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "core/shell.h"

namespace qora {

int CmdBeep(int argc, char** argv) {
  uint32_t frequency = Config().BeepFreq, ticks = Config().BeepLength;
  if (argc < 2) {
    Beep(frequency, ticks);
    return BreakFlag ? RESULT_BREAK : 0;
  }
  for (int i = 1; i < argc; i += 2) {
    frequency = static_cast<uint32_t>(LeadingDecimal(argv[i]));
    if (i + 1 < argc) ticks = static_cast<uint32_t>(LeadingDecimal(argv[i + 1]));
    Beep(frequency, ticks);
    if (BreakFlag) return RESULT_BREAK;
  }
  return 0;
}

}  // namespace qora
