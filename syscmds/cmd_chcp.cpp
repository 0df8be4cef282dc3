// CHCP [n]: shows or switches the code page.
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "platform/country.h"

namespace qora {

namespace {
constexpr uint32_t ERROR_NO_CODE_PAGE = 444;
}

// The active page for %_codepage.
int CurrentCodePage() { return static_cast<int>(platform::ProcessCodePage()); }

int CmdChcp(int argc, char** argv) {
  if (argc > 1) {
    uint32_t page = 0;
    std::string_view arg = argv[1];
    // Only a whole number names a page ("850x" is not 850).
    int32_t end = 0;
    if (ScanText(arg, "%u%n", {&page, &end}) < 1 || static_cast<size_t>(end) != arg.size()) page = 0;
    if (uint32_t err = platform::SetProcessCodePage(page)) return ReportError(err, arg);
    return 0;
  }
  // The platform's list: the active page first, then the prepared ones.
  unsigned list[8] = {};
  list[0] = platform::ProcessCodePage();
  size_t entries = 1 + platform::PreparedCodePages(list + 1, 7);
  if (list[0] == 0) return ReportError(ERROR_NO_CODE_PAGE);
  FormatToStdout("Active code page:   %u\n", {list[0]});
  FormatToStdout("Prepared code pages: ");
  for (size_t i = 1; i < entries; ++i) FormatToStdout(" %u", {list[i]});
  FormatToStdout("\n");
  return 0;
}

}  // namespace qora
