// Error reports and usage lines. Both write to standard error and return the
// handler result the caller passes on.
#pragma once
#include <cstdint>
#include <string_view>

namespace qora {

// Prints the text of an error number (own message 16384+n, or a platform
// error; 0 = the last host error), then the name in double quotes when given.
// Returns 2.
int ReportError(uint32_t number);
int ReportError(uint32_t number, std::string_view name);
// "Usage : NAME " and the usage string with its placeholders. Returns 1.
int ShowUsage(std::string_view usage);

// The text of the shell's own message n (16384 + n).
std::string_view OwnMessageText(uint32_t number);

}  // namespace qora
