// PROMPT [[=]text]: the prompt text; without one the default prompt applies.
#include "core/handlers.h"
#include "syscmds/syscmds.h"

namespace qora {

int CmdPrompt(int argc, char** argv) { return EnvironmentSettingCommand("PROMPT", argc, argv, false, false, false); }

}  // namespace qora
