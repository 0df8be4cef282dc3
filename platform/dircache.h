// Names in host directories, kept between lookups while the directory is
// unchanged, for the case-insensitive name lookups of program search.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct stat;

namespace qora::platform {

// The entry of host directory `hostDir` whose name equals `name` ignoring
// case (the first in directory order); empty when none or unreadable.
// `dirStatus`: the directory's status as the caller read it just now.
// `preferExact`: `name` itself when it is listed, before its other cases.
std::string FindNameIgnoringCase(const std::string& hostDir, const std::string& name,
                                 const struct ::stat* dirStatus = nullptr, bool preferExact = false);
// Whether an entry's name begins with `prefix`, ignoring case.
bool AnyNameWithPrefixIgnoringCase(const std::string& hostDir, const std::string& prefix);

// While one exists, a look-up by name (FindNameIgnoringCase, given the
// directory's status) or by program stem (NamesWithStem) that finds nothing
// in a settled directory is remembered for every process of the runtime
// directory, and one remembered for the directory with the same identity
// and times is answered without reading it. For the look-ups that every
// shell repeats at start-up and exit, which mostly find nothing.
class RememberAbsences {
 public:
  RememberAbsences();
  ~RememberAbsences();
  RememberAbsences(const RememberAbsences&) = delete;
  RememberAbsences& operator=(const RememberAbsences&) = delete;
};

// A directory's identity and modification time, as a listing saw them.
struct DirectoryState {
  uint64_t device = 0, inode = 0;
  int64_t sec = 0, nsec = 0;
  bool operator==(const DirectoryState&) const = default;
};
// The directory `hostDir` is still the one of `state`, with the same time
// (one stat).
bool DirectoryUnchanged(const char* hostDir, const DirectoryState& state);
// The directory's state (one stat); false when it is none, or changed too
// recently for its listing to hold while it keeps that time.
bool SettledDirectoryState(const char* hostDir, DirectoryState& state);

// The entries of one directory that a program search for `stem` can find:
// the names that equal it or begin with it and a dot, ignoring case, taken
// from one look at the directory.
struct StemNames {
  explicit StemNames(const std::string& stem);
  std::string stem, key, dotKey;  // the stem, and its case-folded forms without and with the dot
  std::vector<std::pair<std::string, std::string>> entries;  // case-folded key, name
  bool withExtension = false;  // some name begins with the stem and a dot
  // The directory as the listing the entries came from saw it, and whether
  // that listing holds for as long as the directory keeps that time (it was
  // read when the directory had settled).
  DirectoryState directory;
  bool settled = false;
  // The entry a name look-up finds for `name`: that name itself, else the
  // first in directory order that equals it ignoring case; empty when none.
  std::string Find(const std::string& name) const;
};
// Fills `names` from the directory; false when it cannot be looked at (it
// does not exist).
bool NamesWithStem(const std::string& hostDir, StemNames& names);

// The shell's own change to a directory (an entry created, removed or
// renamed by this process), made between construction and Done: a kept
// listing follows it in place instead of being read again, provided nobody
// else changed the directory since it was read. Someone else's change is
// seen by the directory's modification time as before.
class DirectoryChange {
 public:
  // `creating`: the change can only add the entry (open to create, make a
  // directory). `dirStatus`: the directory's status as a look-up within the
  // same call read it (it need not be asked again). `dirFd`: the directory
  // held open, asked instead of its path.
  DirectoryChange(const std::string& hostPath, bool creating, const struct ::stat* dirStatus = nullptr,
                  int dirFd = -1);
  // The entry now exists (added) or not (removed). `dirStatus`: the
  // directory's status read just now, after the change.
  void Done(bool exists, const struct ::stat* dirStatus = nullptr);

 private:
  bool StatDir(struct ::stat& st) const;

  std::string dir_, name_;
  int dirFd_ = -1;
  bool current_ = false;
  bool listed_ = false;  // the listing already names the entry
};

}  // namespace qora::platform
