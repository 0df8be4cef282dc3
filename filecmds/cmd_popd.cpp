// POPD [*]: returns to the newest directory of the stack, or clears it.
#include "core/errors.h"
#include "core/handlers.h"
#include "core/types.h"
#include "filecmds/dirstate.h"

namespace qora {

int CmdPopd(int argc, char** argv) {
  if (argc > 1) {
    if (argv[1][0] != '*') return ShowUsage("[*]");
    DirStack.Clear();
    return RESULT_OK;
  }
  if (DirStack.Empty()) return ReportError(MSG_DIR_STACK_EMPTY);
  std::string dir = DirStack.Newest();
  DirStack.DropNewest();
  return ChangeDir(dir, true, CHDIR_POPD);
}

}  // namespace qora
