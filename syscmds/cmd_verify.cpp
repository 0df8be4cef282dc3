// VERIFY [ON | OFF]: synchronous file writes.
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "platform/country.h"
#include "core/shell.h"
#include "platform/machine.h"

namespace qora {

// Shows the platform's verify setting without an argument and otherwise changes it; ON and OFF
// match in either letter case, and another word leaves the setting alone and shows the usage.
int CmdVerify(int argc, char** argv) {
  if (argc < 2) {
    FormatToStdout("%s is %s\n", {Shell.currentCommand, platform::QueryVerify() ? "ON" : "OFF"});
    return 0;
  }
  if (platform::EqualNoCase(argv[1], "ON")) platform::SetVerify(true);
  else if (platform::EqualNoCase(argv[1], "OFF")) platform::SetVerify(false);
  else return ShowUsage("[ON | OFF]");
  return 0;
}

}  // namespace qora
