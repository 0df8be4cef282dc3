// EXIT [code]: ends the shell.
#include "core/handlers.h"
#include "core/shell.h"
#include "core/startup.h"

namespace qora {

int CmdExit(int argc, char** argv) {
  int code = Shell.errorLevel;
  if (argc > 1) {
    code = 0;
    for (const char* p = argv[1]; *p >= '0' && *p <= '9'; ++p) code = code * 10 + (*p - '0');
  }
  ExitShell(code);
}

}  // namespace qora
