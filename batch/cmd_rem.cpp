// REM text: a comment. The line executor skips the rest of the line itself.
#include "core/handlers.h"

namespace qora {

int CmdRem(int argc, char** argv) { return 0; }

}  // namespace qora
