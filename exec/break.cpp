// Ctrl+C and Ctrl+Break: the signal handler only sets BreakFlag; the code
// that notices it reports the break once, ends the running trees, and the
// executor abandons the rest of the line.
#include "core/format.h"
#include "core/seams.h"
#include "core/shell.h"
#include "exec/exec.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/spawn.h"

namespace qora {

namespace {
// Bits kept in BreakFlag next to the cancel flags (3), so that a new signal
// (which sets the flag to 3 again) is reported anew.
constexpr int BREAK_REPORTED = 0x4;
constexpr int BREAK_CANCEL_SHOWN = 0x8;
bool g_echoed = false;  // the terminal itself showed the "^C"

void KillTrees() {
  RunningChild& r = Running();
  if (r.program) {
    if (r.programGroup) platform::KillProcessGroup(r.programGroup);
    else platform::KillProcess(r.program);
  }
  // A top-level shell owns the pipeline's group; a pipe child shares it.
  if (!r.pipeChildren.empty() && r.jobGroup && !r.pipeChildShell) platform::KillProcessGroup(r.jobGroup);
  for (int pid : r.pipeChildren) platform::KillProcess(pid);
}
}  // namespace

RunningChild& Running() {
  static RunningChild running;
  return running;
}

void EndOnTermination() {
  if (!platform::TerminationRequested()) return;
  KillTrees();
  platform::ExitProcess(3);
}

void NoteBreak() {
  EndOnTermination();
  if (!BreakFlag) return;
  KillTrees();
  if (Running().pipeChildShell) {
    // The parent shell reports the break for the whole pipeline and
    // abandons the rest of the line when it sees how this shell ended.
    platform::EndBySignal(platform::SIGNAL_INTERRUPT);
  }
  if (BreakFlag & BREAK_REPORTED) return;
  BreakFlag = BreakFlag | BREAK_REPORTED;
  // The cursor as the edit mode shows it, whatever a program left.
  SetCursorShape(0);
  bool echoed = g_echoed || platform::TerminalEchoesControl();
  FormatToStderr(echoed ? "\n" : "^C\n");
  g_echoed = false;
}

void CancelRunning(bool programRunning, bool echoed) {
  platform::EnterMustComplete();
  g_echoed = echoed;
  NoteBreak();
  if (programRunning && !(BreakFlag & BREAK_CANCEL_SHOWN)) {
    BreakFlag = BreakFlag | BREAK_CANCEL_SHOWN;
    FormatToStderr("External process cancelled by a Ctrl+Break or another process\n");
  }
  platform::ExitMustComplete();
}

}  // namespace qora
