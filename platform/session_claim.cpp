// Session numbers of shells without a session host. A host holds its number
// with an exclusive lock on its screen buffer's file; the shells of a
// session without a host hold theirs with shared locks on the number's byte
// of the runtime directory's sessions.lock, so they leave no file behind
// (the locks go with the processes). A free number is one
// that neither holds; each side takes its own lock first and then looks for
// the other's, so two that meet cannot both keep the number. Taking the
// byte's exclusive lock first and then sharing it makes a claim atomic.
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

struct flock SessionByte(int n, short type) {
  struct flock lk {};
  lk.l_type = type;
  lk.l_whence = SEEK_SET;
  lk.l_start = n;
  lk.l_len = 1;
  return lk;
}

// Open-file-description locks: closing another descriptor of the file (a
// host's look at it) does not drop them.
bool LockByte(int fd, int n, short type) {
  struct flock lk = SessionByte(n, type);
  int r;
  do {
    r = ::fcntl(fd, F_OFD_SETLK, &lk);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

std::string LockFilePath() {
  std::string dir;
  return RuntimeDirectory(dir) == 0 ? dir + "/" + SESSIONS_LOCK_NAME : std::string();
}

struct Claim {
  bool decided = false;
  bool hostless = false;
  bool claimedNew = false;
  int number = 0;
  // The sessions' lock file, open for the claim's lock while the shell
  // lives (the process's end lets it go).
  int fd = -1;
  bool unusable = false;  // the lock file cannot be opened: no number can be had
};

Claim& Held() {
  static Claim c;
  return c;
}

// The type of a lock another holder has where `lk` (a write lock) would
// go on the file at `path`; F_UNLCK when there is none, or no such file.
short LockInTheWay(const std::string& path, struct flock lk) {
  if (path.empty()) return F_UNLCK;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return F_UNLCK;
  if (::fcntl(fd, F_OFD_GETLK, &lk) != 0) lk.l_type = F_UNLCK;
  ::close(fd);
  return lk.l_type;
}

// A live host holds session n (its exclusive lock is there).
bool HostHolds(int n) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return LockInTheWay(SessionScreenPath(n), whole) == F_WRLCK;
}

// Takes session n: `join` shares a number other shells of the session
// hold, otherwise it must be free.
bool Take(int n, bool join) {
  Claim& c = Held();
  if (c.fd < 0) {
    const std::string path = c.unusable ? std::string() : LockFilePath();
    if (!path.empty()) c.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (c.fd < 0) {
      c.unusable = true;
      return false;
    }
    // A forked child shares the lock's file description: the claim stays
    // the parent's.
    ::pthread_atfork(nullptr, nullptr, [] {
      Claim& child = Held();
      if (child.fd >= 0) ::close(child.fd);
      child.fd = -1;
    });
  }
  if (!LockByte(c.fd, n, join ? F_RDLCK : F_WRLCK)) return false;
  // Shared from now on, so the session's other shells can join it.
  if (HostHolds(n) || (!join && !LockByte(c.fd, n, F_RDLCK))) {
    LockByte(c.fd, n, F_UNLCK);
    return false;
  }
  c.hostless = true;
  c.claimedNew = !join;
  c.number = n;
  return true;
}

}  // namespace

bool HostlessSessionHolds(int n) { return LockInTheWay(LockFilePath(), SessionByte(n, F_WRLCK)) != F_UNLCK; }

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
