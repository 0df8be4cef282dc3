/*
 * Feeds a text file into an environment or alias list one line at a time; entries stored before a
 * break or a failing line stay in the list.
 */
#include "lists/listfile.h"

#include <string>

#include "core/errors.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "core/types.h"
#include "lists/lists.h"
#include "platform/io.h"
#include "platform/names.h"

namespace qora {

namespace {
constexpr size_t kMaxEntryLine = LINE_BUFFER_SIZE - 1;  // 2047
}  // namespace

int LoadListFile(std::string_view typedName, NameValueList& list) {
  const std::string fileName = RemoveDoubleQuotes(typedName);
  std::string full;
  if (uint32_t err = platform::ResolveShellName(fileName, full)) return ReportError(err, fileName);
  uint32_t error = 0;
  int handle = platform::OpenFile(full, platform::OPEN_READ, error);
  if (handle < 0) return ReportError(error, full);
  platform::FileHandle closer(handle);
  std::string line;
  while (ReadLine(handle, line, kMaxEntryLine) > 0) {
    if (BreakFlag) return RESULT_BREAK;
    size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    line.erase(0, start);
    // Tested after the strip, so an indented ':' line is skipped too.
    if (line.empty() || line[0] == ':') continue;
    // A line without a value, such as "FOO" or "FOO=", removes that entry. For aliases the
    // semaphore is taken anew for each line.
    if (int r = SetListEntry(list, line)) return r;
  }
  return 0;
}

}  // namespace qora
