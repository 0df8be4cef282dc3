// .CMD files: REXX programs run in-process by the interpreter, EXTPROC files
// by the processor they name, the rest as batch files.
#pragma once
#include <string>

#include "platform/rexx.h"

namespace qora {

// The subcommand environment of REXX programs.
constexpr const char* REXX_ENVIRONMENT = "QORA32";

// Decides by the file's first line how a .CMD file runs.
int RunCmdFile(const std::string& fullName, const std::string& tail);
// Registers this shell as the environment "QORA32" (once): 0 or 2.
int RegisterRexxEnvironment();
// The interpreter's call for a command the program addresses to "QORA32":
// the command line runs here and its result becomes the program's RC.
APIRET APIENTRY RexxSubcommandHandler(PRXSTRING command, PUSHORT flags, PRXSTRING returnString);
// The environment exit: VALUE(name, [new], 'ENVIRONMENT') (and the selectors
// OS2ENVIRONMENT and SYSTEM) reads and sets the shell's environment list.
LONG APIENTRY RexxEnvironmentExit(LONG exitNumber, LONG subfunction, PEXIT parameters);
// RunRexxScript (core/seams.h) runs the current frame's file.

}  // namespace qora
