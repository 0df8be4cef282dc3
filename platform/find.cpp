#include "platform/find.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "platform/oserrors.h"
#include "platform/text.h"
#include "platform/errors.h"
#include "platform/names.h"
#include "platform/signals.h"

namespace qora::platform {

namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

// Entries read ahead (FIND_READ_AHEAD): a window of matching names in
// directory order, with their information.
struct Ahead {
  std::string names;            // back to back, each with a NUL
  std::vector<uint32_t> start;  // name i is names[start[i], start[i + 1] - 1)
  std::vector<unsigned char> types;
  std::vector<FileStatus> status;
  std::vector<uint8_t> state;   // 0 not read yet, 1 read, 2 gone or unreadable
  size_t next = 0;

  size_t Count() const { return types.size(); }
  // Only the names before i + 1 are looked at: later ones may be being added.
  std::string_view Name(size_t i) const { return std::string_view(names.data() + start[i], start[i + 1] - start[i] - 1); }
  void Clear() {
    names.clear();
    start.assign(1, 0);
    types.clear();
    status.clear();
    state.clear();
    next = 0;
  }
  // Room for a whole window, so that nothing moves while threads read it.
  void Reserve(size_t window) {
    names.reserve(window * 256);  // names are at most 255 bytes
    start.reserve(window + 1);
    types.reserve(window);
    status.resize(window);
    state.resize(window, 0);
  }
};

struct Search {
  std::string hostDir;   // "/" or without a final '/'
  std::string pattern;
  uint32_t mask = 0;
  bool literal = false;  // no wildcards: at most one entry
  bool atRoot = false;   // a drive's root has no "." and ".." entries
  DirStream dir;
  bool listed = false;   // read to its end: open only for the last window's reads
  std::string path;      // scratch: hostDir + '/' + name
  Ahead ahead;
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

// The information of `name` in the search's directory; `type` is the
// directory entry's type, DT_UNKNOWN when not known. `path` is scratch.
// `dirFd`: the open directory (`name` is NUL-terminated then), or -1.
uint32_t Query(const Search& s, std::string& path, std::string_view name, unsigned char type, FileStatus& st,
               int dirFd = -1) {
  path.assign(s.hostDir);
  if (path != "/") path += '/';
  path.append(name);
  const bool namesOnly = (s.mask & FIND_NAMES_ONLY) && (type == DT_REG || type == DT_DIR);
  return namesOnly ? QueryHostAttributes(path, name, type == DT_DIR, st, dirFd) : QueryHostStatus(path, name, st, dirFd);
}

// Completes the entry (its information already in `e`) when its attributes
// pass the mask.
bool Accept(const Search& s, std::string_view name, FindBuffer& e) {
  if (!Accepts(s.mask, e.attributes)) return false;
  e.nextEntryOffset = 0;
  size_t len = std::min<size_t>(name.size(), 255);
  std::memcpy(e.name, name.data(), len);
  e.name[len] = '\0';
  e.nameLength = static_cast<uint8_t>(len);
  return true;
}

// `dirFd`: as for Query.
bool Fill(Search& s, std::string_view name, FindBuffer& e, unsigned char type = DT_UNKNOWN, int dirFd = -1) {
  return Query(s, s.path, name, type, e, dirFd) == 0 && Accept(s, name, e);
}

// The next directory entry that matches the pattern; false at the end,
// where the directory is closed unless the caller still needs it.
bool NextMatch(Search& s, std::string_view& name, unsigned char& type, bool closeAtEnd = true) {
  while (s.dir) {
    errno = 0;
    dirent* d = ::readdir(s.dir.get());
    if (!d) {
      if (closeAtEnd) s.dir.reset();
      return false;
    }
    if ((s.mask & FIND_DIRECTORIES_ONLY) && d->d_type != DT_DIR && d->d_type != DT_LNK && d->d_type != DT_UNKNOWN)
      continue;
    name = d->d_name;
    bool dots = name == "." || name == "..";
    if (dots && s.atRoot) continue;
    if (s.literal) {
      if (!EqualNoCase(name, s.pattern)) continue;
    } else if (!PrimaryMatch(s.pattern, name)) {
      continue;
    }
    type = d->d_type;
    return true;
  }
  return false;
}

// Reading ahead: windows of this many entries (memory stays small in a
// huge directory), read by several threads once a window has enough
// entries to pay for them; each extended-attribute call costs a few
// microseconds, most of a large listing's time.
constexpr size_t kAheadWindow = 16384;
constexpr size_t kParallelFrom = 512;
constexpr size_t kEntriesPerThread = 256;
constexpr size_t kMaxThreads = 8;
constexpr size_t kChunk = 64;

// Signals stay with the shell's own thread: threads started inside this
// scope have them all blocked.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

// Reads a window's information in chunks on a few threads while this one
// reads the directory, then joins them. Chunks are handed out as their
// names arrive; a break stops it between chunks, and what is left unread is
// read when its turn comes.
class WindowReaders {
 public:
  explicit WindowReaders(Search& s) : s_(s), a_(s.ahead), dirFd_(dirfd(s.dir.get())) {}
  WindowReaders(const WindowReaders&) = delete;
  WindowReaders& operator=(const WindowReaders&) = delete;
  ~WindowReaders() { Finish(); }

  // `count` names are in place: a chunk more for the threads, and a thread
  // more for every few hundred names, beside this one.
  void Published(size_t count) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      published_ = count;
    }
    more_.notify_one();
    static const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    if (count < kParallelFrom) return;
    const size_t want = std::min({kMaxThreads, cores, count / kEntriesPerThread});
    if (pool_.size() + 1 >= want) return;
    if (pool_.empty()) a_.Reserve(kAheadWindow);
    Start();
  }

  // All names are in place: this thread reads too, until the window is done.
  void Finish() {
    if (finished_) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    more_.notify_all();
    if (!pool_.empty()) Work(true);
    for (auto& t : pool_) t.join();
    finished_ = true;
  }

 private:
  void Start() {
    SignalsBlocked blocked;
    try {
      pool_.emplace_back([this] { Work(false); });
    } catch (const std::exception&) {
      // No more threads: those there are do the work.
    }
  }

  void Work(bool watchBreak) {
    std::string path;
    try {
      for (;;) {
        if (watchBreak && BreakPending()) Stop();
        size_t begin, end;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          more_.wait(lock, [this] { return stop_ || done_ || claimed_ + kChunk <= published_; });
          if (stop_ || claimed_ >= published_) return;
          begin = claimed_;
          end = std::min(claimed_ + kChunk, published_);
          claimed_ = end;
        }
        for (size_t i = begin; i < end; ++i)
          a_.state[i] = Query(s_, path, a_.Name(i), a_.types[i], a_.status[i], dirFd_) == 0 ? 1 : 2;
      }
    } catch (...) {
      // Out of memory: the rest is read one by one later.
    }
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    more_.notify_all();
  }

  Search& s_;
  Ahead& a_;
  const int dirFd_;
  std::vector<std::thread> pool_;
  std::mutex mutex_;
  std::condition_variable more_;
  size_t published_ = 0, claimed_ = 0;
  bool done_ = false, stop_ = false, finished_ = false;
};

// The next window of matching names.
void ReadAhead(Search& s) {
  Ahead& a = s.ahead;
  a.Clear();
  std::string_view name;
  unsigned char type;
  bool more = true;
  {
    WindowReaders readers(s);
    while (a.Count() < kAheadWindow && (more = NextMatch(s, name, type, false))) {
      a.names.append(name);
      a.names.push_back('\0');
      a.start.push_back(static_cast<uint32_t>(a.names.size()));
      a.types.push_back(type);
      if (a.Count() % kChunk == 0) {
        readers.Published(a.Count());
        if (BreakPending()) break;
      }
    }
    readers.Published(a.Count());
    readers.Finish();
  }
  // A window without threads is read one entry at a time.
  if (a.state.size() < a.Count()) {
    a.status.resize(a.Count());
    a.state.resize(a.Count(), 0);
  }
  s.listed = !more;
}

uint32_t NextAhead(Search& s, FindBuffer& e) {
  Ahead& a = s.ahead;
  for (;;) {
    if (a.next == a.Count()) {
      if (s.dir && !s.listed) ReadAhead(s);
      if (a.Count() == 0 || a.next == a.Count()) {
        a = Ahead{};  // a window of a huge directory is megabytes
        s.dir.reset();
        return ERROR_NO_MORE_FILES;
      }
    }
    const size_t i = a.next++;
    const std::string_view name = a.Name(i);
    if (a.state[i] == 0) {
      const int dirFd = s.dir ? dirfd(s.dir.get()) : -1;
      a.state[i] = Query(s, s.path, name, a.types[i], a.status[i], dirFd) == 0 ? 1 : 2;
    }
    if (a.state[i] != 1) continue;
    static_cast<FileStatus&>(e) = a.status[i];
    if (Accept(s, name, e)) return 0;
  }
}

uint32_t Next(Search& s, FindBuffer& e) {
  if ((s.mask & FIND_READ_AHEAD) && !s.literal) return NextAhead(s, e);
  std::string_view name;
  unsigned char type;
  while (NextMatch(s, name, type)) {
    if (Fill(s, name, e, type, dirfd(s.dir.get()))) {
      if (s.literal) s.dir.reset();
      return 0;
    }
  }
  return ERROR_NO_MORE_FILES;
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
