/*
 * Starts sessions by handing a request from the starter to a new process, and keeps the window
 * title up to date. StartSession writes the request to a private file and launches this same
 * program, in a tmux window, a terminal window or without a terminal, with a variable naming the
 * file. There RunSessionIfAsked reads and deletes the file, then either becomes the program or,
 * for a related session, stays as its runner and reports through the termination queue. An
 * unrelated program with windows of its own skips the file and is spawned directly.
 */
#include "platform/session.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/detach.h"
#include "platform/errors.h"
#include "platform/io.h"
#include "platform/oserrors.h"
#include "platform/queue.h"
#include "platform/runtime_dir.h"
#include "platform/signals.h"
#include "platform/spawn.h"

extern char** environ;

namespace qora::platform {

namespace {

// Holds the request's file name. Its presence in the environment is what turns a starting process
// into a session's runner.
constexpr const char* RUN_VARIABLE = "QORASESSIONRUN";
constexpr const char* TITLE_VARIABLE = "QORATITLE";
constexpr const char* REQUEST_PREFIX = "session.start.";

// The result points into a string of `env`, so it is valid only while that entry is unchanged.
// Requiring '=' right after the name keeps PATH from matching PATHEXT=x.
const char* Lookup(const std::vector<std::string>& env, std::string_view name) {
  for (const auto& e : env)
    if (e.size() > name.size() && e[name.size()] == '=' && e.compare(0, name.size(), name) == 0)
      return e.c_str() + name.size() + 1;
  return nullptr;
}

bool Set(const std::vector<std::string>& env, std::string_view name) {
  const char* v = Lookup(env, name);
  return v && *v;
}

// A program along the PATH of `env`.
std::string FindOnPath(const std::vector<std::string>& env, const std::string& name) {
  const char* path = Lookup(env, "PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (true) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // An empty element means the current directory, as in "/bin::/usr/bin".
    if (dir.empty()) dir = ".";
    std::string full = dir + "/" + name;
    struct stat st;
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0) return full;
    if (colon == std::string_view::npos) return std::string();
    rest.remove_prefix(colon + 1);
  }
}

// The request file: each field as its length, a colon, the bytes and a line end.
void PutField(std::string& out, std::string_view s) {
  out += std::to_string(s.size());
  out += ':';
  out += s;
  out += '\n';
}

// Takes one field off the front of `in`, which stays as it was on failure. For "5:hello\n" the
// colon is at 1, n is 5, the line end is checked at index 7 and 8 bytes are removed. At most nine
// digits are accepted, so n stays below 1000000000 and cannot overflow.
bool GetField(std::string_view& in, std::string& s) {
  size_t colon = in.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 9) return false;
  size_t n = 0;
  for (size_t i = 0; i < colon; ++i) {
    if (in[i] < '0' || in[i] > '9') return false;
    n = n * 10 + static_cast<size_t>(in[i] - '0');
  }
  if (in.size() < colon + 1 + n + 1 || in[colon + 1 + n] != '\n') return false;
  s.assign(in.substr(colon + 1, n));
  in.remove_prefix(colon + 1 + n + 1);
  return true;
}

// The order must match UnpackRequest. Lengths rather than separators mark the fields, so an
// argument or variable may itself contain line ends. `background` is left out because only the
// starter uses it.
std::string PackRequest(const SessionRequest& r) {
  std::string out;
  PutField(out, r.hostPath);
  PutField(out, r.directory);
  PutField(out, r.title);
  PutField(out, r.terminationQueue);
  PutField(out, r.ownWindows ? "1" : "0");
  PutField(out, std::to_string(r.argv.size()));
  for (const auto& a : r.argv) PutField(out, a);
  PutField(out, std::to_string(r.env.size()));
  for (const auto& e : r.env) PutField(out, e);
  return out;
}

bool GetList(std::string_view& in, std::vector<std::string>& list) {
  std::string count;
  // At most six characters, which bounds the resize below to 999999 entries before any of them has
  // been read.
  if (!GetField(in, count) || count.empty() || count.size() > 6) return false;
  size_t n = std::strtoul(count.c_str(), nullptr, 10);
  list.resize(n);
  for (auto& s : list)
    if (!GetField(in, s)) return false;
  return true;
}

// The comma expression yields true whatever `own` holds, so a "0" does not end the chain. A
// request without even argv[0] is refused.
bool UnpackRequest(std::string_view in, SessionRequest& r) {
  std::string own;
  return GetField(in, r.hostPath) && GetField(in, r.directory) && GetField(in, r.title) &&
         GetField(in, r.terminationQueue) && GetField(in, own) && (r.ownWindows = own == "1", true) &&
         GetList(in, r.argv) && GetList(in, r.env) && !r.argv.empty();
}

// Writes the request into the runtime directory; its file name, or empty.
std::string WriteRequest(const SessionRequest& r, std::string& dir, uint32_t& error) {
  if ((error = RuntimeDirectory(dir))) return std::string();
  static unsigned counter = 0;
  // The process id and the counter together keep apart the requests of different running shells
  // and successive ones of the same shell.
  std::string name = REQUEST_PREFIX + std::to_string(::getpid()) + "." + std::to_string(++counter);
  std::string path = dir + "/" + name;
  // Mode 0600 is required by the reader, which refuses a file that gives others access. O_NOFOLLOW
  // makes the open fail if a symbolic link has that name.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = OsErrorFromErrno(errno);
    return std::string();
  }
  std::string data = PackRequest(r);
  bool ok = WriteBytes(fd, data) == static_cast<long>(data.size());
  ::close(fd);
  // A partly written request is removed; any write failure is reported as a full disk.
  if (!ok) {
    ::unlink(path.c_str());
    error = ERROR_DISK_FULL;
    return std::string();
  }
  return name;
}

int Spawn(const std::string& path, const std::vector<std::string>& argv, const std::vector<std::string>& env,
          bool detached, uint32_t& error) {
  SpawnRequest s;
  s.hostPath = path;
  s.argv = argv;
  s.env = env;
  s.detached = detached;
  return SpawnProgram(s, error);
}

volatile sig_atomic_t g_stop = 0;
// The handler only sets a flag; the wait loop in RunRelated does the actual stopping.
void OnStop(int) { g_stop = 1; }
// Empty but needed: SIGALRM's default action would end the runner, and ignoring the signal would
// not interrupt its wait.
void OnAlarm(int) {}

// The runner of a related session: runs the program, passes a request to
// stop on to it, and reports how it ended.
[[noreturn]] void RunRelated(const SessionRequest& r) {
  Queue queue;
  // A queue that cannot be opened does not stop the session: the program still runs, without
  // notices.
  bool report = queue.Open(r.terminationQueue) == 0;
  if (report) queue.Write(SESSION_STARTED, std::string());
  InitProcessControl();
  BecomeSubreaper();
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  SetSignalAction(SIGTERM, &sa);
  SetSignalAction(SIGHUP, &sa);
  sa.sa_handler = OnAlarm;
  SetSignalAction(SIGALRM, &sa);
  sa.sa_handler = SIG_IGN;
  SetSignalAction(SIGINT, &sa);
  SetSignalAction(SIGQUIT, &sa);

  SpawnRequest s;
  s.hostPath = r.hostPath;
  s.argv = r.argv;
  s.env = r.env;
  s.takeTerminal = !r.ownWindows;
  uint32_t err = 0;
  int pid = SpawnProgram(s, err);
  int result;
  if (pid < 0) {
    std::string text;
    PlatformMessage(err, r.hostPath, text);
    text += " \"" + r.hostPath + "\"\n";
    WriteBytes(2, text);
    // The program never ran, so the OS/2 error number serves as the session's result. The starter
    // still gets a started and an ended notice.
    result = static_cast<int>(err);
  } else {
    bool signalled = false;
    time_t killAt = 0;
    for (;;) {
      // The alarm wakes the wait each second, so a stop request that comes
      // just before it is not missed.
      ::alarm(1);
      ExitStatus st = WaitProcess(pid);
      if (st.ended) {
        result = st.code;
        break;
      }
      // The first pass after a stop request sends SIGTERM to the process group and to the program
      // itself. With the request seen at second 100, killAt is 103, and from then on each pass
      // sends SIGKILL to the group until the program has ended.
      if (g_stop && !signalled) {
        signalled = true;
        ::kill(-pid, SIGTERM);
        ::kill(pid, SIGTERM);
        killAt = ::time(nullptr) + 3;
      } else if (signalled && ::time(nullptr) >= killAt) {
        ::kill(-pid, SIGKILL);
      }
    }
    ::alarm(0);
  }
  // The queue carries 16 bits of the result, while the exit status below keeps only 8. The
  // notice's id is the runner's process id cut to 16 bits: 70000 arrives as 4464.
  if (report) queue.Write(SESSION_ENDED, SessionEndNotice(::getpid(), result));
  ::_exit(result & 0xFF);
}

std::string g_windowName;  // the tmux window name this shell last set

}  // namespace

std::vector<std::string> SystemEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

// Both the variable and the program must be there. tmux is tried first, so inside tmux on a
// desktop the session becomes a tmux window.
SessionPlace TextSessionPlace(const std::vector<std::string>& env) {
  if (Set(env, "TMUX") && !FindOnPath(env, "tmux").empty()) return SessionPlace::Tmux;
  if (DisplayAvailable(env) && !FindOnPath(env, "x-terminal-emulator").empty()) return SessionPlace::TerminalWindow;
  return SessionPlace::None;
}

bool DisplayAvailable(const std::vector<std::string>& env) {
  return Set(env, "DISPLAY") || Set(env, "WAYLAND_DISPLAY");
}

// Both numbers are stored low byte first: id 0x1234 with result -1 gives the bytes 34 12 FF FF.
std::string SessionEndNotice(int sessionId, int result) {
  std::string d(4, '\0');
  d[0] = static_cast<char>(sessionId & 0xFF);
  d[1] = static_cast<char>((sessionId >> 8) & 0xFF);
  d[2] = static_cast<char>(result & 0xFF);
  d[3] = static_cast<char>((result >> 8) & 0xFF);
  return d;
}

int SessionResultOfNotice(std::string_view data) {
  if (data.size() < 4) return 0;
  // The bytes go through uint8_t so that a signed char does not spread its sign, and the int16_t
  // cast restores the result's: FF FF gives -1, not 65535.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(data[2]) |
                                                    (static_cast<uint8_t>(data[3]) << 8)));
}

uint32_t StartSession(const SessionRequest& req, int& launcher) {
  launcher = -1;
  uint32_t err = 0;
  bool related = !req.terminationQueue.empty();
  if (req.ownWindows && !related) {
    // Nothing to report: the program itself, away from the terminal.
    launcher = Spawn(req.hostPath, req.argv, req.env, true, err);
    return launcher < 0 ? err : 0;
  }
  SessionPlace place = req.ownWindows ? SessionPlace::None : TextSessionPlace(req.env);
  // Refused before the request file is written, so there is nothing to clean up.
  if (!req.ownWindows && place == SessionPlace::None) return ERROR_SMG_INVALID_CALL;

  SessionRequest r = req;
  // The new session gets a session host (or a number without one) of its own.
  const std::string hostless = std::string(HOSTLESS_SESSION_VARIABLE) + "=";
  // Its title is its own, not one its starter was given.
  const std::string title = std::string(TITLE_VARIABLE) + "=";
  std::erase_if(r.env, [&](const std::string& e) {
    std::string_view v(e);
    return v.starts_with("QORASESSION=") || v.starts_with(hostless) || v.starts_with(title);
  });
  // Added after the erase, which would otherwise remove it again.
  if (!r.title.empty()) r.env.push_back(std::string(TITLE_VARIABLE) + "=" + r.title);
  std::string dir;
  std::string name = WriteRequest(r, dir, err);
  if (name.empty()) return err;
  // The runner is told the directory outright, since a window's environment may come from
  // elsewhere, such as the tmux server, and lead it to a different one.
  std::vector<std::string> runner = {"QORARUNTIME=" + dir, std::string(RUN_VARIABLE) + "=" + name};
  std::vector<std::string> argv;
  std::string program;
  bool detached = true;
  // This is the launcher's environment. The session's own, `r.env`, travels in the request file.
  std::vector<std::string> env = req.env;
  if (place == SessionPlace::None) {
    // A related program with windows of its own: its runner, away from the terminal.
    program = OwnProgramFile();
    argv = {program};
    env = runner;
  } else {
    if (place == SessionPlace::Tmux) {
      program = FindOnPath(req.env, "tmux");
      argv = {program, "new-window"};
      if (req.background) argv.push_back("-d");
      if (!req.title.empty()) argv.insert(argv.end(), {"-n", req.title});
      argv.insert(argv.end(), {"-c", req.directory, "--"});
      detached = false;
    } else {
      program = FindOnPath(req.env, "x-terminal-emulator");
      argv = {program};
      if (!req.title.empty()) argv.insert(argv.end(), {"-T", req.title});
      argv.push_back("-e");
    }
    // The window runs the runner through env(1), which sets its two variables.
    argv.push_back("env");
    argv.insert(argv.end(), runner.begin(), runner.end());
    argv.push_back(OwnProgramFile());
  }
  launcher = Spawn(program, argv, env, detached, err);
  // No runner will come for the request, so it is deleted here. After a successful launch the
  // runner deletes it.
  if (launcher < 0) {
    ::unlink((dir + "/" + name).c_str());
    return err;
  }
  return 0;
}

bool ProcessAlive(int pid) {
  if (pid <= 0) return false;
  // Signal 0 sends nothing and only checks the process. Errors other than ESRCH, such as a missing
  // permission, leave the decision to /proc.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  char buf[512];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // The state follows the parenthesised command name.
  const char* close = std::strrchr(buf, ')');
  // The last ')' is used because a command name may contain one: in "12 (a) b) Z" the state is Z.
  // Text without a ')' counts as alive.
  return !(close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X'));
}

void StopSession(int runnerPid) {
  // Zero and negative numbers would address process groups, and kill(0) the caller's own, so they
  // are ignored.
  if (runnerPid > 0) ::kill(runnerPid, SIGTERM);
}

namespace {
// Kept out of line: its buffer would put every start-up's stack 64 KB deeper.
[[gnu::noinline]] void RunSessionRequest(const char* name) {
  // Copied first, because `name` points into the environment variable that is removed next.
  std::string file = name;
  ::unsetenv(RUN_VARIABLE);
  // The code after each call relies on `fail` not returning.
  auto fail = [](std::string_view why) {
    std::string text = "QORA session: " + std::string(why) + "\n";
    WriteBytes(2, text);
    ::_exit(127);
  };
  std::string dir;
  if (RuntimeDirectory(dir) != 0) fail("the runtime directory is not usable");
  // Only a request of ours in our own private directory is run.
  if (file.find('/') != std::string::npos || file.compare(0, std::strlen(REQUEST_PREFIX), REQUEST_PREFIX) != 0)
    fail("not a session request");
  std::string path = dir + "/" + file;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail("the session request is gone");
  struct stat st;
  // The open descriptor is checked, not the path, so the file examined is the one that is read. A
  // mode of 0600 passes and 0644 does not.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    fail("the session request is not this user's");
  std::string data;
  ReadToEnd(fd, data);  // a short request fails to unpack
  ::close(fd);
  ::unlink(path.c_str());
  SessionRequest r;
  if (!UnpackRequest(data, r)) fail("the session request is damaged");
  // A working directory that is gone does not stop the session; it starts in the root directory
  // instead.
  if (!r.directory.empty() && ::chdir(r.directory.c_str()) != 0) ::chdir("/");
  // Written only to a terminal, so redirected output does not receive the escape sequence.
  if (!r.title.empty() && ::isatty(1)) WriteBytes(1, "\033]2;" + r.title + "\007");
  // Does not return. Without a termination queue nobody needs a report, so this process itself
  // becomes the program below.
  if (!r.terminationQueue.empty()) RunRelated(r);
  // The pointers refer to the strings in `r`, which must stay unchanged until execve. Both arrays
  // need the null entry at their end.
  std::vector<char*> argv, envp;
  for (auto& a : r.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : r.env) envp.push_back(e.data());
  envp.push_back(nullptr);
  ::execve(r.hostPath.c_str(), argv.data(), envp.data());
  // Reached only when execve failed, since success replaces the process.
  std::string text;
  PlatformMessage(OsErrorFromErrno(errno), r.hostPath, text);
  WriteBytes(2, text + " \"" + r.hostPath + "\"\n");
  ::_exit(127);
}
}  // namespace

void RunSessionIfAsked() {
  if (const char* name = std::getenv(RUN_VARIABLE)) RunSessionRequest(name);
}

bool HasWindowListEntry() { return ConsolePresent(); }

void SetWindowListTitle(std::string_view title, bool windowName) {
  if (!ConsolePresent()) return;
  // A title is text: control characters could be escape sequences.
  std::string clean;
  // Bytes from 0x80 up are kept, so UTF-8 titles survive; the unsigned cast keeps them from
  // comparing as negative.
  for (char c : title)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
  ConsoleWriteRaw("\033]2;" + clean + "\007");
  const char* pane = std::getenv("TMUX_PANE");
  if (!windowName || !pane || !std::getenv("TMUX") || clean == g_windowName) return;
  // Recorded before the rename is tried, so a failed one is not repeated until the title changes.
  g_windowName = clean;
  std::vector<std::string> env = SystemEnvironment();
  std::string tmux = FindOnPath(env, "tmux");
  if (tmux.empty()) return;
  uint32_t err = 0;
  int pid = Spawn(tmux, {tmux, "rename-window", "-t", pane, "--", clean}, env, true, err);
  // Reaps the tmux process so that no zombie remains, trying again when a signal interrupts the
  // wait.
  while (pid > 0 && ::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::string InitialWindowListTitle() {
  const char* t = std::getenv(TITLE_VARIABLE);
  return t ? t : "";
}

bool HasOwnWindow() {
  if (!ConsolePresent()) return false;
  const char* term = std::getenv("TERM");
  // Judged by TERM alone: "linux" is the text console, and "dumb", empty or unset also count as no
  // window.
  return term && *term && std::strcmp(term, "linux") != 0 && std::strcmp(term, "dumb") != 0;
}

void WindowOperation(WindowOp op) {
  switch (op) {
    case WindowOp::Minimize: ConsoleWriteRaw("\033[2t"); break;
    case WindowOp::Maximize: ConsoleWriteRaw("\033[9;1t"); break;
    // Sends two sequences, as the window may be minimized, maximized or both.
    case WindowOp::Restore: ConsoleWriteRaw("\033[1t\033[9;0t"); break;
  }
}

}  // namespace qora::platform
