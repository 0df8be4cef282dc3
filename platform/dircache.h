// Names in host directories, kept between lookups while the directory is
// unchanged, for the case-insensitive name lookups of program search.
#pragma once
#include <string>

namespace qora::platform {

// The entry of host directory `hostDir` whose name equals `name` ignoring
// case (the first in directory order); empty when none or unreadable.
std::string FindNameIgnoringCase(const std::string& hostDir, const std::string& name);
// Whether an entry's name begins with `prefix`, ignoring case.
bool AnyNameWithPrefixIgnoringCase(const std::string& hostDir, const std::string& prefix);

}  // namespace qora::platform
