// SCREEN row col [text]: move the cursor, then write the text there.
#include "console/screen.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"

namespace qora {

int CmdScreen(int argc, char** argv) {
  uint32_t row = 0, col = 0;
  if (argc < 3 || ScanText(argv[1], "%u %u", {&row, &col}) != 2 ||
      !IsOnScreen(static_cast<int>(row), static_cast<int>(col)))
    return ShowUsage("row col [text]");
  SetCursor(static_cast<int>(row), static_cast<int>(col));
  if (argc > 3) WriteText(argv[3]);
  return 0;
}

}  // namespace qora
