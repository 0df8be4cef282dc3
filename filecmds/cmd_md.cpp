// MD / MKDIR d:path...: creates directories (the last component of each).
#include "core/errors.h"
#include "core/handlers.h"
#include "core/types.h"
#include "filecmds/find.h"
#include "platform/fileops.h"

namespace qora {

int CmdMd(int argc, char** argv) {
  if (argc < 2) return ShowUsage("~...");
  int result = RESULT_OK;
  for (int i = 1; i < argc; ++i) {
    std::string name = std::string(argv[i]).substr(0, 261);
    if (!MakeFullName(name)) {
      result = RESULT_ERROR;
      continue;
    }
    StripTrailingSeparators(name);
    if (uint32_t err = platform::CreateDir(name)) result = ReportError(err, name);
  }
  return result;
}

}  // namespace qora
