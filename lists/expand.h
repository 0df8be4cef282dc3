// Alias and variable expansion of a command, in place.
#pragma once
#include <cstddef>
#include <string>

namespace qora {

// Expansion of the variables of the current command of `text` (up to its
// end as ExecuteLine finds it). `limit`: the length the text may not reach
// (2047 in the line buffer, 511 elsewhere). `nested`: the arguments of a
// variable function. `realias`: run alias expansion again when a variable
// produced the first word (commands only, not the prompt).
int ExpandVariablesIn(std::string& text, bool nested, size_t limit, bool realias);

}  // namespace qora
