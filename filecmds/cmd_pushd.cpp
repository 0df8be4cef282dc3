#include "core/errors.h"
// PUSHD [d:path]: remembers the current directory, then optionally changes
#include "core/errors.h"
// drive and directory.
#include "core/errors.h"
#include "core/handlers.h"
#include "core/types.h"
#include "filecmds/dirstate.h"
#include "filecmds/find.h"
#include "platform/names.h"

namespace qora {

int CmdPushd(int argc, char** argv) {
  auto here = CurrentDirOf(std::string(1, platform::CurrentDrive()) + ":");
  if (!here) return RESULT_ERROR;
  if (argc > 1 && ChangeDir(argv[1], true, CHDIR_HISTORY) != RESULT_OK) return RESULT_ERROR;
  DirStack.Push(*here);
  return RESULT_OK;
}

}  // namespace qora
