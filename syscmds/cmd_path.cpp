// PATH [[=]dirs]: the program search path.
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "platform/country.h"
#include "syscmds/syscmds.h"

namespace qora {

// Shows, removes or sets one environment variable, with flags for what differs between the
// commands that share it. Without an argument showWhenEmpty decides between showing and removing.
// Only argv[1] is read.
int EnvironmentSettingCommand(const char* name, int argc, char** argv, bool skipSemicolons, bool upperCase,
                              bool showWhenEmpty) {
  if (argc < 2) {
    if (!showWhenEmpty) return RemoveEnvironmentValue(name);
    std::string value;
    if (GetEnvironmentValue(name, value)) FormatToStdout("%s=%Fs\n", {name, value});
    else FormatToStdout("No %s\n", {name});
    return 0;
  }
  std::string_view text = argv[1];
  // Leading separators go, so "= C:\BIN" stores "C:\BIN". A semicolon is kept unless
  // skipSemicolons is set, so "PATH ;" stores ";".
  while (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '=' || (skipSemicolons && text[0] == ';')))
    text.remove_prefix(1);
  // An argument of separators alone, such as "PATH =", removes the variable.
  if (text.empty()) return RemoveEnvironmentValue(name);
  return SetEnvironmentValue(name, upperCase ? platform::UpperText(text) : std::string(text));
}

int CmdPath(int argc, char** argv) { return EnvironmentSettingCommand("PATH", argc, argv, false, true, true); }

}  // namespace qora
