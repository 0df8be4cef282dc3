#include "platform/signals.h"

#include <csignal>
#include <pthread.h>

namespace qora::platform {

namespace {
volatile int* g_flag = nullptr;
volatile std::sig_atomic_t g_terminate = 0;
int g_depth = 0;

void OnSignal(int sig) {
  if (sig == SIGTERM || sig == SIGHUP) g_terminate = 1;
  if (g_flag) *g_flag = 3;
}

sigset_t BreakSet() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGINT);
  sigaddset(&s, SIGQUIT);
  sigaddset(&s, SIGTERM);
  sigaddset(&s, SIGHUP);
  return s;
}
}  // namespace

void InstallBreakHandler(volatile int* breakFlag) {
  g_flag = breakFlag;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: blocking waits return and look at the flag
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGQUIT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

void EnterMustComplete() {
  if (g_depth++ == 0) {
    sigset_t s = BreakSet();
    pthread_sigmask(SIG_BLOCK, &s, nullptr);
  }
}

void ExitMustComplete() {
  if (g_depth > 0 && --g_depth == 0) {
    sigset_t s = BreakSet();
    pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
  }
}

void ExitAllMustComplete() {
  while (g_depth > 0) ExitMustComplete();
}

int MustCompleteDepth() { return g_depth; }

bool TerminationRequested() { return g_terminate != 0; }

}  // namespace qora::platform
