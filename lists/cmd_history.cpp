// HISTORY [/A text | /F | /P | /R file]: list, add to, clear or load the
// history list.
#include <string>
#include <string_view>

#include "batch/batch.h"
#include "core/errors.h"
#include "core/handlers.h"
#include "core/paging.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "core/types.h"
#include "lists/history.h"
#include "platform/io.h"
#include "platform/names.h"

namespace qora {

namespace {
constexpr const char* kUsage = "[/AFP /R ?]";
constexpr std::string_view kSwitches = "AFPR";
// Each bit is the letter's position in kSwitches, so reordering that string means renumbering
// these masks.
constexpr uint32_t SW_A = 1u << 0;
constexpr uint32_t SW_F = 1u << 1;
constexpr uint32_t SW_P = 1u << 2;
constexpr uint32_t SW_R = 1u << 3;

int LoadHistoryFile(std::string_view name) {
  std::string full;
  if (uint32_t err = platform::ResolveShellName(name, full)) return ReportError(err, name);
  uint32_t error = 0;
  int handle = platform::OpenFile(full, platform::OPEN_READ, error);
  if (handle < 0) return ReportError(error, full);
  FileHandle file(handle);
  RecallPosition().Clear();
  std::string line;
  while (ReadLine(handle, line, MAX_INPUT_LINE) > 0) {
    // A break stops the load but keeps the lines already added.
    if (BreakFlag) return RESULT_BREAK;
    AddHistory(line);
  }
  return 0;
}

int ListHistory(bool paged) {
  StartPaging(false);
  if (paged) PageLength = ScreenLastRow();
  // The walk lists a copy: a shared list may change while paging waits.
  bool broken = false;
  // The lambda captures nothing, so the break state travels through ctx. An empty history never
  // calls it, and broken stays false.
  ForEachHistoryEntry(
      [](std::string_view entry, void* ctx) {
        PagedWrite(entry);
        *static_cast<bool*>(ctx) = BreakFlag != 0;
        return !BreakFlag;
      },
      &broken);
  return broken ? RESULT_BREAK : 0;
}
}  // namespace

// Only the first word is read for switches. When several are combined, /F wins over /A, /A over
// /R, and /P counts last: /AF clears the list and adds nothing.
int CmdHistory(int argc, char** argv) {
  std::string_view arg = argc > 1 ? argv[1] : "";
  auto first = NthArg(arg, 0);
  if (!first) return ListHistory(false);
  if (first->text.empty() || first->text[0] != SwitchChar()) return ShowUsage(kUsage);
  int64_t bits = SwitchBits(first->text, kSwitches);
  if (bits < 0) return ShowUsage(kUsage);

  // The rest is kept as one piece, so /A dir /w adds "dir /w" and the later slash is not taken as
  // a switch. The min keeps substr from throwing if the word's end lies past the text.
  std::string_view rest = arg.substr(std::min(first->end, arg.size()));
  while (!rest.empty() && IsBlankOrTab(rest.front())) rest.remove_prefix(1);

  if (bits & SW_F) {
    ClearHistory();
    return 0;
  }
  if (bits & SW_A) {
    RecallPosition().Clear();
    // With no text, /A only clears the recall position.
    if (!rest.empty()) AddHistory(rest);
    return 0;
  }
  if (bits & SW_R) {
    auto file = NthArg(rest, 0);
    if (!file) return ShowUsage(kUsage);
    return LoadHistoryFile(file->text);
  }
  return ListHistory(bits & SW_P);
}

}  // namespace qora
