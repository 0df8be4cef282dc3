// Colour commands' side of the colour words: a border clause, and the
// attribute written to the terminal.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/colorwords.h"

namespace qora {

// The colour words at the front of a command's argument text, with a
// following "BORder bc" clause (which sets the border at once). On success
// they are removed from `text` and the attribute (bg * 16 + fg) is returned;
// otherwise -1 and `text` is left alone.
int ParseColorArgs(std::string& text);
// Writes the attribute to standard output as "\033[0;[1;][5;]fg;bgm".
void EmitAnsiColor(ColorAttr attr);
// The overscan border: terminals have none, so it is accepted and not shown.
void SetBorderColor(int color);

}  // namespace qora
