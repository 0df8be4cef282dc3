// Pieces shared by the system commands.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qora {

// Reads a one-line answer of at most `maxLength` characters for the DATE and
// TIME prompts; false at the end of input or after a break.
bool ReadPromptAnswer(std::string& answer, size_t maxLength);
// DATE and TIME: sets the clock from the argument, or shows the date and
// time and asks with `prompt` until `set` accepts an answer (reporting
// `invalidMessage` for each refused one). Returns the command result.
int SetClockFromAnswer(int argc, char** argv, std::string_view prompt, uint32_t (*set)(std::string_view),
                       uint32_t invalidMessage);

// The elapsed time of a stopwatch, field by field with borrows; an interval
// across midnight counts correctly up to 24 hours.
struct ClockReading {
  int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};
ClockReading TimerElapsed(const ClockReading& start, const ClockReading& now);

// Appends "[date time] text" to the log file; 0, or 2 after switching
// logging off and reporting the error.
int WriteLogEntry(std::string_view text);

// PATH, DPATH and PROMPT: show, set or remove the variable.
int EnvironmentSettingCommand(const char* name, int argc, char** argv, bool skipSemicolons, bool upperCase,
                              bool showWhenEmpty);

}  // namespace qora

namespace qora {
// VOL's volume line (" Volume in drive C is ...", no line end) for a drive.
std::string VolumeLineText(char drive, std::string_view label, uint32_t serial);
// The volume line of the drive a name is on (DIR's header too); empty when
// the drive cannot be queried.
std::string VolumeLine(std::string_view name);
// VOL's and FREE's volume line of one "d:" argument, without a line end; 2
// after reporting a bad or missing drive.
int WriteVolumeLine(std::string_view arg);
// FREE's three figure lines.
std::string FreeSpaceText(uint64_t totalBytes, uint64_t freeBytes);
}  // namespace qora

namespace qora {
// A byte count with the country's thousands separator, in full 64 bits: the
// format engine's numbers are 32-bit, and today's disks and memories are not.
std::string GroupedSize(uint64_t bytes);
}  // namespace qora
