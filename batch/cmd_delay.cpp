// DELAY [seconds]: one sleep, cut short by Ctrl+C.
#include "batch/batch.h"
#include "core/handlers.h"
#include "core/shell.h"
#include "platform/keyboard.h"

namespace qora {

int CmdDelay(int argc, char** argv) {
  int64_t seconds = argc > 1 ? LeadingDecimal(argv[1]) : 1;
  platform::SleepMilliseconds(seconds * 1000, &BreakFlag);
  return BreakFlag ? RESULT_BREAK : 0;
}

}  // namespace qora
