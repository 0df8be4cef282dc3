// Creating, removing and renaming directory entries by shell-form name
// (DosCreateDir, DosDeleteDir, DosMove; DeleteFile is in files.h). Each returns 0 or an
// OS/2 error number.
#pragma once
#include <cstdint>
#include <string_view>

namespace qora::platform {

// Only the last component is created; a missing parent is error 3.
uint32_t CreateDir(std::string_view shellName);
// Fails for a directory that is not empty (145) and for the current
// directory of any drive (16), as on OS/2.
uint32_t DeleteDir(std::string_view shellName);
// Renames within one file system; an existing target is error 5 and
// another file system error 17. A change of case alone renames in place.
uint32_t MoveEntry(std::string_view from, std::string_view to);

}  // namespace qora::platform
