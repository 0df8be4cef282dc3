#include "core/errors.h"
// CD / CHDIR [d:][path | -]: shows or changes a drive's current directory;
#include "core/errors.h"
// the current drive stays.
#include "core/errors.h"
#include "core/format.h"
#include "core/types.h"
#include "core/handlers.h"
#include "core/types.h"
#include "filecmds/dirstate.h"
#include "filecmds/find.h"
#include "platform/names.h"

namespace qora {

int CmdCd(int argc, char** argv) {
  std::string arg = argc > 1 ? argv[1] : "";
  if (arg.empty() || (arg.size() == 2 && arg[1] == ':')) {
    auto dir = CurrentDirOf(arg.empty() ? std::string(1, platform::CurrentDrive()) + ":" : arg);
    if (!dir) return RESULT_ERROR;
    FormatToStdout("%s\n", {*dir});
    return RESULT_OK;
  }
  return ChangeDir(arg, false, CHDIR_HISTORY);
}

}  // namespace qora
