// Weak defaults for the services of core/seams.h: the behaviour of a shell
// without the subsystem that provides each of them.
#include "core/seams.h"

#include <vector>

#include "core/config.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/shell.h"
#include "platform/names.h"
#include "platform/io.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/text.h"

// At link time an ordinary definition of the same function replaces a weak one, so a subsystem
// takes over just by being linked in. Its signature must match exactly, or it becomes a separate
// overload and the default stays in use. A weak definition already satisfies references, so the
// linker does not search a static library for a stronger one.
#define QORA_WEAK __attribute__((weak))

namespace qora {

namespace {
// The host environment is read once, on first use. The default get, set, remove, enumerate, save
// and restore functions all work on this one list of NAME=value strings, so a change made by one
// is seen by the others.
std::vector<std::string>& FallbackEnvironment() {
  static std::vector<std::string> env = platform::HostEnvironment();
  return env;
}
// Compares everything before the first '=', ignoring case: "Path=x" matches PATH but not PAT. An
// entry without '=' matches no name.
bool NameMatches(std::string_view entry, std::string_view name) {
  size_t eq = entry.find('=');
  return eq != std::string_view::npos && platform::EqualNoCase(entry.substr(0, eq), name);
}
}  // namespace

QORA_WEAK int RunProgram(int argc, char** argv) {
  return ReportError(MSG_UNKNOWN_COMMAND, Shell.currentProgram);
}
QORA_WEAK int RunBatchFile(int argc, char** argv) { return ReportError(MSG_UNKNOWN_COMMAND, argv[0]); }
QORA_WEAK int RunCmdScript(const std::string& fullName, const std::string& args) {
  return ReportError(MSG_UNKNOWN_COMMAND, fullName);
}
QORA_WEAK bool InBatchFile() { return false; }
QORA_WEAK bool BatchFileEnded() { return false; }
QORA_WEAK void FinishBatchFile() {}
QORA_WEAK void CloseBatchFile() {}
QORA_WEAK void EndAllBatchFiles() {}
QORA_WEAK bool BatchEchoOn() { return false; }
QORA_WEAK bool ReadBatchLine(std::string& line, size_t maxLength) { return false; }
QORA_WEAK int ChangeDriveAndDirectory(std::string_view target) {
  // Trailing separators go only while more than three characters remain, so "C:\dir\" becomes
  // "C:\dir" but the root "C:\" keeps its backslash.
  std::string t(target);
  while (t.size() > 3 && (t.back() == '\\' || t.back() == '/')) t.pop_back();
  uint32_t err = 0;
  if (t.size() >= 2 && t[1] == ':') err = platform::SetCurrentDrive(t[0]);
  // The drive is switched first and the directory only if that worked. A bare "D:" ends with the
  // drive switch.
  if (!err && !(t.size() == 2 && t[1] == ':')) err = platform::SetCurrentDirectory(t);
  return err ? ReportError(err, target) : 0;
}
QORA_WEAK int ExpandAliases(std::string& line) { return 0; }
QORA_WEAK int ExpandVariables(std::string& command) { return 0; }
QORA_WEAK bool IffSkipping(std::string& command) { return false; }
QORA_WEAK void AddToHistory(std::string_view line) {}
QORA_WEAK void ShowPrompt() {
  std::string dir = platform::CurrentDirectory(platform::CurrentDrive());
  FormatToStdout("[%s]", {dir});
}
QORA_WEAK void LogCommand(std::string_view command) {}
QORA_WEAK bool GetEnvironmentValue(std::string_view name, std::string& value) {
  for (const auto& e : FallbackEnvironment())
    if (NameMatches(e, name)) {
      // The entry's name is as long as the one asked for, so the value starts just past the '=':
      // for PATH, at offset 5.
      value = e.substr(name.size() + 1);
      return true;
    }
  return false;
}
QORA_WEAK int SetEnvironmentValue(std::string_view name, std::string_view value) {
  auto& env = FallbackEnvironment();
  for (auto& e : env)
    if (NameMatches(e, name)) {
      // The entry is rewritten in place and takes the caller's spelling: setting PATH over
      // "Path=x" leaves "PATH=...".
      e = std::string(name) + "=" + std::string(value);
      return 0;
    }
  env.push_back(std::string(name) + "=" + std::string(value));
  return 0;
}
QORA_WEAK int RemoveEnvironmentValue(std::string_view name) {
  auto& env = FallbackEnvironment();
  for (auto it = env.begin(); it != env.end(); ++it)
    if (NameMatches(*it, name)) {
      env.erase(it);
      return 0;
    }
  // Removing a name that is not there counts as success.
  return 0;
}
QORA_WEAK void ForEachEnvironmentEntry(bool (*visit)(std::string_view, void*), void* ctx) {
  // The visitor ends the walk by returning false. It must not add or remove variables, because
  // that would invalidate the iterators of the list being walked.
  for (const auto& e : FallbackEnvironment())
    if (!visit(e, ctx)) break;
}
QORA_WEAK std::string_view EnvironmentBlockView() { return {}; }

}  // namespace qora

namespace qora {
// A plain line reader: CR LF, LF and CR end a line; longer lines are split.
QORA_WEAK int EditConsoleLine(std::string& line, size_t capacity, bool commandLine) { return -1; }
QORA_WEAK bool ReadInputLine(std::string& line, size_t maxLength, bool commandLine) {
  if (platform::IsConsole(0) && Config().LineIn == 0) {
    // A negative result means no editor is available, and the byte reader below takes over. 1
    // means a line was read; 0 or anything higher than 1 makes this function return false.
    int edited = EditConsoleLine(line, maxLength, commandLine);
    if (edited >= 0) return edited == 1;
  }
  line.clear();
  char c;
  bool any = false;
  // A CR ends the line at once, without waiting to see whether LF follows. The flag therefore
  // outlives the call, and the next one drops that LF: "a\r\nb\n" gives "a", then "b", with no
  // empty line between.
  static bool pendingCR = false;
  for (;;) {
    long n = platform::ReadHandle(0, &c, 1);
    if (n == 0 && platform::IsConsole(0) && !platform::KeyboardGone(0)) {
      // Ctrl+D at the terminal ends the line, not the input; the terminal
      // showed no line end for it.
      WriteText("\n");
      return true;
    }
    // A last line without a line end is still delivered; the call after it finds nothing and
    // returns false.
    if (n <= 0) return any;
    if (pendingCR) {
      pendingCR = false;
      if (c == '\n') continue;
    }
    any = true;
    if (c == '\n') return true;
    if (c == '\r') {
      pendingCR = true;
      return true;
    }
    line += c;
    // The rest stays unread for the next call: with a limit of 3, "abcd" arrives as "abc" and "d".
    if (line.size() >= maxLength) return true;
  }
}
}  // namespace qora

#include "core/redirect.h"
namespace qora {
QORA_WEAK int StartPipe(const std::string& rest, bool withStderr, RedirectionState& state) {
  return ReportError(ERROR_NOT_SUPPORTED, "|");
}
// Clearing pipeChild keeps RestoreRedirections from finishing the same pipe again.
QORA_WEAK void FinishPipe(RedirectionState& state, std::string* rest) { state.pipeChild = 0; }
}  // namespace qora

namespace qora {
QORA_WEAK int ScreenColumns() { return 80; }
}  // namespace qora

namespace qora {
QORA_WEAK void SetBatchEcho(bool on) {}
}  // namespace qora

namespace qora {
QORA_WEAK bool GetBatchArgument(int n, std::string& value) { return false; }
QORA_WEAK int BatchArgumentCount() { return 0; }
QORA_WEAK bool GetInternalVariable(std::string_view name, std::string& value) { return false; }
QORA_WEAK int CallVariableFunction(std::string_view name, std::string_view args, std::string& value) {
  return ReportError(ERROR_INVALID_FUNCTION, name);
}
}  // namespace qora

#include "platform/files.h"
namespace qora {
QORA_WEAK std::string SaveListBlock(int which) {
  std::string block;
  if (which == 0)
    for (const auto& e : FallbackEnvironment()) block += e + '\0';
  return block;
}
QORA_WEAK void RestoreListBlock(int which, const std::string& block) {
  if (which != 0) return;
  auto& env = FallbackEnvironment();
  // The saved block replaces the whole list, so variables set since the save disappear.
  env.clear();
  for (size_t i = 0; i < block.size();) {
    size_t j = block.find('\0', i);
    env.push_back(block.substr(i, j - i));
    i = j + 1;
  }
}
QORA_WEAK bool AnyFileMatches(std::string_view pattern) {
  return platform::IsRegularFile(pattern) || platform::IsDirectoryName(pattern);
}
QORA_WEAK void ConnectParentPipe() {}
QORA_WEAK std::string SaveBatchContext() { return std::string(48 + 600 + 512, '\0'); }
QORA_WEAK void LoadBatchContext(std::string_view context) {}
}  // namespace qora

namespace qora {
QORA_WEAK int ScreenRows() { return 25; }
QORA_WEAK int ReadKeyNoEcho() {
  // Unsigned, so that byte 0xFF comes back as 255 and not as -1, which PauseForKey takes for end
  // of input.
  unsigned char c;
  long n = platform::ReadHandle(0, &c, 1);
  return n == 1 ? c : -1;
}
}  // namespace qora

#include "core/config.h"
#include "platform/sysinfo.h"
namespace qora {
QORA_WEAK int BatchNestingLevel() { return InBatchFile() ? 0 : -1; }
QORA_WEAK int SuspendBatchFiles() { return 0; }
QORA_WEAK void ResumeBatchFiles(int saved) {}
QORA_WEAK bool GetAliasValue(std::string_view name, std::string& value) { return false; }
QORA_WEAK bool GetDescription(std::string_view fullName, std::string& text) { return false; }
QORA_WEAK int QueryProgramType(std::string_view fullName) {
  // Errors come back negated, to keep them apart from program types.
  return platform::IsRegularFile(fullName) ? 0 : -static_cast<int>(ERROR_FILE_NOT_FOUND);
}
// Returns the bytes consumed, line end included, so an empty line still gives a count above 0.
// "ab\r\n" stores "ab" and returns 4. With a nonzero maximum, 0 means that no line was left.
QORA_WEAK long ReadLine(int handle, std::string& line, size_t maximum) {
  // One byte at a time, so nothing after the line is taken from the handle.
  line.clear();
  long consumed = 0;
  char c;
  while (line.size() < maximum) {
    long n = platform::ReadHandle(handle, &c, 1);
    if (n <= 0) break;
    // The position moves back onto the Ctrl+Z, so a later call on a seekable handle meets it again
    // and returns 0.
    if (c == 0x1A) {
      // Ctrl+Z ends the data: nothing after it is read.
      platform::SeekHandle(handle, -1, 1);
      break;
    }
    ++consumed;
    if (c == '\r') {
      // LF after CR belongs to the same line end. Any other byte opens the next line and is given
      // back by seeking: "a\rb" returns 2 with "b" still to read.
      if (platform::ReadHandle(handle, &c, 1) == 1) {
        if (c == '\n') ++consumed;
        else platform::SeekHandle(handle, -1, 1);
      }
      break;
    }
    if (c == '\n') break;
    line += c;
  }
  return consumed;
}
QORA_WEAK int CurrentCodePage() { return 437; }
QORA_WEAK void GetCursor(int& row, int& col) {
  row = col = 0;
  platform::TerminalCursor(row, col);
}
QORA_WEAK int ScreenLastRow() {
  // Rows count from 0, so a configured height of 25 gives 24, the same as the fallback when the
  // terminal size is unknown.
  if (Config().ScreenRows) return static_cast<int>(Config().ScreenRows) - 1;
  int rows = 0, cols = 0;
  return platform::TerminalSize(rows, cols) ? rows - 1 : 24;
}
QORA_WEAK bool ReadCursorColors(uint8_t& attr, uint8_t& inverse) {
  attr = 0x07;
  inverse = 0x70;
  return false;
}
QORA_WEAK std::string ReadScreenText(int row, int col, int count) { return std::string(); }
QORA_WEAK int ConsoleAnsiState() { return 1; }
QORA_WEAK int VideoAdapterType() { return 3; }
QORA_WEAK int DisplayType() { return 4; }
QORA_WEAK bool PopupList(int top, int left, int bottom, int right, const std::vector<std::string>& entries,
                         int initial, std::string_view title, std::string& chosen) {
  return false;
}
}  // namespace qora

namespace qora {
QORA_WEAK void NoteBreak() {
  if (BreakFlag) WriteText("^C\n");
}
QORA_WEAK void SaveShellBlock() {}
QORA_WEAK int FormatAtCursor(int attr, std::string_view format, FmtArgs args) { return FormatToStdout(format, args); }
QORA_WEAK void ShowInfoBanner() {}
}  // namespace qora

#include "platform/country.h"
namespace qora {
QORA_WEAK void SetCursorShape(int toggled) {}
QORA_WEAK void ForEachHistoryEntry(bool (*visit)(std::string_view, void*), void* ctx) {}
}  // namespace qora

namespace qora {
QORA_WEAK void Beep(uint32_t frequency, uint32_t ticks) {
  // The bell goes out only when handle 2 is a console, which keeps the control byte out of
  // redirected error output.
  if (platform::IsConsole(2)) platform::WriteHandle(2, "\a");
}
QORA_WEAK void FlushKeyboard() {}
QORA_WEAK int ScreenColorAtCursor(bool probe) { return 0x07; }
QORA_WEAK bool EditAnswer(std::string& text, size_t capacity) {
  std::string line;
  // The answer goes into a separate string first, so a failed read leaves the caller's text as it
  // was.
  if (!ReadInputLine(line, capacity)) return false;
  text = line;
  return true;
}
}  // namespace qora

namespace qora {
QORA_WEAK std::string DirectoryHistoryBlock() { return std::string(1, '\0'); }
QORA_WEAK int RunRexxScript() { return RESULT_ERROR; }
}  // namespace qora

namespace qora {
QORA_WEAK void ShowHelpTopic(std::string_view topic) {
  FlushKeyboard();
  Beep(Config().BeepFreq, Config().BeepLength);
}
}  // namespace qora

namespace qora {
// Every call returns the same object, so a position stored through the reference is there for the
// next caller.
QORA_WEAK HistoryRecall& RecallPosition() {
  static HistoryRecall recall;
  return recall;
}
// An empty string rather than null, so callers can look at the first character without a null
// test.
QORA_WEAK const char* PrevHistoryEntry(const char* entry) { return ""; }
QORA_WEAK const char* NextHistoryEntry(const char* entry) { return ""; }
QORA_WEAK void DeleteHistoryEntry(const char* entry) {}
QORA_WEAK void ForEachAliasEntry(bool (*visit)(std::string_view, void*), void* ctx) {}
QORA_WEAK void ForEachFileMatch(std::string_view pattern,
                                const std::function<bool(const std::string& name, bool directory)>& visit) {}
QORA_WEAK void DeleteDirectoryHistoryEntry(size_t index) {}
}  // namespace qora

namespace qora {
QORA_WEAK platform::Queue* TerminationQueue() { return nullptr; }
QORA_WEAK std::string TerminationQueueName() { return std::string(); }
QORA_WEAK void SetWindowTitle(std::string_view program) {}
QORA_WEAK bool BatchWindowTitle(std::string& title) { return false; }
QORA_WEAK bool SetBatchWindowTitle(std::string_view title) { return false; }
}  // namespace qora
