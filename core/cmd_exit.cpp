// EXIT [code]: ends the shell.
#include <cstdint>

#include "core/handlers.h"
#include "core/shell.h"
#include "core/startup.h"

namespace qora {

int CmdExit(int argc, char** argv) {
  int code = Shell.errorLevel;
  if (argc > 1) {
    // Unsigned: a long number wraps instead of overflowing.
    uint32_t n = 0;
    for (const char* p = argv[1]; *p >= '0' && *p <= '9'; ++p) n = n * 10 + static_cast<uint32_t>(*p - '0');
    code = static_cast<int>(n);
  }
  ExitShell(code);
}

}  // namespace qora
