#include "platform/signals.h"

#include <csignal>
#include <initializer_list>

namespace qora::platform {

namespace {
SignalActions g_actions;
bool g_actionsKnown = false;
int g_maskInherited = -1;  // 1: empty, 0: not, -1: not asked yet
int g_watches = 0;

bool IsHandler(const struct sigaction& a) {
  return (a.sa_flags & SA_SIGINFO) || (a.sa_handler != SIG_DFL && a.sa_handler != SIG_IGN);
}

// Signal `sig` (1-31) has the action `a` now.
void Record(int sig, const struct sigaction& a) {
  const uint32_t bit = 1u << (sig - 1);
  const bool handled = IsHandler(a);
  g_actions.handled = handled ? g_actions.handled | bit : g_actions.handled & ~bit;
  g_actions.notDefault = handled || a.sa_handler == SIG_IGN ? g_actions.notDefault | bit : g_actions.notDefault & ~bit;
}
}  // namespace

int SetSignalAction(int sig, const struct sigaction* act, struct sigaction* old) {
  int rc = ::sigaction(sig, act, old);
  if (rc == 0 && act && sig >= 1 && sig <= 31) Record(sig, *act);
  return rc;
}

const SignalActions& CurrentSignalActions() {
  if (!g_actionsKnown) {
    g_actionsKnown = true;
    g_actions = {};
    for (int sig = 1; sig <= 31; ++sig) {
      struct sigaction a {};
      if (::sigaction(sig, nullptr, &a) == 0) Record(sig, a);
    }
  }
  return g_actions;
}

namespace {
volatile int* g_flag = nullptr;
volatile std::sig_atomic_t g_terminate = 0;
// The handler only records the break, so holding it back needs no signal
// mask: inside a section the break waits in g_pending until the last section
// is left. (Masking would cost two system calls for every command.)
volatile std::sig_atomic_t g_depth = 0;
volatile std::sig_atomic_t g_pending = 0;

void OnSignal(int sig) {
  if (sig == SIGTERM || sig == SIGHUP) g_terminate = 1;
  if (g_depth > 0) g_pending = 1;
  else if (g_flag) *g_flag = 3;
}
}  // namespace

void InstallBreakHandler(volatile int* breakFlag) {
  g_flag = breakFlag;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: blocking waits return and look at the flag
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) SetSignalAction(s, &sa);
}

void EnterMustComplete() { g_depth = g_depth + 1; }

void ExitMustComplete() {
  if (g_depth > 0) g_depth = g_depth - 1;
  if (g_depth == 0 && g_pending) {
    g_pending = 0;
    if (g_flag) *g_flag = 3;
  }
}

void ExitAllMustComplete() {
  g_depth = 1;
  ExitMustComplete();
}

int MustCompleteDepth() { return g_depth; }

bool TerminationRequested() { return g_terminate != 0; }

bool BreakPending() { return g_flag && *g_flag; }

bool SignalMaskEmpty() {
  if (g_maskInherited < 0) {
    sigset_t now;
    g_maskInherited = pthread_sigmask(SIG_BLOCK, nullptr, &now) == 0 && sigisemptyset(&now);
  }
  return g_maskInherited == 1 && g_watches == 0;
}

namespace {
volatile std::sig_atomic_t g_resized = 0;
struct sigaction g_oldWinch {};
void OnResize(int) { g_resized = 1; }
}  // namespace

WindowSizeWatch::WindowSizeWatch() {
  if (g_watches++ > 0) return;
  struct sigaction sa {};
  sa.sa_handler = OnResize;
  sigemptyset(&sa.sa_mask);
  // Restarted: only the key wait (poll, which never restarts) is cut short.
  sa.sa_flags = SA_RESTART;
  SetSignalAction(SIGWINCH, &sa, &g_oldWinch);
  // Held back outside the key wait, which lets it in (KeyboardByte): a
  // change just before the wait still ends it.
  sigset_t winch;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  pthread_sigmask(SIG_BLOCK, &winch, nullptr);
}

WindowSizeWatch::~WindowSizeWatch() {
  if (--g_watches > 0) return;
  SetSignalAction(SIGWINCH, &g_oldWinch);
  sigset_t winch;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  pthread_sigmask(SIG_UNBLOCK, &winch, nullptr);
}

bool WindowSizeWatched() { return g_watches > 0; }

bool TakeWindowSizeChange() {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

}  // namespace qora::platform
