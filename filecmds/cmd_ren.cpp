// REN / RENAME [/NPQS] source... target: renames files (directories too with
// /S or a plain target); a target without a directory stays in place.
#include <vector>

#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "core/types.h"
#include "filecmds/copyfile.h"
#include "filecmds/descriptions.h"
#include "filecmds/find.h"
#include "platform/editname.h"
#include "platform/fileops.h"

namespace qora {

namespace {
// Renames run in two nested loops: each source word is expanded to a full list of matches, and
// each match gets its new name built, shown, optionally confirmed, and moved. Its description is
// then carried to the new name, and stale entries are pruned once per word. A failed move is
// reported and the loop goes on, but a name that cannot be made full ends the command.
constexpr const char* kRenUsage = "[/NPQS] ?... ?";
constexpr uint32_t REN_N = 0x1, REN_P = 0x2, REN_Q = 0x4, REN_S = 0x8;

bool DotEntry(std::string_view name) { return name == "." || name == ".."; }
}  // namespace

int CmdRen(int argc, char** argv) {
  std::string text = argc > 1 ? argv[1] : "";
  uint32_t sw = 0;
  if (ParseSwitches(text, "NPQS", sw) != 0) return ShowUsage(kRenUsage);
  // /P cancels /Q because the prompt follows the printed names.
  if (sw & REN_P) sw &= ~REN_Q;
  std::vector<std::string> words;
  for (int i = 0;; ++i) {
    auto word = NthArg(text, i);
    if (!word) break;
    words.push_back(word->text);
  }
  if (words.size() < 2) return ShowUsage(kRenUsage);
  std::string target = words.back().substr(0, 261);
  words.pop_back();
  const uint32_t flags =
      FIND_OWN_HANDLE | (((sw & REN_S) || !HasWildcards(NamePart(target))) ? FILE_DIRECTORY : 0);

  int result = RESULT_OK;
  unsigned count = 0;
  for (const auto& word : words) {
    bool any = false;
    for (const auto& entry : CollectMatches(word, flags)) {
      if (BreakFlag) break;
      std::string source = entry.fullName;
      // Skipped before any is set, so a word matching only these entries counts as unmatched.
      if (DotEntry(NamePart(source))) continue;
      any = true;
      if (!MakeFullName(source)) return RESULT_ERROR;
      std::string newName = platform::TargetName(target, source);
      // With source /a/x.txt, target y.txt becomes /a/y.txt; a target starting with a dot is not
      // given the source's directory.
      if (!PathPart(newName) && !newName.empty() && newName[0] != '.')
        newName = PathPart(source).value_or(std::string()) + newName;
      if (!MakeFullName(newName)) return RESULT_ERROR;
      // A file aimed at an existing directory moves into it under its old name.
      if (IsDirectory(newName) && !(entry.status.attributes & FILE_DIRECTORY)) AppendPath(newName, NamePart(source));
      if (!(sw & REN_Q)) {
        // Case is fixed on copies, so the move still uses the original names.
        std::string s = source, t = newName;
        FixNameCase(s);
        FixNameCase(t);
        FormatToStdout("%s -> %s", {s, t});
        if (sw & REN_P) {
          if (ConfirmYesNo("") != 'Y') continue;
        } else {
          FormatToStdout("\n");
        }
      }
      if (sw & REN_N) continue;
      if (uint32_t err = platform::MoveEntry(source, newName)) {
        bool targetAtFault =
            err == ERROR_ACCESS_DENIED || err == ERROR_NOT_SAME_DEVICE || err == ERROR_PATH_NOT_FOUND;
        ReportError(err, targetAtFault ? newName : source);
        result = RESULT_ERROR;
        continue;
      }
      ++count;
      UpdateDescriptions(source, newName, DESC_READ | DESC_WRITE);
    }
    if (BreakFlag) break;
    // The search reported a word that matched nothing.
    if (!any) result = RESULT_ERROR;
    if (!(sw & REN_N)) {
      std::string spec = word;
      if (MakeFullName(spec)) {
        // Moving a description leaves the old line behind; pruning drops lines whose files are
        // gone. Only the directory part selects the description file.
        std::string descSpec = SpecDirectory(spec) + "*.*";
        UpdateDescriptions({}, descSpec, DESC_PRUNE);
      }
    }
  }
  if (!(sw & REN_Q)) FormatToStdout("%6u file(s) renamed\n", {count});
  return BreakFlag ? RESULT_BREAK : result;
}

}  // namespace qora
