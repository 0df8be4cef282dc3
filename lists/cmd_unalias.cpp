// UNSET and UNALIAS [/M /Q] name...: remove environment variables or
// aliases; * empties the list.
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/handlers.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "core/types.h"
#include "lists/lists.h"

namespace qora {

namespace {
constexpr const char* kUsage = "[/Q] name...";
constexpr std::string_view kSwitches = "MQ";
constexpr uint32_t SW_Q = 1u << 1;
}  // namespace

int CmdUnalias(int argc, char** argv) {
  const bool isUnset = Shell.currentCommand == "UNSET";
  NameValueList& list = isUnset ? Environment() : AliasList();

  uint32_t mask = 0;
  std::vector<std::string> names;
  if (!SplitSwitchesAndNames(argc, argv, kSwitches, mask, names)) return ShowUsage(kUsage);
  if (names.empty()) return ShowUsage(kUsage);

  int result = 0;
  for (const auto& name : names) {
    if (name == "*") {
      if (int r = ClearList(list)) result = r;
      return result;
    }
    if (list.FindEntry(name)) {
      // The name alone: an empty value deletes the entry.
      std::string text = name.substr(0, name.find('=')) + "=";
      if (int r = SetListEntry(list, text)) result = r;
    } else if (mask & SW_Q) {
      result = RESULT_ERROR;
    } else {
      result = ReportError(isUnset ? MSG_NOT_IN_ENV : MSG_NOT_ALIAS, name);
    }
  }
  return result;
}

}  // namespace qora
