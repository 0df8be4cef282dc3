// Program execution shared by the program runner, pipes and the break.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io.h"
#include "platform/spawn.h"

namespace qora {

// Program types of QueryProgramType: the low two bits, and the DOS and
// Windows bits; negative values are -(OS/2 error) of the query.
constexpr int PROG_UNSPECIFIED = 0;
constexpr int PROG_FULLSCREEN = 1;
constexpr int PROG_WINDOWCOMPAT = 2;
constexpr int PROG_PM = 3;
constexpr int PROG_DOS = 0x20;
constexpr int PROG_WINDOWS = 0x400;

// The type of a program file (shell-form name).
int QueryProgramType(std::string_view path);
// The same for a host path, from one opening of the file; `shellScript`
// tells that it is a script of this shell (a "#!" line naming it).
// `runnable`: the file's version just read, for a file this process may run.
int QueryHostProgramType(const std::string& hostPath, bool& shellScript,
                         const platform::FileVersion* runnable = nullptr);
// The same for the first bytes of a file and a way to read more of it;
// `read(offset, size)` returns what it could read.
struct ProgramImage {
  virtual ~ProgramImage() = default;
  virtual std::string Read(uint64_t offset, size_t size) = 0;
};
int ProgramTypeOfImage(ProgramImage& image, bool executable);

// The argument tail split the way the OS/2 C runtimes did: blanks and tabs
// separate, double quotes group and are removed, \" is a quote.
std::vector<std::string> SplitTail(std::string_view tail);
// An argument naming a file in shell form, in host form; others unchanged.
std::string HostArgument(const std::string& arg);
// The child's environment: the shell's list, PATH in host form, PWD set.
std::vector<std::string> ChildEnvironment();

// The running-child state the break reads.
struct RunningChild {
  int program = 0;        // program being waited for in this session
  int programGroup = 0;   // its process group when it leads one
  std::vector<int> pipeChildren;  // pipe children alive, innermost last
  int jobGroup = 0;       // group shared by every process of the current pipeline
  bool pipeChildShell = false;  // this shell is the right-hand side of a pipe
};
RunningChild& Running();

// The break noticed while a program or a pipe child ran: "^C" once, the
// trees killed, and the cancel message when a program was running.
// `echoed`: the terminal showed the "^C" already.
void CancelRunning(bool programRunning, bool echoed = false);
// Waits for a process, or for every process of a group, to end; a break
// meanwhile cancels the running trees, a kill request ends the shell.
platform::ExitStatus AwaitProcess(int pid);
void AwaitProcessGroup(int pgid, bool reapOthers = false);
// A kill request (SIGTERM/SIGHUP) ends the shell with exit code 3.
void EndOnTermination();
// This shell's own host program file.
std::string ShellHostPath();

// What a new session runs and how (the session start record).
struct SessionStart {
  bool related = false;             // a child session, waited for; its result is the exit code
  bool background = false;
  std::string title;                // at most 60 characters; empty: the program's name
  int sessionType = 0;              // 0 default, 1 full screen, 2 text window, 3 PM, 4/7 DOS
  bool windows = false;             // a DOS session running the Windows loader
  bool keep = false;                // the session's command processor stays (/K)
  std::string program;              // shell-form full name; empty: a command processor runs `inputs`
  std::string inputs;               // the program's arguments, or the command processor's command
  std::vector<std::string> shellOptions;  // "/L", "/LA", "/LH" for the command processor
  bool defaultEnvironment = false;  // the system's environment instead of the shell's
  std::vector<std::string> dosSettings;   // a DOS session's settings ("name=value")
};
// Starts a session; for a related one waits for its end (Ctrl+C stops it:
// 3). `programPath` names the program for titles and messages.
int StartSession(const SessionStart& s, std::string_view programPath);
// A program of another type than this session's (DOS, Windows, one with
// windows of its own) in a session of its own.
int StartProgramSession(const std::string& path, const std::string& tail, int type);
// A program of type `type` opens windows of its own when started here.
bool RunsWithOwnWindows(int type);
// WINDOW "title" outside a batch file: the shell's saved title.
void SetSavedWindowTitle(std::string_view title);

}  // namespace qora
