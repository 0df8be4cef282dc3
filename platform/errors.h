// OS/2 error numbers for host errors, and the texts of platform messages.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qora::platform {

// The OS/2 error number that fits a host errno value.
uint32_t OsErrorFromErrno(int err);
// The OS/2 error for the last host error (errno).
uint32_t LastOsError();

// The platform message text of an error number, with `insert` as its one
// insertion text (empty: none). Returns false for an unknown number.
bool PlatformMessage(uint32_t number, std::string_view insert, std::string& text);

// Message `number` of the help-message file QORAH.MSG (FindDataFile).
bool ReadHelpMessage(int number, std::string& text);

}  // namespace qora::platform
