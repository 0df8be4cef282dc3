// SCRPUT and VSCRPUT row col [BRI] [BLI] fg ON bg text: text in a colour at a
// position (VSCRPUT downwards); the cursor stays where it is.
#include <string>

#include "console/screen.h"
#include "core/errors.h"
#include "core/handlers.h"
#include "core/shell.h"

namespace qora {

int CmdScrput(int argc, char** argv) {
  constexpr char kUsage[] = "row col # text";
  uint32_t row = 0, col = 0;
  if (argc < 7 || ScanText(argv[1], "%u %u", {&row, &col}) != 2 ||
      !IsOnScreen(static_cast<int>(row), static_cast<int>(col)))
    return ShowUsage(kUsage);
  std::string text = argv[3];
  int attr = ParseColorArgs(text);
  if (attr < 0 || text.empty()) return ShowUsage(kUsage);
  bool vertical = !Shell.currentCommand.empty() && (Shell.currentCommand[0] == 'V' || Shell.currentCommand[0] == 'v');
  if (vertical) WriteVerticalAt(static_cast<int>(row), static_cast<int>(col), static_cast<ColorAttr>(attr), text);
  else WriteStringAt(static_cast<int>(row), static_cast<int>(col), static_cast<ColorAttr>(attr), text);
  return 0;
}

}  // namespace qora
