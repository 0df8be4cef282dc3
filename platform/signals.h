// Ctrl+C (SIGINT), Ctrl+Break (SIGQUIT) and termination signals, and
// must-complete sections that hold them back.
#pragma once
#include <cstdint>

struct sigaction;

namespace qora::platform {

// Every change of a signal's action in the shell goes through here (the
// arguments and result of sigaction), so that a program's start knows which
// signals have a handler of the shell's own without asking for each.
int SetSignalAction(int sig, const struct ::sigaction* act, struct ::sigaction* old = nullptr);
// The standard signals (bit n - 1 for signal n, 1-31) that have a handler,
// and those not at their default action (a handler, or ignored). Asked of
// the system once, at the first call (a runtime's handlers from before
// main, what the shell inherited); kept up to date by SetSignalAction.
struct SignalActions {
  uint32_t handled = 0, notDefault = 0;
};
const SignalActions& CurrentSignalActions();
// No signal is blocked in the shell: the signal mask it inherited was empty
// (asked once, at the first call) and no window-size watch is held.
bool SignalMaskEmpty();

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
