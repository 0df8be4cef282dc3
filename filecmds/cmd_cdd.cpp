// CDD d:path: changes the drive and its directory.
#include "core/errors.h"
#include "core/handlers.h"
#include "filecmds/dirstate.h"

namespace qora {

int CmdCdd(int argc, char** argv) {
  if (argc < 2) return ShowUsage("~");
  return ChangeDir(argv[1], true, CHDIR_HISTORY);
}

}  // namespace qora
