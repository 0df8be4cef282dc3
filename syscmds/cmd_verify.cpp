// VERIFY [ON | OFF]: synchronous file writes.
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/shell.h"
#include "platform/machine.h"

namespace qora {

namespace {
bool EqualsWord(std::string_view a, std::string_view word) {
  if (a.size() != word.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != word[i]) return false;
  return true;
}
}  // namespace

int CmdVerify(int argc, char** argv) {
  if (argc < 2) {
    FormatToStdout("%s is %s\n", {Shell.currentCommand, platform::QueryVerify() ? "ON" : "OFF"});
    return 0;
  }
  if (EqualsWord(argv[1], "ON")) platform::SetVerify(true);
  else if (EqualsWord(argv[1], "OFF")) platform::SetVerify(false);
  else return ShowUsage("[ON | OFF]");
  return 0;
}

}  // namespace qora
