// DIRS: lists the directory stack, oldest first.
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/types.h"
#include "filecmds/dirstate.h"

namespace qora {

int CmdDirs(int argc, char** argv) {
  if (DirStack.Empty()) return ReportError(MSG_DIR_STACK_EMPTY);
  for (const auto& dir : DirStack.Entries()) FormatToStdout("%s\n", {dir});
  return RESULT_OK;
}

}  // namespace qora
