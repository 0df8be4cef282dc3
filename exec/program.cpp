// The program runner: starts an external program in this session and waits
// for its whole process tree.
#include <cstring>

#include "core/commands.h"
#include "core/errors.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "exec/exec.h"
#include "platform/country.h"
#include "platform/files.h"
#include "platform/hostfiles.h"
#include "platform/names.h"
#include "platform/process.h"
#include "platform/spawn.h"
#include "platform/text.h"

namespace qora {

namespace {

using platform::EqualNoCase;

std::string FilePart(std::string_view path) {
  size_t sep = path.find_last_of("\\/:");
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

bool NameIs(std::string_view entry, std::string_view name) {
  return entry.size() > name.size() && entry[name.size()] == '=' && EqualNoCase(entry.substr(0, name.size()), name);
}

// A transient shell asked to run its own program file with /C runs the
// command itself instead of starting another copy.
bool SingleCommandShortcut(const std::string& path, std::string_view tail, int& result) {
  if (InBatchFile() || !Shell.transient) return false;
  if (!EqualNoCase(FilePart(path), Shell.programName)) return false;
  size_t i = 0;
  while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t')) ++i;
  if (tail.size() < i + 2 || tail[i] != SwitchChar() || (tail[i + 1] != 'C' && tail[i + 1] != 'c')) return false;
  Shell.transient = false;
  if (int ver = LookupCommand("VER"); ver >= 0 && Commands[ver].handler) {
    char name[] = "VER";
    char* argv[] = {name, nullptr};
    Commands[ver].handler(1, argv);
  }
  // As at start-up: /C makes the shell transient and the rest is the command.
  Shell.transient = true;
  std::string command(tail.substr(i + 2));
  Shell.lineBuffer = command;
  result = ExecuteLine(Shell.lineBuffer, false, true);
  return true;
}

int WaitForProgram(int pid, bool leadsGroup, bool terminal, bool reapOthers) {
  RunningChild& r = Running();
  r.program = pid;
  r.programGroup = leadsGroup ? pid : 0;
  platform::ExitStatus st = AwaitProcess(pid);
  // A break that arrived as the program ended still cancels it.
  if (BreakFlag) CancelRunning(true);
  if (terminal) {
    bool echoed = platform::TakeTerminalBack();
    // A program killed midway never put its screen modes back.
    if (st.signal) {
      platform::ResetTerminalScreenModes();
      SetCursorShape(0);
    }
    // The terminal's Ctrl+C went to the program, not to this shell.
    if (st.signal == platform::SIGNAL_INTERRUPT || st.signal == platform::SIGNAL_QUIT) {
      BreakFlag = 3;
      CancelRunning(true, echoed);
    }
  }
  // The rest of the tree: what the program left running in its group.
  if (leadsGroup) AwaitProcessGroup(pid, reapOthers);
  r.program = 0;
  r.programGroup = 0;
  return st.code;
}

}  // namespace

platform::ExitStatus AwaitProcess(int pid) {
  for (;;) {
    platform::ExitStatus st = platform::WaitProcess(pid);
    if (st.ended) return st;
    EndOnTermination();
    if (BreakFlag) CancelRunning(true);
  }
}

void AwaitProcessGroup(int pgid, bool reapOthers) {
  while (!platform::WaitProcessGroup(pgid, reapOthers)) {
    EndOnTermination();
    if (BreakFlag) CancelRunning(true);
  }
}

std::vector<std::string> SplitTail(std::string_view tail) {
  std::vector<std::string> args;
  size_t i = 0;
  for (;;) {
    while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t')) ++i;
    if (i >= tail.size()) break;
    std::string cur;
    bool quoted = false;
    while (i < tail.size() && (quoted || (tail[i] != ' ' && tail[i] != '\t'))) {
      if (tail[i] == '\\' && i + 1 < tail.size() && tail[i + 1] == '"') {
        cur += '"';
        i += 2;
      } else if (tail[i] == '"') {
        quoted = !quoted;
        ++i;
      } else {
        cur += tail[i++];
      }
    }
    args.push_back(cur);
  }
  return args;
}

std::string HostArgument(const std::string& arg) {
  bool drive = arg.size() >= 3 && std::isalpha(static_cast<unsigned char>(arg[0])) && arg[1] == ':' &&
               (arg[2] == '\\' || arg[2] == '/') && platform::DriveMapped(arg[0]);
  if (!drive) {
    size_t sep = arg.find('\\');
    if (sep == std::string::npos) return arg;
    // A name under a directory of its own: "\d+" is a pattern, not a root file.
    size_t last = arg.find_last_of("\\/");
    std::string dir = arg.substr(0, last);
    if (dir.empty() || dir == "\\" || dir == "/" || !platform::IsDirectoryName(dir)) return arg;
  }
  std::string host = platform::HostPath(arg);
  bool relative = !drive && arg[0] != '\\' && arg[0] != '/';
  if (relative) {
    std::string cwd = platform::HostPath(platform::CurrentDirectory(platform::CurrentDrive()));
    if (cwd != "/") cwd += '/';
    if (host.compare(0, cwd.size(), cwd) == 0) host.erase(0, cwd.size());
  }
  return host;
}

namespace {

// The child's environment, made again only when the shell's block, PATH's
// host form (it may depend on the disk) or the current directory changed.
struct ChildEnvironmentKept {
  std::string seen;           // the environment's block it was taken from
  std::string before, after;  // the entries before and after PATH, PWD left out
  std::string path;           // PATH's value
  bool hasPath = false;
  std::string hostPath, cwd;  // PATH's host form and PWD as the block has them
  std::string block;          // the child's: "name=value" strings each ended by NUL
  std::vector<char*> entries;  // the starts of the block's entries, then null
};

const ChildEnvironmentKept& CurrentChildEnvironment() {
  static ChildEnvironmentKept kept;
  auto take = [](std::string_view e, void* p) {
    auto& k = *static_cast<ChildEnvironmentKept*>(p);
    if (NameIs(e, "PWD")) return true;
    if (NameIs(e, "PATH") && !k.hasPath) {
      k.hasPath = true;
      k.path.assign(e.substr(5));
      return true;
    }
    (k.hasPath ? k.after : k.before).append(e).push_back('\0');
    return true;
  };
  const std::string_view now = EnvironmentBlockView();
  bool changed = now.empty() || now != kept.seen || kept.entries.empty();
  if (changed) {
    kept.before.clear();
    kept.after.clear();
    kept.path.clear();
    kept.hasPath = false;
    // The block is read in place: nothing changes it meanwhile.
    if (now.empty()) ForEachEnvironmentEntry(take, &kept);
    for (size_t i = 0; i < now.size() && now[i];) {
      const void* nul = std::memchr(now.data() + i, '\0', now.size() - i);
      if (!nul) break;
      const size_t n = static_cast<size_t>(static_cast<const char*>(nul) - now.data()) - i;
      take(now.substr(i, n), &kept);
      i += n + 1;
    }
    kept.seen.assign(now);
  }
  std::string hostPath = kept.hasPath ? platform::HostPathList(kept.path) : std::string();
  std::string cwd = platform::CurrentHostDirectory();
  if (cwd.empty()) cwd = platform::HostPath(platform::CurrentDirectory(platform::CurrentDrive()));
  if (!changed && hostPath == kept.hostPath && cwd == kept.cwd) return kept;
  kept.hostPath = std::move(hostPath);
  kept.cwd = std::move(cwd);
  std::string& block = kept.block;
  block.clear();
  block.reserve(kept.before.size() + kept.hostPath.size() + kept.after.size() + kept.cwd.size() + 64);
  block.append(kept.before);
  if (kept.hasPath) block.append("PATH=").append(kept.hostPath).push_back('\0');
  block.append(kept.after);
  block.append("PWD=").append(kept.cwd).push_back('\0');
  kept.entries.clear();
  for (size_t i = 0, end; i < block.size() && (end = block.find('\0', i)) != std::string::npos; i = end + 1)
    kept.entries.push_back(block.data() + i);
  kept.entries.push_back(nullptr);
  return kept;
}

}  // namespace

std::vector<std::string> ChildEnvironment() {
  const ChildEnvironmentKept& kept = CurrentChildEnvironment();
  std::vector<std::string> env;
  env.reserve(kept.entries.size());
  for (char* e : kept.entries)
    if (e) env.emplace_back(e);
  return env;
}

std::string ShellHostPath() { return platform::HostPath(platform::ProgramPath()); }

int RunProgram(int argc, char** argv) {
  std::string path = argv[0];
  std::string tail = argc > 1 && argv[1] ? argv[1] : "";
  // The name comes in upper case: the search's own answer, or a look-up
  // here once, gives the on-disk name the type query and the start use.
  platform::FileVersion version;
  bool versioned = false;
  std::string host = TakeFoundProgram(path, version, versioned);
  int result = 0;
  if (SingleCommandShortcut(path, tail, result)) return result;
  if (host.empty()) host = platform::HostPath(path);
  bool shellScript = false;
  int type = QueryHostProgramType(host, shellScript, versioned ? &version : nullptr);
  // A Linux script of this shell is a batch file (or REXX program) here:
  // starting it would only start another copy of the shell to read it.
  if (shellScript) return RunCmdScript(path, tail);
  if (type < 0) {
    result = ReportError(static_cast<uint32_t>(-type), path);
    Shell.errorLevel = result;
    return result;
  }
  path = platform::UpperText(path);
  if ((type & (PROG_DOS | PROG_WINDOWS)) || RunsWithOwnWindows(type)) {
    result = StartProgramSession(path, tail, type);
    Shell.errorLevel = result;
    return result;
  }

  SaveShellBlock();
  size_t room = path.size() < 512 ? 512 - path.size() : 0;
  if (tail.size() > room) tail.resize(room);
  platform::SpawnRequest req;
  req.hostPath = host;
  req.argv.push_back(req.hostPath);
  for (auto& a : SplitTail(tail)) req.argv.push_back(HostArgument(a));
  RunningChild& r = Running();
  // Inside a pipeline every program shares the pipeline's group, which owns
  // the terminal already.
  req.processGroup = r.jobGroup;
  // Nothing else waits for other children here: ended ones are reaped.
  const bool reapOthers = !r.jobGroup && r.pipeChildren.empty();
  if (reapOthers) platform::ReapEndedChildren();
  bool terminal = !r.jobGroup && platform::OwnsTerminal();
  req.takeTerminal = terminal;
  uint32_t err = 0;
  SetWindowTitle(path);
  req.envp = CurrentChildEnvironment().entries.data();
  int pid = platform::SpawnProgram(req, err);
  if (pid < 0) {
    SetWindowTitle({});
    if (terminal) platform::TakeTerminalBack();
    result = ReportError(err, path);
    Shell.errorLevel = result;
    return result;
  }
  result = WaitForProgram(pid, r.jobGroup == 0, terminal, reapOthers);
  SetWindowTitle({});
  Shell.errorLevel = result;
  return result;
}

}  // namespace qora
