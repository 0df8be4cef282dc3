// What the keeper program needs of its process: its own program file, and
// starting a copy of itself detached from the terminal and the caller's
// process group.
#pragma once
#include <cstdint>
#include <string>

namespace qora::platform {

// The host path of this process's program file; empty when unknown.
std::string OwnProgramFile();

// Starts `hostPath` with no arguments and this process's environment, in a
// session of its own, its standard handles on the null device. Returns its
// process id, or -1 with `error` set to an OS/2 error number.
int StartDetachedProcess(const std::string& hostPath, uint32_t& error);

}  // namespace qora::platform
