// Sessions: a new text session is a tmux window (inside tmux) or a terminal
// window (with a display); a session of a program that opens its own windows
// is that program, started away from the terminal. A related session's runner
// reports the session's end to the starter's termination queue. Also the
// Window List title (the terminal title, and the tmux window's name) and the
// window operations of the shell's own window.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qora::platform {

struct SessionRequest {
  std::string hostPath;            // the program the session runs
  std::vector<std::string> argv;   // argv[0] included
  std::vector<std::string> env;    // its whole environment ("name=value")
  std::string directory;           // host form of its working directory
  std::string title;               // session title; empty: none
  std::string terminationQueue;    // related session: the starter's queue (OS/2 name)
  bool ownWindows = false;         // the program opens its own windows: no terminal
  bool background = false;         // do not bring the new window forward
};

// The environment this process was started with (the system's default
// environment of a new session).
std::vector<std::string> SystemEnvironment();

// Where a new text session opens, by the environment the session would get.
enum class SessionPlace { None, Tmux, TerminalWindow };
SessionPlace TextSessionPlace(const std::vector<std::string>& env);
// A display is available (DISPLAY or WAYLAND_DISPLAY).
bool DisplayAvailable(const std::vector<std::string>& env);

// Starts the session. 0 with `launcher` the process started here (a child of
// this process, to be reaped), or an OS/2 error: ERROR_SMG_INVALID_CALL when
// no session can be started here.
uint32_t StartSession(const SessionRequest& req, int& launcher);

// Termination-queue notices. The runner of a related session writes
// SESSION_STARTED when it runs and SESSION_ENDED with the result when the
// session's program has ended; the element's writer is the runner.
constexpr uint32_t SESSION_ENDED = 0;
constexpr uint32_t SESSION_STARTED = 1;
// The notice's data: the session id (16-bit) and the result code (16-bit signed).
std::string SessionEndNotice(int sessionId, int result);
int SessionResultOfNotice(std::string_view data);
// The result of a session whose runner vanished without a notice: only
// SIGKILL ends it before it can write one.
constexpr int SESSION_KILLED_RESULT = 128 + 9;

// A process (any of this user's) still runs; a zombie counts as ended.
bool ProcessAlive(int pid);
// Stops a session: its runner ends the session's program and then itself.
void StopSession(int runnerPid);

// Called first at start-up: a process started as a session's runner runs the
// session (and never returns); otherwise nothing happens.
void RunSessionIfAsked();

// The Window List title: the terminal title of the shell's console (also the
// tmux window's name when `windowName` is set and the shell runs inside
// tmux). Nothing without a console of its own.
bool HasWindowListEntry();
void SetWindowListTitle(std::string_view title, bool windowName);
// The title this process's session was started with; empty when it was
// started without one (the Window List then shows the program's name).
std::string InitialWindowListTitle();
// The shell runs in a terminal window of its own (not a text console).
bool HasOwnWindow();
enum class WindowOp { Minimize, Maximize, Restore };
void WindowOperation(WindowOp op);

}  // namespace qora::platform
