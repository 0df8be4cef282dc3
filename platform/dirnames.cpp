#include "platform/dirnames.h"

#include <cerrno>
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/layout.h"

namespace qora::platform {

void ForEachDirectoryName(int fd, const std::function<void(std::string_view)>& visit) {
  // One listing at a time (no visitor reads another directory): the buffer
  // is kept, so a listing touches no fresh stack pages.
  alignas(8) QORA_LARGE_BUFFER static char buf[32768];
  for (;;) {
    const ssize_t n = ::getdents64(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t off = 0; off < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buf + off);
      off += e->d_reclen;
      const std::string_view name(e->d_name);
      if (name != "." && name != "..") visit(name);
    }
  }
}

struct timespec ListingClock() {
  struct timespec now;
  ::syscall(SYS_clock_gettime, CLOCK_REALTIME, &now);
  return now;
}

bool SettledAt(const struct timespec& now, const struct timespec& time) {
  constexpr long long kSettledNs = 100LL * 1000 * 1000;
  return (static_cast<long long>(now.tv_sec) - time.tv_sec) * 1000000000LL + (now.tv_nsec - time.tv_nsec) > kSettledNs;
}

}  // namespace qora::platform
