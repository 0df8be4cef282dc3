// The prompt: the PROMPT variable (or the default) with its $ codes.
#pragma once
#include <string>
#include <string_view>

namespace qora {

// The text of a prompt after variable expansion, with every $ code
// replaced. Directories that cannot be read are reported and left out.
std::string PromptText(std::string_view text);

}  // namespace qora
