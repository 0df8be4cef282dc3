/*
 * Reads memory figures from /proc/meminfo and keeps the process-wide verify flag, which decides
 * whether FlushIfVerify calls fsync at all.
 */
#include "platform/machine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "platform/oserrors.h"
#include "platform/errors.h"

namespace qora::platform {

namespace {
bool g_verify = false;
}  // namespace

bool QueryMemory(MemoryFigures& f) {
  f = {};
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen("/proc/meminfo", "r"), &std::fclose);
  if (!file) return false;
  std::FILE* in = file.get();
  char line[256];
  bool any = false;
  while (std::fgets(line, sizeof line, in)) {
    char name[64];
    unsigned long long kb = 0;
    // A line "MemFree:  2048 kB" gives the name "MemFree" and 2048, stored as 2097152 bytes; lines
    // of another shape are skipped.
    if (std::sscanf(line, "%63[^:]: %llu", name, &kb) != 2) continue;
    uint64_t bytes = static_cast<uint64_t>(kb) * 1024;
    if (!std::strcmp(name, "MemTotal")) f.total = bytes, any = true;
    else if (!std::strcmp(name, "MemAvailable")) f.available = bytes;
    else if (!std::strcmp(name, "MemFree")) f.free = bytes;
    else if (!std::strcmp(name, "SwapTotal")) f.swapTotal = bytes;
  }
  // Without a MemAvailable line, the unused memory stands in as the lower estimate.
  if (!f.available) f.available = f.free;
  // Only MemTotal decides success; the other figures stay 0 when their lines are absent.
  return any;
}

bool QueryVerify() { return g_verify; }
void SetVerify(bool on) { g_verify = on; }

uint32_t FlushIfVerify(int handle) {
  if (!g_verify) return 0;
  if (::fsync(handle) == 0) return 0;
  // Pipes and devices cannot be flushed; that is not a failed write.
  if (errno == EINVAL || errno == EROFS) return 0;
  return OsErrorFromErrno(errno);
}

int OpenRestartDevice(uint32_t& error) {
  // No driver provides DOS$ here: the machine is never restarted by the shell.
  error = ERROR_FILE_NOT_FOUND;
  return -1;
}

}  // namespace qora::platform
