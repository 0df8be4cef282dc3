#include "platform/detach.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "platform/errors.h"

extern char** environ;

namespace qora::platform {

std::string OwnProgramFile() {
  // A short buffer first: the long one reaches stack pages not otherwise used.
  char shortBuf[256];
  ssize_t n = ::readlink("/proc/self/exe", shortBuf, sizeof shortBuf);
  if (n > 0 && static_cast<size_t>(n) < sizeof shortBuf) return std::string(shortBuf, static_cast<size_t>(n));
  char buf[PATH_MAX];
  n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

int StartDetachedProcess(const std::string& hostPath, uint32_t& error) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Nothing of the caller's terminal or pipes: a test that reads the
  // loader's output must see its end when the loader ends.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  char* argv[] = {const_cast<char*>(hostPath.c_str()), nullptr};
  pid_t pid = -1;
  int r = ::posix_spawn(&pid, hostPath.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (r != 0) {
    error = OsErrorFromErrno(r);
    return -1;
  }
  error = 0;
  return static_cast<int>(pid);
}

}  // namespace qora::platform
