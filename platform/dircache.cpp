#include "platform/dircache.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/dirnames.h"
#include "platform/io.h"
#include "platform/runtime_dir.h"
#include "platform/sharedmem.h"
#include "platform/text.h"

namespace qora::platform {

namespace {

constexpr size_t kMaxDirectories = 64;

bool Same(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool Settled(const struct timespec& mtime) { return SettledAt(ListingClock(), mtime); }

// Listings of large directories are also saved in the runtime directory, so
// that the next shell (every /C, every pipe child) finds a name with a binary
// search in the saved file instead of reading the directory again. A saved
// listing is trusted only for the same directory with the same modification
// time, and only listings of a settled directory are saved.
namespace saved {

constexpr size_t kMinEntries = 1024;
constexpr uint32_t kMagic = 0x32434451;  // "QDC2"
constexpr unsigned kSlots = 64;
constexpr size_t kMaxBytes = 64u << 20;

// The file: this header, `count` offsets into the string area (each entry is
// "key\0name\0"), in listing order, the fences, then the string area. The
// fences are the first kFenceBytes of the key of every kFenceStride-th entry
// (padded with NULs), side by side: a search narrows its range there, so
// that it touches a few pages of a large file and not one at every step.
struct Header {
  uint32_t magic;
  uint32_t count;
  uint64_t dev, ino;
  int64_t sec, nsec;
  uint64_t stringBytes;
};
constexpr size_t kFenceStride = 64;
constexpr size_t kFenceBytes = 16;
size_t FenceCount(size_t count) { return (count + kFenceStride - 1) / kFenceStride; }

// A key's fence form: its first kFenceBytes, padded with NULs. Cutting keeps
// order loosely: a < b gives Fence(a) <= Fence(b).
void FenceOf(std::string_view key, char* out) {
  const size_t n = std::min(key.size(), kFenceBytes);
  std::memcpy(out, key.data(), n);
  std::memset(out + n, 0, kFenceBytes - n);
}

std::string PathFor(dev_t dev, ino_t ino) {
  std::string dir;
  if (RuntimeDirectory(dir)) return {};
  const uint64_t slot = (static_cast<uint64_t>(dev) * 1000003u ^ static_cast<uint64_t>(ino)) % kSlots;
  return dir + "/dircache." + std::to_string(slot);
}

// A saved listing, mapped for reading.
class Mapped {
 public:
  // `mtime`: the directory's time the listing must have been saved at.
  Mapped(const std::string& path, const struct stat& dir, const struct timespec& mtime) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == EffectiveUserId() &&
        static_cast<size_t>(st.st_size) >= sizeof(Header) && static_cast<size_t>(st.st_size) <= kMaxBytes) {
      void* m = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (m != MAP_FAILED) {
        map_ = static_cast<const char*>(m);
        size_ = static_cast<size_t>(st.st_size);
        file_ = static_cast<uint64_t>(st.st_ino);
      }
    }
    ::close(fd);
    if (!map_) return;
    Header h;
    std::memcpy(&h, map_, sizeof h);
    valid_ = h.magic == kMagic && h.dev == static_cast<uint64_t>(dir.st_dev) &&
             h.ino == static_cast<uint64_t>(dir.st_ino) && h.sec == mtime.tv_sec && h.nsec == mtime.tv_nsec &&
             h.stringBytes <= size_ &&
             sizeof h + uint64_t{h.count} * 4 + uint64_t{FenceCount(h.count)} * kFenceBytes + h.stringBytes == size_;
    time_ = mtime;
    count_ = valid_ ? h.count : 0;
    fences_ = map_ + sizeof h + count_ * 4;
    strings_ = fences_ + FenceCount(count_) * kFenceBytes;
    stringBytes_ = h.stringBytes;
  }
  ~Mapped() {
    if (map_) ::munmap(const_cast<char*>(map_), size_);
  }
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;

  bool Valid() const { return valid_; }
  // The saved file itself and the directory time it was saved at.
  uint64_t File() const { return file_; }
  const struct timespec& Time() const { return time_; }
  size_t Count() const { return count_; }
  std::string_view Strings() const { return std::string_view(strings_, stringBytes_); }
  uint32_t Offset(size_t i) const {
    uint32_t off;
    std::memcpy(&off, map_ + sizeof(Header) + i * 4, 4);
    return off;
  }
  // Entry i's key and name; false for a damaged entry.
  bool Entry(size_t i, std::string_view& key, std::string_view& name) const {
    uint32_t off;
    std::memcpy(&off, map_ + sizeof(Header) + i * 4, 4);
    if (off >= stringBytes_) return false;
    const char* p = strings_ + off;
    size_t left = stringBytes_ - off;
    size_t kl = strnlen(p, left);
    if (kl >= left) return false;
    size_t nl = strnlen(p + kl + 1, left - kl - 1);
    if (kl + 1 + nl >= left) return false;
    key = std::string_view(p, kl);
    name = std::string_view(p + kl + 1, nl);
    return true;
  }
  // The index of the first entry whose key is not below `key`.
  size_t LowerBound(std::string_view key) const {
    // An entry at a fence below the key's fence comes before the key, one at
    // a fence above it after: only the entries between need a look.
    char want[kFenceBytes];
    FenceOf(key, want);
    size_t fLow = 0, fHigh = FenceCount(count_);
    while (fLow < fHigh) {
      size_t mid = (fLow + fHigh) / 2;
      if (std::memcmp(fences_ + mid * kFenceBytes, want, kFenceBytes) < 0) fLow = mid + 1;
      else fHigh = mid;
    }
    size_t fEnd = fLow;
    while (fEnd < FenceCount(count_) && std::memcmp(fences_ + fEnd * kFenceBytes, want, kFenceBytes) == 0) ++fEnd;
    size_t low = fLow ? (fLow - 1) * kFenceStride + 1 : 0;
    size_t high = std::min(count_, fEnd * kFenceStride);
    while (low < high) {
      size_t mid = (low + high) / 2;
      std::string_view k, n;
      if (Entry(mid, k, n) && k < key) low = mid + 1;
      else high = mid;
    }
    return low;
  }

 private:
  const char* map_ = nullptr;
  size_t size_ = 0;
  uint64_t file_ = 0;
  struct timespec time_ {};
  bool valid_ = false;
  size_t count_ = 0;
  const char* fences_ = nullptr;
  const char* strings_ = nullptr;
  uint64_t stringBytes_ = 0;
};

// The shells' own changes since a listing was saved, in a small file next to
// it ("dircache.N.d"), so that a few changes to a huge directory do not
// rewrite its whole listing: this header, then the added entries
// ("key\0name\0" each), then the removed names ("name\0" each). It holds
// for the directory at time `sec`/`nsec`, over the saved file `file` as
// saved at `baseSec`/`baseNsec`.
constexpr uint32_t kDeltaMagic = 0x31444451;  // "QDD1"
constexpr size_t kMaxDeltaBytes = 1u << 20;

struct DeltaHeader {
  uint32_t magic;
  uint32_t added, removed;
  uint32_t unused;
  uint64_t dev, ino, file;
  int64_t baseSec, baseNsec, sec, nsec;
  uint64_t bytes;
};

}  // namespace saved

// The names of one directory, ordered by their case-folded form (names that
// differ only in case keep directory order), so a lookup is a binary search
// and not a comparison with every entry of a large directory. A listing is
// either read from the directory (all in `added`), or a saved listing with
// the shell's own changes on top of it.
struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {};
  // Read when the directory had just changed: a change within the same tick
  // of a coarse clock would not show in the time, so it is read again.
  bool settled = false;
  // The directory's change time as it was read, when that had settled too
  // (so that an absence it shows can be remembered by that time).
  struct timespec ctime {};
  bool ctimeSettled = false;
  bool changed = false;  // followed the shell's own changes since it was read
  std::unique_ptr<saved::Mapped> base;
  std::set<std::string> removed;  // names of `base` that are gone
  // SortKeyNoCase form to name; a map, so the shell's own changes cost a
  // look-up each, not a move of the whole listing.
  std::multimap<std::string, std::string> added;

  // The entries the last program search found for its stem (key), kept
  // until the listing changes: a batch file runs the same program often.
  mutable bool stemKnown = false;
  mutable std::string stemKey;
  mutable std::vector<std::pair<std::string, std::string>> stemEntries;
  mutable size_t stemBare = 0;  // how many of them are the stem itself, the rest with an extension

  size_t Size() const { return (base ? base->Count() - removed.size() : 0) + added.size(); }

  // Calls visit(key, name) for the entries whose key begins with `prefix`
  // (or equals it, with `exact`), in order, until it returns true.
  template <typename F>
  bool Find(const std::string& prefix, bool exact, F visit) const {
    auto fits = [&](std::string_view k) { return exact ? k == prefix : k.substr(0, prefix.size()) == prefix; };
    if (base) {
      for (size_t i = base->LowerBound(prefix); i < base->Count(); ++i) {
        std::string_view k, n;
        if (!base->Entry(i, k, n) || !fits(k)) break;
        if ((removed.empty() || !removed.count(std::string(n))) && visit(k, n)) return true;
      }
    }
    for (auto it = added.lower_bound(prefix); it != added.end() && fits(it->first); ++it)
      if (visit(it->first, it->second)) return true;
    return false;
  }
  // `key`: the name's SortKeyNoCase.
  bool Lists(const std::string& name, const std::string& key) const {
    return Find(key, true, [&](std::string_view, std::string_view n) { return n == name; });
  }
  bool Lists(const std::string& name) const { return Lists(name, SortKeyNoCase(name)); }
  void Add(const std::string& name, const std::string& key) {
    stemKnown = false;
    if (removed.erase(name)) return;
    added.emplace(key, name);
  }
  // Drops the name when it is listed.
  void Remove(const std::string& name, const std::string& key) {
    stemKnown = false;
    for (auto it = added.lower_bound(key); it != added.end() && it->first == key; ++it) {
      if (it->second == name) {
        added.erase(it);
        return;
      }
    }
    if (base && Lists(name, key)) removed.insert(name);
  }
};

bool Matches(const Listing& l, const struct stat& st) {
  return l.dev == st.st_dev && l.ino == st.st_ino && Same(l.mtime, st.st_mtim);
}

// Look-ups that found nothing, in the shared page of the runtime directory:
// a table of slots, each valid for one key in the directory with the same
// identity, modification and change times. A key has a few slots it may be
// in; a new note takes a free one of them, else the one written longest ago.
// A slot is written under its count, odd meanwhile, and read only when the
// count was even and unchanged around the read.
namespace absences {

int g_depth = 0;

struct Slot {
  std::atomic<uint32_t> count;
  std::atomic<uint32_t> written;  // the table's count of notes when it was written
  std::atomic<uint64_t> key, dev, ino;
  std::atomic<int64_t> mtimeSec, mtimeNsec, ctimeSec, ctimeNsec;
};
static_assert(sizeof(Slot) == 64 && std::atomic<uint64_t>::is_always_lock_free);

// The slots, after a count of the notes written that takes the first
// slot's room.
struct Table {
  std::atomic<uint32_t>* notes = nullptr;
  Slot* slots = nullptr;
  size_t size = 0;
};
constexpr size_t kPlaces = 8;

bool Open(Table& t) {
  size_t bytes = 0;
  char* area = SharedNotes(bytes);
  if (!area || bytes < sizeof(Slot) * (kPlaces + 1)) return false;
  t.notes = reinterpret_cast<std::atomic<uint32_t>*>(area);
  t.slots = reinterpret_cast<Slot*>(area) + 1;
  t.size = bytes / sizeof(Slot) - 1;
  return true;
}

// `kind` tells a name from a stem.
uint64_t Hash(char kind, std::string_view key) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto add = [&h](unsigned char c) { h = (h ^ c) * 0x100000001b3ull; };
  add(static_cast<unsigned char>(kind));
  for (char c : key) add(static_cast<unsigned char>(c));
  return h | 1;  // never 0, the key of a slot never written
}

size_t Home(const Table& t, const struct stat& st, uint64_t key) {
  return (key ^ (static_cast<uint64_t>(st.st_ino) * 0x9e3779b97f4a7c15ull) ^ static_cast<uint64_t>(st.st_dev)) % t.size;
}

bool Holds(Slot& s, const struct stat& st, uint64_t key) {
  constexpr auto relaxed = std::memory_order_relaxed;
  const uint32_t before = s.count.load(std::memory_order_acquire);
  const bool same = s.key.load(relaxed) == key && s.dev.load(relaxed) == static_cast<uint64_t>(st.st_dev) &&
                    s.ino.load(relaxed) == static_cast<uint64_t>(st.st_ino) &&
                    s.mtimeSec.load(relaxed) == st.st_mtim.tv_sec && s.mtimeNsec.load(relaxed) == st.st_mtim.tv_nsec &&
                    s.ctimeSec.load(relaxed) == st.st_ctim.tv_sec && s.ctimeNsec.load(relaxed) == st.st_ctim.tv_nsec;
  std::atomic_thread_fence(std::memory_order_acquire);
  return same && !(before & 1) && s.count.load(relaxed) == before;
}

bool Known(const struct stat& st, char kind, std::string_view key) {
  Table t;
  if (g_depth == 0 || !Open(t)) return false;
  const uint64_t k = Hash(kind, key);
  const size_t home = Home(t, st, k);
  for (size_t i = 0; i < kPlaces; ++i)
    if (Holds(t.slots[(home + i) % t.size], st, k)) return true;
  return false;
}

// `st`: the directory's status read before the listing that found nothing.
void Note(const struct stat& st, char kind, std::string_view key) {
  Table t;
  if (!Open(t)) return;
  constexpr auto relaxed = std::memory_order_relaxed;
  const uint64_t k = Hash(kind, key);
  const size_t home = Home(t, st, k);
  const uint32_t now = t.notes->load(relaxed);
  Slot* pick = nullptr;
  uint32_t oldest = 0;
  for (size_t i = 0; i < kPlaces; ++i) {
    Slot& s = t.slots[(home + i) % t.size];
    const uint64_t held = s.key.load(relaxed);
    if (held == 0 || (held == k && s.dev.load(relaxed) == static_cast<uint64_t>(st.st_dev) &&
                      s.ino.load(relaxed) == static_cast<uint64_t>(st.st_ino))) {
      pick = &s;  // free, or the same key's note of an earlier time
      break;
    }
    const uint32_t age = now - s.written.load(relaxed);
    if (!pick || age > oldest) {
      pick = &s;
      oldest = age;
    }
  }
  uint32_t count = pick->count.load(relaxed);
  // Another process writing it: its note will do.
  if ((count & 1) || !pick->count.compare_exchange_strong(count, count + 1, std::memory_order_acquire)) return;
  std::atomic_thread_fence(std::memory_order_release);
  pick->written.store(t.notes->fetch_add(1, relaxed) + 1, relaxed);
  pick->key.store(k, relaxed);
  pick->dev.store(static_cast<uint64_t>(st.st_dev), relaxed);
  pick->ino.store(static_cast<uint64_t>(st.st_ino), relaxed);
  pick->mtimeSec.store(st.st_mtim.tv_sec, relaxed);
  pick->mtimeNsec.store(st.st_mtim.tv_nsec, relaxed);
  pick->ctimeSec.store(st.st_ctim.tv_sec, relaxed);
  pick->ctimeNsec.store(st.st_ctim.tv_nsec, relaxed);
  pick->count.store(count + 2, std::memory_order_release);
}

// An absence that the listing `l` of the directory, whose status is `st`
// now, shows. Only a listing read when both times had settled tells it: a
// change after that gives the directory a new change time, even where its
// modification time is put back.
void NoteFrom(const Listing& l, const struct stat& st, char kind, std::string_view key) {
  if (g_depth > 0 && l.settled && l.ctimeSettled && Matches(l, st) && Same(l.ctime, st.st_ctim)) Note(st, kind, key);
}

}  // namespace absences

// Writes the whole of `parts` to a new file and puts it in place of `path`.
void WriteFile(const std::string& path, std::initializer_list<std::string_view> parts) {
  const std::string temp = path + ".new" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  bool ok = true;
  for (std::string_view part : parts) {
    while (ok && !part.empty()) {
      ssize_t w = ::write(fd, part.data(), part.size());
      if (w <= 0) ok = false;
      else part.remove_prefix(static_cast<size_t>(w));
    }
  }
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
}

// Writes the listing's changes over its saved listing as a delta; false
// when there are too many for one. Every later shell reads the whole delta
// and the next change writes it again, while a new listing costs one write
// of them all: about the square root of the count between those keeps the
// sum low (shells that each add a file to a directory of 100,000 ran a
// millisecond faster each than with a sixteenth of it).
bool SaveDelta(const Listing& l, const std::string& path) {
  if (!l.base) return false;
  const size_t limit = std::max<size_t>(16, static_cast<size_t>(std::sqrt(static_cast<double>(l.base->Count())) / 2));
  if (l.added.size() + l.removed.size() > limit) return false;
  std::string bytes;
  for (const auto& [key, name] : l.added) bytes.append(key).append(1, '\0').append(name).append(1, '\0');
  for (const std::string& name : l.removed) bytes.append(name).append(1, '\0');
  if (bytes.size() > saved::kMaxDeltaBytes) return false;
  const struct timespec& base = l.base->Time();
  saved::DeltaHeader h{saved::kDeltaMagic, static_cast<uint32_t>(l.added.size()),
                       static_cast<uint32_t>(l.removed.size()), 0, static_cast<uint64_t>(l.dev),
                       static_cast<uint64_t>(l.ino), l.base->File(), base.tv_sec, base.tv_nsec, l.mtime.tv_sec,
                       l.mtime.tv_nsec, bytes.size()};
  WriteFile(path + ".d", {std::string_view(reinterpret_cast<const char*>(&h), sizeof h), bytes});
  return true;
}

// The delta of `path` for the directory `st` describes, into `l` (its saved
// listing still to be mapped); false when there is none that fits.
bool TakeUpDelta(const std::string& path, const struct stat& st, Listing& l) {
  int fd = ::open((path + ".d").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  std::string data;
  struct stat fs;
  bool ok = ::fstat(fd, &fs) == 0 && S_ISREG(fs.st_mode) && fs.st_uid == EffectiveUserId() &&
            static_cast<size_t>(fs.st_size) >= sizeof(saved::DeltaHeader) &&
            static_cast<size_t>(fs.st_size) <= sizeof(saved::DeltaHeader) + saved::kMaxDeltaBytes;
  if (ok) {
    data.resize(static_cast<size_t>(fs.st_size));
    ok = ::pread(fd, data.data(), data.size(), 0) == static_cast<ssize_t>(data.size());
  }
  ::close(fd);
  if (!ok) return false;
  saved::DeltaHeader h;
  std::memcpy(&h, data.data(), sizeof h);
  if (h.magic != saved::kDeltaMagic || h.dev != static_cast<uint64_t>(st.st_dev) ||
      h.ino != static_cast<uint64_t>(st.st_ino) || h.sec != st.st_mtim.tv_sec || h.nsec != st.st_mtim.tv_nsec ||
      h.bytes != data.size() - sizeof h)
    return false;
  const struct timespec base{static_cast<time_t>(h.baseSec), static_cast<long>(h.baseNsec)};
  auto m = std::make_unique<saved::Mapped>(path, st, base);
  if (!m->Valid() || m->File() != h.file) return false;
  // The strings, each ended by a NUL; a damaged file is not used.
  std::string_view rest(data.data() + sizeof h, data.size() - sizeof h);
  auto next = [&](std::string_view& out) {
    const size_t end = rest.find('\0');
    if (end == std::string_view::npos) return false;
    out = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return true;
  };
  std::multimap<std::string, std::string> added;
  std::set<std::string> removed;
  for (uint32_t i = 0; i < h.added; ++i) {
    std::string_view key, name;
    if (!next(key) || !next(name)) return false;
    added.emplace(std::string(key), std::string(name));
  }
  for (uint32_t i = 0; i < h.removed; ++i) {
    std::string_view name;
    if (!next(name)) return false;
    removed.emplace(name);
  }
  if (!rest.empty() || removed.size() > m->Count()) return false;
  l.base = std::move(m);
  l.added = std::move(added);
  l.removed = std::move(removed);
  return true;
}

void Save(const Listing& l) {
  if (l.Size() < saved::kMinEntries || !l.settled) return;
  std::string path = saved::PathFor(l.dev, l.ino);
  if (path.empty()) return;
  if (SaveDelta(l, path)) return;
  saved::Header h{saved::kMagic, 0, static_cast<uint64_t>(l.dev), static_cast<uint64_t>(l.ino),
                  l.mtime.tv_sec, l.mtime.tv_nsec, 0};
  std::vector<uint32_t> offsets;
  offsets.reserve(l.Size());
  std::string strings;  // after the saved listing's strings, when there is one
  const size_t baseBytes = l.base ? l.base->Strings().size() : 0;
  auto append = [&](std::string_view key, std::string_view name) {
    offsets.push_back(static_cast<uint32_t>(baseBytes + strings.size()));
    strings.append(key).push_back('\0');
    strings.append(name).push_back('\0');
  };
  if (l.base) {
    // The saved strings stay where they are (a removed name's text with
    // them): only the places of the shell's own changes are looked for.
    const saved::Mapped& m = *l.base;
    std::vector<size_t> gone;
    for (const std::string& name : l.removed) {
      const std::string key = SortKeyNoCase(name);
      for (size_t i = m.LowerBound(key); i < m.Count(); ++i) {
        std::string_view k, n;
        if (!m.Entry(i, k, n) || k != key) break;
        if (n == name) gone.push_back(i);
      }
    }
    std::sort(gone.begin(), gone.end());
    auto g = gone.begin();
    size_t i = 0;
    auto copyUpTo = [&](size_t end) {
      for (; i < end; ++i) {
        if (g != gone.end() && *g == i) {
          ++g;
          continue;
        }
        offsets.push_back(m.Offset(i));
      }
    };
    for (const auto& [key, name] : l.added) {
      // After the saved entries with this key (an addition comes after them).
      size_t at = m.LowerBound(key);
      for (std::string_view k, n; at < m.Count() && m.Entry(at, k, n) && k == key;) ++at;
      copyUpTo(at);
      append(key, name);
    }
    copyUpTo(m.Count());
  } else {
    for (const auto& [key, name] : l.added) append(key, name);
  }
  h.count = static_cast<uint32_t>(offsets.size());
  h.stringBytes = baseBytes + strings.size();
  std::string fences(saved::FenceCount(offsets.size()) * saved::kFenceBytes, '\0');
  for (size_t i = 0; i < offsets.size(); i += saved::kFenceStride) {
    // A key ends at its NUL, in the saved strings or in the new ones.
    const size_t off = offsets[i];
    if (off >= baseBytes + strings.size()) continue;  // damaged: its fence stays empty
    std::string_view area =
        off < baseBytes ? l.base->Strings().substr(off) : std::string_view(strings).substr(off - baseBytes);
    saved::FenceOf(area.substr(0, area.find('\0')), fences.data() + i / saved::kFenceStride * saved::kFenceBytes);
  }
  if (sizeof h + offsets.size() * 4 + fences.size() + h.stringBytes > saved::kMaxBytes) return;
  WriteFile(path, {std::string_view(reinterpret_cast<const char*>(&h), sizeof h),
                   std::string_view(reinterpret_cast<const char*>(offsets.data()), offsets.size() * 4), fences,
                   l.base ? l.base->Strings() : std::string_view(), strings});
  // A delta over the listing this one replaces no longer fits anything.
  if (l.base) ::unlink((path + ".d").c_str());
}

void SaveChangedListings();

std::map<std::string, Listing>& Cache() {
  // Never destroyed: the process's end frees it at once.
  static std::map<std::string, Listing>& cache = *new std::map<std::string, Listing>;
  // Destroyed before the cache: what the shell changed itself is saved for
  // the next shell when it exits.
  static struct AtExit {
    ~AtExit() { SaveChangedListings(); }
  } atExit;
  return cache;
}

void SaveChangedListings() {
  for (const auto& [dir, l] : Cache()) {
    struct stat st;
    if (l.changed && ::stat(dir.c_str(), &st) == 0 && Matches(l, st)) Save(l);
  }
}

// A listing of the directory `st` describes: its identity and time, and
// the saved listing when there is a current one (only settled listings are
// saved, so it is trusted as settled).
bool TakeUpSaved(const struct stat& st, Listing& l) {
  l.dev = st.st_dev;
  l.ino = st.st_ino;
  l.mtime = st.st_mtim;
  // A directory of one block holds too few names to have been saved (a file
  // system that gives no size is asked).
  if (st.st_size > 0 && st.st_size <= 4096) return false;
  const std::string path = saved::PathFor(st.st_dev, st.st_ino);
  if (path.empty()) return false;
  auto m = std::make_unique<saved::Mapped>(path, st, st.st_mtim);
  if (m->Valid()) {
    l.base = std::move(m);
  } else {
    m.reset();
    if (!TakeUpDelta(path, st, l)) return false;
  }
  l.settled = true;
  return true;
}

const Listing& Names(const std::string& hostDir, const struct stat* dirStatus = nullptr, struct stat* status = nullptr,
                     bool* exists = nullptr) {
  auto& cache = Cache();
  static Listing scratch;
  static const std::string root("/");
  const std::string& dir = hostDir.empty() ? root : hostDir;
  auto it = cache.find(dir);
  struct stat st;
  FileHandle handle;
  if (dirStatus) {
    st = *dirStatus;
  } else {
    // A directory not kept yet is opened at once: its handle's status serves.
    if (it == cache.end()) handle = FileHandle(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Not there: a status would say no more.
    const bool absent = it == cache.end() && !handle.IsOpen() && errno == ENOENT;
    if (absent || (handle.IsOpen() ? ::fstat(handle.Get(), &st) : ::stat(dir.c_str(), &st)) != 0) {
      scratch = Listing{};
      return scratch;
    }
  }
  if (status) *status = st;
  if (exists) *exists = true;
  if (!S_ISDIR(st.st_mode)) {
    scratch = Listing{};
    return scratch;
  }
  if (it != cache.end() && Matches(it->second, st) && (it->second.settled || Settled(st.st_mtim)))
    return it->second;
  Listing l;
  if (!TakeUpSaved(st, l)) {
    const struct timespec now = ListingClock();
    l.settled = SettledAt(now, st.st_mtim);
    l.ctime = st.st_ctim;
    l.ctimeSettled = SettledAt(now, st.st_ctim);
    if (!handle.IsOpen()) handle = FileHandle(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Equal keys keep directory order: each goes after the ones before.
    if (handle.IsOpen())
      ForEachDirectoryName(handle.Get(), [&l](std::string_view n) { l.added.emplace(SortKeyNoCase(n), std::string(n)); });
    Save(l);
  }
  if (cache.size() >= kMaxDirectories && it == cache.end()) cache.erase(cache.begin());
  Listing& kept = cache[dir];
  kept = std::move(l);
  return kept;
}

}  // namespace

bool DirectoryChange::StatDir(struct stat& st) const {
  return (dirFd_ >= 0 ? ::fstat(dirFd_, &st) : ::stat(dir_.c_str(), &st)) == 0;
}

DirectoryChange::DirectoryChange(const std::string& hostPath, bool creating, const struct stat* dirStatus, int dirFd)
    : dirFd_(dirFd) {
  size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return;
  dir_ = slash == 0 ? std::string("/") : hostPath.substr(0, slash);
  name_ = hostPath.substr(slash + 1);
  auto it = Cache().find(dir_);
  if (it == Cache().end()) {
    // A saved listing is taken up, so the change is saved on top of it; each
    // directory is asked about once.
    static std::set<std::string> asked;
    if (!asked.insert(dir_).second) return;
    struct stat st;
    Listing l;
    if (!StatDir(st) || !TakeUpSaved(st, l)) return;
    if (Cache().size() >= kMaxDirectories) Cache().erase(Cache().begin());
    it = Cache().emplace(dir_, std::move(l)).first;
  }
  if (creating && it->second.Lists(name_)) {
    // Creating an entry that is there already changes no names.
    listed_ = true;
    return;
  }
  struct stat st;
  current_ = (dirStatus && Matches(it->second, *dirStatus)) || (StatDir(st) && Matches(it->second, st));
  if (!current_) Cache().erase(it);
}

void DirectoryChange::Done(bool exists, const struct stat* dirStatus) {
  auto it = Cache().find(dir_);
  if (it == Cache().end()) return;
  if (listed_ && exists) return;
  struct stat st;
  if (dirStatus) st = *dirStatus;
  if (!current_ || name_.empty() || (!dirStatus && !StatDir(st))) {
    Cache().erase(it);
    return;
  }
  Listing& l = it->second;
  const std::string key = SortKeyNoCase(name_);
  if (exists && !l.Lists(name_, key)) l.Add(name_, key);
  if (!exists) l.Remove(name_, key);
  l.mtime = st.st_mtim;
  l.settled = true;
  l.changed = true;
}

std::string FindNameIgnoringCase(const std::string& hostDir, const std::string& name, const struct stat* dirStatus,
                                 bool preferExact) {
  std::string found;
  const std::string key = SortKeyNoCase(name);
  if (dirStatus && absences::Known(*dirStatus, 'n', key)) return found;
  struct stat st;
  const Listing& l = Names(hostDir, dirStatus, &st);
  l.Find(key, true, [&](std::string_view, std::string_view n) {
    if (found.empty() || n == name) found.assign(n);
    return !preferExact || n == name;
  });
  if (found.empty() && dirStatus) absences::NoteFrom(l, st, 'n', key);
  return found;
}

bool AnyNameWithPrefixIgnoringCase(const std::string& hostDir, const std::string& prefix) {
  return Names(hostDir).Find(SortKeyNoCase(prefix), false, [](std::string_view, std::string_view) { return true; });
}

std::string StemNames::Find(const std::string& name) const {
  for (const auto& e : entries)
    if (e.second == name) return e.second;
  const std::string key = SortKeyNoCase(name);
  for (const auto& e : entries)
    if (e.first == key) return e.second;
  return std::string();
}

StemNames::StemNames(const std::string& s) : stem(s), key(SortKeyNoCase(s)), dotKey(SortKeyNoCase(s + ".")) {}

namespace {
DirectoryState StateOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}
}  // namespace

bool DirectoryUnchanged(const char* hostDir, const DirectoryState& state) {
  struct stat st;
  // A directory removed under the shell (the current one) keeps its time.
  return ::stat(hostDir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_nlink > 0 && StateOf(st) == state;
}

bool SettledDirectoryState(const char* hostDir, DirectoryState& state) {
  struct stat st;
  if (::stat(hostDir, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  state = StateOf(st);
  return Settled(st.st_mtim);
}

bool NamesWithStem(const std::string& hostDir, StemNames& out) {
  out.entries.clear();
  out.withExtension = false;
  out.settled = false;
  struct stat st;
  bool exists = false;
  const struct stat* asked = nullptr;
  if (absences::g_depth > 0) {
    // The status first: an absence remembered for it needs no listing.
    if (::stat(hostDir.empty() ? "/" : hostDir.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode) && absences::Known(st, 's', out.key)) {
      out.directory = StateOf(st);
      out.settled = true;
      return true;
    }
    asked = &st;
  }
  const Listing& l = Names(hostDir, asked, &st, &exists);
  if (!exists || !S_ISDIR(st.st_mode)) return false;
  out.directory = StateOf(st);
  // As Names judges it: the same listing serves while the time stays.
  out.settled = l.settled || Settled(st.st_mtim);
  if (!l.stemKnown || l.stemKey != out.key) {
    l.stemEntries.clear();
    auto keep = [&](std::string_view k, std::string_view n) {
      l.stemEntries.emplace_back(std::string(k), std::string(n));
      return false;
    };
    l.Find(out.key, true, keep);
    l.stemBare = l.stemEntries.size();
    l.Find(out.dotKey, false, keep);
    l.stemKey = out.key;
    l.stemKnown = true;
  }
  out.entries = l.stemEntries;
  out.withExtension = out.entries.size() > l.stemBare;
  if (out.entries.empty()) absences::NoteFrom(l, st, 's', out.key);
  return true;
}

RememberAbsences::RememberAbsences() { ++absences::g_depth; }
RememberAbsences::~RememberAbsences() { --absences::g_depth; }

}  // namespace qora::platform
