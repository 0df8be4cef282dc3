/*
 * Turns leading colour words into an attribute byte, cutting them and any border clause from the
 * text, and writes attributes to the terminal.
 */
#include "console/colors.h"

#include "core/format.h"
#include "platform/console.h"
#include "platform/text.h"

#include <string>
#include <vector>

namespace qora {

int ParseColorArgs(std::string& text) {
  int fg, bg;
  ParseColorWords(text, fg, bg);
  if (fg < 0 || bg < 0) return -1;
  auto words = SplitWords(text);
  size_t next = 0;
  while (next < words.size() && (platform::StartsWithNoCase(words[next], "bri") || platform::StartsWithNoCase(words[next], "bli"))) ++next;
  next += 3;  // the foreground, "ON" and the background
  if (next < words.size() && platform::StartsWithNoCase(words[next], "bor")) {
    int border = next + 1 < words.size() ? ColorIndexFromName(words[next + 1]) : -1;
    if (border >= 0) {
      SetBorderColor(border);
      next += 2;
    } else {
      // Without a valid colour after it, just the border word is dropped; what follows stays as
      // text.
      next += 1;
    }
  }
  // The words point into text, so the difference is an offset.
  text = next < words.size() ? text.substr(static_cast<size_t>(words[next].data() - text.data())) : std::string();
  return bg * 16 + fg;
}

void EmitAnsiColor(ColorAttr attr) { WriteText(platform::SgrForAttribute(attr)); }

void SetBorderColor(int color) {}

}  // namespace qora
