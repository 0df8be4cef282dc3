// File attributes, times and extended attributes in the OS/2 form.
//
// Read-only is the owner's write permission. Hidden, system and archive live
// in the extended attribute user.DOSATTRIB as "0x" and the hexadecimal byte
// (the form Samba reads). Without a stored byte a dot name is hidden and a
// file has the archive bit. When the archive bit is cleared the file's
// modification time is stored beside it (user.QORA.ARCHIVED); a file changed
// since then shows the archive bit again.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qora::platform {

constexpr uint32_t FILE_READONLY = 0x01;
constexpr uint32_t FILE_HIDDEN = 0x02;
constexpr uint32_t FILE_SYSTEM = 0x04;
constexpr uint32_t FILE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ARCHIVED = 0x20;

// The level-2 information of one entry (FILEFINDBUF4 without the name).
// Sizes are 64-bit: Linux files outgrow 4 GB.
struct FileStatus {
  uint16_t creationDate = 0, creationTime = 0;  // 0: the file system keeps none
  uint16_t accessDate = 0, accessTime = 0;
  uint16_t writeDate = 0, writeTime = 0;
  uint64_t size = 0;
  uint64_t allocated = 0;
  uint32_t attributes = 0;
  uint32_t eaSize = 4;  // size of the FEA2 list; 4 is an empty list
  // The entry is a symbolic link (the rest describes what it leads to):
  // tree walks never descend into a link to a directory.
  bool symbolicLink = false;
};

// FAT-style date (day 5 bits, month 4, year-1980 7) and time (seconds/2 5
// bits, minutes 6, hours 5) of a host time in local time; both 0 before 1980.
void PackDateTime(int64_t seconds, uint16_t& date, uint16_t& time);

// What the host keeps for one entry, as far as its attributes depend on it.
struct HostAttrState {
  bool isDirectory = false;
  bool ownerWritable = true;
  bool dotName = false;          // the name begins with '.' (not "." or "..")
  bool hasStored = false;        // user.DOSATTRIB is present and readable
  uint8_t stored = 0;
  bool hasArchiveTime = false;   // the modification time when archive was cleared
  int64_t archiveTime = 0;
  int64_t modifyTime = 0;        // nanoseconds
};
// The OS/2 attribute byte of an entry.
uint8_t MapAttributes(const HostAttrState& s);
// The stored form of an attribute byte ("0x22") and back.
std::string DosAttribText(uint8_t attributes);
bool ParseDosAttrib(std::string_view value, uint8_t& attributes);

// The information of a host path; `name` is its last component. 0 or an
// OS/2 error number. With `dirFd`, an open directory that holds `name`
// (NUL-terminated then), the calls start there instead of walking the path.
uint32_t QueryHostStatus(const std::string& hostPath, std::string_view name, FileStatus& st, int dirFd = -1);
// Only the hidden, system and directory attributes (the caller knows which
// entries are directories): sizes, times, read-only and archive are left 0.
// One extended-attribute call instead of a status and that call.
uint32_t QueryHostAttributes(const std::string& hostPath, std::string_view name, bool isDirectory, FileStatus& st,
                             int dirFd = -1);
// The same by shell-form name.
uint32_t QueryPathInfo(std::string_view shellName, FileStatus& st);
// The attribute byte only (the query-file-mode call).
uint32_t QueryFileMode(std::string_view shellName, uint32_t& attributes);
// Sets read-only, hidden, system and archive. Changing hidden, system or
// archive on a file system without extended attributes gives error 50.
uint32_t SetFileMode(std::string_view shellName, uint32_t attributes);
// The same for a file this process has just created (exclusively) and holds
// open on `handle`: it has no stored attributes yet, so most want no change.
uint32_t SetNewFileMode(int handle, std::string_view shellName, uint32_t attributes);

// Extended attributes of a host path (the user. ones, without the attribute
// records above): the size of their FEA2 list, 4 when there are none.
uint32_t ExtendedAttributeSize(const std::string& hostPath);
// Copies the extended attributes of one file to another (shell-form names).
uint32_t CopyExtendedAttributes(std::string_view from, std::string_view to);

}  // namespace qora::platform
