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
  std::vector<std::pair<std::string, std::string>> names;  // SortKeyNoCase form, name
};

bool Same(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A directory changed within this time of being read may change again
// without a new modification time (coarse file-system clocks): not kept.
constexpr long kSettledNs = 100L * 1000 * 1000;
constexpr size_t kMaxDirectories = 64;

const Listing& Names(const std::string& hostDir) {
  static std::map<std::string, Listing> cache;
  static Listing scratch;
  const std::string& dir = hostDir.empty() ? std::string("/") : hostDir;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    scratch.names.clear();
    return scratch;
  }
  auto it = cache.find(dir);
  if (it != cache.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino && Same(it->second.mtime, st.st_mtim))
    return it->second;
  Listing l{st.st_dev, st.st_ino, st.st_mtim, {}};
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") l.names.emplace_back(SortKeyNoCase(n), std::move(n));
    }
    ::closedir(d);
  }
  std::stable_sort(l.names.begin(), l.names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  long long age = (static_cast<long long>(now.tv_sec) - st.st_mtim.tv_sec) * 1000000000LL + (now.tv_nsec - st.st_mtim.tv_nsec);
  if (age > kSettledNs) {
    if (cache.size() >= kMaxDirectories && it == cache.end()) cache.erase(cache.begin());
    Listing& kept = cache[dir];
    kept = std::move(l);
    return kept;
  }
  if (it != cache.end()) cache.erase(it);
  scratch = std::move(l);
  return scratch;
}

// The first entry whose folded form is not below `key`.
auto LowerBound(const Listing& l, const std::string& key) {
  return std::lower_bound(l.names.begin(), l.names.end(), key,
                          [](const auto& entry, const std::string& k) { return entry.first < k; });
}

}  // namespace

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
