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
// `stamps`, when asked for, gets the DirectoryStamp of the source's
// directory just before and just after the move (0 when unknown).
struct MoveStamps {
  uint64_t before = 0, after = 0;
};
uint32_t MoveEntry(std::string_view from, std::string_view to, MoveStamps* stamps = nullptr);

}  // namespace qora::platform

namespace qora::platform {

// Writes what it can; returns the bytes written (a short count when the
// disk is full) and sets `error` when nothing more could be written.
long WriteFile(int handle, const char* data, size_t size, uint32_t& error);
// The kernel's in-file-system copy of up to `size` bytes from the current
// positions; returns bytes copied (0 at the source's end) or -1 with
// `error` set. ERROR_NOT_SUPPORTED: fall back to reading and writing.
long CopyRange(int from, int to, size_t size, uint32_t& error);
// Gives the target the source's last-access and last-write times.
uint32_t CopyHandleTimes(int from, int to);
// Both names lead to one file (links, drive mappings or case included).
bool SameFile(std::string_view a, std::string_view b);
class ResolvedFile;
bool SameFile(const ResolvedFile& a, const ResolvedFile& b);
// Gives a file new contents in one step: they are written to a new file
// beside it, flushed, and renamed over it, so after a failure (a full disk)
// the old file is as it was. Its permissions, extended attributes and
// attributes stay (the archive bit set). 0 or an OS/2 error number.
uint32_t ReplaceFileContents(std::string_view shellName, std::string_view data);

}  // namespace qora::platform
