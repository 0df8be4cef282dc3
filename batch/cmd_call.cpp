// CALL [/Q] command: runs a batch file as a subroutine of this one.
#include "batch/batch.h"
#include "core/errors.h"
#include "core/handlers.h"
#include "core/shell.h"
#include "core/syntax.h"

namespace qora {

int CmdCall(int argc, char** argv) {
  if (argc < 2) return ShowUsage("[/Q] ?");
  std::string line = argv[1];
  Batch.callFlags |= CALL_ACTIVE;
  for (int n = 0;; ++n) {
    auto arg = NthArg(line, n);
    if (!arg) break;
    if (arg->text.size() == 2 && arg->text[0] == '/' && (arg->text[1] == 'q' || arg->text[1] == 'Q')) {
      size_t end = arg->end;
      while (end < line.size() && IsBlankOrTab(line[end])) ++end;
      line.erase(arg->start, end - arg->start);
      Batch.callFlags |= CALL_QUIET;
      break;
    }
  }
  int result = ExecuteLine(line, false);
  Batch.callFlags = 0;
  return result;
}

}  // namespace qora
