#include "platform/spawn.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <ctime>
#include <unistd.h>

#include "platform/oserrors.h"
#include "platform/errors.h"
#include "platform/layout.h"
#include "platform/signals.h"

namespace qora::platform {

namespace {
int g_tty = -1;
bool g_haveModes = false;
struct termios g_modes;

// Signals the shell itself ignores or catches, put back to their defaults in
// every program it starts.
const int kResetSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTTOU, SIGTTIN, SIGTSTP, SIGCHLD};
}  // namespace

void InitProcessControl() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // A reader that went away is a write error, not the end of the shell.
  SetSignalAction(SIGPIPE, &ignore);
  // Taking the terminal back from the background must not stop the shell.
  for (int s : {SIGTTOU, SIGTTIN, SIGTSTP}) SetSignalAction(s, &ignore);
  if (::isatty(0) == 1) g_tty = ::fcntl(0, F_DUPFD_CLOEXEC, 10);
}

namespace {

bool g_foreignHandlers = false;
// The last look for ended children found none at all, and the shell has
// started none since: another look would find none either. (Not trusted
// once a library that may start processes of its own is loaded.)
bool g_childless = false;
// Every orphan of a program's tree comes back to the shell.
bool g_subreaper = false;

// What the child does between its start and the program's: the work of
// posix_spawn with the attributes SpawnProgram sets.
struct ChildPlan {
  const char* path;
  char* const* argv;
  char* const* envp;
  bool detached;
  int processGroup;
  int tty;        // made the foreground of the child's group when >= 0
  int stdinFrom;  // becomes standard input when >= 0
  int error;      // the child's errno when it could not start the program
  int resets[31];  // the signals put back to their defaults
  int resetCount;
  bool setMask;   // the child starts with signals blocked: the program gets none
};

[[noreturn]] void ChildFailed(ChildPlan& plan, int err) {
  plan.error = err;
  ::_exit(127);
}

// Runs in the child, which shares the shell's memory until it starts the
// program. No handler of the shell may run here: the child starts with its
// handlers at their defaults, or with every signal blocked until each is
// put back. (A signal inherited as ignored and never touched by the shell
// stays so.) The terminal is taken while SIGTTOU is still ignored or
// blocked: from the background group it would stop the child otherwise.
int ChildMain(void* arg) {
  ChildPlan& plan = *static_cast<ChildPlan*>(arg);
  if (plan.detached ? ::setsid() < 0 : ::setpgid(0, plan.processGroup) != 0) ChildFailed(plan, errno);
  if (plan.tty >= 0 && ::tcsetpgrp(plan.tty, ::getpgrp()) != 0) ChildFailed(plan, errno);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int i = 0; i < plan.resetCount; ++i) ::sigaction(plan.resets[i], &dfl, nullptr);
  if (plan.stdinFrom > 0 && ::dup2(plan.stdinFrom, 0) < 0) ChildFailed(plan, errno);
  if (plan.stdinFrom == 0 && ::fcntl(0, F_SETFD, 0) != 0) ChildFailed(plan, errno);
  if (plan.detached) {
    for (int fd = 0; fd < 3; ++fd) {
      int n = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (n < 0) ChildFailed(plan, errno);
      if (n != fd) {
        if (::dup2(n, fd) < 0) ChildFailed(plan, errno);
        ::close(n);
      }
    }
  }
  if (plan.setMask) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
  }
  ::execve(plan.path, plan.argv, plan.envp);
  ChildFailed(plan, errno);
}

alignas(64) QORA_LARGE_BUFFER char g_childStack[64 * 1024];

#if defined(__x86_64__)
// clone3's arguments (the first version of the structure).
struct CloneArgs {
  uint64_t flags, pidfd, childTid, parentTid, exitSignal, stack, stackSize, tls;
};
constexpr uint64_t kCloneClearSighand = 0x100000000ULL;
static_assert(SYS_clone3 == 435 && SYS_exit == 60);

// clone3, the child running fn(arg) on the new stack and ending with its
// result. Returns the child's pid or -errno.
[[gnu::naked]] long Clone3(CloneArgs*, size_t, int (*)(void*), void*) {
  asm volatile(
      "mov %rdx, %r8\n"
      "mov %rcx, %r9\n"
      "mov $435, %eax\n"
      "syscall\n"
      "test %rax, %rax\n"
      "jnz 1f\n"
      "xor %ebp, %ebp\n"
      "mov %r9, %rdi\n"
      "call *%r8\n"
      "mov %eax, %edi\n"
      "mov $60, %eax\n"
      "syscall\n"
      "hlt\n"
      "1: ret\n");
}

bool g_noClone3 = false;  // the system refused it once
#endif

// Starts the child with its handlers cleared (clone3): no mask is set
// either side. Returns the pid, -1 with the errno in `err`, or 0 where
// clone3 is not there.
int CloneClearingHandlers(ChildPlan& plan, int& err) {
#if defined(__x86_64__)
  if (g_noClone3) return 0;
  CloneArgs args{};
  args.flags = CLONE_VM | CLONE_VFORK | kCloneClearSighand;
  args.exitSignal = SIGCHLD;
  args.stack = reinterpret_cast<uint64_t>(g_childStack);
  args.stackSize = sizeof g_childStack;
  plan.error = 0;
  long r = Clone3(&args, sizeof args, ChildMain, &plan);
  if (r == -ENOSYS || r == -EINVAL || r == -EPERM) {
    // No clone3, no clearing of handlers, or a filter that forbids it.
    g_noClone3 = true;
    return 0;
  }
  if (r < 0) {
    err = static_cast<int>(-r);
    return -1;
  }
  err = plan.error;
  return static_cast<int>(r);
#else
  (void)plan;
  (void)err;
  return 0;
#endif
}

void SetResets(ChildPlan& plan, uint32_t signals) {
  plan.resetCount = 0;
  for (int sig = 1; sig <= 31; ++sig)
    if ((signals >> (sig - 1)) & 1u) plan.resets[plan.resetCount++] = sig;
}

// Starts the child sharing the shell's memory (CLONE_VM | CLONE_VFORK): no
// copy of the page tables. `handled`: the signals with a handler of the
// shell's; `ignored`: the ones it ignores that the program gets at their
// defaults. Where the child's handlers can be cleared as it starts, only
// the ignored ones are put back; otherwise every signal is blocked while
// the child puts back both. Returns the pid, or -1 with the errno in `err`.
int CloneChild(ChildPlan& plan, uint32_t handled, uint32_t ignored, bool block, int& err) {
  int pid = 0;
  if (!block) {
    SetResets(plan, ignored);
    plan.setMask = !SignalMaskEmpty();
    pid = CloneClearingHandlers(plan, err);
  }
  if (pid == 0) {
    SetResets(plan, handled | ignored);
    plan.setMask = true;
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &old);
    plan.error = 0;
    pid = ::clone(ChildMain, g_childStack + sizeof g_childStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    err = pid < 0 ? errno : plan.error;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  if (pid > 0 && err) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
  }
  return pid;
}

}  // namespace

void NoteForeignSignalHandlers() {
  g_foreignHandlers = true;
  g_childless = false;
}

void NoteChildStarted() { g_childless = false; }

int SpawnProgram(const SpawnRequest& req, uint32_t& error) {
  g_subreaper = BecomeSubreaper();
  NoteChildStarted();
  std::vector<char*> argv, envList;
  argv.reserve(req.argv.size() + 1);
  for (const auto& a : req.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  char* const* envp = req.envp;
  if (!envp) {
    envList.reserve(req.env.size() + 1);
    for (const auto& e : req.env) envList.push_back(const_cast<char*>(e.c_str()));
    envList.push_back(nullptr);
    envp = envList.data();
  }

  bool terminal = req.takeTerminal && !req.detached && g_tty >= 0;
  if (terminal && !g_haveModes) g_haveModes = ::tcgetattr(g_tty, &g_modes) == 0;
  if (!g_foreignHandlers) {
    ChildPlan plan{req.hostPath.c_str(), argv.data(), envp, req.detached, req.processGroup,
                   terminal ? g_tty : -1, req.stdinFrom, 0, {}, 0, false};
    // A handler goes in any case; an ignored signal of the reset list too.
    const SignalActions& now = CurrentSignalActions();
    uint32_t ignored = 0;
    for (int s : kResetSignals) ignored |= now.notDefault & ~now.handled & (1u << (s - 1));
    // The child takes the terminal before its SIGTTOU is put back: it must
    // be ignored by then, or blocked.
    const bool block = terminal && !(ignored & (1u << (SIGTTOU - 1)));
    int rc = 0;
    int pid = CloneChild(plan, now.handled, ignored, block, rc);
    if (pid < 0 && rc == EPERM && req.processGroup != 0 && !req.detached) {
      // The group to join is gone: the program leads a group of its own.
      plan.processGroup = 0;
      pid = CloneChild(plan, now.handled, ignored, block, rc);
    }
    if (pid < 0) {
      error = rc == ENOEXEC ? ERROR_BAD_EXE_FORMAT : OsErrorFromErrno(rc);
      return -1;
    }
    if (terminal) ::tcsetpgrp(g_tty, req.processGroup ? req.processGroup : pid);
    error = 0;
    return pid;
  }

  // Libraries' own handlers are not known here: posix_spawn looks at every signal.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  flags |= req.detached ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setpgroup(&attr, req.processGroup);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : kResetSignals) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, flags);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child takes the terminal itself before it runs, so it never reads
  // from the terminal while still in the background.
  if (terminal) posix_spawn_file_actions_addtcsetpgrp_np(&actions, g_tty);
  if (req.stdinFrom >= 0) posix_spawn_file_actions_adddup2(&actions, req.stdinFrom, 0);
  if (req.detached) {
    // Nothing of this shell's terminal or pipes.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }

  pid_t pid = -1;
  int rc = posix_spawn(&pid, req.hostPath.c_str(), &actions, &attr, argv.data(), envp);
  if (rc == EPERM && req.processGroup != 0 && !req.detached) {
    // The group to join is gone: the program leads a group of its own.
    posix_spawnattr_setpgroup(&attr, 0);
    rc = posix_spawn(&pid, req.hostPath.c_str(), &actions, &attr, argv.data(), envp);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    error = rc == ENOEXEC ? ERROR_BAD_EXE_FORMAT : OsErrorFromErrno(rc);
    return -1;
  }
  if (terminal) ::tcsetpgrp(g_tty, req.processGroup ? req.processGroup : pid);
  error = 0;
  return pid;
}

ExitStatus WaitProcess(int pid) {
  ExitStatus st;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WUNTRACED);
    if (r < 0) {
      if (errno == EINTR) return st;
      st.ended = true;  // not ours any more (someone reaped it)
      return st;
    }
    if (WIFSTOPPED(status)) {
      pid_t group = ::getpgid(pid);
      ::kill(group > 0 ? -group : pid, SIGCONT);
      continue;
    }
    st.ended = true;
    if (WIFSIGNALED(status)) {
      st.signal = WTERMSIG(status);
      st.code = 128 + st.signal;
    } else {
      st.code = WEXITSTATUS(status);
    }
    return st;
  }
}

namespace {
// Reaps every child that has ended; true when no child at all is left.
bool ReapAllEnded() {
  int status;
  pid_t r;
  while ((r = ::waitpid(-1, &status, WNOHANG)) > 0) {
  }
  const bool none = r < 0 && errno == ECHILD;
  if (none && !g_foreignHandlers) g_childless = true;
  return none;
}
}  // namespace

bool WaitProcessGroup(int pgid, bool reapOthers) {
  for (;;) {
    int status = 0;
    bool none = false;
    if (reapOthers) {
      // With no child at all left, none of the group is there to wait for,
      // and nothing of the program's tree lives on (every orphan of it
      // would be one of ours).
      none = ReapAllEnded();
      if (none && g_subreaper) return true;
    }
    if (!none) {
      pid_t r = ::waitpid(-pgid, &status, 0);
      if (r > 0) continue;
      if (errno == EINTR) return false;
    }
    // None of the group is our child: wait while others of it still live
    // (their parents reap them, or they come back to us as orphans).
    if (::kill(-pgid, 0) != 0 && errno == ESRCH) return true;
    struct timespec ts {0, 10 * 1000 * 1000};
    if (::nanosleep(&ts, nullptr) != 0 && errno == EINTR) return false;
  }
}

void ReapEndedChildren() {
  if (!g_childless) ReapAllEnded();
}

void KillProcessGroup(int pgid) {
  if (pgid > 0) ::kill(-pgid, SIGKILL);
}

void KillProcess(int pid) {
  if (pid > 0) ::kill(pid, SIGKILL);
}

bool ProcessEnded(int pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
  return info.si_pid == pid;
}

bool OwnsTerminal() { return g_tty >= 0 && ::tcgetpgrp(g_tty) == ::getpgrp(); }

void GiveTerminal(int pgid) {
  if (g_tty < 0) return;
  if (!g_haveModes) g_haveModes = ::tcgetattr(g_tty, &g_modes) == 0;
  ::tcsetpgrp(g_tty, pgid);
}

bool TakeTerminalBack() {
  if (g_tty < 0) return false;
  struct termios now;
  bool echoes = ::tcgetattr(g_tty, &now) == 0 && (now.c_lflag & (ISIG | ECHO | ECHOCTL)) == (ISIG | ECHO | ECHOCTL);
  ::tcsetpgrp(g_tty, ::getpgrp());
  if (g_haveModes) ::tcsetattr(g_tty, TCSADRAIN, &g_modes);
  g_haveModes = false;
  return echoes;
}

void ResetTerminalScreenModes() {
  if (g_tty < 0) return;
  // Normal cursor keys, numeric keypad, the normal screen (1047: without
  // moving the cursor), a visible cursor.
  static const char kModes[] = "\033[?1l\033>\033[?1047l\033[?25h";
  size_t done = 0;
  while (done < sizeof kModes - 1) {
    ssize_t n = ::write(g_tty, kModes + done, sizeof kModes - 1 - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

bool TerminalEchoesControl() {
  struct termios now;
  return OwnsTerminal() && ::tcgetattr(g_tty, &now) == 0 &&
         (now.c_lflag & (ISIG | ECHO | ECHOCTL)) == (ISIG | ECHO | ECHOCTL);
}

int OwnProcessGroup() { return static_cast<int>(::getpgrp()); }

}  // namespace qora::platform

namespace qora::platform {
static_assert(SIGNAL_INTERRUPT == SIGINT && SIGNAL_QUIT == SIGQUIT);

void EndBySignal(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}
}  // namespace qora::platform
