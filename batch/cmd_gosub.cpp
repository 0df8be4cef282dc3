// GOSUB label and RETURN: subroutines inside one batch file.
#include "batch/batch.h"
#include "core/errors.h"
#include "core/handlers.h"
#include "core/shell.h"

namespace qora {

int CmdGosub(int argc, char** argv) {
  const int level = Batch.level;
  int32_t back = CurrentFrame().offset;
  if (int r = FindLabel(argc > 1 ? argv[1] : "", true)) return r;
  uint8_t savedIff[3] = {Shell.iffState[0], Shell.iffState[1], Shell.iffState[2]};
  Shell.iffState[0] = Shell.iffState[1] = Shell.iffState[2] = 0;
  int32_t depth = CurrentFrame().gosubDepth++;
  int result = BatchLoop();
  if (Batch.level != level) return result;  // the subroutine chained to another file
  BatchFrame& f = CurrentFrame();
  if (result == RESULT_BREAK || BreakFlag) {
    f.offset = -1;
    return RESULT_BREAK;
  }
  // A subroutine that ran to the end of the file without RETURN is over too.
  f.gosubDepth = depth;
  if (f.Finished()) return result;
  SeekBatchFrame(back);
  for (int i = 0; i < 3; ++i) Shell.iffState[i] = savedIff[i];
  return result == RESULT_ABORT_LINE || result == RESULT_STOP_LINE ? 0 : result;
}

int CmdReturn(int argc, char** argv) {
  BatchFrame& f = CurrentFrame();
  if (f.gosubDepth <= 0) return ReportError(MSG_MISSING_GOSUB);
  --f.gosubDepth;
  return RESULT_ABORT_LINE;
}

}  // namespace qora
