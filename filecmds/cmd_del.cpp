// DEL / ERASE [/NPQSXYZF] file...: deletes files, in trees with /S.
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
#include "platform/fileops.h"
#include "platform/files.h"

namespace qora {

namespace {
constexpr const char* kDelUsage = "[/NPQSXYZ] ?...";
// The values follow the letters' places in the string CmdDel gives to ParseSwitches: S is fourth,
// hence 0x08. Reordering one means reordering the other.
constexpr uint32_t DEL_N = 0x01, DEL_P = 0x02, DEL_Q = 0x04, DEL_S = 0x08, DEL_X = 0x10, DEL_Y = 0x20,
                   DEL_Z = 0x40;

// True for "*.*" or "*", false for "*.txt" and for an empty name.
bool OnlyWildcards(std::string_view name) {
  return !name.empty() && name.find_first_not_of("?*.") == std::string_view::npos;
}

// Works bottom-up: the matches in this directory, then its subdirectories by recursion, and only
// then the directory itself with /X, since it must be empty to go. `count` runs on through the
// whole tree, and the result keeps an error while other files are still deleted.
int DeleteSpec(const std::string& spec, const std::string& pattern, uint32_t sw, unsigned& count, bool quiet) {
  int result = RESULT_OK;
  // Without prompts a large directory may be read ahead: a match changes only
  // once it has been read, and a deletion makes nothing a later read could
  // meet. A prompt's answer may come much later than the read.
  const bool prompting = (sw & DEL_P) != 0;
  uint32_t flags = FIND_OWN_HANDLE | ((sw & DEL_Z) ? (FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM) : 0) |
                   (prompting ? 0 : FIND_WHOLE_LIST) |
                   (quiet ? FIND_QUIET : 0);  // subdirectories without a match are not reported
  std::string search = spec, full;
  FindRecord rec;
  platform::FileDeleter deleter;
  for (bool ok = FindFile(FindMode::First, search, flags, rec, &full); ok;
       ok = FindFile(FindMode::Next, search, flags, rec, &full)) {
    if (BreakFlag) return RESULT_BREAK;
    if (sw & DEL_P) {
      FormatToStdout("Delete ");
      if (ConfirmYesNo(full) != 'Y') continue;
    } else if (!(sw & DEL_Q)) {
      std::string shown = full;
      FixNameCase(shown);
      FormatToStdout("Deleting %s\n", {shown});
    }
    // With /N the names and prompts above still appear, but nothing is deleted or counted.
    if (sw & DEL_N) continue;
    uint32_t err = prompting ? platform::DeleteFile(full) : deleter.DeleteFile(full, rec);
    // The second try comes after all attributes are cleared, so a read-only file can go. If
    // clearing them fails, the first error is the one reported.
    if (err && (sw & DEL_Z) && platform::SetFileMode(full, 0) == 0) err = platform::DeleteFile(full);
    if (err) result = ReportError(err, full);
    else ++count;
  }
  std::string dir = SpecDirectory(spec);
  // Done once per directory after its deletions, over all its names whatever the pattern was.
  if (!(sw & DEL_N)) {
    std::string descSpec = dir + "*.*";
    UpdateDescriptions({}, descSpec, DESC_PRUNE);
  }
  if (sw & DEL_S) {
    bool whole = ForEachSubdirectory(spec, [&](const std::string& sub, std::string_view) {
      std::string subSpec = sub;
      AppendPath(subSpec, pattern);
      int r = DeleteSpec(subSpec, pattern, sw, count, true);
      if (r == RESULT_BREAK || BreakFlag) return false;
      if (r) result = r;
      return true;
    });
    if (!whole) return RESULT_BREAK;
  }
  if ((sw & DEL_X) && !(sw & DEL_N)) {
    std::string d = dir;
    StripTrailingSeparators(d);
    auto cur = CurrentDirOf(d);
    // A root such as "C:\" has three characters and is left alone, as is the drive's current
    // directory. A failed removal is reported but does not change the result.
    if (d.size() > 3 && !(cur && platform::EqualNoCase(*cur, d)))
      if (uint32_t err = platform::DeleteDir(d)) ReportError(err, d);
  }
  return result;
}
}  // namespace

int CmdDel(int argc, char** argv) {
  std::string text = argc > 1 ? argv[1] : "";
  uint32_t sw = 0;
  if (ParseSwitches(text, "NPQSXYZF", sw) != 0 || !NthArg(text, 0)) return ShowUsage(kDelUsage);
  // /P wins over /Q, which also brings back the closing count line.
  if (sw & DEL_P) sw &= ~DEL_Q;
  unsigned count = 0;
  bool error = false;
  for (int i = 0;; ++i) {
    auto word = NthArg(text, i);
    if (!word) break;
    std::string spec = word->text;
    if (!MakeSearchName(spec)) return RESULT_ERROR;
    // Must come before the pattern is taken: a directory "C:\TMP" becomes "C:\TMP\*.*" and so
    // meets the question below.
    if (IsDirectory(spec)) AppendPath(spec, "*.*");
    std::string pattern = NamePart(spec);
    // /P already asks for each file and /Y waives the question. Any answer but Y skips this word
    // only.
    if (!(sw & (DEL_P | DEL_Y)) && OnlyWildcards(pattern)) {
      FormatToStdout("%s : ", {spec});
      if (ConfirmYesNo("Are you sure") != 'Y') continue;
    }
    int r = DeleteSpec(spec, pattern, sw, count, false);
    if (r == RESULT_BREAK || BreakFlag) return RESULT_BREAK;
    if (r) error = true;
  }
  if (!(sw & DEL_Q)) FormatToStdout("%6u file(s) deleted\n", {count});
  // Deleting nothing counts as failure even without an error, for instance when each prompt was
  // refused.
  return (error || count == 0) ? RESULT_ERROR : RESULT_OK;
}

}  // namespace qora
