// Pipes: the command on the right of '|' runs in a second copy of the
// shell, which gets the batch context through the pipe-child channel and
// sends back the unexecuted rest of the line.
#include "core/errors.h"
#include "core/format.h"
#include "core/redirect.h"
#include "core/seams.h"
#include "core/shell.h"
#include "exec/exec.h"
#include "platform/channel.h"
#include "platform/io.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/spawn.h"

namespace qora {

namespace {

constexpr size_t HANDOVER_SIZE = 48 + 600 + 512;
constexpr size_t REPLY_SIZE = 512;

// "\PIPE\PQORA32.%03x", written directly: every shell asks for its
// parent's at start-up.
std::string ChannelName(int pid) {
  char digits[2 * sizeof(unsigned)];
  size_t n = 0;
  for (unsigned v = static_cast<unsigned>(pid); n < 3 || v; v >>= 4) digits[n++] = "0123456789abcdef"[v & 15];
  std::string name = "\\PIPE\\PQORA32.";
  while (n) name += digits[--n];
  return name;
}

// The job group a pipe of this shell created (so its finish hands the
// terminal back), per pipe child.
struct OwnedJob {
  int child = 0;
  bool terminal = false;
};
OwnedJob g_ownedJob;

}  // namespace

void ConnectParentPipe() {
  // Process start-up of every shell: the process control the program
  // runner relies on, then the channel when this shell serves a pipe.
  platform::InitProcessControl();
  int parent = platform::ParentProcessId();
  int fd = platform::OpenNamedPipe(ChannelName(parent), parent);
  if (fd < 0) return;
  std::string context(HANDOVER_SIZE, '\0');
  size_t got = platform::ReadFully(fd, context.data(), context.size());
  if (got != context.size()) {
    platform::CloseHandle(fd);
    return;
  }
  LoadBatchContext(context);
  Shell.parentPipe = fd;
  RunningChild& r = Running();
  r.pipeChildShell = true;
  r.jobGroup = platform::OwnProcessGroup();
}

int StartPipe(const std::string& rest, bool withStderr, RedirectionState& state) {
  RunningChild& r = Running();
  int readEnd = -1, writeEnd = -1;
  if (uint32_t err = platform::CreatePipe(readEnd, writeEnd)) return ReportError(err);
  SaveShellBlock();

  std::string name = ChannelName(platform::ProcessId());
  uint32_t err = 0;
  int listener = platform::CreateNamedPipe(name, err);
  if (listener < 0) {
    platform::CloseHandle(readEnd);
    platform::CloseHandle(writeEnd);
    return ReportError(err);
  }

  std::string text = rest;
  size_t lead = text.find_first_not_of(" \t");
  text.erase(0, lead == std::string::npos ? text.size() : lead);
  platform::SpawnRequest req;
  req.hostPath = ShellHostPath();
  size_t room = req.hostPath.size() < 512 ? 512 - req.hostPath.size() : 0;
  if (text.size() > room) text.resize(room);
  req.argv = {req.hostPath, "/c"};
  if (!text.empty()) req.argv.push_back(text);
  req.env = ChildEnvironment();
  req.stdinFrom = readEnd;
  // The first pipe of a line makes a group for the whole pipeline; the
  // programs of both sides join it.
  bool newJob = r.jobGroup == 0;
  req.processGroup = r.jobGroup;
  bool terminal = newJob && platform::OwnsTerminal();
  req.takeTerminal = terminal;
  int pid = platform::SpawnProgram(req, err);
  platform::CloseHandle(readEnd);
  if (pid < 0) {
    if (terminal) platform::TakeTerminalBack();
    platform::CloseNamedPipe(listener, name);
    platform::CloseHandle(writeEnd);
    return ReportError(err, req.hostPath);
  }
  state.pipeChild = pid;
  r.pipeChildren.push_back(pid);
  if (newJob) {
    r.jobGroup = pid;
    g_ownedJob = {pid, terminal};
  }

  int channel = platform::ConnectNamedPipe(listener, name, pid, err);
  if (channel >= 0) {
    std::string context = SaveBatchContext();
    context.resize(HANDOVER_SIZE, '\0');
    platform::WriteHandle(channel, context);
  }
  state.pipeReturn = channel;

  state.saved[1] = platform::SaveHandle(1);
  platform::DuplicateHandleTo(writeEnd, 1);
  platform::CloseHandle(writeEnd);
  if (withStderr) {
    state.saved[2] = platform::SaveHandle(2);
    platform::DuplicateHandleTo(1, 2);
  }
  return 0;
}

void FinishPipe(RedirectionState& state, std::string* rest) {
  RunningChild& r = Running();
  int pid = state.pipeChild;
  platform::ExitStatus st = AwaitProcess(pid);
  bool owned = g_ownedJob.child == pid;
  bool echoed = owned && g_ownedJob.terminal && platform::TakeTerminalBack();
  // A pipe child ended by the break: it left the report and the rest of
  // the line to this shell.
  if (st.signal == platform::SIGNAL_INTERRUPT || st.signal == platform::SIGNAL_QUIT) {
    if (!BreakFlag) BreakFlag = 3;
  }
  if (BreakFlag && !r.pipeChildShell) CancelRunning(true, echoed);
  if (owned) {
    AwaitProcessGroup(pid);
    r.jobGroup = r.pipeChildShell ? r.jobGroup : 0;
    g_ownedJob = {};
  }
  std::erase(r.pipeChildren, pid);

  platform::EnterMustComplete();
  char reply[REPLY_SIZE + 1] = {};
  if (state.pipeReturn >= 0) {
    platform::ReadFully(state.pipeReturn, reply, REPLY_SIZE);
    platform::CloseHandle(state.pipeReturn);
  }
  state.pipeReturn = -1;
  state.pipeChild = 0;
  if (rest && !BreakFlag) *rest = std::string(reply);
  Shell.lastResult = st.code;
  Shell.errorLevel = st.code;
  platform::ExitMustComplete();
}

}  // namespace qora
