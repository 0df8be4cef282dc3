// Loading list entries from a file (SET /R, ALIAS /R).
#pragma once
#include <string_view>

#include "lists/namevalue.h"

namespace qora {

// Reads `fileName` line by line and stores each entry line in `list`;
// blank lines and lines starting with ':' are skipped. Stops at the first
// entry that fails. Returns 0, or the error result after the report.
int LoadListFile(std::string_view fileName, NameValueList& list);

}  // namespace qora
