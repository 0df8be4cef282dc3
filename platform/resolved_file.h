// What a ResolvedFile's look-up read, and the stamps taken from a status:
// for the platform layer only.
#pragma once
#include <cstdint>
#include <string>
#include <sys/stat.h>

#include "platform/io.h"
#include "platform/names.h"

namespace qora::platform {

struct ResolvedFile::Found {
  struct stat status;
  bool known = false;    // `status` is the exact name's link status
  bool missing = false;  // the last component is not there in any case
  struct stat dir;       // the directory holding the host path, as read
  bool dirKnown = false;
  std::string full;      // the full shell name (empty when it has none)
};

// The DirectoryStamp of a directory's status.
uint64_t StampOf(const struct stat& st);

// The FileVersion of a regular file's status.
FileVersion VersionOf(const struct stat& st);

// Read-only is the owner's write permission, for regular files.
inline bool IsReadOnlyStatus(const struct stat& st) { return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }

}  // namespace qora::platform
