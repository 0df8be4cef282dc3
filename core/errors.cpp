/*
 * Turns error numbers and usage strings into single lines on standard error. Both ReportError
 * overloads go through Report, which takes the shell's own texts from a table and the others from
 * the platform layer; ShowUsage builds its line separately.
 */
#include "core/errors.h"

#include <string>

#include "core/config.h"
#include "core/format.h"
#include "core/shell.h"
#include "core/types.h"
#include "platform/errors.h"

namespace qora {

namespace {
// Indexed by number - ERR_OWN, so the order must follow the message numbers: 16386 - 16384 = 2
// gives "Command line too long".
const char* const kOwnMessages[] = {
    "Syntax error",
    "Unknown command",
    "Command line too long",
    "No closing quote",
    "Can't open",
    "Can't create",
    "Can't delete",
    "Error reading",
    "Error writing",
    "Can't copy file to itself",
    "Insufficient disk space for",
    "Contents lost before copy",
    "Not an alias",
    "No aliases defined",
    "Alias loop",
    "Variable loop",
    "Invalid date",
    "Invalid time",
    "Directory stack empty",
    "Can't get directory",
    "Label not found",
    "Out of environment/alias space",
    "Not in environment",
    "QORA internal stack overflow",
    "Batch file missing",
    "Exceeded batch nesting limit",
    "Missing ENDTEXT",
    "Missing GOSUB",
    "Environment already saved",
    "Missing SETLOCAL",
    "Unbalanced parentheses",
    "No expression",
    "Overflow",
    "Invalid command line directive",
};
// Catches a missing or extra entry at compile time, but not two entries swapped.
static_assert(sizeof kOwnMessages / sizeof kOwnMessages[0] == MSG_OWN_END - ERR_OWN);

// A null name means no name was given; an empty one still prints as "".
int Report(uint32_t number, const std::string_view* name) {
  std::string line;
  if (Config().Debug & 1) line += "QORA: ";
  if (number >= ERR_OWN) {
    line += OwnMessageText(number);
  } else {
    if (number == 0) number = platform::LastOsError();
    std::string text;
    platform::PlatformMessage(number, name ? *name : std::string_view(), text);
    line += text;
  }
  if (name) line += Format(" \"%s\"", {*name});
  line += '\n';
  // The line is passed as an argument because a '%' in a file name would otherwise be read as a
  // format directive.
  FormatToStderr("%s", {line});
  return RESULT_ERROR;
}
}  // namespace

std::string_view OwnMessageText(uint32_t number) {
  if (number < ERR_OWN || number >= MSG_OWN_END) return "Unknown error";
  return kOwnMessages[number - ERR_OWN];
}

int ReportError(uint32_t number) { return Report(number, nullptr); }
int ReportError(uint32_t number, std::string_view name) { return Report(number, &name); }

int ShowUsage(std::string_view usage) {
  std::string line = Format("Usage : %s ", {Shell.currentCommand});
  // These three characters can't appear literally in a usage string: "/Q ?" prints as "/Q
  // [d:][path]name".
  for (char c : usage) {
    if (c == '?') line += "[d:][path]name";
    else if (c == '~') line += "[d:]pathname";
    else if (c == '#') line += "[BRI] [BLI] fg ON bg";
    else line += c;
  }
  line += '\n';
  FormatToStderr("%s", {line});
  return RESULT_USAGE;
}

}  // namespace qora
