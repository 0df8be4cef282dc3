// Layout of a session's logical video buffer in shared memory (platform
// internal: the host writes it, every shell of the session reads it).
#pragma once
#include <pthread.h>
#include <sys/types.h>

#include <cstdint>

#include "platform/session_host.h"

namespace qora::platform {

// In a locale that is not UTF-8 the terminal shows each byte in its own
// 8-bit character set, the shell's code page: the model keeps a byte
// 0x80-0xFF as the private-use glyph SCREEN_BYTE_GLYPHS + byte, and a reader
// turns it into the glyph of its active code page.
constexpr uint32_t SCREEN_BYTE_GLYPHS = 0xF700;

struct SharedCell {
  uint32_t ch;
  uint8_t attr;
  uint8_t defaults;  // ScreenCell's CELL_DEFAULT_FG and CELL_DEFAULT_BG
  uint8_t pad[2];
};

struct SharedScreen {
  uint32_t magic;
  uint32_t version;
  pthread_mutex_t mutex;   // robust, process-shared
  pthread_cond_t changed;  // process-shared, monotonic clock
  uint64_t ttyDevice;      // device number of the pseudo-terminal's slave
  int32_t hostPid;
  int32_t session;
  int32_t rows, cols;
  int32_t cursorRow, cursorCol;
  int32_t cursorVisible;
  int32_t pad;
  uint64_t nextTicket;     // readers take a ticket for their marker
  uint64_t done[SYNC_RING];  // tickets the host has answered
  uint64_t doneCount;
  SharedCell cells[SCREEN_MAX_ROWS * SCREEN_MAX_COLS];  // row-major, stride SCREEN_MAX_COLS
};

// QORASESSION's value as a session number (false: a session without a screen).
bool ParseSessionNumber(const char* text, int& n);
// The session's buffer when it belongs to the terminal ttyFd, else null.
SharedScreen* AttachSessionScreen(int session, int ttyFd);

// The session of a shell without a screen buffer: the session of a live
// host named by QORASESSION, else one held without a host (`hostless`):
// the parent's (HOSTLESS_SESSION_VARIABLE) or the first free number; 0 when
// none can be had.
int HostlessSessionNumber(bool& hostless);
// Shells of a session without a host hold number n (a host that takes n
// checks this after taking its own lock, and gives n up when it is true).
bool HostlessSessionHolds(int n);

// Locks a robust mutex, repairing it when its owner died.
inline void LockShared(pthread_mutex_t* m) {
  if (pthread_mutex_lock(m) == EOWNERDEAD) pthread_mutex_consistent(m);
}

}  // namespace qora::platform
