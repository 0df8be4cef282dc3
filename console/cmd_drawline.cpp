// DRAWHLINE and DRAWVLINE row col len style [BRI] [BLI] fg ON bg: a line that
// joins the box characters already on the screen.
#include <string>

#include "console/boxdraw.h"
#include "console/screen.h"
#include "core/errors.h"
#include "core/handlers.h"
#include "core/shell.h"

namespace qora {

int CmdDrawLine(int argc, char** argv) {
  constexpr char kUsage[] = "row col len style #";
  int32_t row = 0, col = 0, len = 0, style = 0;
  if (argc < 6 || ScanText(argv[1], "%d%d%d%d", {&row, &col, &len, &style}) != 4) return ShowUsage(kUsage);
  std::string text = argv[5];
  int attr = ParseColorArgs(text);
  if (attr < 0 || !IsOnScreen(row, col)) return ShowUsage(kUsage);
  const std::string& name = Shell.currentCommand;
  bool vertical = name.size() > 4 && (name[4] == 'V' || name[4] == 'v');
  DrawLine(row, col, len, style, vertical, static_cast<ColorAttr>(attr), true);
  return 0;
}

}  // namespace qora
