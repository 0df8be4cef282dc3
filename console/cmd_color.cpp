// COLOR [BRI] [BLI] fg ON bg [BORDER bc]: the colour of later output.
#include <string>

#include "console/colors.h"
#include "core/errors.h"
#include "core/handlers.h"

namespace qora {

namespace {
constexpr char kUsage[] = "# [BORDER bc]";
}

int CmdColor(int argc, char** argv) {
  if (argc < 4) return ShowUsage(kUsage);
  std::string text = argv[1];
  int attr = ParseColorArgs(text);
  if (attr < 0) return ShowUsage(kUsage);
  EmitAnsiColor(static_cast<ColorAttr>(attr));
  return 0;
}

}  // namespace qora
