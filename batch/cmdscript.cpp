// .CMD files: until the REXX and EXTPROC runner exists, each runs as a batch
// file.
#include <vector>

#include "batch/batch.h"
#include "core/commands.h"
#include "core/seams.h"

namespace qora {

int RunCmdScript(const std::string& fullName, const std::string& args) {
  std::vector<char> text(args.begin(), args.end());
  text.push_back('\0');
  return CallHandler(fullName.c_str(), text.data(), RunBatchFile,
                     CF_STRIP_BACKQUOTES | CF_SPLIT_ARGS | CF_CLOSE_BATCH);
}

}  // namespace qora
