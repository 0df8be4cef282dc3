// DPATH [[=]dirs]: the data-file search path (kept as typed).
#include "core/handlers.h"
#include "syscmds/syscmds.h"

namespace qora {

int CmdDpath(int argc, char** argv) { return EnvironmentSettingCommand("DPATH", argc, argv, true, false, true); }

}  // namespace qora
