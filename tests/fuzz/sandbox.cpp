/*
 * Shuts a fuzzing process in before it handles input. The C library calls that start programs are
 * replaced by stubs that fail, and Setup then rewrites the path arguments, makes a work and a
 * runtime directory, drops the terminal and applies Landlock. Opening the terminal and making the
 * directories come before Confine, because afterwards writes are refused outside the listed
 * directories. The paths and the timer that Setup stores are what ClearWork and each BreakTimer
 * use later, so Setup has to run first.
 */
#include "tests/fuzz/fuzz.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/landlock.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <csignal>
#include <ctime>
#include <unistd.h>
#include <vector>

#include "core/shell.h"
#include "platform/names.h"
#include "platform/signals.h"

// No program starts from a fuzz target: these replace the C library's ways
// of starting one (the executable's definitions win over the library's).
namespace {
// An exec call returns only when it fails, so -1 with errno set is a result its callers must
// already handle.
int NoExec() {
  errno = EACCES;
  return -1;
}
}  // namespace

extern "C" {
pid_t fork() {
  errno = EAGAIN;
  return -1;
}
pid_t vfork() { return fork(); }
// The spawn functions return the error number itself rather than -1 with errno.
int posix_spawn(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const[],
                char* const[]) {
  return EAGAIN;
}
int posix_spawnp(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const[],
                 char* const[]) {
  return EAGAIN;
}
int execve(const char*, char* const[], char* const[]) { return NoExec(); }
int execv(const char*, char* const[]) { return NoExec(); }
int execvp(const char*, char* const[]) { return NoExec(); }
int execvpe(const char*, char* const[], char* const[]) { return NoExec(); }
int execl(const char*, const char*, ...) { return NoExec(); }
int execlp(const char*, const char*, ...) { return NoExec(); }
int execle(const char*, const char*, ...) { return NoExec(); }
int system(const char*) { return -1; }
FILE* popen(const char*, const char*) {
  errno = EAGAIN;
  return nullptr;
}
}

namespace qora::fuzz {

namespace {

std::string g_workHost, g_workShell;
// Shared by every BreakTimer: arming it replaces the earlier setting and destroying one disarms
// it, so only one object may live at a time.
timer_t g_breakTimer;

// Confine adds this bit only from ABI 3 on, since a kernel refuses a ruleset naming rights it does
// not know.
constexpr uint64_t kTruncate = 1ULL << 14;  // Landlock ABI 3
constexpr uint64_t kWrite = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                            LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                            LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK |
                            LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;

// Prints errno, so call it straight after the failing call. _Exit runs no atexit handlers.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz sandbox: %s: %s\n", what, std::strerror(errno));
  std::_Exit(2);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Grants the rights on the path and all below it. The O_PATH descriptor only identifies the place
// and is not needed once the rule is added.
void AddRule(int ruleset, const std::string& path, uint64_t access) {
  int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) Fail(path.c_str());
  landlock_path_beneath_attr rule{};
  rule.allowed_access = access;
  rule.parent_fd = fd;
  if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) Fail("landlock rule");
  ::close(fd);
}

// Writes and directory listings only below the directories given.
void Confine(const std::vector<std::string>& writable, const std::vector<std::string>& listable) {
  // With a null attribute, size 0 and this flag the call returns the ABI number, not a descriptor.
  long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) {
    std::fprintf(stderr, "fuzz sandbox: the kernel has no Landlock; not running unconfined\n");
    std::_Exit(77);
  }
  // ABI 2, for example, gives kWrite plus REFER but not kTruncate.
  uint64_t write = kWrite | (abi >= 2 ? LANDLOCK_ACCESS_FS_REFER : 0) | (abi >= 3 ? kTruncate : 0);
  landlock_ruleset_attr attr{};
  // A handled right is denied wherever no rule grants it. Rights left out, such as reading a file,
  // stay unrestricted.
  attr.handled_access_fs = write | LANDLOCK_ACCESS_FS_READ_DIR;
  int ruleset = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (ruleset < 0) Fail("landlock ruleset");
  for (const auto& dir : writable) AddRule(ruleset, dir, write | LANDLOCK_ACCESS_FS_READ_DIR);
  for (const auto& dir : listable) AddRule(ruleset, dir, LANDLOCK_ACCESS_FS_READ_DIR);
  // /dev/null is no directory, so its rule may hold file rights only; READ_DIR here would make the
  // call fail.
  AddRule(ruleset, "/dev/null", LANDLOCK_ACCESS_FS_WRITE_FILE | (abi >= 3 ? kTruncate : 0));
  // Without this flag an unprivileged process may not restrict itself.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) Fail("no_new_privs");
  if (::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) Fail("landlock restrict");
  ::close(ruleset);
}

// The error_code overloads keep a failed removal from throwing out of an exit handler.
void RemoveWork() {
  std::error_code ec;
  std::filesystem::remove_all(g_workHost, ec);
  std::filesystem::remove_all(g_workHost + "-run", ec);
}

}  // namespace

void Setup(int* argc, char*** argv) {
  // libFuzzer writes new inputs to its first corpus directory and crashes
  // to the artifact prefix; it reads the other corpus directories. It finds
  // them after this, from another current directory: they become absolute.
  static std::vector<std::string> absolute;
  // argv will point into these strings, so the vector must not reallocate. Each argument is kept
  // at most once, which makes argc enough room.
  absolute.reserve(static_cast<size_t>(*argc));
  auto keep = [&](int i, std::string text) {
    absolute.push_back(std::move(text));
    (*argv)[i] = absolute.back().data();
  };
  std::vector<std::string> writable, listable;
  bool firstCorpus = true;
  for (int i = 1; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    for (const char* option : {"-artifact_prefix=", "-dict=", "-exact_artifact_path="}) {
      std::string_view o(option);
      if (arg.rfind(o, 0) != 0 || arg.size() == o.size()) continue;
      std::string value = arg.substr(o.size());
      std::string path = std::filesystem::absolute(value).string();
      if (value.back() == '/') path += '/';
      keep(i, std::string(o) + path);
      // The parent of "/w/out/" and of "/w/out/x-" is "/w/out" in both cases, the directory that
      // artifacts go to. A dictionary is only read.
      if (o != "-dict=") writable.push_back(std::filesystem::path(path).parent_path().string());
    }
    if (arg[0] != '-' && IsDirectory(arg)) {
      std::string path = std::filesystem::absolute(arg).string();
      keep(i, path);
      (firstCorpus ? writable : listable).push_back(path);
      firstCorpus = false;
    }
  }

  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp && *tmp ? tmp : "/tmp") + std::string("/qora-fuzz-XXXXXX");
  if (!::mkdtemp(base.data())) Fail("mkdtemp");
  // With links resolved, this is the name the system reports for the current directory after the
  // chdir below.
  g_workHost = std::filesystem::canonical(base).string();
  std::atexit(RemoveWork);
  writable.push_back(g_workHost);

  const std::string run = g_workHost + "-run";
  if (::mkdir(run.c_str(), 0700) != 0) Fail("runtime directory");
  writable.push_back(run);
  ::setenv("QORARUNTIME", run.c_str(), 1);
  ::setenv("QORACLOCK", (run + "/clock").c_str(), 1);
  ::setenv("HOME", run.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", run.c_str(), 1);
  ::setenv("QORASESSION", "test", 1);
  ::setenv("PATH", "/usr/bin:/bin", 1);
  ::setenv("LANG", "C", 1);
  ::setenv("LC_ALL", "C", 1);
  ::setenv("TERM", "dumb", 1);
  ::unsetenv("QORADRIVES");

  // No terminal to read keys from or to draw on.
  int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    ::ioctl(tty, TIOCNOTTY);
    ::close(tty);
  }
  int null = ::open("/dev/null", O_RDWR);
  if (null < 0) Fail("/dev/null");
  ::dup2(null, 0);
  ::dup2(null, 1);
  // If descriptor 0 or 1 was closed at the start, open may have returned it, and closing it would
  // undo the dup2.
  if (null > 1) ::close(null);

  listable.push_back("/proc");  // LeakSanitizer lists the process's threads
  if (::chdir(g_workHost.c_str()) != 0) Fail("chdir");
  Confine(writable, listable);
  platform::InitDrives();
  g_workShell = platform::ShellPath(g_workHost);

  platform::InstallBreakHandler(&BreakFlag);
  sigevent ev{};
  ev.sigev_notify = SIGEV_SIGNAL;
  ev.sigev_signo = SIGQUIT;
  if (::timer_create(CLOCK_MONOTONIC, &ev, &g_breakTimer) != 0) Fail("timer");
}

// Splits the time because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000
// ns. The zero interval makes it fire once; 0 ms leaves it disarmed.
BreakTimer::BreakTimer(int ms) {
  itimerspec t{};
  t.it_value.tv_sec = ms / 1000;
  t.it_value.tv_nsec = (ms % 1000) * 1000000L;
  ::timer_settime(g_breakTimer, 0, &t, nullptr);
}

// Disarms first and clears the flag last, so a late signal cannot carry a break into the next
// input.
BreakTimer::~BreakTimer() {
  itimerspec off{};
  ::timer_settime(g_breakTimer, 0, &off, nullptr);
  platform::ExitAllMustComplete();
  BreakFlag = 0;
}

const std::string& WorkHost() { return g_workHost; }
const std::string& WorkShell() { return g_workShell; }

// Keeps the directory itself, since the Landlock rule and the current directory are tied to it and
// not to its name.
void ClearWork() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(g_workHost, ec))
    std::filesystem::remove_all(entry.path(), ec);
}

}  // namespace qora::fuzz
