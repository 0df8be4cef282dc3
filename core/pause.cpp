// The PAUSE prompt, shared by PAUSE and the page pause of listings.
#include "core/format.h"
#include "core/paging.h"
#include "core/seams.h"
#include "core/shell.h"
#include "platform/io.h"

namespace qora {

bool PauseForKey(std::string_view text) {
  if (text.empty()) text = "Press any key when ready...";
  int handle = platform::IsConsole(1) ? 1 : 2;
  FormatToHandle(handle, "%s", {text});
  int key = ReadKeyNoEcho();
  FormatToHandle(handle, "\n");
  return key >= 0 && !BreakFlag;
}

}  // namespace qora
