// Reading the names in a directory without the C library's directory
// stream (whose buffer is allocated and freed for every listing).
#pragma once
#include <ctime>
#include <functional>
#include <string_view>

namespace qora::platform {

// Calls `visit` with the name of every entry of the open directory `fd` but
// "." and "..", in directory order.
void ForEachDirectoryName(int fd, const std::function<void(std::string_view)>& visit);

// The time, for judging a directory's times by (asked of the kernel itself:
// the vDSO's clock costs a one-command shell a page fault, several times the
// call).
struct timespec ListingClock();
// A directory time over 0.1 s older than `now`: a change after this moment
// gives the directory a new time. A newer one may not (file-system clocks
// are coarse), so what a listing read then shows is not kept by that time.
bool SettledAt(const struct timespec& now, const struct timespec& time);

}  // namespace qora::platform
