/*
 * Remembers directories and changes the current one. DirNameList packs its names into a single
 * string, and its methods find a name by walking the NUL bytes. ChangeDir notes the directory
 * being left, tries the typed name and then the entries of the search list, and sets LastDir only
 * once a change has succeeded. DirHistory and LastDir are globals that outlive the call, so one
 * change affects what the next "-" does.
 */
#include "filecmds/dirstate.h"

#include "core/errors.h"
#include "core/format.h"
#include "core/seams.h"
#include "core/types.h"
#include "filecmds/find.h"
#include "platform/names.h"

namespace qora {

DirNameList DirStack;
DirNameList DirHistory;
std::string LastDir;

void DirNameList::Push(std::string_view name) {
  // A name that cannot fit even alone is not kept (cutting it would name
  // another directory).
  if (name.size() + 2 >= CAPACITY) return;
  while (!Empty() && name.size() + 1 + block_.size() >= CAPACITY) block_.erase(0, block_.find('\0') + 1);
  // Both inserts go in front of the final NUL, so the block still ends in an empty string: "A\0\0"
  // becomes "A\0B\0\0" when B is pushed.
  block_.insert(block_.size() - 1, name);
  block_.insert(block_.size() - 1, 1, '\0');
}

std::vector<std::string> DirNameList::Entries() const {
  std::vector<std::string> out;
  for (size_t i = 0; i + 1 < block_.size();) {
    size_t end = block_.find('\0', i);
    out.push_back(block_.substr(i, end - i));
    i = end + 1;
  }
  return out;
}

std::string DirNameList::Newest() const {
  auto all = Entries();
  return all.empty() ? std::string() : all.back();
}

// With "A\0B\0\0", last is 4 and end is 3; the NUL before B is at 1, so start is 2 and two bytes
// go, leaving "A\0\0".
void DirNameList::DropNewest() {
  if (Empty()) return;
  size_t last = block_.size() - 1;  // the terminating empty string
  size_t end = last - 1;              // the newest name's own terminator
  size_t start = end == 0 ? std::string::npos : block_.rfind('\0', end - 1);
  start = start == std::string::npos ? 0 : start + 1;
  block_.erase(start, last - start);
}

void DirNameList::Remove(size_t index) {
  size_t start = 0;
  for (size_t i = 0; i < index && start < block_.size() && block_[start]; ++i) start = block_.find('\0', start) + 1;
  if (start >= block_.size() || !block_[start]) return;
  block_.erase(start, block_.find('\0', start) + 1 - start);
}

namespace {
// Skips the separators of the search list ("%*[\t,;=]").
void SkipListSeparators(std::string_view& list) {
  while (!list.empty() && (list[0] == '\t' || list[0] == ',' || list[0] == ';' || list[0] == '='))
    list.remove_prefix(1);
}

}  // namespace

int ChangeDir(std::string_view name, bool changeDrive, int mode) {
  std::string leaving;
  // Quietly: a directory removed under the shell is left without a word.
  if (auto cur = CurrentDirOf(std::string(1, platform::CurrentDrive()) + ":", true)) leaving = *cur;
  std::string typed(name.substr(0, 261));
  // Going back with "-" adds no history entry, and in plain mode "-" is an ordinary name.
  if (mode != CHDIR_PLAIN && typed == "-") {
    typed = LastDir;
    if (typed.empty()) return ReportError(ERROR_PATH_NOT_FOUND, name);
  } else if (mode == CHDIR_HISTORY && !leaving.empty()) {
    DirHistory.Push(leaving);
  }

  std::string searchList;
  if (!GetEnvironmentValue("_CDPATH", searchList)) GetEnvironmentValue("CDPATH", searchList);
  std::string_view rest = searchList;
  std::string candidate = typed;
  for (;;) {
    if (!MakeFullName(candidate)) return RESULT_ERROR;
    StripTrailingSeparators(candidate);
    uint32_t err = platform::SetCurrentDirectory(candidate);
    if (err == 0) {
      // Set only after success, so a failed change leaves "-" pointing where it did.
      if (mode != CHDIR_PLAIN && !leaving.empty()) LastDir = leaving;
      if (changeDrive && platform::SetCurrentDrive(candidate[0]) != 0)
        return ReportError(ERROR_INVALID_DRIVE, candidate);
      return RESULT_OK;
    }
    SkipListSeparators(rest);
    bool rooted = (typed.size() >= 2 && typed[1] == ':') || (!typed.empty() && (typed[0] == '\\' || typed[0] == '/'));
    if (rooted || rest.empty()) return ReportError(err, typed);
    // The separators were just skipped, so end is at least 1 and each pass shortens the list. With
    // "C:\src;D:\work", the name lib is tried as typed, then as C:\src\lib, then as D:\work\lib.
    size_t end = rest.find_first_of(";\t=,");
    if (end == std::string_view::npos) end = rest.size();
    candidate.assign(rest.substr(0, std::min<size_t>(end, 255)));
    rest.remove_prefix(end);
    AppendPath(candidate, typed);
  }
}

int ChangeDriveAndDirectory(std::string_view target) { return ChangeDir(target, true, CHDIR_HISTORY); }

std::string DirectoryHistoryBlock() { return DirHistory.Block(); }

void DeleteDirectoryHistoryEntry(size_t index) { DirHistory.Remove(index); }

}  // namespace qora
