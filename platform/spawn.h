// Starting programs and waiting for them: process groups, the child
// subreaper, the terminal's foreground group, and the exit status.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qora::platform {

// Once at start-up: the shell ignores SIGPIPE and the job-control stop
// signals, and remembers the terminal when standard input is one.
void InitProcessControl();
// Before the first child: the shell becomes a child subreaper (orphaned
// grandchildren come back to it, so a whole tree can be awaited). True
// when it is one.
bool BecomeSubreaper();

struct SpawnRequest {
  std::string hostPath;              // the file to run
  std::vector<std::string> argv;     // argv[0] included
  std::vector<std::string> env;      // "name=value"
  char* const* envp = nullptr;       // when given, used instead: "name=value" strings, then null
  int processGroup = 0;              // 0: a new group led by the child; else join it
  int stdinFrom = -1;                // when >= 0 it becomes the child's standard input
  bool takeTerminal = false;         // make the child's group the terminal's foreground
  bool detached = false;             // a session of its own, standard handles on the null device
};

// Starts the program. Returns its process id, or -1 with `error` set to the
// OS/2 error number.
//
// Once a library with signal handlers of its own is loaded (the REXX
// interpreter), programs start through posix_spawn, which looks at every
// signal; before that only the standard signals need a look.
int SpawnProgram(const SpawnRequest& req, uint32_t& error);
void NoteForeignSignalHandlers();
// A process is started other than by SpawnProgram (which notes its own).
void NoteChildStarted();

struct ExitStatus {
  bool ended = false;   // false: the wait was interrupted by a signal
  int code = 0;         // exit code, or 128 + the signal number
  int signal = 0;       // the signal that ended it, 0 for a normal exit
};

// Waits for one child. A stopped child is continued: the shell has no job
// control. Returns with `ended` false when a signal interrupted the wait.
ExitStatus WaitProcess(int pid);
// Waits until no process of the group is left, reaping the ones that are
// this process's children. False when a signal interrupted the wait.
// `reapOthers`: ended children of other groups may be reaped on the way
// (nothing else waits for them).
bool WaitProcessGroup(int pgid, bool reapOthers = false);
// Reaps children that have ended, without waiting (orphans handed to us).
void ReapEndedChildren();
// Ends a whole group, or one process (SIGKILL).
void KillProcessGroup(int pgid);
void KillProcess(int pid);
// The process has ended (it may still be a zombie awaiting its wait).
bool ProcessEnded(int pid);

// The terminal: standard input at start-up was one and this process's group
// is its foreground group.
bool OwnsTerminal();
// Hands the terminal to a group (saving this shell's terminal modes), and
// takes it back (restoring them).
// TakeTerminalBack returns whether the terminal, as the program left it,
// echoes control characters itself (so a Ctrl+C already showed as "^C").
void GiveTerminal(int pgid);
bool TakeTerminalBack();
// After a program ended by a signal: the screen modes it may have left on
// (application cursor keys and keypad, the alternate screen, a hidden
// cursor) are put back to the ones the shell reads keys and writes in.
void ResetTerminalScreenModes();
// This shell holds the terminal and it echoes control characters: a Ctrl+C
// typed there already showed as "^C".
bool TerminalEchoesControl();
// The process group of this process.
int OwnProcessGroup();

}  // namespace qora::platform

namespace qora::platform {
// Ends this process by `sig` with its default action, so that the parent
// sees how it ended.
[[noreturn]] void EndBySignal(int sig);
constexpr int SIGNAL_INTERRUPT = 2;  // Ctrl+C
constexpr int SIGNAL_QUIT = 3;       // Ctrl+Break
}  // namespace qora::platform
