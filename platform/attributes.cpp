/*
 * Gives Linux files DOS attributes, packed DOS dates and OS/2-style extended-attribute sizes.
 * Queries collect the file type, permissions, times and user. extended attributes in a
 * HostAttrState, which MapAttributes turns into one attribute byte. The setters go the other way:
 * hidden, system and archived are stored as text in an extended attribute, read-only goes into the
 * permissions. A cleared archive bit is stored together with the modification time of that moment,
 * so a later write makes the file show as archived again. Between calls there remain per-thread
 * buffers and a process-wide flag that selects how names are listed.
 */
#include "platform/attributes.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform/oserrors.h"
#include "platform/errors.h"
#include "platform/names.h"

namespace qora::platform {

namespace {
constexpr const char* kAttribName = "user.DOSATTRIB";
constexpr const char* kArchiveTimeName = "user.QORA.ARCHIVED";
// Read-only is taken from the permissions and the directory bit from the file type, so neither is
// believed when it appears in the stored byte.
constexpr uint8_t kStoredBits = FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED;

// These two hold the DOS attributes themselves, so they are neither counted in the
// extended-attribute size nor copied as user data.
bool IsAttributeRecord(std::string_view name) { return name == kAttribName || name == kArchiveTimeName; }

// Must use the same scale as ArchiveStamp, since MapAttributes compares the two numbers for
// equality.
int64_t Nanos(const struct statx_timestamp& t) { return t.tv_sec * 1000000000LL + t.tv_nsec; }

// A value longer than the buffer makes getxattr fail with ERANGE and so reads as absent.
bool ReadXattr(const std::string& path, const char* name, std::string& value) {
  char buf[64];
  ssize_t n = ::getxattr(path.c_str(), name, buf, sizeof buf);
  if (n < 0) return false;
  value.assign(buf, static_cast<size_t>(n));
  return true;
}

bool NoXattrSupport(int err) { return err == ENOTSUP || err == EOPNOTSUPP; }
}  // namespace

// Packs local time into the DOS format, whose seconds count in steps of two. 2024-03-15 13:45:30
// gives date 15 | 3<<5 | 44<<9 = 0x586F and time 15 | 45<<5 | 13<<11 = 0x6DAF. A time that cannot
// be converted or is out of range gives 0 for both.
void PackDateTime(int64_t seconds, uint16_t& date, uint16_t& time) {
  // A file's times are often one second (made and never changed since), and
  // so are the files of one batch: the last answer is kept, for the zone it
  // was made in (each thread its own: searches read ahead on several).
  thread_local struct {
    int64_t seconds = -1;
    // Null until a first answer is stored, so the initial -1 is not mistaken for a cached result
    // for the second before the epoch.
    const char* zone[2] = {nullptr, nullptr};
    long offset = 0;
    uint16_t date = 0, time = 0;
  } last;
  if (seconds == last.seconds && last.zone[0] == ::tzname[0] && last.zone[1] == ::tzname[1] &&
      last.offset == ::timezone) {
    date = last.date;
    time = last.time;
    return;
  }
  date = time = 0;
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!::localtime_r(&t, &tm)) return;
  int year = tm.tm_year + 1900;
  // The year has seven bits counted from 1980, so 2107 (127) is the last that fits.
  if (year >= 1980 && year <= 2107) {
    date = static_cast<uint16_t>(tm.tm_mday | ((tm.tm_mon + 1) << 5) | ((year - 1980) << 9));
    time = static_cast<uint16_t>((tm.tm_sec / 2) | (tm.tm_min << 5) | (tm.tm_hour << 11));
  }
  last.seconds = seconds;
  last.zone[0] = ::tzname[0];
  last.zone[1] = ::tzname[1];
  last.offset = ::timezone;
  last.date = date;
  last.time = time;
}

uint8_t MapAttributes(const HostAttrState& s) {
  uint8_t a = 0;
  if (s.hasStored) {
    a = s.stored & kStoredBits;
    // Any difference counts, an older time too. With "0x2" stored and a stamp equal to the
    // modification time the result is hidden only; once the file is written to, it is hidden and
    // archived (0x22). Without a stamp the bit stays clear.
    if (!(a & FILE_ARCHIVED) && !s.isDirectory && s.hasArchiveTime && s.archiveTime != s.modifyTime)
      a |= FILE_ARCHIVED;
  } else {
    // With nothing stored, a leading dot means hidden and every non-directory counts as archived.
    // The setters rely on these defaults to leave out the stored text when it would say the same.
    if (s.dotName) a |= FILE_HIDDEN;
    if (!s.isDirectory) a |= FILE_ARCHIVED;
  }
  if (s.isDirectory) a |= FILE_DIRECTORY;
  else if (!s.ownerWritable) a |= FILE_READONLY;
  return a;
}

std::string DosAttribText(uint8_t attributes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string s = "0x";
  if (attributes >= 16) s += hex[attributes >> 4];
  s += hex[attributes & 15];
  return s;
}

// On failure `attributes` is left alone. The prefix needs at least one digit after it, which is
// the shortest text DosAttribText writes: 2 becomes "0x2", 0x22 becomes "0x22".
bool ParseDosAttrib(std::string_view v, uint8_t& attributes) {
  // Samba may follow the text with a NUL and a binary record.
  size_t nul = v.find('\0');
  if (nul != std::string_view::npos) v = v.substr(0, nul);
  if (v.size() < 3 || v[0] != '0' || (v[1] != 'x' && v[1] != 'X')) return false;
  uint32_t n = 0;
  for (size_t i = 2; i < v.size(); ++i) {
    char c = v[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    // Checked before the multiplication, so n never exceeds 28 bits and cannot wrap.
    if (d < 0 || n > 0xFFFFFF) return false;
    n = n * 16 + static_cast<uint32_t>(d);
  }
  attributes = static_cast<uint8_t>(n & 0xFF);
  return true;
}

namespace {
#if defined(SYS_listxattrat)
constexpr long kListXattrAt = SYS_listxattrat;
#elif defined(__x86_64__) || defined(__aarch64__)
constexpr long kListXattrAt = 465;  // Linux 6.13
#else
constexpr long kListXattrAt = -1;
#endif
// Starts out true where the call has no known number, so -1 is never passed to syscall. Relaxed
// loads are enough: the flag guards no other data, and a stale read costs one more refused call.
std::atomic<bool> g_noListXattrAt{kListXattrAt < 0};

// listxattr, from the open directory when there is one and the kernel has
// the call (older kernels, and filters that refuse calls they do not know,
// get the path).
ssize_t ListCall(const std::string& hostPath, int dirFd, const char* name, char* list, size_t size) {
  if (dirFd >= 0 && !g_noListXattrAt.load(std::memory_order_relaxed)) {
    // Flags of 0 follow a final symbolic link, as listxattr does, so both routes list the target's
    // names. The kernel reads `name` up to a NUL, so with a directory descriptor the view's data
    // must be NUL-terminated at its end.
    long n = ::syscall(kListXattrAt, dirFd, name, 0, list, size);
    // Other errors are the answer for this file and go back unchanged; ListNames needs to see
    // ERANGE.
    if (n >= 0 || (errno != ENOSYS && errno != EPERM)) return n;
    g_noListXattrAt = true;
  }
  return ::listxattr(hostPath.c_str(), list, size);
}

// The user. names of a host path, NUL-separated; false when there are none.
bool ListNames(const std::string& hostPath, std::vector<char>& list, int dirFd = -1, const char* name = nullptr) {
  list.resize(512);
  ssize_t n = ListCall(hostPath, dirFd, name, list.data(), list.size());
  if (n < 0 && errno == ERANGE) {
    // A size of 0 asks only for the length needed. If the list grows again before the second read,
    // that read fails and the names count as missing.
    ssize_t want = ListCall(hostPath, dirFd, name, nullptr, 0);
    if (want <= 0) return false;
    list.resize(static_cast<size_t>(want));
    n = ListCall(hostPath, dirFd, name, list.data(), list.size());
  }
  if (n <= 0) return false;
  list.resize(static_cast<size_t>(n));
  return true;
}

template <typename F>
void ForEachName(const std::vector<char>& list, F visit) {
  for (size_t i = 0; i < list.size();) {
    // The search for the NUL is bounded by the list, so a last name without one cannot run past
    // the buffer.
    std::string_view name(list.data() + i, strnlen(list.data() + i, list.size() - i));
    i += name.size() + 1;
    visit(name);
  }
}

uint32_t SizeOfList(const std::string& hostPath, const std::vector<char>& list) {
  // The list's own length field, counted even when no entry follows; hence the 4 that callers
  // report for a file without extended attributes.
  uint64_t total = 4;
  ForEachName(list, [&](std::string_view name) {
    if (name.substr(0, 5) != "user." || IsAttributeRecord(name)) return;
    std::string full(name);
    ssize_t value = ::getxattr(hostPath.c_str(), full.c_str(), nullptr, 0);
    if (value < 0) return;
    // One FEA2 entry: offset, flags, name length, value length, name, NUL,
    // value, aligned to four bytes.
    uint64_t entry = 4 + 1 + 1 + 2 + (name.size() - 5) + 1 + static_cast<uint64_t>(value);
    // "user.comment" with a 5-byte value takes 8 + 7 + 1 + 5 = 21 bytes, rounded up to 24, for a
    // total of 28 if it is the only one.
    total += (entry + 3) & ~uint64_t(3);
  });
  return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}
}  // namespace

uint32_t ExtendedAttributeSize(const std::string& hostPath) {
  std::vector<char> list;
  return ListNames(hostPath, list) ? SizeOfList(hostPath, list) : 4;
}

namespace {
// The attribute byte from what `s` holds already (directory, mode, time)
// and the entry's extended attributes; `eaSize`, when asked for, gets their
// size.
uint8_t StoredAttributes(const std::string& hostPath, std::string_view name, HostAttrState& s, uint32_t* eaSize,
                         int dirFd) {
  s.dotName = !name.empty() && name[0] == '.' && name != "." && name != "..";
  if (eaSize) *eaSize = 4;
  // One list call tells which extended attributes are there at all.
  thread_local std::vector<char> list;
  if (ListNames(hostPath, list, dirFd, name.data())) {
    bool attrib = false, stamp = false, user = false;
    ForEachName(list, [&](std::string_view n) {
      if (n == kAttribName) attrib = true;
      else if (n == kArchiveTimeName) stamp = true;
      else if (n.substr(0, 5) == "user.") user = true;
    });
    std::string value;
    // Text that does not parse leaves hasStored false, so the defaults for files without stored
    // attributes apply.
    if (attrib && ReadXattr(hostPath, kAttribName, value)) s.hasStored = ParseDosAttrib(value, s.stored);
    if (stamp && ReadXattr(hostPath, kArchiveTimeName, value)) {
      s.hasArchiveTime = true;
      s.archiveTime = std::strtoll(value.c_str(), nullptr, 10);
    }
    // The values are measured only if some other user. name was seen; otherwise the 4 set above
    // already is the answer.
    if (user && eaSize) *eaSize = SizeOfList(hostPath, list);
  }
  return MapAttributes(s);
}
}  // namespace

uint32_t QueryHostStatus(const std::string& hostPath, std::string_view name, FileStatus& st, int dirFd) {
  struct statx sx{};
  unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
  const int at = dirFd >= 0 ? dirFd : AT_FDCWD;
  const char* path = dirFd >= 0 ? name.data() : hostPath.c_str();
  // Asked without following first, since only that shows whether the entry is a link.
  if (::statx(at, path, AT_SYMLINK_NOFOLLOW, mask, &sx) != 0) return OsErrorFromErrno(errno);
  const bool link = S_ISLNK(sx.stx_mode);
  // A link is what it leads to; a dangling one is itself.
  if (link) {
    struct statx target{};
    if (::statx(at, path, 0, mask, &target) == 0) sx = target;
  }
  st = FileStatus{};
  st.symbolicLink = link;
  const bool dir = S_ISDIR(sx.stx_mode);
  st.size = dir ? 0 : sx.stx_size;
  // statx counts blocks in units of 512 bytes whatever the file system's block size.
  st.allocated = dir ? 0 : sx.stx_blocks * 512;
  PackDateTime(sx.stx_mtime.tv_sec, st.writeDate, st.writeTime);
  PackDateTime(sx.stx_atime.tv_sec, st.accessDate, st.accessTime);
  // Not every file system records a birth time; without one the creation fields keep their initial
  // values.
  if (sx.stx_mask & STATX_BTIME) PackDateTime(sx.stx_btime.tv_sec, st.creationDate, st.creationTime);

  HostAttrState s;
  s.isDirectory = dir;
  s.ownerWritable = (sx.stx_mode & S_IWUSR) != 0;
  s.modifyTime = Nanos(sx.stx_mtime);
  st.attributes = StoredAttributes(hostPath, name, s, &st.eaSize, dirFd);
  return 0;
}

uint32_t QueryHostAttributes(const std::string& hostPath, std::string_view name, bool isDirectory, FileStatus& st,
                             int dirFd) {
  st = FileStatus{};
  HostAttrState s;
  s.isDirectory = isDirectory;
  // No stat is made, so the permissions and modification time in `s` are not the file's. Read-only
  // and archived depend on them and are masked out below; hidden, system and directory remain.
  uint8_t a = StoredAttributes(hostPath, name, s, nullptr, dirFd);
  // Without the mode and times, only what the extended attributes say.
  st.attributes = a & static_cast<uint8_t>(~(FILE_READONLY | FILE_ARCHIVED));
  st.eaSize = 4;
  return 0;
}

namespace {
// Trailing separators are dropped first: "C:\dir\" gives "dir", while "C:\" gives an empty name.
std::string_view LastComponent(std::string_view n) {
  while (n.size() > 1 && (n.back() == '\\' || n.back() == '/')) n.remove_suffix(1);
  size_t sep = n.find_last_of("\\/:");
  return sep == std::string_view::npos ? n : n.substr(sep + 1);
}

// The permissions that give a file the wanted read-only bit: read-only
// takes every write permission away, writable gives the owner's back.
mode_t ModeWithReadOnly(mode_t mode, uint32_t attributes) {
  // Not a round trip: 0666 becomes 0444 when read-only and 0644 when made writable again.
  return (attributes & FILE_READONLY) ? (mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
}

// Stored beside a cleared archive bit: a later modification sets it again.
std::string ArchiveStamp(const struct stat& st) {
  return std::to_string(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);
}
}  // namespace

uint32_t QueryPathInfo(std::string_view shellName, FileStatus& st) {
  return QueryHostStatus(HostPath(shellName), LastComponent(shellName), st);
}

uint32_t QueryFileMode(std::string_view shellName, uint32_t& attributes) {
  FileStatus st;
  uint32_t err = QueryPathInfo(shellName, st);
  attributes = err ? 0 : st.attributes;
  return err;
}

uint32_t SetFileMode(std::string_view shellName, uint32_t attributes) {
  FileStatus cur;
  struct stat sb;
  bool have = false;
  std::string host = HostPath(shellName, sb, have);
  if (uint32_t err = QueryHostStatus(host, LastComponent(shellName), cur)) return err;
  // setxattr and chmod follow links, so the mode and time used must be those of the target.
  if ((!have || S_ISLNK(sb.st_mode)) && ::stat(host.c_str(), &sb) != 0) return OsErrorFromErrno(errno);
  const bool dir = S_ISDIR(sb.st_mode);

  uint8_t want = static_cast<uint8_t>(attributes & kStoredBits);
  // Compared with the effective attributes, so a file whose defaults already match gets no
  // extended attribute, and the call can succeed where the file system supports none.
  if ((cur.attributes & kStoredBits) != want) {
    std::string text = DosAttribText(static_cast<uint8_t>(want | (attributes & FILE_READONLY) | (dir ? FILE_DIRECTORY : 0)));
    if (::setxattr(host.c_str(), kAttribName, text.data(), text.size(), 0) != 0)
      return NoXattrSupport(errno) ? ERROR_NOT_SUPPORTED : OsErrorFromErrno(errno);
    if (!(want & FILE_ARCHIVED) && !dir) {
      // Writing an extended attribute changes the ctime but not the modification time, so the
      // stamp taken earlier still matches.
      const std::string stamp = ArchiveStamp(sb);
      ::setxattr(host.c_str(), kArchiveTimeName, stamp.data(), stamp.size(), 0);
    } else {
      ::removexattr(host.c_str(), kArchiveTimeName);
    }
  }
  if (!dir) {
    mode_t mode = sb.st_mode & 07777;
    const mode_t next = ModeWithReadOnly(mode, attributes);
    // An unchanged mode is not written, because chmod is refused to anyone but the owner or a
    // privileged process.
    if (next != mode && ::chmod(host.c_str(), next) != 0) return OsErrorFromErrno(errno);
  }
  return 0;
}

uint32_t SetNewFileMode(int handle, std::string_view shellName, uint32_t attributes) {
  const std::string_view name = LastComponent(shellName);
  struct stat sb;
  if (::fstat(handle, &sb) != 0) return OsErrorFromErrno(errno);
  HostAttrState s;
  s.dotName = !name.empty() && name[0] == '.' && name != "." && name != "..";
  s.ownerWritable = (sb.st_mode & S_IWUSR) != 0;
  // The file is taken to be a new, regular one with nothing stored yet, so name and mode alone
  // give its present attributes. A new ".rc" counts as hidden and archived; asking for archived
  // only therefore has to be stored.
  const uint8_t cur = MapAttributes(s);
  const uint8_t want = static_cast<uint8_t>(attributes & kStoredBits);
  if ((cur & kStoredBits) != want) {
    std::string text = DosAttribText(static_cast<uint8_t>(want | (attributes & FILE_READONLY)));
    if (::fsetxattr(handle, kAttribName, text.data(), text.size(), 0) != 0)
      return NoXattrSupport(errno) ? ERROR_NOT_SUPPORTED : OsErrorFromErrno(errno);
    if (!(want & FILE_ARCHIVED)) {
      const std::string stamp = ArchiveStamp(sb);
      ::fsetxattr(handle, kArchiveTimeName, stamp.data(), stamp.size(), 0);
    }
  }
  mode_t mode = sb.st_mode & 07777;
  const mode_t next = ModeWithReadOnly(mode, attributes);
  if (next != mode && ::fchmod(handle, next) != 0) return OsErrorFromErrno(errno);
  return 0;
}

// Finding no names is success. An attribute that can no longer be read is skipped; the first one
// that cannot be written stops the copying, and those written before it stay.
uint32_t CopyExtendedAttributes(std::string_view from, std::string_view to) {
  std::string src = HostPath(from), dst = HostPath(to);
  std::vector<char> list;
  if (!ListNames(src, list)) return 0;
  uint32_t result = 0;
  ForEachName(list, [&](std::string_view n) {
    if (result || n.substr(0, 5) != "user." || IsAttributeRecord(n)) return;
    std::string name(n);
    ssize_t len = ::getxattr(src.c_str(), name.c_str(), nullptr, 0);
    if (len < 0) return;
    // The extra byte keeps the size above 0 for an empty value, since getxattr with size 0 reports
    // the length instead of reading.
    std::vector<char> value(static_cast<size_t>(len) + 1);
    len = ::getxattr(src.c_str(), name.c_str(), value.data(), value.size());
    if (len < 0) return;
    if (::setxattr(dst.c_str(), name.c_str(), value.data(), static_cast<size_t>(len), 0) != 0)
      result = NoXattrSupport(errno) ? ERROR_NOT_SUPPORTED : OsErrorFromErrno(errno);
  });
  return result;
}

}  // namespace qora::platform
