// RD / RMDIR d:path...: removes empty directories (wildcards allowed).
#include "core/errors.h"
#include "core/handlers.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "core/types.h"
#include "filecmds/descriptions.h"
#include "filecmds/find.h"
#include "platform/fileops.h"

namespace qora {

// Removes the directories that match each word, walking them with FindFile and deleting each match
// as it is found. A failed deletion is reported and the walk goes on, so the result holds the last
// error; a word that matches nothing also makes the result an error. Afterwards the descriptions
// of the parent directory are pruned.
int CmdRd(int argc, char** argv) {
  std::string text = argc > 1 ? argv[1] : "";
  // /S is accepted and does nothing more: DEL /S /X removes emptied trees.
  uint32_t switches = 0;
  if (ParseSwitches(text, "S", switches) != 0 || !NthArg(text, 0)) return ShowUsage("[/S] ~...");
  int result = RESULT_OK;
  for (int i = 0;; ++i) {
    auto word = NthArg(text, i);
    if (!word) break;
    std::string spec = word->text;
    std::string full = spec;
    if (MakeFullName(full)) spec = full;
    StripTrailingSeparators(spec);
    std::string parent = PathPart(spec).value_or(std::string());
    FindRecord rec;
    std::string dir;
    bool any = false;
    constexpr uint32_t flags = FIND_DIRS_ONLY | FILE_DIRECTORY;
    for (bool ok = FindFile(FindMode::First, spec, flags, rec, &dir); ok;
         ok = FindFile(FindMode::Next, spec, flags, rec, &dir)) {
      any = true;
      if (uint32_t err = platform::DeleteDir(dir)) result = ReportError(err, dir);
      if (BreakFlag) return RESULT_BREAK;
    }
    if (!any) result = RESULT_ERROR;
    if (!parent.empty()) UpdateDescriptions({}, parent, DESC_PRUNE);
  }
  return result;
}

}  // namespace qora
