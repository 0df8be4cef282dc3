// The session host: a small process that owns a pseudo-terminal, runs the
// shell on it, passes input and output through unchanged and keeps the
// session's logical video buffer (a libvterm model) in shared memory.
#pragma once
#include <cstdint>
#include <string>

namespace qora::platform {

// Called first at start-up. When the shell starts on a terminal outside a
// session of its own (QORASESSION absent), this process becomes the host:
// the shell goes on in a child on the pseudo-terminal and this call never
// returns (the host exits with the shell's exit code). Otherwise, or when no
// host can be set up, it returns and the shell runs directly.
void StartSessionHost();

// The in-band marker a reader writes to the terminal: the host strips it and
// answers once everything written before has reached the buffer.
constexpr char SYNC_MARKER_PREFIX[] = "\033]5379;";

// The shared-memory layout of the buffer.
constexpr uint32_t SCREEN_MAGIC = 0x51534352;  // "QSCR"
constexpr uint32_t SCREEN_VERSION = 2;
constexpr int SCREEN_MAX_ROWS = 512;
constexpr int SCREEN_MAX_COLS = 1024;
constexpr int SYNC_RING = 64;

// The buffer file of a session in the runtime directory; empty when the
// directory is unusable.
std::string SessionScreenPath(int session);

}  // namespace qora::platform
