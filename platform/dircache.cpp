#include "platform/dircache.h"

#include <ctime>
#include <dirent.h>
#include <map>
#include <sys/stat.h>

namespace qora::platform {

namespace {

struct Listing {
  dev_t dev;
  ino_t ino;
  struct timespec mtime;
  std::vector<std::string> names;
};

bool Same(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A directory changed within this time of being read may change again
// without a new modification time (coarse file-system clocks): not kept.
constexpr long kSettledNs = 100L * 1000 * 1000;
constexpr size_t kMaxDirectories = 64;

}  // namespace

const std::vector<std::string>& DirectoryNames(const std::string& hostDir) {
  static std::map<std::string, Listing> cache;
  static std::vector<std::string> scratch;
  const std::string& dir = hostDir.empty() ? std::string("/") : hostDir;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    scratch.clear();
    return scratch;
  }
  auto it = cache.find(dir);
  if (it != cache.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino && Same(it->second.mtime, st.st_mtim))
    return it->second.names;
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(std::move(n));
    }
    ::closedir(d);
  }
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  long long age = (static_cast<long long>(now.tv_sec) - st.st_mtim.tv_sec) * 1000000000LL + (now.tv_nsec - st.st_mtim.tv_nsec);
  if (age > kSettledNs) {
    if (cache.size() >= kMaxDirectories && it == cache.end()) cache.erase(cache.begin());
    Listing& l = cache[dir];
    l = Listing{st.st_dev, st.st_ino, st.st_mtim, std::move(names)};
    return l.names;
  }
  if (it != cache.end()) cache.erase(it);
  scratch = std::move(names);
  return scratch;
}

}  // namespace qora::platform
