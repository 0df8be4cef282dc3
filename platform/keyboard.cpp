/*
 * Reads keys from a terminal by changing its termios modes for a while and putting them back.
 * KeyboardHandle picks the descriptor, a RawKeyboard or ConsoleDeviceInput object holds the
 * changed modes for its lifetime, and KeyboardByte waits for input and reads it. The modes to
 * restore are kept in g_saved and the changed descriptor in g_rawHandle, where the destructors,
 * the crash handler and the queries about the normal modes find them.
 */
#include "platform/keyboard.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/signals.h"

namespace qora::platform {

namespace {

int g_tty = -1;  // the controlling terminal, opened on first use

// The modes a crash must put back: written before raw mode is set, read by
// the crash handler (only async-signal-safe calls there).
termios g_saved{};
// -1 while there is nothing to put back; assigned after g_saved is filled, so OnCrash finds the
// modes ready.
volatile sig_atomic_t g_rawHandle = -1;
int g_depth = 0;

void OnCrash(int sig) {
  if (g_rawHandle >= 0) ::tcsetattr(g_rawHandle, TCSANOW, &g_saved);
  // SA_RESETHAND put the default action back: the signal ends the shell.
  ::raise(sig);
}

void InstallCrashRestore() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa {};
  sa.sa_handler = OnCrash;
  sigemptyset(&sa.sa_mask);
  // SA_NODEFER leaves the signal unblocked inside the handler, so the raise there takes effect at
  // once.
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int s : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) {
    struct sigaction old {};
    // A handler someone else installed stays.
    if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler != SIG_DFL) continue;
    SetSignalAction(s, &sa);
  }
}

// Ctrl+Z (and the delayed suspend key) reach the reader instead of
// stopping the shell.
void NoSuspendKey(termios& t) {
#ifdef VSUSP
  t.c_cc[VSUSP] = _POSIX_VDISABLE;
#endif
#ifdef VDSUSP
  t.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
}

}  // namespace

int KeyboardHandle(bool fromTerminal) {
  if (::isatty(0) == 1) return 0;
  if (!fromTerminal) return -1;
  static bool tried = false;
  if (!tried) {
    tried = true;
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && ::isatty(fd) != 1) {
      ::close(fd);
      fd = -1;
    }
    // Kept clear of the standard handles that redirection replaces.
    if (fd >= 0 && fd < 10) {
      // Gives the lowest free descriptor from 10 up: if open returned 3, the copy is 10 or higher.
      // A failed copy leaves -1, which later calls return without trying again.
      int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
      ::close(fd);
      fd = high;
    }
    g_tty = fd;
  }
  return g_tty;
}

RawKeyboard::RawKeyboard(int handle) : handle_(handle) {
  // Counted before anything that can fail, so the destructor's decrement matches even when no
  // modes were changed.
  if (handle_ < 0 || g_depth++ > 0) return;
  termios t;
  if (::tcgetattr(handle_, &t) != 0) return;
  InstallCrashRestore();
  g_saved = t;
  // Set before the modes change, so a crash right after tcsetattr still restores them.
  g_rawHandle = handle_;
  // With ICRNL off, Enter arrives as 13 instead of being turned into 10.
  t.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | ISTRIP));
  t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
  t.c_lflag |= ISIG;  // Ctrl+C and Ctrl+\ stay the break
  NoSuspendKey(t);
  // A read returns as soon as one byte is there; time limits come from the poll in KeyboardByte.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  set_ = ::tcsetattr(handle_, TCSANOW, &t) == 0;
  if (!set_) g_rawHandle = -1;
}

RawKeyboard::~RawKeyboard() {
  if (handle_ < 0) return;
  if (--g_depth > 0) return;
  if (set_) {
    // TCSANOW: type-ahead stays for the next reader.
    ::tcsetattr(handle_, TCSANOW, &g_saved);
    g_rawHandle = -1;
  }
}

ConsoleDeviceInput::ConsoleDeviceInput(int handle) {
  termios t;
  // Refused while raw mode is held: g_saved would otherwise be overwritten with the raw modes.
  if (handle < 0 || g_depth > 0 || ::isatty(handle) != 1 || ::tcgetattr(handle, &t) != 0) return;
  InstallCrashRestore();
  saved_ = t;
  g_saved = t;
  NoSuspendKey(t);
  // An extra end-of-line character is delivered with its line: typing "ab" and Ctrl+Z hands the
  // reader three bytes without Enter.
  t.c_cc[VEOL] = 0x1A;
  // A handle of its own: the reader may close its handle first.
  int own = ::fcntl(handle, F_DUPFD_CLOEXEC, 10);
  if (own >= 0 && ::tcsetattr(own, TCSANOW, &t) == 0) {
    handle_ = own;
    g_rawHandle = own;
  } else if (own >= 0) {
    ::close(own);
  }
}

ConsoleDeviceInput::~ConsoleDeviceInput() {
  if (handle_ < 0) return;
  ::tcsetattr(handle_, TCSANOW, &saved_);
  g_rawHandle = -1;
  ::close(handle_);
}

int KeyboardByte(int handle, int timeoutMs) {
  if (handle < 0) return KB_END;
  pollfd p{handle, POLLIN, 0};
  int r;
  if (WindowSizeWatched()) {
    // The window-size change, held back meanwhile, may end this wait.
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    // ppoll swaps the mask and starts waiting in one step, so a SIGWINCH already pending ends the
    // wait instead of being missed. A timeout of 1500 becomes 1 s and 500000000 ns.
    sigdelset(&mask, SIGWINCH);
    timespec limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    r = ::ppoll(&p, 1, timeoutMs < 0 ? nullptr : &limit, &mask);
  } else {
    r = ::poll(&p, 1, timeoutMs);
  }
  if (r < 0) return errno == EINTR ? KB_INTERRUPTED : KB_END;
  if (r == 0) return KB_TIMEOUT;
  unsigned char c;
  ssize_t n = ::read(handle, &c, 1);
  if (n == 1) return c;
  if (n < 0 && errno == EINTR) return KB_INTERRUPTED;
  if (n < 0 && errno == EAGAIN) return KB_TIMEOUT;
  return KB_END;
}

bool KeyboardReady(int handle) {
  if (handle < 0) return false;
  pollfd p{handle, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

void DiscardKeyboardInput(int handle) {
  if (handle >= 0) ::tcflush(handle, TCIFLUSH);
}

int KeyboardEraseChar(int handle) {
  termios t;
  if (handle < 0) return 0;
  if (g_depth > 0 && g_rawHandle == handle) return g_saved.c_cc[VERASE];
  if (::tcgetattr(handle, &t) != 0) return 0;
  return t.c_cc[VERASE] == _POSIX_VDISABLE ? 0 : t.c_cc[VERASE];
}

bool KeyboardEchoesControl(int handle) {
  termios t;
  if (handle < 0) return false;
  // Raw mode clears ECHO, so the terminal's present flags would give the wrong answer while it is
  // held.
  if (g_depth > 0 && g_rawHandle == handle) t = g_saved;
  else if (::tcgetattr(handle, &t) != 0) return false;
  return (t.c_lflag & (ISIG | ECHO | ECHOCTL)) == (ISIG | ECHO | ECHOCTL);
}

void WriteKeyboardTerminal(int handle, const char* text) {
  if (handle < 0) return;
  size_t len = std::strlen(text), done = 0;
  while (done < len) {
    ssize_t n = ::write(handle, text + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

bool KeyboardGone(int handle) {
  pollfd p{handle, POLLIN, 0};
  if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return true;
  termios t;
  if (::tcgetattr(handle, &t) != 0) return true;
  pid_t foreground = ::tcgetpgrp(handle);
  // A failed tcgetpgrp, as when this is no longer the controlling terminal, counts as gone too.
  return foreground < 0 || foreground != ::getpgrp();
}

bool SleepMilliseconds(int64_t ms, const volatile int* stop) {
  if (ms <= 0) return true;
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep stores the unslept time back in `left`, so a signal that does not stop the sleep
  // does not lengthen it either.
  while (::nanosleep(&left, &left) != 0) {
    if (errno != EINTR) return true;
    if (stop && *stop) return false;
  }
  return true;
}

bool HandleReadable(int handle, int timeoutMs) {
  pollfd p{handle, POLLIN, 0};
  int r = ::poll(&p, 1, timeoutMs);
  // A hang-up counts as readable, since a read then returns at once with the end of the input.
  return r == 1 && (p.revents & (POLLIN | POLLHUP));
}

}  // namespace qora::platform
