// Y [file...]: copies standard input to standard output, then shows files.
#include "core/format.h"
#include "core/handlers.h"
#include "core/shell.h"
#include "core/types.h"
#include "platform/io.h"

namespace qora {

int CmdY(int argc, char** argv) {
  char buffer[4096];
  std::string out;
  for (;;) {
    long n = platform::ReadHandle(0, buffer, sizeof buffer);
    if (BreakFlag) return RESULT_BREAK;
    if (n <= 0) break;
    out.clear();
    for (long k = 0; k < n; ++k)
      if (buffer[k] != '\r') out += buffer[k];
    WriteText(out);
  }
  return argc > 1 ? CmdType(argc, argv) : RESULT_OK;
}

}  // namespace qora
