// The listing machinery of DIR, shared with SELECT: the entry list, its
// builder, the sort, the colours by ColorDir, and the listing state.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qora {

// One listed entry; a fixed-size record (the sort swaps whole records).
// Texts are positions in the list's pools, which may move as they grow.
struct DirEntry {
  uint8_t attributes = 0;
  uint16_t time = 0;        // FAT-style: seconds/2, minutes, hours (1-12 with an am/pm mark); 0 none
  uint16_t date = 0;        // FAT-style: day, month, year - 1980 (so it lasts to 2107); 0 none
  uint64_t size = 0;        // 0 for directories
  char shortName[13] = {};  // the FAT-form name
  char ampm = ' ';          // 'a' or 'p' in 12-hour mode
  uint16_t mark = 0;        // SELECT's marking order
  int16_t color = -1;       // screen attribute, -1 normal output
  uint32_t description = 0; // position in DirList::descriptions (0: empty)
  uint32_t eaSize = 0;      // the platform's empty list (4) is 0
  uint32_t longName = 0;    // position in DirList::names

  bool IsDirectory() const { return attributes & 0x10; }
};

struct DirList {
  std::vector<DirEntry> entries;
  std::string names;         // every name, NUL-terminated, back to back
  std::string descriptions;  // position 0 holds the empty text

  DirList() : descriptions(1, '\0') {}
  size_t Count() const { return entries.size(); }
  const char* Name(const DirEntry& e) const { return names.data() + e.longName; }
  const char* Description(const DirEntry& e) const { return descriptions.data() + e.description; }
  // The name the listing compares: the long name on a volume that keeps
  // case (also with /Z), else the short name.
  const char* ShownName(const DirEntry& e) const;
};

// DirFlags bits.
constexpr uint32_t DIRF_ATTRIBUTES = 0x0001;  // /T: attribute letters
constexpr uint32_t DIRF_UPPER = 0x0002;       // /C
constexpr uint32_t DIRF_LOWER = 0x0004;       // /L
constexpr uint32_t DIRF_SUBDIRS = 0x0008;     // /S
constexpr uint32_t DIRF_JUSTIFY = 0x0010;     // /J
constexpr uint32_t DIRF_SUMMARY_ONLY = 0x0020;  // /U
constexpr uint32_t DIRF_VERTICAL = 0x0040;    // /V
constexpr uint32_t DIRF_NO_HEADER = 0x0080;   // /K, /B, /F
constexpr uint32_t DIRF_NO_SUMMARY = 0x0100;  // /M, /B, /F
constexpr uint32_t DIRF_BARE = 0x0200;        // /B
constexpr uint32_t DIRF_HPFS = 0x0400;        // /N, or a volume whose names keep their case
constexpr uint32_t DIRF_FAT_ON_HPFS = 0x0800; // /Z
constexpr uint32_t DIRF_FULL_NAMES = 0x1000;  // /F
constexpr uint32_t DIRF_NO_COLORS = 0x2000;   // /D
constexpr uint32_t DIRF_IN_SUBDIR = 0x8000;   // a blank line before each header

// The listing state, reset by DIR and SELECT before their switches.
struct ListingState {
  uint32_t flags = 0;
  int columns = 1;
  std::string sortKeys;          // /O letters, at most 13
  int timeField = 0;             // 0 last write, 1 last access, 2 creation
  uint32_t findFlags = 0x10;     // 0x417 after any /A
  int screenWidth = 80;
  uint64_t totalBytes = 0, totalFiles = 0, totalAllocated = 0;

  bool FatForm() const { return !(flags & DIRF_HPFS) || (flags & DIRF_FAT_ON_HPFS); }
};
extern ListingState Listing;
// Clears the listing state, the attribute selection and paging.
void ResetListing();

// The sort keys of /O from the text after the O (an optional ':', then the
// longest run of -adeginsurtz, at most 13); returns the characters used.
size_t ParseSortKeys(std::string_view text);

// Collects every entry of a specification. 0, or 2 after the out-of-memory
// message. An empty list is reported (file not found) unless /S is on.
int BuildDirList(uint32_t findFlags, std::string_view spec, DirList& list);
void SortDirList(DirList& list);
// The FAT form of a name: at most twelve columns, a longer name cut to eleven
// and ending in the marker; at most `maxBytes` bytes, never half a character.
std::string FatFormName(std::string_view name, size_t maxBytes = 255);
// Orders two entries by the /O keys: negative, 0 or positive.
int CompareDirEntries(const DirList& list, const DirEntry& a, const DirEntry& b);
// Compares ignoring case, digit runs by their value unless `ascii`
// (FILE9 before FILE10).
int NaturalCompare(std::string_view x, std::string_view y, bool ascii);
// Gives entries their ColorDir colours (only when output is the screen).
void ApplyColorDir(DirList& list, bool probe);
void FreeDirList(DirList& list);

// The colour rules of a ColorDir text ("EXE COM:bright red;TXT:green").
struct ColorRule {
  std::string word;
  int color;
};
std::vector<ColorRule> ParseColorDir(std::string_view text, int defaultFg, int defaultBg);
// The first rule that matches an entry, or -1.
int ColorForEntry(const std::vector<ColorRule>& rules, std::string_view name, uint32_t attributes);

}  // namespace qora
