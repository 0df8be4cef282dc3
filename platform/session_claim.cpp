// Session numbers of shells without a session host. A number is held
// through the session's file in the runtime directory: a host holds it with
// an exclusive lock (its screen buffer), the shells of a session without a
// host with shared locks. A free number is one that no lock holds; taking
// the exclusive lock first and then sharing it makes the claim atomic.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/runtime_dir.h"
#include "platform/session_host.h"
#include "platform/session_screen.h"

namespace qora::platform {

namespace {

constexpr int kLastSession = 999;

// Open-file-description locks: closing another descriptor of the same file
// (reading a session's screen buffer) does not drop them.
bool Lock(int fd, short type) {
  struct flock lk {};
  lk.l_type = type;
  lk.l_whence = SEEK_SET;
  int r;
  do {
    r = ::fcntl(fd, F_OFD_SETLK, &lk);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

// The session's file open as `fd` is a regular file of this user that still
// has its name (a shell that was the last of its session may have removed
// it meanwhile; nothing renames the files). Asked while holding its lock.
bool StillNamed(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == EffectiveUserId() && st.st_nlink > 0;
}

struct Claim {
  bool decided = false;
  bool hostless = false;
  bool claimedNew = false;
  int number = 0;
  int fd = -1;  // kept open for the lock while the shell lives
  std::string path;
  // The last shell of the session removes its file; the process's end
  // closes it.
  ~Claim() {
    if (fd >= 0 && Lock(fd, F_WRLCK) && StillNamed(fd)) ::unlink(path.c_str());
  }
};

Claim& Held() {
  static Claim c;
  return c;
}

// Takes session n: `join` shares a number other shells of the session
// hold, otherwise it must be free.
bool Take(int n, bool join) {
  std::string path = SessionScreenPath(n);
  if (path.empty()) return false;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = Lock(fd, join ? F_RDLCK : F_WRLCK) && StillNamed(fd);
  // Shared from now on, so the session's other shells can join it.
  if (ok && !join) ok = Lock(fd, F_RDLCK);
  if (!ok) {
    ::close(fd);
    return false;
  }
  Claim& c = Held();
  c.hostless = true;
  c.claimedNew = !join;
  c.number = n;
  c.fd = fd;
  c.path = path;
  // A forked child shares the lock's file description: the claim stays the
  // parent's to let go.
  ::pthread_atfork(nullptr, nullptr, [] { Held().fd = -1; });
  return true;
}

// A live host holds session n (its exclusive lock is there).
bool HostHolds(int n) {
  std::string path = SessionScreenPath(n);
  if (path.empty()) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  bool held = ::fcntl(fd, F_OFD_GETLK, &lk) == 0 && lk.l_type == F_WRLCK;
  ::close(fd);
  return held;
}

}  // namespace

int HostlessSessionNumber(bool& hostless) {
  Claim& c = Held();
  if (!c.decided) {
    c.decided = true;
    int n = 0;
    // A shell of a host's session without its terminal (detached, no
    // controlling terminal) stays in that session.
    if (ParseSessionNumber(std::getenv("QORASESSION"), n) && HostHolds(n)) {
      c.number = n;
    } else if (!ParseSessionNumber(std::getenv(HOSTLESS_SESSION_VARIABLE), n) || !Take(n, true)) {
      // Without a usable runtime directory no number can be taken.
      std::string dir;
      const int last = RuntimeDirectory(dir) == 0 ? kLastSession : 0;
      for (n = 1; n <= last && !Take(n, false); ++n) {
      }
    }
  }
  hostless = c.hostless;
  return c.number;
}

bool SessionClaimedNew() { return Held().claimedNew; }

}  // namespace qora::platform
