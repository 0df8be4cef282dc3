// DRAWBOX top left bottom right style [BRI] [BLI] fg ON bg [FILL bg] [SHAdow]
#include <string>
#include <string_view>

#include "console/boxdraw.h"
#include "console/screen.h"
#include "core/errors.h"
#include "core/handlers.h"
#include "core/syntax.h"
#include "platform/text.h"

namespace qora {

int CmdDrawBox(int argc, char** argv) {
  constexpr char kUsage[] = "top left bottom right style # [FILL bg][SHA]";
  int32_t top = 0, left = 0, bottom = 0, right = 0, style = 0;
  if (argc < 7 || ScanText(argv[1], "%d%d%d%d%d", {&top, &left, &bottom, &right, &style}) != 5)
    return ShowUsage(kUsage);
  std::string text = argv[6];
  // ParseColorArgs takes the colour words off text, so word 0 is then FILL or SHA, if given.
  int attr = ParseColorArgs(text);
  if (attr < 0 || !IsOnScreen(top, left) || !IsOnScreen(bottom, right)) return ShowUsage(kUsage);
  int fill = -1;
  bool shadow = false;
  // FILL has to come before SHA; once SHA is word 0, nothing after it is read.
  auto word = NthArg(text, 0);
  if (word && platform::EqualNoCase(word->text, "fill")) {
    auto colour = NthArg(text, 1);
    int index = colour ? ColorIndexFromName(colour->text) : -1;
    // The index goes into the background half of the attribute: 1 becomes 0x10. An unknown name
    // leaves fill at -1, yet is skipped so that SHA after it still counts.
    if (index >= 0) fill = index << 4;
    text = colour ? text.substr(colour->end) : std::string();
    word = NthArg(text, 0);
  }
  if (word && platform::StartsWithNoCase(word->text, "sha")) shadow = true;
  DrawBox(top, left, bottom, right, style, static_cast<ColorAttr>(attr), fill, shadow, true);
  return 0;
}

}  // namespace qora
