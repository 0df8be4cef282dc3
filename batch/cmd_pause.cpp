// PAUSE [text]: waits for a key.
#include "core/handlers.h"
#include "core/paging.h"
#include "core/shell.h"

namespace qora {

int CmdPause(int argc, char** argv) {
  PauseForKey(argc > 1 ? argv[1] : "");
  return BreakFlag ? RESULT_BREAK : 0;
}

}  // namespace qora
