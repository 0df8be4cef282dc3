// OS/2 error numbers: what the platform layer returns and the shell reports.
#pragma once
#include <cstdint>

namespace qora {

// Platform (OS/2) error numbers.
constexpr uint32_t ERROR_INVALID_FUNCTION = 1;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
// OsErrorFromErrno gives this for ENOTDIR and ELOOP, while a plain ENOENT gives
// ERROR_FILE_NOT_FOUND even if it was a directory in the path that was absent.
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
// Besides EBADF, the queue calls return this when no queue is open or when the opened block is too
// small to hold a queue record.
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_INVALID_DRIVE = 15;
constexpr uint32_t ERROR_CURRENT_DIRECTORY = 16;
constexpr uint32_t ERROR_NOT_SAME_DEVICE = 17;
constexpr uint32_t ERROR_NO_MORE_FILES = 18;
constexpr uint32_t ERROR_WRITE_PROTECT = 19;
constexpr uint32_t ERROR_NOT_READY = 21;
constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr uint32_t ERROR_LOCK_VIOLATION = 33;
constexpr uint32_t ERROR_HANDLE_EOF = 38;
constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr uint32_t ERROR_FILE_EXISTS = 80;
constexpr uint32_t ERROR_ALREADY_ASSIGNED = 85;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_BROKEN_PIPE = 109;
constexpr uint32_t ERROR_OPEN_FAILED = 110;
// Queue::Write refuses data over QUEUE_ELEMENT_DATA with this instead of cutting it: 256 bytes
// pass, 257 do not.
constexpr uint32_t ERROR_BUFFER_OVERFLOW = 111;
constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_INVALID_NAME = 123;
constexpr uint32_t ERROR_DIR_NOT_EMPTY = 145;
constexpr uint32_t ERROR_BAD_PATHNAME = 161;
constexpr uint32_t ERROR_BUSY = 170;
constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t ERROR_NOT_IN_SESSION = 191;  // the program needs a session of its own
constexpr uint32_t ERROR_BAD_EXE_FORMAT = 193;
constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr uint32_t ERROR_PIPE_BUSY = 231;
constexpr uint32_t ERROR_NO_DATA = 232;
constexpr uint32_t ERROR_PIPE_NOT_CONNECTED = 233;
constexpr uint32_t ERROR_MORE_DATA = 234;
// Comes from ETIMEDOUT, and from Queue::Read when its time limit passes with the queue still
// empty.
constexpr uint32_t ERROR_TIMEOUT = 640;
// Sessions.
constexpr uint32_t ERROR_SMG_INVALID_CALL = 418;      // no session can be started here
constexpr uint32_t ERROR_SMG_START_IN_BACKGROUND = 457;
constexpr uint32_t ERROR_NO_DOS_EMULATOR = 1901;      // dosbox is not installed
constexpr uint32_t ERROR_NO_WINDOWS_LOADER = 1902;    // wine is not installed
// Named objects: semaphores and queues.
constexpr uint32_t ERROR_SEM_OWNER_DIED = 105;
constexpr uint32_t ERROR_SEM_NOT_FOUND = 187;
constexpr uint32_t ERROR_DUPLICATE_NAME = 285;
constexpr uint32_t ERROR_NOT_OWNER = 288;
// Queue::Create returns this in place of ERROR_ALREADY_EXISTS.
constexpr uint32_t ERROR_QUE_DUPLICATE = 332;
// Reports a full queue, with QUEUE_CAPACITY elements waiting, and not a failed allocation.
constexpr uint32_t ERROR_QUE_NO_MEMORY = 334;
constexpr uint32_t ERROR_QUE_EMPTY = 342;
// Queue::Open returns this in place of ERROR_FILE_NOT_FOUND.
constexpr uint32_t ERROR_QUE_NAME_NOT_EXIST = 343;

}  // namespace qora
