// EXCEPT (list) command: the files of the list are hidden while the command
// runs.
#include "batch/batch.h"
#include "batch/sets.h"
#include "core/errors.h"
#include "core/handlers.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "filecmds/find.h"
#include "platform/attributes.h"

namespace qora {

namespace {

constexpr const char* kUsage = "(?...) ...";

// The entries this command hid, shown again however it ends. Only these:
// an entry that was hidden before stays hidden.
class HiddenEntries {
 public:
  HiddenEntries() = default;
  HiddenEntries(const HiddenEntries&) = delete;
  HiddenEntries& operator=(const HiddenEntries&) = delete;
  ~HiddenEntries() {
    for (const std::string& name : names_) {
      uint32_t attributes = 0;
      // One the command removed has nothing left to show.
      if (platform::QueryFileMode(name, attributes) != 0 || !(attributes & FILE_HIDDEN)) continue;
      if (uint32_t err = platform::SetFileMode(name, attributes & ~(FILE_HIDDEN | FILE_DIRECTORY)))
        ReportError(err, name);
    }
  }

  // Hides every visible match of one word; false after an error.
  bool Hide(const std::string& word) {
    std::string spec = word, full;
    FindRecord rec;
    const uint32_t flags = FIND_QUIET | FIND_OWN_HANDLE | FILE_DIRECTORY | FILE_READONLY;
    for (bool ok = FindFile(FindMode::First, spec, flags, rec, &full); ok;
         ok = FindFile(FindMode::Next, spec, flags, rec, &full)) {
      if (IsDotEntry(rec) || (rec.attributes & (FILE_HIDDEN | FILE_SYSTEM))) continue;
      uint32_t err = platform::SetFileMode(full, (rec.attributes & ~FILE_DIRECTORY) | FILE_HIDDEN);
      if (err) {
        ReportError(err, full);
        return false;
      }
      names_.push_back(full);
    }
    return true;
  }

 private:
  std::vector<std::string> names_;
};

}  // namespace

int CmdExcept(int argc, char** argv) {
  std::string text = argc > 1 ? argv[1] : "";
  size_t close = text.find(')');
  if (text.empty() || text[0] != '(' || close == std::string::npos) return ShowUsage(kUsage);
  size_t cmd = close + 1;
  while (cmd < text.size() && IsBlankOrTab(text[cmd])) ++cmd;
  if (cmd >= text.size()) return ShowUsage(kUsage);
  std::string list = text.substr(1, close - 1);
  std::string command = text.substr(cmd);
  if (int r = ExpandSetText(list)) return r;

  int result = RESULT_ERROR;
  {
    HiddenEntries hidden;
    bool ok = true;
    for (const std::string& word : SetWords(list)) {
      ok = hidden.Hide(word) && !BreakFlag;
      if (!ok) break;
    }
    if (ok) result = ExecuteLine(command, false);
  }
  if (BreakFlag) return RESULT_BREAK;
  return result;
}

}  // namespace qora
