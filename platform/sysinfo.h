// What the host says about the processor, memory, the session and the
// terminal the shell runs on.
#pragma once
#include <cstdint>

namespace qora::platform {

// The processor has the alignment-check capability of a 486-class CPU.
bool ProcessorHasAlignmentCheck();
// The processor has a floating-point unit.
bool ProcessorHasFpu();
// Memory available for new programs, in bytes.
uint64_t AvailableMemory();
// The host session id of this process.
int SessionIdentifier();
// The process has a controlling terminal.
bool HasControllingTerminal();
// Size of the terminal on a standard handle; false without one.
bool TerminalSize(int& rows, int& columns);
// Milliseconds since the system started (wraps at 2^32).
uint32_t MillisecondCounter();
// The cursor position (0-based) asked of the terminal; false when no
// terminal answers.
bool TerminalCursor(int& row, int& column);

}  // namespace qora::platform
