// LOADBTM [ON | OFF]: hold the batch file in memory, or read it from disk.
#include "batch/batch.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"

namespace qora {

int CmdLoadbtm(int argc, char** argv) {
  BatchFrame& f = CurrentFrame();
  if (argc < 2) {
    FormatToStdout("LOADBTM is %s\n", {f.image ? "ON" : "OFF"});
    return 0;
  }
  if (EqualNoCase(argv[1], "ON")) return f.image ? 0 : LoadBatchImage();
  if (EqualNoCase(argv[1], "OFF")) {
    // Reading goes on from the file at the same offset (it opens lazily).
    f.image.reset();
    return 0;
  }
  return ShowUsage("[ON | OFF]");
}

}  // namespace qora
