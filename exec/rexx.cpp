#include "exec/rexx.h"

#include <cstring>

#include "batch/batch.h"
#include "core/commands.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "platform/country.h"
#include "platform/io.h"
#include "platform/names.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace qora {

namespace {

bool g_registered = false;
// The argument string of the REXX program RunBatchFile is about to start.
std::string g_rexxArguments;

std::string* g_captured = nullptr;
int CaptureTail(int argc, char** argv) {
  // Unsplit, the first argument runs to the end of the text.
  *g_captured = argc > 1 ? argv[1] : "";
  return 0;
}

// The tail as the argument splitter leaves it with back-quotes removed.
std::string UnquotedTail(const std::string& tail) {
  std::vector<char> text(tail.begin(), tail.end());
  text.push_back('\0');
  std::string out;
  g_captured = &out;
  CallHandler("", text.data(), CaptureTail, CF_STRIP_BACKQUOTES);
  g_captured = nullptr;
  return out;
}

int RunAsBatchFile(const std::string& fullName, const std::string& tail) {
  std::vector<char> text(tail.begin(), tail.end());
  text.push_back('\0');
  return CallHandler(fullName.c_str(), text.data(), RunBatchFile,
                     CF_STRIP_BACKQUOTES | CF_SPLIT_ARGS | CF_CLOSE_BATCH);
}

// A nested line must not hand the rest of the line to a parent shell: that
// is the outer line's.
class ParentPipeSuspended {
 public:
  ParentPipeSuspended() : saved_(Shell.parentPipe) { Shell.parentPipe = -1; }
  ~ParentPipeSuspended() { Shell.parentPipe = saved_; }
  ParentPipeSuspended(const ParentPipeSuspended&) = delete;
  ParentPipeSuspended& operator=(const ParentPipeSuspended&) = delete;

 private:
  int saved_;
};

// The exit handler's registered name.
constexpr const char* kEnvironmentExit = "QORAENV";
bool g_environmentExit = false;

// The interpreter finds external routines along the shell's PATH.
void ShareRoutinePath() {
  static std::string shared;
  static bool done = false;
  std::string path;
  GetEnvironmentValue("PATH", path);
  if (done && path == shared) return;
  platform::RexxSetRoutinePath(platform::HostPathList(path));
  shared = std::move(path);
  done = true;
}

std::string_view View(const RXSTRING& s) { return s.strptr ? std::string_view(s.strptr, s.strlength) : std::string_view(); }

}  // namespace

LONG APIENTRY RexxEnvironmentExit(LONG exitNumber, LONG subfunction, PEXIT parameters) {
  if (exitNumber != RXENV) return RXEXIT_NOT_HANDLED;
  if (subfunction == RXENVGET) {
    auto* p = reinterpret_cast<RXENVGET_PARM*>(parameters);
    std::string value;
    GetEnvironmentValue(View(p->rxenv_name), value);
    // Into the interpreter's buffer when it fits, else into memory it frees.
    char* out = p->rxenv_value.strptr;
    if (!out || value.size() > p->rxenv_value.strlength) {
      out = static_cast<char*>(platform::RexxAllocateMemory(value.size() + 1));
      if (!out) return RXEXIT_RAISE_ERROR;
    }
    std::memcpy(out, value.data(), value.size());
    p->rxenv_value.strptr = out;
    p->rxenv_value.strlength = value.size();
    return RXEXIT_HANDLED;
  }
  if (subfunction == RXENVSET) {
    auto* p = reinterpret_cast<RXENVSET_PARM*>(parameters);
    std::string_view name = View(p->rxenv_name);
    if (name.empty() || name.find('=') != std::string_view::npos) return RXEXIT_RAISE_ERROR;
    if (SetEnvironmentValue(name, View(p->rxenv_value)) != 0) return RXEXIT_RAISE_ERROR;
    if (platform::EqualNoCase(name, "PATH")) ShareRoutinePath();
    return RXEXIT_HANDLED;
  }
  // The current directory is the process's own: the interpreter's is right.
  return RXEXIT_NOT_HANDLED;
}

APIRET APIENTRY RexxSubcommandHandler(PRXSTRING command, PUSHORT flags, PRXSTRING returnString) {
  *flags = RXSUBCOM_OK;
  int result = RESULT_OK;
  {
    platform::ShellSignalsInRexx shellSignals;
    size_t length = command && command->strptr ? command->strlength : 0;
    if (length > 0) {
      const void* nul = std::memchr(command->strptr, '\0', length);
      if (nul) length = static_cast<size_t>(static_cast<const char*>(nul) - command->strptr);
    }
    if (length >= static_cast<size_t>(LINE_BUFFER_SIZE)) {
      result = ReportError(MSG_LINE_TOO_LONG);
    } else {
      Shell.lineBuffer.assign(command ? command->strptr : "", length);
      ParentPipeSuspended suspended;
      try {
        result = ExecuteLine(Shell.lineBuffer, false);
      } catch (const BreakException&) {
        result = RESULT_BREAK;
      }
      platform::ExitMustComplete();
      ShareRoutinePath();  // the command may have changed PATH
    }
    // A break ends the program too (unless it traps HALT).
    if (BreakFlag) platform::RexxSetHalt();
  }
  // The interpreter takes RC from the return string.
  std::string rc = std::to_string(result);
  if (returnString->strptr && returnString->strlength >= rc.size()) {
    std::memcpy(returnString->strptr, rc.data(), rc.size());
    returnString->strlength = rc.size();
  } else {
    returnString->strlength = 0;
  }
  return static_cast<APIRET>(result);
}

int RegisterRexxEnvironment() {
  if (g_registered) return 0;
  std::string library;
  GetEnvironmentValue("QORAREXX", library);
  uint32_t rc = platform::LoadRexx(library);
  if (!rc) rc = platform::RexxRegisterSubcomExe(REXX_ENVIRONMENT, RexxSubcommandHandler, nullptr);
  // DUP: registered, a library environment of that name exists as well.
  if (rc != RXSUBCOM_OK && rc != RXSUBCOM_DUP) return ReportError(rc, "RexxRegisterSubcomExe");
  // Without the exit a program sees the process's own environment.
  uint32_t exitRc = platform::RexxRegisterExitExe(kEnvironmentExit, RexxEnvironmentExit, nullptr);
  g_environmentExit = exitRc == RXEXIT_OK || exitRc == RXEXIT_DUP;
  g_registered = true;
  return 0;
}

int RunRexxScript() {
  if (Batch.level < 0) return RESULT_ERROR;
  // The batch state as a command sees it; the cancel flags stay, so that a
  // break in the program still reaches the batch file that called it.
  const int32_t level = Batch.level;
  const uint32_t callFlags = Batch.callFlags;
  uint8_t iff[3];
  std::memcpy(iff, Shell.iffState, sizeof iff);
  const bool promptEcho = Shell.interactiveEcho;

  std::string arguments = std::move(g_rexxArguments);
  g_rexxArguments.clear();
  Batch.frames[level].rexx = 1;
  // The interpreter opens the file itself, by its host name.
  std::string program = platform::HostPath(Batch.frames[level].fileName);
  RXSTRING argument;
  MAKERXSTRING(argument, arguments.data(), arguments.size());
  short returnCode = 0;
  RXSTRING resultString;
  MAKERXSTRING(resultString, nullptr, 0);
  RXSYSEXIT exits[2] = {{const_cast<char*>(kEnvironmentExit), RXENV}, {nullptr, RXENDLST}};
  ShareRoutinePath();
  long result = platform::RexxStart(arguments.empty() ? 0 : 1, arguments.empty() ? nullptr : &argument,
                                    program.c_str(), nullptr, REXX_ENVIRONMENT, RXCOMMAND,
                                    g_environmentExit ? exits : nullptr, &returnCode, &resultString);
  platform::RexxFreeMemory(resultString.strptr);
  // Halted by Ctrl+C in the interpreter's own handler: the break goes on to
  // whatever started the program.
  if (result == -4 && !BreakFlag) BreakFlag = RESULT_BREAK;

  Batch.frames[level].rexx = 0;
  Batch.level = level;
  Batch.callFlags = callFlags;
  std::memcpy(Shell.iffState, iff, sizeof iff);
  Shell.interactiveEcho = promptEcho;
  return static_cast<int>(result);
}

int RunCmdFile(const std::string& fullName, const std::string& tail) {
  CloseBatchFile();
  std::string first;
  {
    uint32_t error = 0;
    int fd = platform::OpenFile(fullName, platform::OPEN_READ, error);
    // The batch-file runner reports what is wrong with it.
    if (fd < 0) return RunAsBatchFile(fullName, tail);
    FileHandle file(fd);
    ReadLine(fd, first, MAX_INPUT_LINE);
    // A "#!" line makes the file a Linux script too; the next line decides.
    if (first.size() >= 2 && first[0] == '#' && first[1] == '!') ReadLine(fd, first, MAX_INPUT_LINE);
  }

  if (first.size() >= 2 && first[0] == '/' && first[1] == '*') {
    if (RegisterRexxEnvironment()) return RESULT_ERROR;
    g_rexxArguments = UnquotedTail(tail);
    Batch.callFlags |= CALL_REXX;
    int result = RunAsBatchFile(fullName, tail);
    Batch.callFlags &= ~CALL_REXX;
    g_rexxArguments.clear();
    return result;
  }

  size_t start = first.find_first_not_of(" \t");
  if (start != std::string::npos) {
    size_t end = first.find_first_of(" \t", start);
    if (end == std::string::npos) end = first.size();
    if (platform::EqualNoCase(std::string_view(first).substr(start, end - start), "EXTPROC")) {
      std::string line = first.substr(end) + Format(" %s%s", {TypedCommandName(fullName), tail});
      if (line.size() >= static_cast<size_t>(LINE_BUFFER_SIZE)) return ReportError(MSG_LINE_TOO_LONG);
      ParentPipeSuspended suspended;
      Shell.lineBuffer = line;
      return ExecuteLine(Shell.lineBuffer, false);
    }
  }
  return RunAsBatchFile(fullName, tail);
}

int RunCmdScript(const std::string& fullName, const std::string& args) { return RunCmdFile(fullName, args); }

}  // namespace qora
