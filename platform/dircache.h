// Names in host directories, kept between lookups while the directory is
// unchanged, for the case-insensitive name lookups of program search.
#pragma once
#include <string>
#include <vector>

namespace qora::platform {

// The entry names of a host directory (without "." and ".."); empty when it
// cannot be read. The reference is valid until the next call.
const std::vector<std::string>& DirectoryNames(const std::string& hostDir);

}  // namespace qora::platform
