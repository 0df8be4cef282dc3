// SET and ALIAS [/M /P /R file...] [name[=value]]: show, define or load
// environment variables or aliases.
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/paging.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "core/types.h"
#include "lists/lists.h"
#include "lists/listfile.h"

namespace qora {

namespace {
constexpr const char* kUsage = "[/PR ?] name=value";
constexpr std::string_view kSwitches = "MPR";
constexpr uint32_t SW_P = 1u << 1;
constexpr uint32_t SW_R = 1u << 2;

int ListEntries(const NameValueList& list, bool aliases) {
  // A copy: a shared list may change while the listing waits for a key, and
  // another shell may be changing it while it is taken.
  const std::string block = aliases ? AliasListBlock() : list.SaveBlock();
  for (const char* e = block.c_str(); *e; e = NameValueList::NextEntry(e)) {
    PagedWrite(e);
    if (BreakFlag) return RESULT_BREAK;
  }
  return 0;
}
}  // namespace

int CmdAlias(int argc, char** argv) {
  const bool isSet = Shell.currentCommand == "SET";
  NameValueList& list = isSet ? Environment() : AliasList();
  StartPaging(false);

  std::string arg = argc > 1 ? argv[1] : "";
  uint32_t mask = 0;
  for (;;) {
    // A switch is a word that starts with the switch character.
    size_t first = 0;
    while (first < arg.size() && (arg[first] == ' ' || arg[first] == '\t' || arg[first] == ',')) ++first;
    if (first == arg.size() || arg[first] != SwitchChar()) break;
    auto word = NthArg(arg, 0);
    if (!word || word->text.empty() || word->text[0] != SwitchChar()) break;
    int64_t bits = SwitchBits(word->text, kSwitches);
    if (bits < 0) return ShowUsage(kUsage);
    mask |= static_cast<uint32_t>(bits);
    size_t next = word->end;
    while (next < arg.size() && IsBlankOrTab(arg[next])) ++next;
    arg.erase(0, next);
  }
  while (!arg.empty() && IsBlankOrTab(arg.back())) arg.pop_back();

  if (mask & SW_R) {
    if (arg.empty()) return ShowUsage(kUsage);
    int result = 0;
    for (int i = 0;; ++i) {
      auto file = NthArg(arg, i);
      if (!file) break;
      result = LoadListFile(file->text, list);
      if (result) break;
    }
    return result;
  }

  if (mask & SW_P) StartPaging(true);

  if (arg.empty()) {
    if (!isSet && list.Empty()) return ReportError(MSG_NO_ALIASES);
    return ListEntries(list, !isSet);
  }

  const bool lookUp = arg.find('=') == std::string::npos && (isSet || !NthArg(arg, 1));
  if (lookUp) {
    std::string value;
    if (!(isSet ? GetEnvironmentValue(arg, value) : GetAliasValue(arg, value)))
      return ReportError(isSet ? MSG_NOT_IN_ENV : MSG_NOT_ALIAS, arg);
    FormatToStdout("%s\n", {value});
    return 0;
  }
  return SetListEntry(list, arg);
}

}  // namespace qora
