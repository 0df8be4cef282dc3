// Services that later subsystems provide. Until a subsystem is linked in,
// core/seams.cpp gives each one a weak default with the behaviour of a shell
// without that subsystem.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <cstdint>
#include <string_view>

namespace qora {

// Program runner: argv[0] is the full name of the program file.
int RunProgram(int argc, char** argv);
// Batch-file runner: argv[0] is the full name of the batch file.
int RunBatchFile(int argc, char** argv);
// .CMD script runner (REXX or EXTPROC or a batch file).
int RunCmdScript(const std::string& fullName, const std::string& args);
// A batch file is running.
bool InBatchFile();
// The current batch file was ended (the rest of its line must not run).
bool BatchFileEnded();
// Ends the current batch file: none of its lines runs any more.
void FinishBatchFile();
// Releases the current batch file's handle (it is re-opened by position).
void CloseBatchFile();
// Ends every running batch file, innermost first.
void EndAllBatchFiles();
// The echo word of the current batch frame (bit 0: echo on).
bool BatchEchoOn();
// Reads the next line of the current batch file; false at its end.
bool ReadBatchLine(std::string& line, size_t maxLength);
// The drive-and-directory change of CDD; returns the command result.
int ChangeDriveAndDirectory(std::string_view target);
// Alias expansion of the first word of `line` (in place); 0 or an error result.
int ExpandAliases(std::string& line);
// Variable expansion of the current command (in place); 0 or an error result.
int ExpandVariables(std::string& command);
// IFF: this command lies in a branch that is not taken. A command that is
// run may be rewritten (ELSE and ELSEIFF lose their word).
bool IffSkipping(std::string& command);
// Offers an input line to the history list.
void AddToHistory(std::string_view line);
// Shows the prompt.
void ShowPrompt();
// Reads one input line from standard input (the line editor at the console,
// with history and completion for a command line); false at end of input.
bool ReadInputLine(std::string& line, size_t maxLength, bool commandLine = false);
// The line editor at the console: 1 with a line, 0 at the end of input or
// after a break, -1 when there is none (the caller reads the line itself).
int EditConsoleLine(std::string& line, size_t capacity, bool commandLine);
// Writes a command to the log when LOG is on.
void LogCommand(std::string_view command);
// The shell's environment: lookup and change (the list itself lives in lists/).
bool GetEnvironmentValue(std::string_view name, std::string& value);
int SetEnvironmentValue(std::string_view name, std::string_view value);
int RemoveEnvironmentValue(std::string_view name);
// Every environment entry ("name=value"), in order.
void ForEachEnvironmentEntry(bool (*visit)(std::string_view entry, void* ctx), void* ctx);
// The environment's block as it is now (each entry ended by NUL, then an
// empty string), valid until its next change; empty when there is none.
std::string_view EnvironmentBlockView();

}  // namespace qora

namespace qora {
// Width of the screen in columns (80 without a console).
int ScreenColumns();
}  // namespace qora

namespace qora {
// ECHO ON/OFF inside a batch file: bit 0 of the frame's echo state.
void SetBatchEcho(bool on);
}  // namespace qora

namespace qora {
// Batch parameters for expansion (the batch-file runner provides them):
// argument n of the current batch frame after its shift count (0 = the batch
// file's name); false when there is no such argument or no batch file.
bool GetBatchArgument(int n, std::string& value);
// Number of arguments after the shift count (%#).
int BatchArgumentCount();
// FOR variables are environment entries named 0x01 + letter (see FOR).
// Internal variables (%_name) and variable functions (%@name[...]): the
// value of an internal variable; false when `name` is not one.
bool GetInternalVariable(std::string_view name, std::string& value);
// A variable function: 0 with `value` set, or an error result after a report
// (platform error 1 for an unknown function).
int CallVariableFunction(std::string_view name, std::string_view args, std::string& value);
}  // namespace qora

namespace qora {
// SETLOCAL/ENDLOCAL: the whole environment (0) or alias (1) list as a block.
std::string SaveListBlock(int which);
void RestoreListBlock(int which, const std::string& block);
// Some file or directory matches the (possibly wild) name: IF EXIST.
bool AnyFileMatches(std::string_view pattern);
// Pipe children: connects to the parent shell's channel at start-up and
// loads the batch context it hands over (a no-op when not a pipe child).
void ConnectParentPipe();
// The batch context handed to a pipe child: 48-byte batch state, 600-byte
// frame table and 512 bytes of arguments.
std::string SaveBatchContext();
void LoadBatchContext(std::string_view context);
}  // namespace qora

namespace qora {
// Screen height in rows (25 without a console).
int ScreenRows();
// Reads one key without echo (the keyboard at the console, standard input
// when redirected); -1 at end of input.
int ReadKeyNoEcho();
}  // namespace qora

#include <cstdint>
#include <vector>
namespace qora {
// Internal variables and variable functions need these from other parts.
// The current batch level (-1 when no batch file runs).
int BatchNestingLevel();
// Hides the running batch files while @EXEC runs a command line; returns what
// ResumeBatchFiles needs to bring them back.
int SuspendBatchFiles();
void ResumeBatchFiles(int saved);
// The value of an alias; false when there is none.
bool GetAliasValue(std::string_view name, std::string& value);
// The description of a file (full name); false when it has none.
bool GetDescription(std::string_view fullName, std::string& text);
// The program type of a file: low two bits 0-3, 0x20 DOS, 0x400 Windows, or
// -(error) when it cannot be asked.
int QueryProgramType(std::string_view fullName);
// The shared line reader: one line of at most `maximum` bytes from a handle;
// returns the bytes consumed (0 at the end).
long ReadLine(int handle, std::string& line, size_t maximum);
// The active code page.
int CurrentCodePage();
// Console: the cursor (0, 0 without a console), the last screen row, the
// colours under the cursor, text read from the screen, the ANSI state, the
// video adapter type (0-9) and the display type.
void GetCursor(int& row, int& col);
int ScreenLastRow();
bool ReadCursorColors(uint8_t& attr, uint8_t& inverse);
std::string ReadScreenText(int row, int col, int count);
int ConsoleAnsiState();
int VideoAdapterType();
int DisplayType();
// The pop-up list window: the chosen entry, or false (Esc, break, nothing).
bool PopupList(int top, int left, int bottom, int right, const std::vector<std::string>& entries,
               int initial, std::string_view title, std::string& chosen);
}  // namespace qora

namespace qora {
// A Ctrl+C or Ctrl+Break was noticed (BreakFlag set): writes "^C" once for
// it and ends what is running; a kill request ends the shell (exit code 3).
void NoteBreak();
// Saves this shell's configuration into its per-shell block, so that a copy
// of the shell started by a program or a pipe inherits it.
void SaveShellBlock();
// Sets the cursor shape from CursorOver/CursorIns and EditMode (the console
// layer); `toggled` is the state of the Ins key.
void SetCursorShape(int toggled);
// Every history entry, oldest first.
void ForEachHistoryEntry(bool (*visit)(std::string_view entry, void* ctx), void* ctx);
// "text (Y/N)? ": 'Y', 'N' or -1 at the end of input.
int ConfirmYesNo(std::string_view text);
}  // namespace qora

namespace qora {
// Console services used by the file commands (the console layer provides
// them): a beep of `frequency` hertz for `ticks` 54-ms clock ticks (the
// BeepFreq and BeepLength settings), dropping typed-ahead
// keys, and the colour attribute under the cursor (with `probe`, a blank is
// written and taken back first so the cell has the current colour).
void Beep(uint32_t frequency, uint32_t ticks);
void FlushKeyboard();
int ScreenColorAtCursor(bool probe);
// A one-line answer edited from `text` (the line editor at the console), at
// most `capacity` characters; false at end of input.
bool EditAnswer(std::string& text, size_t capacity);
// VOL's volume line for the volume holding a name (" Volume in drive C is
// ..."), without a line end; empty when the volume cannot be queried.
std::string VolumeLine(std::string_view name);
}  // namespace qora

#include "core/format.h"
namespace qora {
// Coloured output at the cursor (the console layer): with attribute -1, or
// without a screen, the same as FormatToStdout.
int FormatAtCursor(int attr, std::string_view format, FmtArgs args = {});
// The prompt's $I: the information banner on row 0 (nothing without a screen).
void ShowInfoBanner();
}  // namespace qora

namespace qora {
// The directory history (the directories left by CD, CDD and PUSHD) as a
// name-value block, oldest first, for the line editor's directory window.
std::string DirectoryHistoryBlock();
}  // namespace qora

namespace qora {
// Runs the current batch frame's file as a REXX program (the CALL flags said
// REXX): the interpreter's return value (0 when the program ran).
int RunRexxScript();
// The session number of this shell (the session host's; 0 without one).
int ShellSessionNumber();
}  // namespace qora

namespace qora {
// HELP's viewer opened at a topic (empty: the contents); F1 in the line
// editor, the pop-up windows, LIST and SELECT. Without the viewer: a beep.
void ShowHelpTopic(std::string_view topic);
}  // namespace qora

#include <functional>
namespace qora {
// What the line editor last recalled from the history. `entry` null:
// nothing (lines are stored). `unchanged`: the recalled line was run as it
// was, so the next recall starts from it.
struct HistoryRecall {
  const char* entry = nullptr;
  bool unchanged = false;
  bool Set() const { return entry != nullptr; }
  void Clear() {
    entry = nullptr;
    unchanged = false;
  }
};
// History recall for the line editor (the history list provides them).
// Entries point into the history block and are good until it changes.
HistoryRecall& RecallPosition();
// From null or the oldest entry, the newest (the empty terminator of an
// empty list); and from null or the newest, the oldest.
const char* PrevHistoryEntry(const char* entry);
const char* NextHistoryEntry(const char* entry);
void DeleteHistoryEntry(const char* entry);
// Every alias entry ("name=value"), in order (key aliases are looked up in it).
void ForEachAliasEntry(bool (*visit)(std::string_view entry, void* ctx), void* ctx);
// File-name completion: every entry a pattern matches, quietly, directories
// included, "." and ".." not: its name with the pattern's directory part.
void ForEachFileMatch(std::string_view pattern,
                      const std::function<bool(const std::string& name, bool directory)>& visit);
// The directory window's HistWinDel: the directory history's entry at
// `index` (oldest first) goes.
void DeleteDirectoryHistoryEntry(size_t index);
}  // namespace qora

namespace qora::platform {
class Queue;
}
namespace qora {
// This shell's termination queue (null when it has none) and its name, for
// the related sessions it starts.
platform::Queue* TerminationQueue();
std::string TerminationQueueName();
// The Window List title: the file name of `program` while it runs; empty
// restores the shell's own title (a batch file's, else the saved one).
void SetWindowTitle(std::string_view program);
// The title of the nearest running batch file that set one; false when none.
bool BatchWindowTitle(std::string& title);
// Sets the current batch file's title; false when no batch file runs.
bool SetBatchWindowTitle(std::string_view title);
}  // namespace qora
