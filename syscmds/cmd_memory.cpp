// MEMORY: memory, environment, alias and history figures.
#include "console/config.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "platform/machine.h"

namespace qora {

int CmdMemory(int argc, char** argv) {
  platform::MemoryFigures m;
  if (!platform::QueryMemory(m)) return ReportError(ERROR_INVALID_FUNCTION, "/proc/meminfo");
  FormatToStdout("\n%12Lu bytes total physical RAM\n", {m.total});
  FormatToStdout("%12Lu bytes total resident RAM\n", {m.available});
  FormatToStdout("%12Lu bytes largest free block\n", {m.free});
  if (m.swapTotal) FormatToStdout("\n%12Lu bytes total swap file\n", {m.swapTotal});

  static constexpr const char* kListNames[2] = {"environment", "alias"};
  for (int which = 0; which < 2; ++which) {
    uint64_t committed = 0, used = 0;
    if (!ListSpace(which, committed, used)) continue;
    uint64_t free = committed > used ? committed - used - 1 : 0;
    FormatToStdout("\n%12Lu bytes total %s\n", {committed, kListNames[which]});
    FormatToStdout("%12Lu bytes free\n", {free});
  }
  FormatToStdout("\n%12Lu bytes total history\n", {Config().History});
  return 0;
}

}  // namespace qora
