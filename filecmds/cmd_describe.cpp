// DESCRIBE: sets the descriptions of files and directories, from a quoted
// text that follows the name or by editing the current one.
#include <algorithm>

#include "core/config.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/types.h"
#include "filecmds/descriptions.h"
#include "filecmds/find.h"
#include "platform/text.h"

namespace qora {

namespace {
// Gives descriptions to the files that match each argument: FindFile walks the matches and
// UpdateDescriptions stores the text. A quoted word right after a name serves all the matches of
// that name; without one, the user edits the stored text match by match.
constexpr const char* kUsage = "?...";
constexpr size_t kQuotedMax = 128;
constexpr size_t kDefaultDescriptionMax = 40;
}  // namespace

int CmdDescribe(int argc, char** argv) {
  if (argc < 2) return ShowUsage(kUsage);
  int result = 0;
  for (int i = 1; i < argc; ++i) {
    std::string spec = argv[i];
    bool consumed = false;
    FindRecord rec;
    std::string full;
    for (bool ok = FindFile(FindMode::First, spec, FIND_DESCRIPTIONS, rec, &full); ok;
         ok = FindFile(FindMode::Next, spec, FIND_DESCRIPTIONS, rec, &full)) {
      if (BreakFlag) return RESULT_BREAK;
      std::string_view name(rec.name, rec.nameLength);
      if (name == "." || name == "..") continue;
      if (!MakeFullName(full)) continue;
      std::string text;
      const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
      // A quoted word that names an existing file counts as the next specification, not as a text.
      if (next && next[0] == '"' && !FileExists(next)) {
        std::string_view t(next + 1);
        t = t.substr(0, t.find('"'));
        text = std::string(t.substr(0, platform::CharOffset(t, kQuotedMax)));
        consumed = true;
      } else {
        UpdateDescriptions(full, text, DESC_READ);
        FormatToStdout("Describe \"%s\" : ", {full});
        size_t max = Config().DescriptionMax ? Config().DescriptionMax : kDefaultDescriptionMax;
        // The limit grows to the length of the stored text, so a description of 60 characters
        // stays whole under the default of 40.
        if (!EditAnswer(text, std::max(max, text.size()))) {
          // Leaving the editor ends the whole command, with any earlier error as its result.
          FormatToStdout("\n");
          return result;
        }
      }
      if (int r = UpdateDescriptions(full, text, DESC_READ | DESC_WRITE | DESC_NEW_TEXT | DESC_PRUNE)) {
        ReportError(static_cast<uint32_t>(r), DESCRIPTION_FILE);
        result = r;
      }
    }
    if (consumed) ++i;
  }
  return result;
}

}  // namespace qora
