#include "core/startup.h"

#include <cstring>
#include <optional>

#include "core/config.h"
#include "core/commands.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "lists/shared.h"
#include "platform/country.h"
#include "platform/dircache.h"
#include "platform/files.h"
#include "platform/hostfiles.h"
#include "platform/io.h"
#include "platform/keyboard.h"
#include "platform/names.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace qora {

ShellState Shell;
volatile int BreakFlag = 0;

namespace {


std::string DirectoryOf(const std::string& path) {
  size_t sep = path.find_last_of("\\/");
  if (sep == std::string::npos) return std::string();
  return path.substr(0, sep);
}

std::string FilePart(const std::string& path) {
  size_t sep = path.find_last_of("\\/:");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

// The start-up options themselves keep their meaning even where a file of
// that name exists.
bool IsOptionWord(std::string_view word) {
  if (word.substr(0, 2) == "//") return true;
  std::string u = platform::UpperText(word);
  for (const char* option : {"/C", "/K", "/L", "/LA", "/LH", "/Q", "/S"})
    if (u == option) return true;
  return false;
}

// A host path of an existing file at `start` of the tail, as Linux passes a
// script to its interpreter: the word runs to a blank or tab outside double
// quotes (which are removed). Gives the file's shell-form name and the end.
// A "./" or "../" name is never an option: it counts even when it names
// nothing, so the error that follows names it.
std::optional<std::string> HostFileAt(std::string_view text, size_t start, size_t& end) {
  std::string word;
  bool quoted = false;
  size_t i = start;
  for (; i < text.size() && (quoted || !IsBlankOrTab(text[i])); ++i) {
    if (text[i] == '"') quoted = !quoted;
    else word += text[i];
  }
  if (!platform::IsHostPathForm(word) || IsOptionWord(word)) return std::nullopt;
  if (word[0] == '/' && !platform::IsHostFile(word)) return std::nullopt;
  end = i;
  return platform::HostPathShellName(word);
}

// A command that starts with a host path of a file starts with the file's
// shell-form name instead (blanks and syntax characters escaped).
bool ConvertHostCommand(std::string& command) {
  size_t start = command.find_first_not_of(" \t"), end = 0;
  if (start == std::string::npos) return false;
  auto name = HostFileAt(command, start, end);
  if (!name) return false;
  std::string escaped;
  for (char c : *name) {
    if (c == '%') escaped += '%';  // expansion reads "%%" as "%"
    else if (c == EscapeChar() || std::string_view(" \t\"&|<>()`,;=+[]").find(c) != std::string_view::npos)
      escaped += EscapeChar();
    escaped += c;
  }
  command = escaped + command.substr(end);
  return true;
}

// Walks the start-up options; returns the command tail that remains.
std::string ProcessOptions(std::string tail) {
  size_t pos = 0;
  bool keep = false;
  for (;;) {
    std::string_view rest = std::string_view(tail).substr(pos);
    auto arg = NthArg(rest, 0);
    if (!arg) return std::string();
    size_t argStart = pos + arg->start;
    std::string a = arg->text;
    if (size_t end; HostFileAt(tail, argStart, end)) {
      // A script as the kernel starts its interpreter: it runs as /C would
      // run it, unless /K asked to keep running.
      if (!keep) Shell.transient = true;
      return tail.substr(argStart);
    }
    if (a[0] == '@') {
      if (LoadConfigurationFile(a) != 0) return tail.substr(argStart);
      pos = argStart + a.size();
      continue;
    }
    if (a[0] != SwitchChar()) return tail.substr(argStart);
    if (a == "/" && argStart + 1 < tail.size() && tail[argStart + 1] == '/') {
      // "//directive=value": up to the next separator of the walk.
      LoadDefaultConfiguration();
      char stops[] = {SwitchChar(), ' ', '\t', ',', '\0'};
      size_t end = argStart + 2 + static_cast<size_t>(ScanUnquoted(std::string_view(tail).substr(argStart + 2), stops, "`\"", true));
      std::string directive = tail.substr(argStart + 2, end - argStart - 2);
      std::string message;
      if (ParseConfigLine(directive, ShellConfig(), false, message) != 0)
        ReportError(MSG_INVALID_DIRECTIVE, tail.substr(argStart, end - argStart));
      pos = end;
      continue;
    }
    std::string u = platform::UpperText(a);
    char letter = u.size() > 1 ? u[1] : '\0';
    switch (letter) {
      case 'C':
        Shell.transient = true;
        if (u.size() > 2) {
          // /Cdir: what follows is examined as the next argument.
          tail.erase(argStart, 2);
          pos = argStart;
          continue;
        }
        break;
      case 'K':
        keep = true;
        Config().reserved3 = 0;
        if (u.size() > 2 && std::isalnum(static_cast<unsigned char>(u[2]))) {
          tail.erase(argStart, 2);
          pos = argStart;
          continue;
        }
        break;
      case 'L':
        LoadDefaultConfiguration();
        if (u == "/LA") Config().LocalAliases = 1;
        else if (u == "/LH") Config().LocalHistory = 1;
        else {
          Config().LocalAliases = 1;
          Config().LocalHistory = 1;
        }
        break;
      case 'Q':
        break;
      case 'S':
        Shell.signalHandlerSwitch = 1;
        break;
      default:
        ReportError(ERROR_INVALID_PARAMETER, a);
        break;
    }
    pos = argStart + a.size();
  }
}

}  // namespace

int LoadConfigurationFile(std::string_view name, bool likelyMissing) {
  if (!name.empty() && name[0] == '@') name.remove_prefix(1);
  std::string full;
  if (!platform::FullShellName(name, full)) return -1;
  uint32_t skip = Config().shellNumber ? 0x80 : 0x40;
  int r = ReadConfigFile(full, ShellConfig(), skip, likelyMissing);
  if (r == 0) {
    SetConfigString(ShellConfig(), Config().configFileName, full);
    Shell.configLoaded = true;
  }
  return r;
}

namespace {
// The user's configuration directory as the configuration's search found it:
// QSTART, looked for a moment later, takes the answer.
std::optional<std::string> g_userConfigAtStart;
}  // namespace

void LoadDefaultConfiguration() {
  if (Shell.configLoaded) return;
  // Where Linux users keep configuration comes first: their own, the system's.
  g_userConfigAtStart = platform::UserConfigDirectory();
  for (const std::string& d : {*g_userConfigAtStart, platform::SystemConfigDirectory()}) {
    if (!d.empty() && LoadConfigurationFile(d + "\\QORA.INI") == 0) {
      Shell.configLoaded = true;
      return;
    }
  }
  std::string dir = DirectoryOf(Shell.programPath);
  std::string first = dir + "\\QORA.INI";
  // Mostly there is none, in directories that seldom change.
  platform::RememberAbsences remember;
  if (LoadConfigurationFile(first, true) != 0) {
    std::string root = std::string(1, static_cast<char>(Config().bootDrive)) + ":\\QORA.INI";
    if (platform::UpperText(first) != platform::UpperText(root)) LoadConfigurationFile(root, true);
  }
  Shell.configLoaded = true;
}

namespace {
// The start-up or exit batch file's full name, when there is one.
std::optional<std::string> FindStartupOrExitBatch(const std::string& name) {
  // Mostly there is none, in directories that seldom change.
  platform::RememberAbsences remember;
  std::string user = g_userConfigAtStart ? std::move(*g_userConfigAtStart) : platform::UserConfigDirectory();
  g_userConfigAtStart.reset();
  if (!user.empty()) {
    if (auto found = FindExecutable(user + "\\" + FilePart(name))) return found;
  }
  std::string candidate;
  std::string_view qstart = ShellConfig().String(Config().QStartPath);
  if (Config().QStartPath != CONFIG_UNSET && !qstart.empty()) {
    candidate = std::string(qstart);
    if (candidate.back() != '\\' && candidate.back() != '/') candidate += '\\';
    candidate += FilePart(name);
  } else {
    std::string comspec;
    if (!GetEnvironmentValue("COMSPEC", comspec)) return std::nullopt;
    std::string dir = DirectoryOf(comspec.substr(0, 261));
    candidate = dir + "\\" + FilePart(name);
  }
  auto found = FindExecutable(candidate);
  if (!found && Config().QStartPath == CONFIG_UNSET && platform::UpperText(candidate) != platform::UpperText(name)) found = FindExecutable(name);
  return found;
}
}  // namespace

void RunStartupOrExitBatch(const std::string& name) {
  if (auto found = FindStartupOrExitBatch(name)) ExecuteLine(*found, false);
}

void ExitShell(int code) {
  // EXIT inside QEXIT ends the shell at once: QEXIT runs once.
  static bool exiting = false;
  EndAllBatchFiles();
  if (!exiting) {
    exiting = true;
    RunStartupOrExitBatch(Shell.exitBatch);
  }
  platform::ExitProcess(code);
}

void RunShell(int argc, char** argv) {
  platform::InitProcess(argc, argv);
  ConnectParentPipe();
  Shell.lineBuffer.reserve(LINE_BUFFER_SIZE);
  AttachShellBlock();

  // Program path: a first argument naming a directory stands for the
  // directory of the program file. It is not a command, so the option walk
  // starts after it.
  Shell.programPath = platform::ProgramPath();
  std::string tail = platform::CommandTail();
  Shell.programName = platform::UpperText(FilePart(Shell.programPath));
  size_t optionsFrom = 0;
  size_t scriptEnd;
  if (auto first = NthArg(tail, 0); first && first->text[0] != SwitchChar() && !HostFileAt(tail, first->start, scriptEnd) &&
                                    platform::IsDirectoryName(first->text)) {
    std::string p = platform::UpperText(first->text);
    if (p.back() != '/' && p.back() != '\\' && p.back() != ':') p += '\\';
    Shell.programPath = p + Shell.programName;
    optionsFrom = first->end;
  }
  Shell.osVersionText = "2.40";  // the platform's version 20.40

  std::string command = ProcessOptions(tail.substr(optionsFrom));
  LoadDefaultConfiguration();
  AttachSharedLists();

  platform::EnterMustComplete();
  if (Shell.signalHandlerSwitch == 2) platform::InstallBreakHandler(&BreakFlag);

  if (!Shell.transient) CmdVer(0, nullptr);

  char boot = static_cast<char>(Config().bootDrive ? Config().bootDrive : 'C');
  Shell.startupBatch[0] = boot;
  Shell.exitBatch[0] = boot;
  if (Config().LogName == CONFIG_UNSET)
    SetConfigString(ShellConfig(), Config().LogName, std::string(1, boot) + ":\\QORALOG");

  RunStartupOrExitBatch(Shell.startupBatch);

  if (!command.empty()) {
    if (!ConvertHostCommand(command) && command.size() >= 2 && command.front() == '"' && command.back() == '"') {
      auto first = NthArg(command, 0);
      if (!(first && platform::IsRegularFile(RemoveDoubleQuotes(first->text)))) command = command.substr(1, command.size() - 2);
      ConvertHostCommand(command);
    }
    if (command.size() > MAX_INPUT_LINE) {
      ReportError(MSG_LINE_TOO_LONG);
    } else {
      Shell.lineBuffer = command;
      ExecuteLine(Shell.lineBuffer, !Shell.transient, true);
    }
  }

  while (!Shell.transient) {
    Shell.iffState[0] = Shell.iffState[1] = Shell.iffState[2] = 0;
    BreakFlag = 0;
    platform::ExitAllMustComplete();
    try {
      ShowPrompt();
      std::string line;
      bool got = ReadInputLine(line, MAX_INPUT_LINE, true);
      if (BreakFlag) {
        NoteBreak();
        continue;
      }
      if (!line.empty()) {
        AddToHistory(line);
        Shell.lineBuffer = line;
        ExecuteLine(Shell.lineBuffer, true, true);
      } else if (!got) {
        // The end of redirected input ends the shell; at the terminal only
        // a hang-up does.
        if (!platform::IsConsole(0) || platform::KeyboardGone(0)) break;
        WriteText("\n");
      }
    } catch (const BreakException&) {
      continue;
    }
  }

  platform::EnterMustComplete();
  BreakFlag = 0;
  char* exitArgv[] = {const_cast<char*>("EXIT"), nullptr};
  CmdExit(1, exitArgv);
  platform::ExitProcess(Shell.errorLevel);
}

}  // namespace qora
