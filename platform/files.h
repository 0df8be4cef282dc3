// File queries by shell-form name.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/attributes.h"
#include "platform/io.h"

namespace qora::platform {

bool IsRegularFile(std::string_view shellName);
bool IsDirectoryName(std::string_view shellName);
// Some file whose name starts with `prefix` (its file part, ignoring case)
// exists in the prefix's directory.
bool AnyFileWithPrefix(std::string_view prefix);
// A regular file with execute permission.
bool IsExecutableFile(std::string_view shellName);
// What tells whether a directory may have changed: its identity and
// modification time. 0 when it is not a directory.
uint64_t DirectoryStamp(std::string_view shellDir);
// Deletes a file (not a directory); a read-only file gives "access denied".
uint32_t DeleteFile(std::string_view shellName);
// Deletes the names a search has just found, one after another, with the full
// status it read: an ordinary writable file needs no look-up again, and goes
// relative to its directory, held open from the first deletion there.
class FileDeleter {
 public:
  uint32_t DeleteFile(std::string_view shellName, const FileStatus& found);

 private:
  std::string dirHost_;
  FileHandle dir_;
};

// "..." components become "..\..", "...." "..\..\.." and so on.
std::string ExpandDots(std::string_view name);

}  // namespace qora::platform
