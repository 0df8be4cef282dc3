// MEMORY: memory, environment, alias and history figures.
#include "core/config.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "lists/lists.h"
#include "platform/machine.h"
#include "syscmds/syscmds.h"

namespace qora {

// Prints the machine's memory figures first, then the size and free space of the environment and
// alias lists, then the configured history size. A failed memory query ends the command before
// anything is printed. Both lists go through one loop, and byte counts pass through GroupedSize as
// text.
int CmdMemory(int argc, char** argv) {
  platform::MemoryFigures m;
  if (!platform::QueryMemory(m)) return ReportError(ERROR_INVALID_FUNCTION, "/proc/meminfo");
  FormatToStdout("\n%12s bytes total physical RAM\n", {GroupedSize(m.total)});
  FormatToStdout("%12s bytes total resident RAM\n", {GroupedSize(m.available)});
  FormatToStdout("%12s bytes largest free block\n", {GroupedSize(m.free)});
  // A machine without swap space gets no swap line at all, rather than a zero.
  if (m.swapTotal) FormatToStdout("\n%12s bytes total swap file\n", {GroupedSize(m.swapTotal)});

  struct {
    const char* name;
    // A reference, so the figures come from the live list and not from a copy.
    NameValueList& list;
  } lists[2] = {{"environment", Environment()}, {"alias", AliasList()}};
  for (auto& l : lists) {
    uint64_t committed = l.list.Committed();
    uint64_t used = static_cast<uint64_t>(l.list.ListEnd() - l.list.Base());
    // One is held back from the remainder, and a full list shows 0 instead of wrapping: 1000
    // committed with 400 used gives 599.
    uint64_t free = committed > used ? committed - used - 1 : 0;
    FormatToStdout("\n%12s bytes total %s\n", {GroupedSize(committed), l.name});
    FormatToStdout("%12s bytes free\n", {GroupedSize(free)});
  }
  FormatToStdout("\n%12s bytes total history\n", {GroupedSize(Config().History)});
  return 0;
}

}  // namespace qora
