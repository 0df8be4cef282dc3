// LOG [ON | OFF | /W name | text]: the log of executed commands.
#include "core/config.h"
#include "core/datetext.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "platform/clock.h"
#include "platform/country.h"
#include "platform/devices.h"
#include "platform/files.h"
#include "platform/io.h"
#include "platform/names.h"
#include "syscmds/syscmds.h"

namespace qora {

namespace {
// Counted in bytes; SetLogFile cuts longer names to this length before resolving them.
constexpr size_t kMaxLogName = 255;

// Used while the configuration's string area cannot hold the name.
std::string g_logNameOverride;

// The override comes first because it holds the newest name when the configuration could not take
// it. Next is the configured name, then QORALOG in the root of the boot drive, with C: when none
// is set.
std::string LogFileName() {
  if (!g_logNameOverride.empty()) return g_logNameOverride;
  std::string_view name = ShellConfig().String(Config().LogName);
  if (Config().LogName != CONFIG_UNSET && !name.empty()) return std::string(name);
  char boot = static_cast<char>(Config().bootDrive ? Config().bootDrive : 'C');
  return Format("%c:\\%s", {boot, "QORALOG"});
}

void StoreLogName(const std::string& name) {
  // Success must also clear the override, or an older name left there would keep hiding the one
  // just stored.
  if (SetConfigString(ShellConfig(), Config().LogName, name) == 0) g_logNameOverride.clear();
  else g_logNameOverride = name;
}

// Trailing blanks are ignored so that "ON " still switches logging on instead of being written to
// the log as text.
bool EqualsWord(std::string_view a, std::string_view word) {
  while (!a.empty() && IsBlankOrTab(a.back())) a.remove_suffix(1);
  return platform::EqualNoCase(a, word);
}

// LOG /W name: the name must be a device or a file whose directory exists.
int SetLogFile(std::string_view text) {
  auto word = NthArg(text, 0);
  if (!word || word->text.empty()) return ShowUsage("[ON | OFF | /W ?][text]");
  std::string name = word->text.substr(0, kMaxLogName);
  std::string full;
  if (platform::IsDeviceName(name)) {
    full = name;
  } else {
    if (uint32_t err = platform::ResolveShellName(name, full)) return ReportError(err, name);
    // A log in a missing directory would fail at the first entry and switch
    // logging off again; refuse it now and keep the old log.
    size_t cut = full.find_last_of('\\');
    // For "C:\QORALOG" the last backslash is at 2, so three characters are kept to give the root
    // "C:\" and not "C:". For "C:\LOGS\A" the cut at 7 gives "C:\LOGS".
    std::string dir = full.substr(0, cut == 2 ? 3 : cut);
    if (!platform::IsDirectoryName(dir)) return ReportError(ERROR_PATH_NOT_FOUND, name);
  }
  // Reached only after the checks, so a refused name changes neither the current log nor the
  // ON/OFF state.
  StoreLogName(full);
  Config().logActive = 1;
  return 0;
}
}  // namespace

// Opens, appends and closes for each entry, so no handle stays open between commands and a changed
// log name applies from the next entry.
int WriteLogEntry(std::string_view text) {
  std::string name = LogFileName();
  uint32_t err = 0;
  int handle = platform::IsDeviceName(name)
                   ? platform::OpenDevice(name, true, err)
                   : platform::OpenFile(name, platform::OPEN_WRITE | platform::OPEN_CREATE | platform::OPEN_APPEND, err);
  if (handle < 0) {
    // Logging goes off before the error is reported; otherwise LogCommand would run into the same
    // failure for each later command.
    Config().logActive = 0;
    return ReportError(err, name);
  }
  platform::DateTime now = platform::Now();
  // The year is passed as an offset from 1900, so 2024 goes in as 124.
  std::string date = ShortDate(static_cast<unsigned>(now.month), static_cast<unsigned>(now.day),
                               static_cast<unsigned>(now.year - 1900));
  FormatToHandle(handle, "[%s %s] %s\n", {date, TimeText(TimeIs24Hour(), now), text});
  platform::CloseHandle(handle);
  return 0;
}

void LogCommand(std::string_view command) {
  // The ON/OFF state is tested here and not in WriteLogEntry, so LOG with a text writes its entry
  // even while logging is off.
  if (Config().logActive && !command.empty()) WriteLogEntry(command);
}

int CmdLog(int argc, char** argv) {
  if (argc < 2) {
    FormatToStdout("%s is %s\n", {Shell.currentCommand, Config().logActive ? "ON" : "OFF"});
    return 0;
  }
  std::string_view text = argv[1];
  if (text[0] == SwitchChar()) {
    auto first = NthArg(text, 0);
    int64_t bits = SwitchBits(first->text, "W");
    // Zero and negative results both lead to the usage text, so only a recognised /W goes on.
    if (bits <= 0) return ShowUsage("[ON | OFF | /W ?][text]");
    // `end` is the offset just after the switch word, so SetLogFile sees only what follows it.
    return SetLogFile(text.substr(first->end));
  }
  if (EqualsWord(text, "ON")) Config().logActive = 1;
  else if (EqualsWord(text, "OFF")) Config().logActive = 0;
  else return WriteLogEntry(text);
  return 0;
}

}  // namespace qora
