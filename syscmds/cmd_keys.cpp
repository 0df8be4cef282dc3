// KEYS [ON | OFF | LIST]: the line editor and history on or off.
#include "core/config.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "platform/country.h"
#include "core/seams.h"
#include "core/shell.h"

namespace qora {

namespace {
// HistMin at or above this keeps every line out of the history.
constexpr uint32_t kHistoryOff = 512;

}  // namespace

int CmdKeys(int argc, char** argv) {
  if (argc < 2) {
    FormatToStdout("%s is %s\n", {Shell.currentCommand, Config().HistMin >= kHistoryOff ? "OFF" : "ON"});
    return 0;
  }
  std::string_view arg = argv[1];
  if (platform::EqualNoCase(arg, "ON")) {
    Config().HistMin = 0;
    Config().LineIn = 0;
    return SetEnvironmentValue("KEYS", "ON");
  }
  if (platform::EqualNoCase(arg, "OFF")) {
    Config().HistMin = kHistoryOff;
    Config().LineIn = 1;
    return SetEnvironmentValue("KEYS", "OFF");
  }
  if (platform::EqualNoCase(arg, "LIST")) {
    unsigned number = 0;
    ForEachHistoryEntry(
        [](std::string_view entry, void* ctx) {
          FormatToStdout("%5u: %Fs\n", {++*static_cast<unsigned*>(ctx), entry});
          return true;
        },
        &number);
    return 0;
  }
  return ShowUsage("[ON | OFF | LIST]");
}

}  // namespace qora
