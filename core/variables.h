// Internal variables and variable functions, and the small texts they share.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qora {

// The value of an internal variable ("_cwd", "_?") or a one-character name
// ("=", "+", "?"); false when `name` is none of them.
bool InternalVariable(std::string_view name, std::string& value);
// A variable function ("eval" or "@eval"): 0 with the result in `buffer`
// (which holds the arguments on entry), or the error number to report.
uint32_t VariableFunction(std::string_view name, std::string& buffer);

// The colour's three-letter name ("Bla" ... "Whi").
const char* ColorShortName(int color);

}  // namespace qora
