// MOVE [/CDHNPQRSU] source... [target]: renames within a file system,
// copies and deletes across them, moves trees with /S.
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
#include "platform/attributes.h"
#include "platform/country.h"
#include "platform/editname.h"
#include "platform/fileops.h"
#include "platform/files.h"

namespace qora {

namespace {
constexpr const char* kMoveLetters = "CDHNPQRSU";
constexpr const char* kMoveUsage = "[/CDHNPQRSU] ?[... ?]";
constexpr uint32_t MOVE_C = 0x001, MOVE_D = 0x002, MOVE_H = 0x004, MOVE_N = 0x008, MOVE_P = 0x010,
                   MOVE_Q = 0x020, MOVE_R = 0x040, MOVE_S = 0x080, MOVE_U = 0x100;
constexpr uint32_t MOVE_REPLACE_MARK = 0x200;

struct MoveRun {
  uint32_t switches = 0;
  unsigned count = 0;
  bool diskFull = false;
  bool matched = false;   // some file matched a source
  bool namesOnly = false; // the search read names and the hidden, system and directory bits only
  std::string topTarget;  // the command's target directory: /S never walks into it
  bool literalTarget = false;  // the target's brackets were quoted: no set
};

// Moves one file whose rename failed: a copy that keeps the read-only
// attribute, then the source deleted. 0, 2 or 3.
int CopyAndDelete(const Match& source, const std::string& targetName, MoveRun& run) {
  CopyContext ctx;
  ctx.state = CS_NEW_TARGET | CS_KEEP_READONLY;
  // A search for names only read no mode, times or extended attributes.
  platform::FileStatus status = source.status;
  const bool known = !run.namesOnly || platform::QueryPathInfo(source.fullName, status) == 0;
  int result = CopyFile(targetName, source.fullName, ctx, known ? &status : nullptr);
  if (ctx.diskFull) run.diskFull = true;
  if (result != RESULT_OK) return result;
  constexpr uint32_t protect = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM;
  if (status.attributes & protect) platform::SetFileMode(source.fullName, status.attributes & ~protect & 0x27);
  if (uint32_t err = platform::DeleteFile(source.fullName)) ReportError(err, source.fullName);
  return RESULT_OK;
}

int MoveSpec(const std::string& source, std::string target, MoveRun& run, bool quiet = false) {
  uint32_t& sw = run.switches;
  // Subdirectories of /S that hold no match are not reported.
  // Every match is taken before anything moves; the renames need nothing
  // but the names, /C and /U the dates.
  run.namesOnly = !(sw & (MOVE_C | MOVE_U));
  uint32_t flags = FIND_OWN_HANDLE | FIND_WHOLE_LIST | (run.namesOnly ? FIND_NAMES_ONLY : 0) |
                   ((sw & MOVE_H) ? (FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM) : 0) | (quiet ? FIND_QUIET : 0);
  // A subdirectory of the walk is named by its entry: brackets in it are no
  // set (nor those the user quoted).
  const bool literal = quiet || run.literalTarget;
  auto directory = [literal](const std::string& name) {
    return literal ? platform::IsDirectoryName(name) : IsDirectory(name);
  };
  if (directory(target)) {
    AppendPath(target, "*.*");
  } else if (sw & (MOVE_S | MOVE_D)) {
    StripTrailingSeparators(target);
    if (!(sw & MOVE_N)) {
      platform::CreateDir(target);
      if (!directory(target)) return ReportError(ERROR_PATH_NOT_FOUND, target);
    }
    AppendPath(target, "*.*");
  }

  int result = RESULT_OK;
  auto found = CollectMatches(source, flags);
  if (BreakFlag) return RESULT_BREAK;
  if (!found.empty()) run.matched = true;
  bool first = true;
  const bool targetWild = HasWildcards(target);
  for (const auto& file : found) {
    if (BreakFlag) return RESULT_BREAK;
    // Several files cannot become one name.
    if (!first && !targetWild) return ReportError(MSG_CANT_CREATE, target);
    first = false;
    std::string targetName = platform::TargetName(target, file.fullName);
    sw &= ~MOVE_REPLACE_MARK;
    if (sw & (MOVE_C | MOVE_R | MOVE_U)) {
      bool replace = false;
      if (!CheckTarget(file.status, targetName, (sw & (MOVE_C | MOVE_U)) != 0, (sw & MOVE_C) != 0,
                       (sw & MOVE_R) != 0, replace))
        continue;
      if (replace) sw |= MOVE_REPLACE_MARK;
    }
    if (!(sw & MOVE_Q) || (sw & MOVE_REPLACE_MARK)) {
      std::string s = file.fullName, t = targetName;
      FixNameCase(s);
      FixNameCase(t);
      FormatToStdout("%s -> %s", {s, t});
      if (sw & (MOVE_P | MOVE_REPLACE_MARK)) {
        if (ConfirmYesNo((sw & MOVE_REPLACE_MARK) ? " (Replace)" : "") != 'Y') continue;
      } else {
        FormatToStdout("\n");
      }
    }
    if (sw & MOVE_N) continue;
    // Another file system, or a target that exists: copy, then delete.
    platform::MoveStamps stamps;
    if (platform::MoveEntry(file.fullName, targetName, &stamps) != 0) {
      stamps = {};
      int r = CopyAndDelete(file, targetName, run);
      if (r == RESULT_BREAK || BreakFlag) return RESULT_BREAK;
      result = r;
      if (r != RESULT_OK) continue;
    }
    ++run.count;
    MoveDescription(file.fullName, targetName, stamps.before, stamps.after);
  }

  std::string dir = SpecDirectory(source);
  if (!(sw & MOVE_N)) {
    std::string descSpec = dir + "*.*";
    UpdateDescriptions({}, descSpec, DESC_PRUNE);
  }
  if (sw & MOVE_S) {
    std::string pattern = NamePart(source);
    std::string targetDir = PathPart(target).value_or(std::string());
    ForEachSubdirectory(source, [&](const std::string& sub, std::string_view subName) {
      // A target inside the source tree is not moved into itself.
      if (platform::EqualNoCase(sub, run.topTarget) || platform::SameFile(sub, run.topTarget)) return true;
      std::string subSource = sub;
      AppendPath(subSource, pattern);
      std::string subTarget = targetDir;
      AppendPath(subTarget, subName);
      int r = MoveSpec(subSource, subTarget, run, true);
      if (r == RESULT_BREAK || BreakFlag) return false;
      if (r != RESULT_OK) result = r;
      return r == RESULT_OK;
    });
    if (BreakFlag) return RESULT_BREAK;
    // Emptied source directories go; one that still holds files stays.
    std::string d = dir;
    StripTrailingSeparators(d);
    auto cur = CurrentDirOf(d);
    if (!(sw & MOVE_N) && d.size() > 3 && !(cur && platform::EqualNoCase(*cur, d))) platform::DeleteDir(d);
  }
  return result;
}
}  // namespace

int CmdMove(int argc, char** argv) {
  std::string text = argc > 1 ? argv[1] : "";
  MoveRun run;
  DescriptionScope descriptions;
  uint32_t& sw = run.switches;
  if (ParseSwitches(text, kMoveLetters, sw) != 0 || !NthArg(text, 0)) return ShowUsage(kMoveUsage);
  if (sw & MOVE_P) sw &= ~MOVE_Q;
  std::vector<std::string> sources;
  for (int i = 0;; ++i) {
    auto word = NthArg(text, i);
    if (!word) break;
    sources.push_back(word->text);
  }
  std::string target;
  if (sources.size() > 1) {
    target = sources.back();
    sources.pop_back();
  } else if (sw & MOVE_S) {
    target = CurrentDirOf({}).value_or(std::string());
  } else {
    target = "*.*";
  }
  if (std::string dev = target; IsDevice(dev) || IsPipeName(target))
    return ReportError(ERROR_ACCESS_DENIED, target);
  bool directory = false;
  if (!MakeFullTargetName(target, directory, run.literalTarget)) return RESULT_ERROR;
  if (!directory) {
    if (sw & MOVE_D) {
      FormatToStdout("Create \"%s\"", {target});
      if (ConfirmYesNo("") != 'Y') return RESULT_ERROR;
    } else if (sources.size() > 1) {
      return ReportError(ERROR_PATH_NOT_FOUND, target);
    }
  }
  run.topTarget = target;
  StripTrailingSeparators(run.topTarget);
  if (HasWildcards(NamePart(run.topTarget))) {
    run.topTarget = PathPart(target).value_or(target);
    StripTrailingSeparators(run.topTarget);
  }

  int result = RESULT_OK;
  for (auto& name : sources) {
    if (!MakeSearchName(name)) {
      result = RESULT_ERROR;
      break;
    }
    if (IsDirectory(name)) AppendPath(name, "*.*");
    result = MoveSpec(name, target, run);
    if (result == RESULT_BREAK || BreakFlag) {
      result = run.diskFull ? RESULT_ERROR : RESULT_BREAK;
      break;
    }
  }
  if (!(sw & MOVE_Q)) FormatToStdout("%6u file(s) moved\n", {run.count});
  // Nothing found was reported by the search: not a success.
  if (result == RESULT_OK && !run.matched) return RESULT_ERROR;
  return result;
}

}  // namespace qora
