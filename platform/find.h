// Directory search in the OS/2 manner (DosFindFirst, DosFindNext,
// DosFindClose): a pattern with '*' and '?' in one directory, an attribute
// mask, one entry with its level-2 information per call.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/attributes.h"

namespace qora::platform {

constexpr int HDIR_SYSTEM = 1;   // the shared handle: a new search on it ends the old one
constexpr int HDIR_CREATE = -1;  // asks for a handle of its own
// In the attribute mask: the caller shows names only, so each entry gets
// just its hidden, system and directory attributes (QueryHostAttributes).
constexpr uint32_t FIND_NAMES_ONLY = 0x10000;
// In the attribute mask: the caller changes no entry before it has taken it
// and makes none the search could meet, so the entries of a large directory
// may be read ahead, several at once.
constexpr uint32_t FIND_READ_AHEAD = 0x20000;
// In the attribute mask: the caller wants directories only, so entries the
// directory itself shows to be something else are passed over unread.
constexpr uint32_t FIND_DIRECTORIES_ONLY = 0x40000;

// One entry: FILEFINDBUF4 (the level that also reports the EA size).
struct FindBuffer : FileStatus {
  uint32_t nextEntryOffset = 0;  // one entry per call: always 0
  uint8_t nameLength = 0;
  char name[256] = {};
};

// Starts a search. `handle` HDIR_CREATE receives a new handle; HDIR_SYSTEM
// (or any open handle) is reused. Entries with the hidden, system or
// directory attribute are returned only when the mask has that bit.
// Returns 0, ERROR_FILE_NOT_FOUND when nothing matches, ERROR_PATH_NOT_FOUND
// when the directory is missing; the handle stays open only on success.
uint32_t FindFirst(std::string_view shellPattern, int& handle, uint32_t attributeMask, FindBuffer& entry);
// The next entry; ERROR_NO_MORE_FILES at the end (the handle stays open).
uint32_t FindNext(int handle, FindBuffer& entry);
uint32_t FindClose(int handle);

// The platform's own wildcard rule, ignoring case: '*' matches any run of
// characters but, when a '.' follows it in the pattern, not the name's last
// dot; '?' matches one character, or nothing at a dot or at the end; a '.'
// matches a dot or the end of the name.
bool PrimaryMatch(std::string_view pattern, std::string_view name);

}  // namespace qora::platform
