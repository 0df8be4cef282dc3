// GLOBAL [/H /I /P /Q] command: the command in the current directory and in
// every directory below it.
#include "batch/batch.h"
#include "batch/sets.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "filecmds/find.h"
#include "platform/names.h"

namespace qora {

namespace {

constexpr const char* kUsage = "[/HIPQ] ...";
constexpr uint32_t OPT_H = 1, OPT_I = 2, OPT_P = 4, OPT_Q = 8;

class GlobalWalk {
 public:
  GlobalWalk(uint32_t options, std::string command) : options_(options), command_(std::move(command)) {}

  // 0 to go on; otherwise the result that ends the walk.
  int Visit(const std::string& dir) {
    // Depth first: the command runs in this directory before any below it. A directory that cannot
    // be entered ends the whole walk, even with /I.
    if (uint32_t err = platform::SetCurrentDirectory(dir)) return ReportError(err, dir);
    bool run = true;
    // /P overrides /Q here, because the question needs the directory name in front of it.
    if (!(options_ & OPT_Q) || (options_ & OPT_P)) {
      FormatToStdout("\nGLOBAL: %s", {dir});
      // Any answer but Y skips the command in this directory only; its subdirectories are still
      // visited.
      if (options_ & OPT_P) run = ConfirmYesNo("") == 'Y';
      else FormatToStdout("\n");
    }
    if (BreakFlag) return RESULT_BREAK;
    if (run) {
      last_ = ExecuteLine(command_, false);
      if (BreakFlag) return RESULT_BREAK;
      // Without /I the first non-zero result unwinds the whole recursion. With /I it is only
      // remembered in last_ until the next command replaces it.
      if (last_ != 0 && !(options_ & OPT_I)) return last_;
    }
    // Listed after the command ran, as the file system then has them.
    std::string spec = dir;
    // Built from dir, not from the current directory, which the command and the deeper visits may
    // change.
    AppendPath(spec, "*");
    int result = 0;
    ForEachSubdirectory(spec, [&](const std::string& sub, std::string_view) {
      result = Visit(sub);
      // Returning false stops the listing, and the non-zero result then passes up through each
      // enclosing Visit.
      return result == 0;
    }, (options_ & OPT_H) ? FILE_HIDDEN | FILE_SYSTEM : 0);
    return BreakFlag ? RESULT_BREAK : result;
  }
  // Stays 0 when no command ran, for instance when every /P question was declined.
  int Last() const { return last_; }

 private:
  uint32_t options_;
  std::string command_;
  int last_ = 0;
};

// Puts the starting directory back however the walk ends.
class DirectoryRestore {
 public:
  explicit DirectoryRestore(std::string dir) : dir_(std::move(dir)) {}
  ~DirectoryRestore() { platform::SetCurrentDirectory(dir_); }
  DirectoryRestore(const DirectoryRestore&) = delete;
  DirectoryRestore& operator=(const DirectoryRestore&) = delete;

 private:
  std::string dir_;
};

}  // namespace

int CmdGlobal(int argc, char** argv) {
  std::string text = argc > 1 ? argv[1] : "";
  uint32_t options = 0;
  size_t pos = 0;
  for (;;) {
    while (pos < text.size() && IsBlankOrTab(text[pos])) ++pos;
    if (pos >= text.size() || text[pos] != SwitchChar()) break;
    size_t end = pos + 1;
    // A switch character with nothing after it is an error, not the start of the command.
    if (end >= text.size() || IsBlankOrTab(text[end])) return ShowUsage(kUsage);
    for (; end < text.size() && !IsBlankOrTab(text[end]); ++end) {
      switch (text[end]) {
        case 'h': case 'H': options |= OPT_H; break;
        case 'i': case 'I': options |= OPT_I; break;
        case 'p': case 'P': options |= OPT_P; break;
        case 'q': case 'Q': options |= OPT_Q; break;
        default:
          // Lets switches be run together: "/H/Q" is one word here and sets both options.
          if (text[end] == SwitchChar()) break;
          return ShowUsage(kUsage);
      }
    }
    pos = end;
  }
  if (pos >= text.size()) return ShowUsage(kUsage);
  std::string start = platform::CurrentDirectory(platform::CurrentDrive());
  if (start.empty()) return ReportError(MSG_CANT_GET_DIR);

  GlobalWalk walk(options, text.substr(pos));
  int r;
  {
    // The inner block puts the directory back before the result is returned, also when the walk
    // stopped early.
    DirectoryRestore restore(start);
    r = walk.Visit(start);
  }
  if (BreakFlag) return RESULT_BREAK;
  // A result that ended the walk comes first; after a full walk the last command's result counts,
  // so with /I an earlier failure can be followed by a final 0.
  return r ? r : walk.Last();
}

}  // namespace qora
