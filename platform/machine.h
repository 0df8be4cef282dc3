// System information and machine-wide switches: memory figures, the verify
// switch and the restart device.
#pragma once
#include <cstdint>

namespace qora::platform {

struct MemoryFigures {
  uint64_t total = 0;      // physical memory
  uint64_t available = 0;  // what programs can still get without swapping
  uint64_t free = 0;       // unused physical memory
  uint64_t swapTotal = 0;  // 0 when there is no swap
};
// false when the figures cannot be read.
bool QueryMemory(MemoryFigures& figures);

// The verify switch of this process (off at start-up); with it on, file
// writes that ask for it (FlushIfVerify) reach the disk before they return.
bool QueryVerify();
void SetVerify(bool on);
// Flushes a handle's data to the disk when verify is on; 0 or an OS/2 error.
uint32_t FlushIfVerify(int handle);

// Opens the system-restart device "DOS$"; -1 with `error` set when there is
// none (always, on this platform).
int OpenRestartDevice(uint32_t& error);

}  // namespace qora::platform
