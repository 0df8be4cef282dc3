#include "platform/dircache.h"

#include <algorithm>
#include <ctime>
#include <dirent.h>
#include <map>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace qora::platform {

namespace {

// The names of one directory, ordered by their case-folded form (names that
// differ only in case keep directory order), so a lookup is a binary search
// and not a comparison with every entry of a large PATH directory.
struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {};
  // Read when the directory had just changed: a change within the same tick
  // of a coarse clock would not show in the time, so it is read again.
  bool settled = false;
  // SortKeyNoCase form to name; a map, so the shell's own changes cost a
  // look-up each, not a move of the whole listing.
  std::multimap<std::string, std::string> names;
};

bool Same(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A directory changed within this time of being read may change again
// without a new modification time (coarse file-system clocks): not kept.
constexpr long kSettledNs = 100L * 1000 * 1000;
constexpr size_t kMaxDirectories = 64;

std::map<std::string, Listing>& Cache() {
  static std::map<std::string, Listing> cache;
  return cache;
}

bool Matches(const Listing& l, const struct stat& st) {
  return l.dev == st.st_dev && l.ino == st.st_ino && Same(l.mtime, st.st_mtim);
}

bool Settled(const struct timespec& mtime) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  long long age = (static_cast<long long>(now.tv_sec) - mtime.tv_sec) * 1000000000LL + (now.tv_nsec - mtime.tv_nsec);
  return age > kSettledNs;
}

const Listing& Names(const std::string& hostDir) {
  auto& cache = Cache();
  static Listing scratch;
  const std::string& dir = hostDir.empty() ? std::string("/") : hostDir;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    scratch.names.clear();
    return scratch;
  }
  auto it = cache.find(dir);
  if (it != cache.end() && Matches(it->second, st) && (it->second.settled || Settled(st.st_mtim)))
    return it->second;
  Listing l{st.st_dev, st.st_ino, st.st_mtim, Settled(st.st_mtim), {}};
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      // Equal keys keep directory order: each goes after the ones before.
      if (n != "." && n != "..") l.names.emplace(SortKeyNoCase(n), std::move(n));
    }
    ::closedir(d);
  }
  if (cache.size() >= kMaxDirectories && it == cache.end()) cache.erase(cache.begin());
  Listing& kept = cache[dir];
  kept = std::move(l);
  return kept;
}

// The first entry whose folded form is not below `key`.
template <class L>
auto LowerBound(L& l, const std::string& key) {
  return l.names.lower_bound(key);
}

bool Listed(const Listing& l, const std::string& name) {
  const std::string key = SortKeyNoCase(name);
  for (auto at = LowerBound(l, key); at != l.names.end() && at->first == key; ++at)
    if (at->second == name) return true;
  return false;
}

}  // namespace

DirectoryChange::DirectoryChange(const std::string& hostPath, bool creating) {
  size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return;
  dir_ = slash == 0 ? std::string("/") : hostPath.substr(0, slash);
  name_ = hostPath.substr(slash + 1);
  auto it = Cache().find(dir_);
  if (it == Cache().end()) return;
  if (creating && Listed(it->second, name_)) {
    // Creating an entry that is there already changes no names.
    listed_ = true;
    return;
  }
  struct stat st;
  current_ = ::stat(dir_.c_str(), &st) == 0 && Matches(it->second, st);
  if (!current_) Cache().erase(it);
}

void DirectoryChange::Done(bool exists) {
  auto it = Cache().find(dir_);
  if (it == Cache().end()) return;
  if (listed_ && exists) return;
  struct stat st;
  if (!current_ || name_.empty() || ::stat(dir_.c_str(), &st) != 0) {
    Cache().erase(it);
    return;
  }
  Listing& l = it->second;
  // Among names equal but for case the entry's own place is by its exact
  // name, as a fresh read would not order them otherwise either.
  std::string key = SortKeyNoCase(name_);
  auto at = LowerBound(l, key);
  while (at != l.names.end() && at->first == key && at->second != name_) ++at;
  const bool listed = at != l.names.end() && at->second == name_;
  if (exists && !listed) l.names.emplace_hint(at, std::move(key), name_);
  if (!exists && listed) l.names.erase(at);
  l.mtime = st.st_mtim;
  l.settled = true;
}

std::string FindNameIgnoringCase(const std::string& hostDir, const std::string& name) {
  const Listing& l = Names(hostDir);
  std::string key = SortKeyNoCase(name);
  auto it = LowerBound(l, key);
  return it != l.names.end() && it->first == key ? it->second : std::string();
}

bool AnyNameWithPrefixIgnoringCase(const std::string& hostDir, const std::string& prefix) {
  const Listing& l = Names(hostDir);
  std::string key = SortKeyNoCase(prefix);
  auto it = LowerBound(l, key);
  return it != l.names.end() && it->first.compare(0, key.size(), key) == 0;
}

}  // namespace qora::platform
