// Reading the names in a directory without the C library's directory
// stream (whose buffer is allocated and freed for every listing).
#pragma once
#include <functional>
#include <string_view>

namespace qora::platform {

// Calls `visit` with the name of every entry of the open directory `fd` but
// "." and "..", in directory order.
void ForEachDirectoryName(int fd, const std::function<void(std::string_view)>& visit);

}  // namespace qora::platform
