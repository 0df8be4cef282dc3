// CLS [[BRI] [BLI] fg ON bg [BORDER bc]]: clear the screen, optionally in a colour.
#include "console/colors.h"
#include "core/config.h"
#include "core/format.h"
#include "core/handlers.h"

namespace qora {

int CmdCls(int argc, char** argv) {
  if (argc > 1) {
    int r = CmdColor(argc, argv);
    if (r != 0) return r;
  } else if (ColorSetting std = Config().StdColors) {
    EmitAnsiColor(static_cast<ColorAttr>(std & 0xFF));
    // A setting without BORder has border byte 0: a black border.
    if (((std >> 8) & 0xFF) != 0xFF) SetBorderColor(static_cast<int>((std >> 8) & 0xFF));
  }
  // Terminals clear without homing the cursor; the console's ANSI clear homes it.
  WriteText("\033[2J\033[H");
  return 0;
}

}  // namespace qora
