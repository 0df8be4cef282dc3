#include "platform/find.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/oserrors.h"
#include "platform/text.h"
#include "platform/errors.h"
#include "platform/names.h"

namespace qora::platform {

namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

struct Search {
  std::string hostDir;   // "/" or without a final '/'
  std::string pattern;
  uint32_t mask = 0;
  bool literal = false;  // no wildcards: at most one entry
  bool atRoot = false;   // a drive's root has no "." and ".." entries
  DirStream dir;
  std::string path;      // scratch: hostDir + '/' + name
};

std::vector<std::unique_ptr<Search>>& Handles() {
  static std::vector<std::unique_ptr<Search>> handles(2);
  return handles;
}

// The platform's rule. A star stands for the splits of the name from one
// position on; once a pattern has two stars, what each (position after a
// star, name position) pair gives is kept, so every pair is worked out once
// and the time grows with pattern length times name length, never
// exponentially with the stars.
class PrimaryMatcher {
 public:
  PrimaryMatcher(std::string_view p, std::string_view n) : p_(p), n_(n) {
    size_t first = p.find('*');
    size_t run = first == std::string_view::npos ? first : p.find_first_not_of('*', first);
    if (run != std::string_view::npos && p.find('*', run) != std::string_view::npos)
      memo_.assign((p.size() + 1) * (n.size() + 1), 0);
  }
  bool Match(size_t i, size_t j);

 private:
  // A star before p_[i], the name from j on: some split from j to `limit`.
  bool Star(size_t i, size_t j, size_t limit);
  size_t Next(size_t k) const { return k + std::max<size_t>(CharLength(n_, k), 1); }

  std::string_view p_, n_;
  std::vector<uint8_t> memo_;  // per (i, j): 0 unknown, 1 no, 2 yes
};

bool PrimaryMatcher::Star(size_t i, size_t j, size_t limit) {
  if (memo_.empty()) {
    for (size_t k = j; k <= limit; k = Next(k))
      if (Match(i, k)) return true;
    return false;
  }
  uint8_t* row = memo_.data() + i * (n_.size() + 1);
  // Walk to the first split that matches, that ends the range, or whose
  // answer is known; every split passed on the way shares that answer.
  uint8_t found = 1;
  size_t k = j;
  for (; k <= limit; k = Next(k)) {
    if (row[k]) {
      found = row[k];
      break;
    }
    if (Match(i, k)) {
      found = 2;
      break;
    }
  }
  for (size_t q = j; q <= limit && q < k; q = Next(q)) row[q] = found;
  if (k <= limit) row[k] = found;
  return found == 2;
}

bool PrimaryMatcher::Match(size_t i, size_t j) {
  while (i < p_.size()) {
    char c = p_[i];
    if (c == '*') {
      while (i < p_.size() && p_[i] == '*') ++i;
      if (i == p_.size()) return true;
      size_t limit = n_.size();
      if (p_[i] == '.') {
        size_t last = n_.rfind('.');
        if (last != std::string_view::npos && last >= j) limit = last;
      }
      return Star(i, j, limit);
    }
    if (c == '?') {
      if (j < n_.size() && n_[j] != '.') j += CharLength(n_, j);
      ++i;
    } else if (c == '.') {
      if (j < n_.size() && n_[j] == '.') ++j;
      else if (j != n_.size()) return false;
      ++i;
    } else {
      if (j >= n_.size()) return false;
      size_t lp, ln;
      if (CaseKey(p_, i, lp) != CaseKey(n_, j, ln)) return false;
      i += lp;
      j += ln;
    }
  }
  return j == n_.size();
}

bool Accepts(uint32_t mask, uint32_t attributes) {
  return (attributes & (FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY) & ~mask) == 0;
}

// Fills the entry for `name` when its attributes pass the mask. `type` is
// the directory entry's type, DT_UNKNOWN when not known.
bool Fill(Search& s, std::string_view name, FindBuffer& e, unsigned char type = DT_UNKNOWN) {
  s.path.assign(s.hostDir);
  if (s.path != "/") s.path += '/';
  s.path.append(name);
  const bool namesOnly = (s.mask & FIND_NAMES_ONLY) && (type == DT_REG || type == DT_DIR);
  if (namesOnly ? QueryHostAttributes(s.path, name, type == DT_DIR, e) != 0 : QueryHostStatus(s.path, name, e) != 0)
    return false;
  if (!Accepts(s.mask, e.attributes)) return false;
  e.nextEntryOffset = 0;
  size_t len = std::min<size_t>(name.size(), 255);
  std::memcpy(e.name, name.data(), len);
  e.name[len] = '\0';
  e.nameLength = static_cast<uint8_t>(len);
  return true;
}

uint32_t Next(Search& s, FindBuffer& e) {
  if (!s.dir) return ERROR_NO_MORE_FILES;
  for (;;) {
    errno = 0;
    dirent* d = ::readdir(s.dir.get());
    if (!d) {
      s.dir.reset();
      return ERROR_NO_MORE_FILES;
    }
    std::string_view name(d->d_name);
    bool dots = name == "." || name == "..";
    if (dots && s.atRoot) continue;
    if (s.literal) {
      if (!EqualNoCase(name, s.pattern)) continue;
    } else if (!PrimaryMatch(s.pattern, name)) {
      continue;
    }
    if (Fill(s, name, e, d->d_type)) {
      if (s.literal) s.dir.reset();
      return 0;
    }
  }
}

}  // namespace

bool PrimaryMatch(std::string_view pattern, std::string_view name) {
  if (pattern == "*" || pattern == "*.*") return true;
  return PrimaryMatcher(pattern, name).Match(0, 0);
}

uint32_t FindFirst(std::string_view shellPattern, int& handle, uint32_t attributeMask, FindBuffer& entry) {
  size_t sep = shellPattern.find_last_of("\\/:");
  std::string_view dirPart = sep == std::string_view::npos ? std::string_view() : shellPattern.substr(0, sep + 1);
  std::string_view namePart = sep == std::string_view::npos ? shellPattern : shellPattern.substr(sep + 1);

  auto s = std::make_unique<Search>();
  std::string full;
  if (uint32_t err = ResolveShellName(dirPart.empty() ? std::string_view(".") : dirPart, full)) return err;
  if (namePart.empty()) return ERROR_FILE_NOT_FOUND;
  s->hostDir = HostPath(full);
  s->atRoot = full.size() == 3;
  s->pattern.assign(namePart);
  s->mask = attributeMask;
  s->literal = namePart.find_first_of("*?") == std::string_view::npos;

  struct stat st;
  if (::stat(s->hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;

  uint32_t err = ERROR_FILE_NOT_FOUND;
  bool found = false;
  if (s->literal && namePart != "." && namePart != "..") {
    // An exact name needs no directory walk; only a miss looks further.
    found = Fill(*s, namePart, entry);
    if (!found) {
      std::string p = s->hostDir == "/" ? "/" : s->hostDir + "/";
      p.append(namePart);
      if (::lstat(p.c_str(), &st) == 0) return ERROR_FILE_NOT_FOUND;  // there, but masked out
      // "b." names "b" (a name with the dot on disk was tried first).
      std::string_view bare = WithoutTrailingDot(namePart);
      if (bare.size() != namePart.size()) {
        s->pattern.assign(bare);
        found = Fill(*s, bare, entry);
      }
    }
  }
  if (!found) {
    if (s->literal && (namePart == "." || namePart == "..") && s->atRoot) return ERROR_FILE_NOT_FOUND;
    s->dir.reset(::opendir(s->hostDir.c_str()));
    if (!s->dir) return OsErrorFromErrno(errno) == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : OsErrorFromErrno(errno);
    err = Next(*s, entry);
    found = err == 0;
    if (!found) err = ERROR_FILE_NOT_FOUND;
  }
  if (!found) {
    if (handle >= 0 && handle < static_cast<int>(Handles().size())) Handles()[handle].reset();
    return err;
  }
  auto& h = Handles();
  if (handle == HDIR_CREATE || handle < 0) {
    size_t free = 2;
    while (free < h.size() && h[free]) ++free;
    if (free == h.size()) h.emplace_back();
    handle = static_cast<int>(free);
  } else if (handle >= static_cast<int>(h.size())) {
    h.resize(static_cast<size_t>(handle) + 1);
  }
  h[static_cast<size_t>(handle)] = std::move(s);
  return 0;
}

uint32_t FindNext(int handle, FindBuffer& entry) {
  auto& h = Handles();
  if (handle < 0 || handle >= static_cast<int>(h.size()) || !h[handle]) return ERROR_INVALID_HANDLE;
  return Next(*h[handle], entry);
}

uint32_t FindClose(int handle) {
  auto& h = Handles();
  if (handle < 0 || handle >= static_cast<int>(h.size()) || !h[handle]) return ERROR_INVALID_HANDLE;
  h[handle].reset();
  return 0;
}

}  // namespace qora::platform
