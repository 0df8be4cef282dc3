// ECHO [ON | OFF | text] and ECHOS text.
#include <cstring>

#include "core/format.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "core/shell.h"

namespace qora {

namespace {
bool WordIs(const char* arg, const char* word) {
  size_t n = std::strlen(word);
  if (strncasecmp(arg, word, n) != 0) return false;
  const char* p = arg + n;
  while (*p == ' ' || *p == '\t') ++p;
  return *p == '\0';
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
  if (WordIs(argv[1], "ON") || WordIs(argv[1], "OFF")) {
    bool on = strncasecmp(argv[1], "ON", 2) == 0;
    if (InBatchFile()) SetBatchEcho(on);
    else Shell.interactiveEcho = on;
    return 0;
  }
  const char* text = TextAfterName(argv[0]);
  FormatToStdout("%s\n", {text ? text : ""});
  return 0;
}

int CmdEchos(int argc, char** argv) {
  if (argc < 2) return 0;
  const char* text = TextAfterName(argv[0]);
  if (text) WriteText(text);
  return 0;
}

}  // namespace qora
