// ESET [/A /M] name...: edits environment variables or aliases in place.
#include <algorithm>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "core/types.h"
#include "lists/lists.h"

namespace qora {

namespace {
constexpr const char* kUsage = "[/A] name...";
constexpr std::string_view kSwitches = "AM";
constexpr uint32_t SW_A = 1u << 0;
// Bounds the whole name=value string, so the editor gets what the name leaves: PATH= takes 5 and
// allows 2042.
constexpr size_t kEntryMax = 2047;

// "name=value" of the entry found, with the name as it is stored.
std::string StoredEntry(const NameValueList& list, const char* value) {
  // The value pointer lies inside the list's block, so the walk back stops at the NUL ending the
  // previous entry, or at Base for the first one.
  const char* start = value;
  while (start > list.Base() && start[-1] != '\0') --start;
  return std::string(start);
}
}  // namespace

int CmdEset(int argc, char** argv) {
  uint32_t mask = 0;
  std::vector<std::string> names;
  if (!SplitSwitchesAndNames(argc, argv, kSwitches, mask, names)) return ShowUsage(kUsage);
  if (names.empty()) return ShowUsage(kUsage);

  int result = 0;
  for (const auto& name : names) {
    NameValueList* list = nullptr;
    const char* value = nullptr;
    // Without /A the environment is searched first and an alias is taken only if no variable
    // matches; with /A the environment is skipped.
    if (!(mask & SW_A) && (value = Environment().FindEntry(name))) list = &Environment();
    else if ((value = AliasList().FindEntry(name))) list = &AliasList();
    if (!list) {
      result = ReportError(mask & SW_A ? MSG_NOT_ALIAS : MSG_NOT_IN_ENV, name);
      continue;
    }
    std::string entry = StoredEntry(*list, value).substr(0, kEntryMax);
    size_t eq = std::min(entry.find('='), entry.size());
    std::string head = entry.substr(0, eq) + "=";
    std::string text = eq < entry.size() ? entry.substr(eq + 1) : std::string();
    WriteText(head);
    // An abandoned edit leaves this entry as it was and drops the remaining names, but an error
    // from an earlier name is still returned.
    if (!EditAnswer(text, kEntryMax - head.size())) {
      WriteText("\n");
      return BreakFlag ? RESULT_BREAK : result;
    }
    // Clearing the text leaves only NAME=, which deletes the entry.
    std::string updated = head + text;
    if (SetListEntry(*list, updated)) result = RESULT_ERROR;
  }
  return result;
}

}  // namespace qora
