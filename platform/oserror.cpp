// Host errno values as OS/2 error numbers. Kept apart from the message texts
// so that the keeper program can use it without them.
#include <cerrno>

#include "platform/oserrors.h"
#include "platform/errors.h"

namespace qora::platform {

// Several host errors share one result, so the errno cannot be recovered from it. Zero maps to
// zero, which lets success pass through unchanged.
uint32_t OsErrorFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    // EISDIR lands here too, so opening a directory for writing reports the same error as a
    // missing permission.
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENODEV: case ENXIO: return ERROR_INVALID_DRIVE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EIO: return ERROR_NOT_READY;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    // An errno not listed becomes 1, which is nonzero, so an unknown failure is still a failure to
    // the caller.
    default: return ERROR_INVALID_FUNCTION;
  }
}

// Call it right after the failing call, because a later library call may overwrite errno.
uint32_t LastOsError() { return OsErrorFromErrno(errno); }

}  // namespace qora::platform
