// The internal command table and dispatch.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/types.h"
#include "platform/io.h"

namespace qora {

struct CommandEntry {
  const char* name;
  CommandHandler handler;   // null while the command is not built into this program
  uint32_t flags;
};

constexpr int COMMAND_COUNT = 84;
// Sorted by name; only CF_DISABLED changes at run time (SETDOS).
extern CommandEntry Commands[COMMAND_COUNT];

// Index of the command word at the start of `text`, or -1.
int LookupCommand(std::string_view text, bool countDisabled = false);
// Help-message number of a table row (WINDOW and Y swapped).
int HelpMessageNumber(int index);

// Splits the argument text into argv and calls the handler (0 when absent).
// `args` is modified in place (escapes, NUL terminators).
int CallHandler(const char* argv0, char* args, CommandHandler handler, uint32_t flags);
// Runs one simple command; `rest` is the unexecuted rest of the line.
// `index`: the command's entry (or -1) when the caller looked it up already.
constexpr int kLookUp = -2;
int ExecuteCommand(std::string& command, const std::string& rest, int index = kLookUp);
// The file is a program by its name: an executable extension or one with an
// executable-extension variable, or no extension and execute permission.
bool IsProgramName(std::string_view fullName);
// Full name of the file to run, or nothing.
std::optional<std::string> FindExecutable(std::string_view name);
// The host path of the file the last search found, when `fullName` (its
// full name, in any case) is that file's; empty otherwise. `versioned`
// tells that `version` is the file's version as the search read it (a
// runnable file). What the search found is forgotten: it serves once.
std::string TakeFoundProgram(std::string_view fullName, platform::FileVersion& version, bool& versioned);

}  // namespace qora
