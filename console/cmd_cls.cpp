// CLS [[BRI] [BLI] fg ON bg [BORDER bc]]: clear the screen, optionally in a colour.
#include "console/colors.h"
#include "console/screen.h"
#include "core/config.h"
#include "core/format.h"
#include "core/handlers.h"

namespace qora {

namespace {
// Terminals clear without homing the cursor; the console's ANSI clear homes it.
void Clear() { WriteText("\033[2J\033[H"); }
}  // namespace

void ClearScreenAsCls() {
  if (ColorSetting std = Config().StdColors) {
    EmitAnsiColor(static_cast<ColorAttr>(std & 0xFF));
    // A setting without BORder has border byte 0: a black border.
    if (((std >> 8) & 0xFF) != 0xFF) SetBorderColor(static_cast<int>((std >> 8) & 0xFF));
  }
  Clear();
}

int CmdCls(int argc, char** argv) {
  if (argc <= 1) {
    ClearScreenAsCls();
    return 0;
  }
  if (int r = CmdColor(argc, argv)) return r;
  Clear();
  return 0;
}

}  // namespace qora
