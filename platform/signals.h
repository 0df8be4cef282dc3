// Ctrl+C (SIGINT), Ctrl+Break (SIGQUIT) and termination signals, and
// must-complete sections that hold them back.
#pragma once

namespace qora::platform {

// Installs the handler: it only records the signal and sets the break flag.
void InstallBreakHandler(volatile int* breakFlag);
// Must-complete sections nest; leaving the last one delivers what arrived.
void EnterMustComplete();
void ExitMustComplete();
void ExitAllMustComplete();
int MustCompleteDepth();
// A termination signal (SIGTERM/SIGHUP) arrived.
bool TerminationRequested();
// The break flag is set (for loops inside the platform layer).
bool BreakPending();

// Window-size changes (SIGWINCH) are noted while a watch is held (the line
// editor), so that its key wait returns and the line is drawn anew.
class WindowSizeWatch {
 public:
  WindowSizeWatch();
  ~WindowSizeWatch();
  WindowSizeWatch(const WindowSizeWatch&) = delete;
  WindowSizeWatch& operator=(const WindowSizeWatch&) = delete;
};
// True once after each change seen by a watch.
bool TakeWindowSizeChange();
// A watch is held (the key wait then lets the change in).
bool WindowSizeWatched();

}  // namespace qora::platform
