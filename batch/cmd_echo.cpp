// ECHO [ON | OFF | text] and ECHOS text.
#include <cstring>
#include <optional>
#include <string_view>

#include "core/format.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "core/shell.h"
#include "platform/country.h"

namespace qora {

namespace {
// ON or OFF, any case, with trailing blanks.
std::optional<bool> OnOffWord(std::string_view arg) {
  size_t end = arg.find_last_not_of(" \t");
  arg = arg.substr(0, end == std::string_view::npos ? 0 : end + 1);
  if (platform::EqualNoCase(arg, "ON")) return true;
  if (platform::EqualNoCase(arg, "OFF")) return false;
  return std::nullopt;
}

// The text after the command name and one character.
const char* TextAfterName(const char* argv0) {
  const char* name = Shell.currentCommand.c_str();
  size_t n = std::strlen(name);
  if (std::strlen(argv0) <= n) return nullptr;
  return argv0 + n + 1;
}
}  // namespace

int CmdEcho(int argc, char** argv) {
  if (argc < 2) {
    bool on = InBatchFile() ? BatchEchoOn() : Shell.interactiveEcho;
    FormatToStdout("ECHO is %s\n", {on ? "ON" : "OFF"});
    return 0;
  }
  if (auto on = OnOffWord(argv[1])) {
    if (InBatchFile()) SetBatchEcho(*on);
    else Shell.interactiveEcho = *on;
    return 0;
  }
  const char* after = TextAfterName(argv[0]);
  const std::string_view text = after ? after : "";
  // A line that fits one output block goes out as the formatter would send it.
  char line[256];
  if (text.size() < sizeof line) {
    std::memcpy(line, text.data(), text.size());
    line[text.size()] = '\n';
    WriteText(std::string_view(line, text.size() + 1));
    return 0;
  }
  FormatToStdout("%s\n", {text});
  return 0;
}

int CmdEchos(int argc, char** argv) {
  if (argc < 2) return 0;
  const char* text = TextAfterName(argv[0]);
  if (text) WriteText(text);
  return 0;
}

}  // namespace qora
