// Character devices by their OS/2 names.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qora::platform {

// The host path of a device name (NUL, CON, KBD$, SCREEN$, CLOCK$, COM1-4,
// PRN, LPT1-3; a trailing ':' allowed), or empty when it is not a device.
std::string DeviceHostPath(std::string_view name);
bool IsDeviceName(std::string_view name);
// Opens a device; -1 with `error` set on failure. CON read while standard
// input is redirected gives a copy of standard input, CON written without a
// terminal a copy of standard output.
int OpenDevice(std::string_view name, bool write, uint32_t& error);

}  // namespace qora::platform
