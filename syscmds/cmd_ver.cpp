// VER [/R]: the shell's and the platform's version.
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/shell.h"
#include "core/syntax.h"

namespace qora {

namespace {
// Prints the product name with the OS/2 version text held in Shell. /R adds a revision line, and a
// call with a null argv adds the sign-on text.
constexpr const char* kProduct = "QORA/32 1.1";
constexpr const char* kSignOn =
    "A command processor for OS/2 batch files and the interactive shell, on Linux.\n"
    "Type ? for the list of commands, or a command followed by /? for its help.";
constexpr char kPlatformRevision = '0';
}  // namespace

int CmdVer(int argc, char** argv) {
  bool revision = false;
  // A null argv is a valid call, so it is tested before argv[1] is touched.
  if (argv && argc > 1) {
    int64_t bits = SwitchBits(argv[1], "R");
    if (bits < 0) return ShowUsage("[/R]");
    // R is the first letter of the switch string, hence bit 0.
    revision = bits & 1;
  }
  FormatToStdout("\n%s   OS/2 Version is %s\n", {kProduct, Shell.osVersionText});
  if (revision) FormatToStdout("QORA/32 Revision A   OS/2 Revision %c\n", {kPlatformRevision});
  if (!argv) FormatToStdout("%s\n", {kSignOn});
  return 0;
}

}  // namespace qora
