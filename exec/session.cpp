// The session starter (for START, for programs that need a session of their
// own, and for the help viewer) and the Window List title.
#include <ctime>

#include "core/commands.h"
#include "core/errors.h"
#include "core/seams.h"
#include "core/shell.h"
#include "exec/exec.h"
#include "platform/text.h"
#include "platform/io.h"
#include "platform/names.h"
#include "platform/queue.h"
#include "platform/session.h"
#include "platform/signals.h"
#include "platform/spawn.h"

namespace qora {

namespace {

std::string FilePart(std::string_view path) {
  size_t sep = path.find_last_of("\\/:");
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

// At most `count` characters.
std::string CutText(std::string s, size_t count) {
  s.resize(platform::CharOffset(s, count));
  return s;
}

// The argv of a DOS or Windows session: the program in dosbox or in wine.
int EmulatorArguments(const SessionStart& s, std::vector<std::string>& argv) {
  std::string emulator = s.windows ? "wine" : "dosbox";
  auto found = FindExecutable(emulator);
  if (!found) return ReportError(s.windows ? ERROR_NO_WINDOWS_LOADER : ERROR_NO_DOS_EMULATOR,
                                 s.program.empty() ? emulator : s.program);
  argv = {platform::HostPath(*found)};
  if (s.program.empty()) {
    // START /DOS with an internal command: the DOS command processor runs it.
    if (!s.inputs.empty() && !s.windows) argv.insert(argv.end(), {"-c", s.inputs});
    return 0;
  }
  std::string host = platform::HostPath(s.program);
  if (s.windows) {
    argv.push_back(host);
    for (auto& a : SplitTail(s.inputs)) argv.push_back(HostArgument(a));
    return 0;
  }
  size_t slash = host.rfind('/');
  std::string dir = slash == 0 ? "/" : host.substr(0, slash);
  std::string command = FilePart(host);
  if (!s.inputs.empty()) command += " " + s.inputs;
  argv.insert(argv.end(), {"-c", "MOUNT C \"" + dir + "\"", "-c", "C:", "-c", command});
  if (!s.keep) argv.insert(argv.end(), {"-c", "EXIT"});
  return 0;
}

// Waits for a related session: its end notice, its runner's death, or a break.
int AwaitSession(platform::Queue& queue, int launcher, std::string_view programPath) {
  SetWindowTitle(programPath.empty() ? std::string_view("QORA") : programPath);
  int runner = 0;
  bool launcherEnded = false;
  time_t startBy = 0;
  int result = 0;
  for (;;) {
    EndOnTermination();
    if (BreakFlag) {
      // A runner that has not said it runs yet is waited for, so that it
      // can be stopped too.
      for (time_t until = std::time(nullptr) + 10; !runner && std::time(nullptr) < until;) {
        platform::QueueElement e;
        if (queue.Read(e, true, 200) == 0 && e.request == platform::SESSION_STARTED) runner = e.writerPid;
        else if (launcherEnded || platform::ProcessEnded(launcher)) {
          if (!launcherEnded && platform::WaitProcess(launcher).code != 0) break;
          launcherEnded = true;
        }
      }
      platform::StopSession(runner);
      NoteBreak();
      result = RESULT_BREAK;
      break;
    }
    platform::QueueElement e;
    if (queue.Read(e, true, 200) == 0) {
      if (e.request == platform::SESSION_STARTED && !runner) runner = e.writerPid;
      else if (e.request == platform::SESSION_ENDED && (!runner || e.writerPid == runner)) {
        result = platform::SessionResultOfNotice(e.data);
        break;
      }
      continue;
    }
    if (runner) {
      if (platform::ProcessAlive(runner)) continue;
      // Its notice may have come just before it went.
      if (queue.Read(e, false, 0) == 0 && e.request == platform::SESSION_ENDED) {
        result = platform::SessionResultOfNotice(e.data);
      } else {
        result = platform::SESSION_KILLED_RESULT;
      }
      break;
    }
    if (!launcherEnded && platform::ProcessEnded(launcher)) {
      launcherEnded = true;
      platform::ExitStatus st = platform::WaitProcess(launcher);
      if (st.ended && st.code != 0) {
        result = ReportError(ERROR_SMG_INVALID_CALL);
        break;
      }
      // A terminal that hands the window to a server of its own ends at once.
      startBy = std::time(nullptr) + 30;
    }
    if (launcherEnded && std::time(nullptr) > startBy) {
      result = ReportError(ERROR_TIMEOUT);
      break;
    }
  }
  SetWindowTitle({});
  return result;
}

// The saved title and whether it was taken yet.
std::string g_savedTitle;
bool g_titleCaptured = false;

}  // namespace

int StartSession(const SessionStart& s, std::string_view programPath) {
  platform::SessionRequest r;
  r.title = CutText(s.title, 60);
  r.background = s.background;
  r.directory = platform::HostPath(platform::CurrentDirectory(platform::CurrentDrive()));
  bool dos = s.sessionType == 4 || s.sessionType == 7;
  if (dos) {
    if (int rc = EmulatorArguments(s, r.argv)) return rc;
    r.env = platform::SystemEnvironment();
    r.env.insert(r.env.end(), s.dosSettings.begin(), s.dosSettings.end());
  } else {
    r.env = s.defaultEnvironment ? platform::SystemEnvironment() : ChildEnvironment();
    if (!s.program.empty()) {
      r.argv = {platform::HostPath(s.program)};
      for (auto& a : SplitTail(s.inputs)) r.argv.push_back(HostArgument(a));
    } else {
      // The system's command processor is this shell.
      r.argv = {ShellHostPath()};
      r.argv.push_back(s.keep ? "/K" : "/C");
      r.argv.insert(r.argv.end(), s.shellOptions.begin(), s.shellOptions.end());
      if (!s.inputs.empty()) r.argv.push_back(s.inputs);
    }
    r.ownWindows = s.sessionType == PROG_PM;
  }
  r.hostPath = r.argv[0];
  if (r.title.empty()) r.title = FilePart(programPath.empty() ? std::string_view(r.hostPath) : programPath);

  platform::Queue* queue = s.related ? TerminationQueue() : nullptr;
  if (s.related) {
    if (!queue) return ReportError(ERROR_SMG_INVALID_CALL);
    platform::QueueElement stale;
    while (queue->Read(stale, false, 0) == 0) {
    }
    r.terminationQueue = TerminationQueueName();
  }
  SaveShellBlock();
  platform::ReapEndedChildren();
  int launcher = -1;
  uint32_t err = platform::StartSession(r, launcher);
  if (err == ERROR_SMG_INVALID_CALL) return ReportError(err);
  if (err && err != ERROR_SMG_START_IN_BACKGROUND)
    return ReportError(err, programPath.empty() ? std::string_view(r.hostPath) : programPath);
  if (!s.related) return 0;
  return AwaitSession(*queue, launcher, programPath);
}

int StartProgramSession(const std::string& path, const std::string& tail, int type) {
  SessionStart s;
  s.program = path;
  s.inputs = tail;
  if (type & (PROG_DOS | PROG_WINDOWS)) {
    s.sessionType = 7;
    s.windows = (type & PROG_WINDOWS) != 0;
    s.related = true;
  } else {
    // A program with windows of its own: the prompt comes back at once.
    s.sessionType = type & 3;
  }
  return StartSession(s, path);
}

bool RunsWithOwnWindows(int type) {
  if ((type & 3) != PROG_PM) return false;
  // A Linux program that links a GUI toolkit opens windows only on a display
  // and when its output is not taken by a file or a pipe.
  std::vector<std::string> env = ChildEnvironment();
  return platform::DisplayAvailable(env) && platform::IsConsole(1);
}

void SetWindowTitle(std::string_view program) {
  if (Shell.transient || !platform::HasWindowListEntry()) return;
  if (!program.empty()) {
    std::string name = FilePart(program);
    name = name.substr(0, name.find('.'));
    platform::SetWindowListTitle(CutText(name, 32), false);
    return;
  }
  if (!g_titleCaptured) {
    std::string current = platform::InitialWindowListTitle();
    if (current.empty()) current = platform::HasOwnWindow() ? "QORA/32 Window" : "QORA/32 Full Screen";
    g_savedTitle = CutText(current, 60);
    g_titleCaptured = true;
  }
  std::string title;
  if (!BatchWindowTitle(title)) title = g_savedTitle;
  platform::SetWindowListTitle(title, true);
}

void SetSavedWindowTitle(std::string_view title) {
  g_savedTitle = CutText(std::string(title), 60);
  g_titleCaptured = true;
}

}  // namespace qora
