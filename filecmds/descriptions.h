// File descriptions: one line per entry in the hidden DESCRIPT.ION file of
// its directory ("name text" or "\"name with blanks\" text", CR LF, an
// optional Ctrl-D and extra data that travels with the entry unseen).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qora {

struct DirList;

constexpr const char* DESCRIPTION_FILE = "DESCRIPT.ION";

// Mode bits of UpdateDescriptions.
constexpr uint32_t DESC_READ = 0x01;      // look up the description of the first name
constexpr uint32_t DESC_WRITE = 0x02;     // rewrite the second name's entry with what was found
constexpr uint32_t DESC_NEW_TEXT = 0x04;  // the second argument is new text for the first name
constexpr uint32_t DESC_PRUNE = 0x10;     // also drop lines of entries that no longer exist

// Reads and updates description files.
//   DESC_READ alone: `second` receives the description of `first` (at most
//     79 characters; empty when there is none).
//   DESC_READ | DESC_WRITE: the entry `second` (a full name) gets the
//     description of `first` (COPY, MOVE, RENAME).
//   DESC_PRUNE alone: `second` names a directory (or a file in it) whose
//     description file loses the lines of missing entries (DEL, RD).
//   all four: `first` gets the text `second` (DESCRIBE); an empty text
//     removes the entry.
// Returns 0, 2 when memory runs out, or the platform's error code when the
// description file cannot be opened for writing.
int UpdateDescriptions(std::string_view first, std::string& second, uint32_t mode);

// For the life of one command over many files: a directory found without a
// description file is not looked for one again while its modification time
// stays (and the command itself put none there).
class DescriptionScope {
 public:
  DescriptionScope();
  ~DescriptionScope();
  DescriptionScope(const DescriptionScope&) = delete;
  DescriptionScope& operator=(const DescriptionScope&) = delete;
};

// After MOVE has moved `from` to `to`: the description goes along
// (UpdateDescriptions with DESC_READ | DESC_WRITE). `before` and `after` are
// the source directory's stamps just before and after the move (0: not
// known); when it was known to have no description file and nobody else
// changed it since, its new time is taken up and nothing is looked at.
int MoveDescription(std::string_view from, std::string& to, uint64_t before, uint64_t after);

// Fills in the descriptions of a listing from the description file of the
// specification's directory. On the screen a description longer than the
// width minus 40 is cut and ends in the marker 0x10. False after the
// out-of-memory message.
bool LoadDescriptions(DirList& list, std::string_view spec);

}  // namespace qora
