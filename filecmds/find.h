// File matching and path utilities shared by every command that takes file
// names.
//
// A search walks one file specification, which may be an include list
// ("c:\src\*.c;*.h": later elements are bare names looked up in the first
// element's directory), may hold character sets ("[a-c]*.txt", "[!0-9]*")
// and double quotes ("\"my file.txt\""):
//
//     FindRecord rec;
//     std::string spec = "c:\\src\\*.c;*.h", full;
//     for (bool ok = FindFile(FindMode::First, spec, FIND_OWN_HANDLE, rec, &full); ok;
//          ok = FindFile(FindMode::Next, spec, FIND_OWN_HANDLE, rec, &full))
//       use(rec, full);   // rec.name, rec.attributes, rec.size, ...
//
// Pass the same specification (FindFile rewrites it as the list advances),
// flags and record to every call. A search without FIND_OWN_HANDLE uses the
// shared handle 1, so a second such search ends the first: anything that
// must survive another search (recursion, nested loops) uses
// FIND_OWN_HANDLE. The record closes an own handle when it is destroyed or
// when the search runs out, so stopping early needs no clean-up.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/datetext.h"
#include "platform/attributes.h"
#include "platform/find.h"

namespace qora {

// Attribute bits of an entry.
using platform::FILE_ARCHIVED;
using platform::FILE_DIRECTORY;
using platform::FILE_HIDDEN;
using platform::FILE_READONLY;
using platform::FILE_SYSTEM;

// Find flags. The low byte is the attribute mask of the search: entries with
// the hidden, system or directory bit are returned only when it is set
// there; ordinary files always are.
constexpr uint32_t FIND_ATTR_MASK = 0x00FF;
constexpr uint32_t FIND_QUIET = 0x0100;        // no message when an element finds nothing
constexpr uint32_t FIND_DIRS_ONLY = 0x0200;    // directories only, never "." or ".."
constexpr uint32_t FIND_ATTR_SELECT = 0x0400;  // apply AttrRequired and AttrExcluded
constexpr uint32_t FIND_OWN_HANDLE = 0x1000;   // a handle of its own (see above)
constexpr uint32_t FIND_NAMES_ONLY = 0x2000;   // only names and the hidden, system and
                                               // directory bits are used: nothing else is read
constexpr uint32_t FIND_WHOLE_LIST = 0x4000;   // no entry changes before it is taken, and none
                                               // is made that the search could meet: a large
                                               // directory may be read ahead

// Common flag words.
constexpr uint32_t FIND_FILE_EXISTS = 0x107;   // read-only, hidden and system files, quiet
constexpr uint32_t FIND_ENTRY_EXISTS = 0x117;  // the same and directories
constexpr uint32_t FIND_DESCRIPTIONS = 0x1010; // directories too, own handle

enum class FindMode { First, Next };

// The buffer of one search: the platform's level-2 entry (name, attributes,
// size, allocated size, the three packed dates and times, EA size) and the
// search handle kept with it.
struct FindRecord : platform::FindBuffer {
  int handle = platform::HDIR_SYSTEM;
  bool ownHandleOpen = false;
  // The include list's current element, taken apart once for all the
  // entries it matches (FindFile's own).
  struct Element {
    std::string spec, text, rest, work, pattern;
    bool wild = false;
  } element;

  FindRecord() = default;
  FindRecord(const FindRecord&) = delete;
  FindRecord& operator=(const FindRecord&) = delete;
  ~FindRecord() { Close(); }
  // Ends a search on an own handle early (the destructor does it too).
  void Close();
};

// One step of a search. On success the record holds the entry and, when
// `fullName` is given, it receives the entry's name with the directory part
// of the search pattern. False when the search ran out, after "Syntax error"
// for a later list element with a directory, after "No closing quote", and
// (unless FIND_QUIET) after the platform's message for an element that
// found nothing; an element that finds nothing does not end the list.
bool FindFile(FindMode mode, std::string& spec, uint32_t flags, FindRecord& rec, std::string* fullName = nullptr);

// Some file (read-only, hidden and system included) matches the name.
bool FileExists(std::string_view name);
// Some file or directory matches the name.
bool EntryExists(std::string_view name);

// Matches a name against a pattern with '*', '?', sets and quotes, ignoring
// case; stops at ';' (the rest of an include list). 0 on a match, otherwise
// non-zero (strcmp-like).
int WildMatch(std::string_view pattern, std::string_view name);

// Attribute selection of /A: every bit of AttrRequired must be set, no bit
// of AttrExcluded may be. Commands that accept /A clear both first.
extern uint8_t AttrRequired;
extern uint8_t AttrExcluded;
// Reads the selection after the letter A ("[:][-]rhsda..."); returns the
// position of the first character that is not part of it. Callers also set
// their search flags to 0x417 (FIND_ATTR_SELECT, hidden, system, read-only
// and directories).
size_t ParseAttrSelect(std::string_view text);
constexpr uint32_t FIND_ATTR_LISTING = 0x417;

// Full names: the drive's current directory, "..", "..." (two levels up) and
// more dots, '/' or '\'. False after a message (an unmapped drive, a name
// that grows too long); an empty name gives false without one.
bool MakeFullName(std::string& name);
// The full name of a file specification that is to be searched: as
// MakeFullName, but a '[', ']' or ';' written inside double quotes stays
// quoted, so the search takes it as part of the name ("photo[1].txt",
// "a;b.txt") and not as a set or a list separator.
bool MakeSearchName(std::string& spec);
// A command's target made a full name (as MakeFullName), and whether it names
// a directory: a '[' written inside double quotes is part of the name here
// too, so "dir[1]" is that directory and not a set. `literal`: some of its
// brackets were quoted so, and the full name means them as they are.
bool MakeFullTargetName(std::string& target, bool& directory, bool& literal);
// The text without its double quotes (for showing a search name).
std::string WithoutQuotes(std::string_view s);
// Upper- or lower-cases a name on a FAT volume (by the UpperCase setting).
void FixNameCase(std::string& name);
// Names keep their case: every volume but FAT, network and device names.
bool IsCasePreserving(std::string_view name);

// The directory part with its final separator (at most 249 characters), or
// nothing when the name has none; a name ending in ".." is all directory.
std::optional<std::string> PathPart(std::string_view name);
// The directory part of a specification's first element (the one an
// include list's later elements share), with its final separator; empty
// when it has none.
std::string SpecDirectory(std::string_view spec);
// The error for a specification that found nothing: "path not found" (3)
// when its directory is missing, else "file not found" (2).
uint32_t NotFoundError(std::string_view spec);
// The last component; empty when the name ends in a separator or "..".
std::string NamePart(std::string_view name);
// The extension with its dot and at most three more characters, or nothing.
std::optional<std::string> ExtensionPart(std::string_view name);
// Drops trailing separators, but never the root's ("C:\\").
void StripTrailingSeparators(std::string& name);
// Adds a component with one separator (nothing when the path is already
// longer than 260 characters).
std::string& AppendPath(std::string& path, std::string_view component);

// Roots and existing directories (no wildcards).
bool IsDirectory(std::string_view name);
// A character device; the name becomes "\dev\" and the device name.
bool IsDevice(std::string& name);
// A named pipe (\PIPE\..., also on a server) without wildcards.
bool IsPipeName(std::string_view name);
// "C:\WORK": the current directory of the name's drive, or nothing after a
// message naming the drive (no message when `quiet`).
std::optional<std::string> CurrentDirOf(std::string_view name, bool quiet = false);
// Drive number of a name, A = 1 (the current drive without "d:").
int DriveOf(std::string_view name);
bool DriveExists(int drive);
bool IsRemoteDrive(int drive);

// Asks "text (Y/N)? " and waits for Y or N (other keys beep); returns 'Y',
// 'N' or -1 at the end of input.
int ConfirmYesNo(std::string_view prompt);

// "RHSAD" with '_' for each attribute not set.
std::string AttrLetters(uint32_t attributes);

// The one walk of every /S pass: calls `visit` with the full name and the
// name of each subdirectory in the directory of `spec` (its first element),
// as the file system lists them; `attributes` may add hidden and system
// directories. A symbolic link to a directory is an entry, never a
// subdirectory: a walk stays inside the named tree and meets no directory
// twice. The subdirectories are listed before the first visit, so a visit
// may change the directory. Stops early when `visit` returns false or at a
// break; returns false when it was stopped.
bool ForEachSubdirectory(std::string_view spec,
                         const std::function<bool(const std::string& fullName, std::string_view name)>& visit,
                         uint32_t attributes = 0);

}  // namespace qora
