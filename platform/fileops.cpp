#include "platform/fileops.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dircache.h"
#include "platform/oserrors.h"
#include "platform/attributes.h"
#include "platform/errors.h"
#include "platform/names.h"
#include "platform/resolved_file.h"

namespace qora::platform {

namespace {
std::string Parent(const std::string& host) {
  size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host.substr(0, slash);
}

// A missing directory on the way is "path not found", the entry itself
// "file not found".
uint32_t MissingError(const std::string& host) {
  struct stat st;
  std::string parent = Parent(host);
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

bool SameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The host path of a name to be created: existing directories are found
// ignoring case, the last component keeps the case given. `resolved`: the
// name's own look-up, whose directory part serves.
std::string CreatePath(std::string_view shellName, const ResolvedFile* resolved = nullptr) {
  std::string own;
  if (!resolved && !FullShellName(shellName, own)) own.clear();
  const std::string& full = resolved ? resolved->Facts().full : own;
  if (full.empty()) return HostPath(shellName);
  size_t sep = full.find_last_of('\\');
  if (resolved && sep + 1 < full.size()) {
    const std::string& host = resolved->Host();
    const size_t slash = host.find_last_of('/');
    if (slash != std::string::npos) return host.substr(0, slash) + "/" + full.substr(sep + 1);
  }
  std::string dir = full.substr(0, sep == 2 ? 3 : sep);
  std::string host = HostPath(dir);
  if (host.size() > 1 && host.back() == '/') host.pop_back();
  return (host == "/" ? "" : host) + "/" + full.substr(sep + 1);
}
}  // namespace

uint32_t CreateDir(std::string_view shellName) {
  std::string host = CreatePath(shellName);
  DirectoryChange change(host, true);
  const bool made = ::mkdir(host.c_str(), 0777) == 0;
  const int err = errno;
  change.Done(made || err == EEXIST);
  if (made) return 0;
  errno = err;
  if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;
  if (errno == EEXIST) return ERROR_ACCESS_DENIED;
  return OsErrorFromErrno(errno);
}

uint32_t DeleteDir(std::string_view shellName) {
  std::string host = HostPath(shellName);
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : OsErrorFromErrno(errno);
  if (!S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  uint32_t map = LogicalDriveMap();
  for (int i = 0; i < 26; ++i) {
    if (!(map & (1u << i))) continue;
    struct stat cur;
    std::string curHost = HostPath(CurrentDirectory(static_cast<char>('A' + i)));
    if (::stat(curHost.c_str(), &cur) == 0 && SameEntry(st, cur)) return ERROR_CURRENT_DIRECTORY;
  }
  DirectoryChange change(host, false);
  const bool removed = ::rmdir(host.c_str()) == 0;
  const int err = errno;
  change.Done(!removed);
  if (removed) return 0;
  errno = err;
  if (errno == ENOTEMPTY || errno == EEXIST) return ERROR_DIR_NOT_EMPTY;
  if (errno == EBUSY) return ERROR_CURRENT_DIRECTORY;
  return OsErrorFromErrno(errno);
}

uint32_t MoveEntry(std::string_view from, std::string_view to, MoveStamps* stamps) {
  const ResolvedFile target(to, true);
  const std::string dst = CreatePath(to, &target);
  const std::string& existing = target.Host();
  struct stat s, d;
  bool exists = target.Facts().known;
  if (exists) d = target.Facts().status;
  else exists = !target.Missing() && ::lstat(existing.c_str(), &d) == 0;
  // The source is most often there as written (a search has just found it):
  // it is looked up only when the move does not find it or its status counts.
  std::string src = HostPathAsWritten(from);
  bool lookedUp = false, haveStatus = false;
  auto lookUp = [&]() -> uint32_t {
    const ResolvedFile source(from);
    lookedUp = true;
    src = source.Host();
    haveStatus = source.Facts().known;
    if (haveStatus) s = source.Facts().status;
    else if (::lstat(src.c_str(), &s) != 0) return errno == ENOENT ? MissingError(src) : OsErrorFromErrno(errno);
    haveStatus = true;
    return 0;
  };
  if (src.empty() || exists) {
    if (uint32_t err = lookUp()) return err;
  }
  // The same entry under another case: rename in place.
  if (exists && (!SameEntry(s, d) || existing == dst)) return ERROR_ACCESS_DENIED;
  for (;;) {
    // The source's directory just before and after serves the caller's
    // stamps and the listing's upkeep alike.
    const std::string fromDir = Parent(src);
    struct stat before, after;
    const bool haveBefore = stamps && ::stat(fromDir.c_str(), &before) == 0;
    DirectoryChange leaving(src, false, haveBefore ? &before : nullptr);
    DirectoryChange arriving(dst, false, target.Facts().dirKnown ? &target.Facts().dir : nullptr);
    auto moved = [&] {
      arriving.Done(true);
      const bool haveAfter = stamps && ::stat(fromDir.c_str(), &after) == 0;
      leaving.Done(src == dst, haveAfter ? &after : nullptr);
      if (stamps) {
        stamps->before = haveBefore ? StampOf(before) : 0;
        stamps->after = haveAfter ? StampOf(after) : 0;
      }
      return 0u;
    };
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return moved();
    if (errno == EINVAL && ::lstat(dst.c_str(), &d) != 0 && errno == ENOENT) {
      // The file system does not know RENAME_NOREPLACE; the target was checked above.
      if (::rename(src.c_str(), dst.c_str()) == 0) return moved();
    }
    const int err = errno;
    if (!lookedUp && (err == ENOENT || err == EINVAL)) {
      // Not there as written (another case, or gone), or the status decides.
      const std::string written = src;
      if (uint32_t e = lookUp()) return e;
      if (src != written) continue;
    }
    if (err == EEXIST) return ERROR_ACCESS_DENIED;
    if (err == ENOENT) return ERROR_PATH_NOT_FOUND;
    if (err == EINVAL && haveStatus && S_ISDIR(s.st_mode)) return ERROR_ACCESS_DENIED;  // into itself
    return OsErrorFromErrno(err);
  }
}

}  // namespace qora::platform



namespace qora::platform {

long WriteFile(int handle, const char* data, size_t size, uint32_t& error) {
  error = 0;
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(handle, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno == EFBIG ? ERROR_DISK_FULL : OsErrorFromErrno(errno);
      break;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<long>(done);
}

long CopyRange(int from, int to, size_t size, uint32_t& error) {
  error = 0;
  for (;;) {
    ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, size, 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)
      error = ERROR_NOT_SUPPORTED;
    else
      error = errno == EFBIG ? ERROR_DISK_FULL : OsErrorFromErrno(errno);
    return -1;
  }
}

uint32_t CopyHandleTimes(int from, int to) {
  struct stat st;
  if (::fstat(from, &st) != 0) return OsErrorFromErrno(errno);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  return ::futimens(to, times) == 0 ? 0 : OsErrorFromErrno(errno);
}

bool SameFile(std::string_view a, std::string_view b) { return SameFile(ResolvedFile(a), ResolvedFile(b)); }

bool SameFile(const ResolvedFile& a, const ResolvedFile& b) {
  if (a.Missing() || b.Missing()) return false;
  // The look-up's own status serves unless it is a link's.
  auto status = [](const ResolvedFile& f, struct stat& st) {
    const ResolvedFile::Found& found = f.Facts();
    if (found.known && !S_ISLNK(found.status.st_mode)) {
      st = found.status;
      return true;
    }
    return ::stat(f.Host().c_str(), &st) == 0;
  };
  struct stat sa, sb;
  return status(a, sa) && status(b, sb) && SameEntry(sa, sb);
}

uint32_t ReplaceFileContents(std::string_view shellName, std::string_view data) {
  const std::string host = HostPath(shellName);
  struct stat old;
  const bool existed = ::stat(host.c_str(), &old) == 0;
  if (existed && IsReadOnlyFile(host)) return ERROR_ACCESS_DENIED;
  uint32_t attributes = 0;
  if (existed) QueryFileMode(shellName, attributes);
  const size_t slash = host.find_last_of('/');
  const std::string temp = (slash == std::string::npos ? std::string() : host.substr(0, slash + 1)) + "." +
                           host.substr(slash + 1) + "." + std::to_string(::getpid()) + ".new";
  // A copy left by a shell of the same number that was killed half-way.
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return OsErrorFromErrno(errno);
  uint32_t error = 0;
  if (existed) {
    if (::geteuid() == 0 && ::fchown(fd, old.st_uid, old.st_gid) != 0) error = OsErrorFromErrno(errno);
    if (!error && ::fchmod(fd, old.st_mode & 07777) != 0) error = OsErrorFromErrno(errno);
  }
  if (!error && WriteFile(fd, data.data(), data.size(), error) != static_cast<long>(data.size()) && !error)
    error = ERROR_DISK_FULL;
  if (!error && ::fsync(fd) != 0) error = errno == EFBIG ? ERROR_DISK_FULL : OsErrorFromErrno(errno);
  if (::close(fd) != 0 && !error) error = OsErrorFromErrno(errno);
  // Neither is part of the contents: a refusal leaves the new file plain.
  if (!error && existed) CopyExtendedAttributes(shellName, ShellPath(temp));
  if (!error && ::rename(temp.c_str(), host.c_str()) != 0) error = OsErrorFromErrno(errno);
  if (error) {
    ::unlink(temp.c_str());
    return error;
  }
  // Set on the final name: the temporary one is hidden by its dot alone.
  if (existed) SetFileMode(shellName, (attributes & ~FILE_READONLY) | FILE_ARCHIVED);
  return 0;
}

}  // namespace qora::platform
