#include "platform/sharedmem.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/oserrors.h"
#include "platform/errors.h"
#include "platform/dirnames.h"
#include "platform/runtime_dir.h"

namespace qora::platform {

// File layout: this header in the first page, the object's pages, one page
// that is never written (a walk over a damaged list stops there instead of
// running off the mapping), then room for the copy of a change.
struct SharedMemory::Header {
  uint32_t magic;
  uint32_t version;
  uint64_t reserved;
  uint64_t region;
  std::atomic<uint64_t> committed;
  std::atomic<uint32_t> changing;
  std::atomic<uint32_t> changes;  // odd while a change is under way
  uint64_t savedLength;
};
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);

namespace {

constexpr uint32_t kMagic = 0x4D485351;  // "QSHM"
constexpr uint32_t kVersion = 1;
constexpr size_t kMaxReserved = 64 * 1024 * 1024;
constexpr const char* kGuardName = "objects.lock";

size_t PageRound(size_t n) { return (n + SHARED_PAGE - 1) / SHARED_PAGE * SHARED_PAGE; }
size_t FileSize(size_t region) { return SHARED_PAGE + region + SHARED_PAGE + region; }

bool Lock(int fd, short type, bool wait) {
  struct flock lk {};
  lk.l_type = type;
  lk.l_whence = SEEK_SET;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lk) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Held while objects of the directory are opened, created or closed. The
// lock file stays open for the process's life and a holder may nest, so a
// shell that opens several objects at once locks once.
struct GuardState {
  std::string dir;
  int fd = -1;
  int depth = 0;
  bool held = false;
  // The creation count's page of the lock file, mapped when first needed.
  std::atomic<uint32_t>* created = nullptr;
  // The count when the directory was last found without object files
  // (under the lock); none while it has not been.
  std::optional<uint32_t> noObjectsAt;
  // The lock file's identity, known once the count is mapped.
  bool known = false;
  // Its status as the lock's holder last read it (valid while held).
  bool statusRead = false;
  struct stat status {};
  dev_t dev = 0;
  ino_t ino = 0;
};

GuardState& Guard() {
  // Never destroyed: objects close at exit after other statics are gone.
  static GuardState& g = *[] {
    // A forked child shares the parent's lock file description, and with it
    // the lock: it opens its own.
    ::pthread_atfork(nullptr, nullptr, [] {
      GuardState& c = Guard();
      if (c.fd >= 0) ::close(c.fd);
      c = GuardState{};
    });
    return new GuardState;
  }();
  return g;
}

class DirectoryGuard {
 public:
  explicit DirectoryGuard(const std::string& dir) {
    GuardState& g = Guard();
    if (g.depth > 0) {
      held_ = g.held && g.dir == dir;
      if (held_) ++g.depth;
      return;
    }
    if (g.fd >= 0 && g.dir != dir) Drop(g);
    bool reopened = false;
    if (g.fd >= 0) {
      struct stat& st = g.status;
      const bool ok = ::fstat(g.fd, &st) == 0;
      g.statusRead = ok;
      if (ok && g.known && (st.st_dev != g.dev || st.st_ino != g.ino)) {
        // Handles 3-9 are the user's to redirect: a command put its file on
        // the lock file's handle. The handle is left to it.
        g.fd = -1;
        reopened = true;
      } else if (!ok || st.st_nlink == 0) {
        Drop(g);  // a lock file removed meanwhile locks nothing any more
      }
    }
    if (g.fd < 0) {
      g.statusRead = false;
      g.fd = ::open((dir + "/" + kGuardName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      g.dir = dir;
      struct stat st;
      if (reopened && g.fd >= 0 && ::fstat(g.fd, &st) == 0) {
        g.dev = st.st_dev;
        g.ino = st.st_ino;
      }
    }
    held_ = g.fd >= 0 && Lock(g.fd, F_WRLCK, true);
    if (held_) {
      g.depth = 1;
      g.held = true;
    }
  }
  ~DirectoryGuard() {
    if (!held_) return;
    GuardState& g = Guard();
    if (--g.depth == 0) {
      g.held = false;
      g.statusRead = false;
      Lock(g.fd, F_UNLCK, false);
    }
  }
  // The count of a directory's lock file, mapped while the guard is held.
  static std::atomic<uint32_t>* Creations(GuardState& g) {
    if (g.created || g.fd < 0 || !g.held) return g.created;
    // The size only grows under the lock: what the guard read still holds.
    struct stat st = g.status;
    if ((!g.statusRead && ::fstat(g.fd, &st) != 0) ||
        (st.st_size < static_cast<off_t>(SHARED_PAGE) && ::ftruncate(g.fd, SHARED_PAGE) != 0))
      return nullptr;
    g.known = true;
    g.dev = st.st_dev;
    g.ino = st.st_ino;
    void* m = ::mmap(nullptr, SHARED_PAGE, PROT_READ | PROT_WRITE, MAP_SHARED, g.fd, 0);
    if (m != MAP_FAILED) g.created = static_cast<std::atomic<uint32_t>*>(m);
    return g.created;
  }
  DirectoryGuard(const DirectoryGuard&) = delete;
  DirectoryGuard& operator=(const DirectoryGuard&) = delete;
  bool Held() const { return held_; }

 private:
  static void Drop(GuardState& g) {
    ::close(g.fd);
    g.fd = -1;
    // The page stays mapped (a reader may hold its address) but counts
    // nothing any more: it is not used again.
    g.created = nullptr;
    g.noObjectsAt.reset();
    g.known = false;
  }
  bool held_ = false;
};

// This process's id, asked once (a forked child asks again).
int g_pid = 0;
int OwnPid() {
  static const bool registered = ::pthread_atfork(nullptr, nullptr, [] { g_pid = 0; }) == 0;
  (void)registered;
  if (!g_pid) g_pid = static_cast<int>(::getpid());
  return g_pid;
}

bool SameFile(const std::string& path, int fd) {
  struct stat a, b;
  return ::lstat(path.c_str(), &a) == 0 && ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An object file nobody holds: its exclusive lock can be had.
bool Unheld(int fd) { return Lock(fd, F_WRLCK, false); }

}  // namespace

SharedMemory::SharedMemory(SharedMemory&& other) noexcept { *this = std::move(other); }

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    map_ = other.map_;
    mapSize_ = other.mapSize_;
    base_ = other.base_;
    region_ = other.region_;
    ownerPid_ = other.ownerPid_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
    other.map_ = other.base_ = nullptr;
    other.mapSize_ = other.region_ = 0;
  }
  return *this;
}

SharedMemory::Header* SharedMemory::header() const { return reinterpret_cast<Header*>(map_); }

uint32_t SharedMemory::Open(std::string_view os2Name) {
  return Attach(os2Name, 0, 0, true, false, nullptr, {});
}

bool SharedMemory::MayExist(std::string_view os2Name) {
  // None was made since the directory held none.
  const GuardState& g = Guard();
  if (g.noObjectsAt && g.created && g.created->load() == *g.noObjectsAt) return false;
  std::string path;
  struct stat st;
  return NamedObjectPath(os2Name, path) != 0 || ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

uint32_t SharedMemory::Create(std::string_view os2Name, size_t reserved, size_t committed,
                              const Initializer& init) {
  return Attach(os2Name, reserved, committed, false, true, nullptr, init);
}

uint32_t SharedMemory::OpenOrCreate(std::string_view os2Name, size_t reserved, size_t committed,
                                    bool& created, const Initializer& init) {
  return Attach(os2Name, reserved, committed, true, true, &created, init);
}

uint32_t SharedMemory::Attach(std::string_view os2Name, size_t reserved, size_t committed, bool mayOpen,
                              bool mayCreate, bool* created, const Initializer& init) {
  Close();
  if (created) *created = false;
  if (mayCreate && (reserved == 0 || reserved > kMaxReserved || committed > PageRound(reserved)))
    return ERROR_INVALID_PARAMETER;
  std::string dir;
  if (uint32_t err = RuntimeDirectory(dir)) return err;
  std::string path = dir + "/" + NamedObjectFileName(os2Name);
  DirectoryGuard guard(dir);
  if (!guard.Held()) return LastOsError();

  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno != ENOENT) return LastOsError();
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != EffectiveUserId())) {
    ::close(fd);
    return ERROR_ACCESS_DENIED;
  }
  if (fd >= 0 && Unheld(fd)) {
    // Its processes are gone: the object no longer exists.
    ::unlink(path.c_str());
    ::close(fd);
    fd = -1;
  }

  bool isNew = false;
  size_t region = 0;
  if (fd >= 0) {
    if (!mayOpen) {
      ::close(fd);
      return ERROR_ALREADY_EXISTS;
    }
    if (!Lock(fd, F_RDLCK, false)) {
      uint32_t err = LastOsError();
      ::close(fd);
      return err;
    }
    Header h{};
    if (static_cast<size_t>(st.st_size) < SHARED_PAGE || ::pread(fd, &h, sizeof h, 0) != sizeof h ||
        h.magic != kMagic || h.version != kVersion || h.region == 0 || h.region > PageRound(kMaxReserved) ||
        static_cast<size_t>(st.st_size) != FileSize(h.region)) {
      ::close(fd);
      return ERROR_ACCESS_DENIED;
    }
    region = h.region;
  } else {
    if (!mayCreate) return ERROR_FILE_NOT_FOUND;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return LastOsError();
    region = PageRound(reserved);
    if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, static_cast<off_t>(FileSize(region))) != 0 ||
        !Lock(fd, F_RDLCK, false)) {
      uint32_t err = LastOsError();
      ::unlink(path.c_str());
      ::close(fd);
      return err ? err : ERROR_NOT_ENOUGH_MEMORY;
    }
    isNew = true;
  }

  size_t size = FileSize(region);
  void* m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (m == MAP_FAILED) {
    uint32_t err = LastOsError();
    if (isNew) ::unlink(path.c_str());
    ::close(fd);
    return err;
  }
  fd_ = fd;
  map_ = static_cast<char*>(m);
  mapSize_ = size;
  base_ = map_ + SHARED_PAGE;
  region_ = region;
  ownerPid_ = OwnPid();
  path_ = path;
  if (isNew) {
    Header* h = header();
    h->version = kVersion;
    h->reserved = reserved;
    h->region = region;
    h->committed.store(committed);
    h->changing.store(0);
    h->savedLength = 0;
    if (init) init(base_);
    std::atomic_thread_fence(std::memory_order_release);
    h->magic = kMagic;
    if (created) *created = true;
    if (std::atomic<uint32_t>* count = DirectoryGuard::Creations(Guard())) count->fetch_add(1);
  }
  return 0;
}

void SharedMemory::Close() { Let(false); }

void SharedMemory::LetGoAtExit() { Let(true); }

void SharedMemory::Let(bool exiting) {
  if (!map_) return;
  // A forked child shares the parent's lock: only the opener may end it.
  if (ownerPid_ == OwnPid()) {
    std::string dir = path_.substr(0, path_.rfind('/'));
    DirectoryGuard guard(dir);
    if (guard.Held() && Lock(fd_, F_WRLCK, false) && SameFile(path_, fd_)) ::unlink(path_.c_str());
  }
  // The process's end unmaps everything at once; the handle goes now, so
  // its lock does not keep another holder from removing the object.
  if (!exiting) ::munmap(map_, mapSize_);
  ::close(fd_);
  fd_ = -1;
  map_ = base_ = nullptr;
  mapSize_ = region_ = 0;
  path_.clear();
}

size_t SharedMemory::Reserved() const { return map_ ? header()->reserved : 0; }
size_t SharedMemory::Committed() const { return map_ ? header()->committed.load() : 0; }

bool SharedMemory::Commit(size_t size) {
  if (!map_ || size > region_) return false;
  uint64_t now = header()->committed.load();
  while (now < size && !header()->committed.compare_exchange_weak(now, size)) {
  }
  return true;
}

void SharedMemory::BeginChange() {
  if (!map_) return;
  Header* h = header();
  size_t length = h->committed.load();
  if (length > region_) length = region_;
  std::memcpy(map_ + SHARED_PAGE + region_ + SHARED_PAGE, base_, length);
  h->savedLength = length;
  std::atomic_thread_fence(std::memory_order_release);
  h->changing.store(1);
  h->changes.fetch_add(1);
}

void SharedMemory::EndChange() {
  if (!map_) return;
  header()->changing.store(0);
  header()->changes.fetch_add(1);
}

void SharedMemory::NoteChange() {
  if (map_) header()->changes.fetch_add(2);
}

std::string SharedMemory::StableCopy() const {
  if (!map_) return {};
  const Header* h = header();
  const char* saved = map_ + SHARED_PAGE + region_ + SHARED_PAGE;
  std::string copy;
  for (int attempt = 0;; ++attempt) {
    const uint32_t before = h->changes.load(std::memory_order_acquire);
    // While a change is under way (or its shell died in it) the copy it
    // keeps is the contents before it.
    const bool changing = (before & 1) != 0;
    size_t length = changing ? h->savedLength : h->committed.load();
    if (length > region_) length = region_;
    copy.assign(changing ? saved : base_, length);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (h->changes.load(std::memory_order_relaxed) == before || attempt == 1000) return copy;
    if (attempt > 10) ::sched_yield();
  }
}

uint32_t SharedMemory::ChangeCount() const { return map_ ? header()->changes.load() : 0; }

bool SharedMemory::ChangeUnfinished() const { return map_ && header()->changing.load() != 0; }

bool SharedMemory::RollBackUnfinishedChange() {
  if (!map_ || header()->changing.load() == 0) return false;
  Header* h = header();
  size_t length = h->savedLength <= region_ ? h->savedLength : region_;
  std::memcpy(base_, map_ + SHARED_PAGE + region_ + SHARED_PAGE, length);
  std::atomic_thread_fence(std::memory_order_release);
  h->changing.store(0);
  // Even again, and a count no reader has seen: the dead change left it odd.
  uint32_t now = h->changes.load();
  while (!h->changes.compare_exchange_weak(now, (now | 1) + 3)) {
  }
  return true;
}

const std::atomic<uint32_t>* ObjectCreations() {
  GuardState& g = Guard();
  if (g.created) return g.created;
  std::string dir;
  if (RuntimeDirectory(dir)) return nullptr;
  DirectoryGuard guard(dir);
  return guard.Held() ? DirectoryGuard::Creations(g) : nullptr;
}

char* SharedNotes(size_t& size) {
  // Well clear of the count at the page's start.
  constexpr size_t kNotesOffset = SHARED_PAGE / 2;
  GuardState& g = Guard();
  if (!g.created) return nullptr;
  size = SHARED_PAGE - kNotesOffset;
  return reinterpret_cast<char*>(g.created) + kNotesOffset;
}

namespace {
// The runtime directory's identity and times as a sweep found it without
// object files, in the lock file's page after the count (read and written
// under the lock): while the directory keeps them, no object file has been
// made since, so none can have been left behind.
struct SweptDirectory {
  uint64_t dev, ino;
  int64_t ctimeSec, ctimeNsec, mtimeSec, mtimeNsec;
  bool operator==(const SweptDirectory&) const = default;
};
constexpr size_t kSweptOffset = 64;

SweptDirectory StateOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), st.st_ctim.tv_sec,
          st.st_ctim.tv_nsec, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// Both times settled: a change after this moment gives the directory new ones.
bool Settled(const struct stat& st) {
  const struct timespec now = ListingClock();
  return SettledAt(now, st.st_ctim) && SettledAt(now, st.st_mtim);
}
}  // namespace

void RemoveStaleObjects() {
  std::string dir;
  if (RuntimeDirectory(dir)) return;
  DirectoryGuard guard(dir);
  if (!guard.Held()) return;
  char* page = reinterpret_cast<char*>(DirectoryGuard::Creations(Guard()));
  struct stat st;
  const bool known = page && ::stat(dir.c_str(), &st) == 0;
  if (known) {
    SweptDirectory swept;
    std::memcpy(&swept, page + kSweptOffset, sizeof swept);
    if (swept == StateOf(st)) {
      Guard().noObjectsAt = Guard().created->load();
      return;
    }
  }
  const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return;
  bool objects = false;  // object files that stay, or that went now
  ForEachDirectoryName(d, [&dir, &objects](std::string_view name) {
    // An empty session file is no host's (a host's holds its screen): one
    // killed as it began, or one left by an older shell.
    const bool session = name.starts_with("session.") && name.ends_with(".screen");
    if (!session && !name.starts_with("sharemem.") && !name.starts_with("sem32.") && !name.starts_with("queues."))
      return;
    std::string path = dir + "/" + std::string(name);
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      objects = true;
      return;
    }
    uint32_t magic = 0;
    struct stat fs;
    if (::fstat(fd, &fs) == 0 && S_ISREG(fs.st_mode) &&
        (session ? fs.st_size == 0 : ::pread(fd, &magic, sizeof magic, 0) == sizeof magic && magic == kMagic)) {
      objects = true;
      if (Unheld(fd) && SameFile(path, fd)) ::unlink(path.c_str());
    }
    ::close(fd);
  });
  ::close(d);
  if (known && !objects) {
    Guard().noObjectsAt = Guard().created->load();
    if (Settled(st)) {
      const SweptDirectory swept = StateOf(st);
      std::memcpy(page + kSweptOffset, &swept, sizeof swept);
    }
  }
}

struct NamedObjectLock::Hold {
  explicit Hold(const std::string& dir) : guard(dir) {}
  DirectoryGuard guard;
};

NamedObjectLock::NamedObjectLock() {
  // The directory whose lock file is open already (at exit nothing else
  // need be asked).
  std::string dir = Guard().fd >= 0 ? Guard().dir : std::string();
  if (!dir.empty() || RuntimeDirectory(dir) == 0) hold_ = std::make_unique<Hold>(dir);
}

NamedObjectLock::~NamedObjectLock() = default;

ZeroedMemory::ZeroedMemory(size_t size) : size_(size) {
  void* m = size ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) : MAP_FAILED;
  if (m != MAP_FAILED) {
    data_ = static_cast<char*>(m);
    mapped_ = true;
  } else {
    data_ = static_cast<char*>(std::calloc(size ? size : 1, 1));
    if (!data_) throw std::bad_alloc();
  }
}

ZeroedMemory::~ZeroedMemory() {
  if (mapped_) ::munmap(data_, size_);
  else std::free(data_);
}

}  // namespace qora::platform
