// QUIT [n] and CANCEL [n]: end this batch file, or every running one.
#include <cstdlib>

#include "batch/batch.h"
#include "core/handlers.h"
#include "core/shell.h"

namespace qora {

int CmdCancel(int argc, char** argv) {
  bool all = Shell.currentCommand == "CANCEL";
  if (Batch.level >= 0) {
    int last = all ? 0 : Batch.level;
    for (int i = Batch.level; i >= last; --i) Batch.frames[i].offset = -1;
  }
  if (argc > 1) Shell.errorLevel = static_cast<int32_t>(std::strtol(argv[1], nullptr, 10));
  return RESULT_STOP_LINE;
}

}  // namespace qora
