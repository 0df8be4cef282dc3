#include "platform/io.h"

#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dircache.h"
#include "platform/oserrors.h"
#include "platform/channel.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/names.h"
#include "platform/resolved_file.h"

namespace qora::platform {

namespace {
// Continuation bytes still owed by a UTF-8 sequence cut between two writes.
int g_pendingUtf8[16];
// A regular file that takes standard output in place of handle 1, and where
// the next write goes in it.
int g_outputFile = -1;
long g_outputAt = 0;

long WriteOutputFile(std::string_view data) {
  if (g_outputAt < 0) return WriteBytes(g_outputFile, data);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::pwrite(g_outputFile, data.data() + done, data.size() - done, g_outputAt);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done ? static_cast<long>(done) : -1;
    }
    done += static_cast<size_t>(n);
    g_outputAt += n;
  }
  return static_cast<long>(done);
}
}  // namespace

void SendOutputToFile(int handle, long at) {
  g_outputFile = handle;
  g_outputAt = at;
}

long WriteHandle(int handle, std::string_view data) {
  // A file is no terminal: its bytes go as they are.
  if (handle == 1 && g_outputFile >= 0) return WriteOutputFile(data);
  // The shell's own glyphs are code-page characters; a UTF-8 terminal gets
  // their Unicode form (redirected output keeps the bytes).
  // Plain text needs no look at the handle; a large write asks the handle
  // first, which costs less than scanning it.
  const auto needsGlyphs = [&] { return g_pendingUtf8[handle] > 0 || PlainTextEnd(data, 0) < data.size(); };
  constexpr size_t kAskFirst = 512;
  if (handle >= 0 && handle < 16 && !data.empty() && TerminalIsUtf8() &&
      (data.size() >= kAskFirst ? ::isatty(handle) && needsGlyphs() : needsGlyphs() && ::isatty(handle))) {
    std::string text = ConsoleText(data, g_pendingUtf8[handle]);
    if (text.size() != data.size() || text != data) {
      long n = WriteBytes(handle, text);
      return n < 0 ? -1 : static_cast<long>(data.size());
    }
  }
  return WriteBytes(handle, data);
}

long WriteBytes(int handle, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(handle, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done ? static_cast<long>(done) : -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<long>(done);
}

long ReadHandle(int handle, void* buffer, size_t size) {
  ssize_t n = ::read(handle, buffer, size);
  return n < 0 ? -1 : static_cast<long>(n);
}

long ReadHandleAt(int handle, void* buffer, size_t size, long offset) {
  ssize_t n;
  do {
    n = ::pread(handle, buffer, size, offset);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : static_cast<long>(n);
}

bool ReadToEnd(int handle, std::string& text) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(handle, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    text.append(buffer, static_cast<size_t>(n));
  }
}

size_t ReadFully(int handle, void* buffer, size_t size) {
  size_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < size) {
    ssize_t n = ::read(handle, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

bool IsCharDevice(int handle) {
  struct stat st;
  return ::fstat(handle, &st) == 0 && S_ISCHR(st.st_mode);
}

bool IsConsole(int handle) { return ::isatty(handle) == 1; }

namespace {
// "\PIPE\name" (either separator, any case): a named pipe of this machine.
bool IsLocalPipeName(std::string_view name) {
  if (name.size() < 7 || (name[0] != '\\' && name[0] != '/') || (name[5] != '\\' && name[5] != '/')) return false;
  for (size_t i = 1; i < 5; ++i)
    if ((name[i] & ~0x20) != "PIPE"[i - 1]) return false;
  return true;
}
}  // namespace

int OpenFile(std::string_view name, uint32_t mode, uint32_t& error) {
  if (IsLocalPipeName(name)) return OpenNamedPipeClient(name, error);
  return OpenFile(ResolvedFile(name), mode, error);
}

int OpenFile(std::string_view name, uint32_t mode, uint32_t& error, bool& ordinary) {
  ordinary = false;
  if (IsLocalPipeName(name)) return OpenNamedPipeClient(name, error);
  ResolvedFile file(name);
  const int fd = OpenFile(file, mode, error);
  const ResolvedFile::Found& found = file.Facts();
  ordinary = fd >= 0 && (found.missing || (found.known && S_ISREG(found.status.st_mode)));
  return fd;
}

int OpenFile(const ResolvedFile& file, uint32_t mode, uint32_t& error) {
  int flags = O_CLOEXEC;
  if ((mode & OPEN_READ) && (mode & OPEN_WRITE)) flags |= O_RDWR;
  else if (mode & OPEN_WRITE) flags |= O_WRONLY;
  else flags |= O_RDONLY;
  if (mode & OPEN_CREATE) flags |= O_CREAT;
  if (mode & OPEN_TRUNCATE) flags |= O_TRUNC;
  if (mode & OPEN_APPEND) flags |= O_APPEND;
  if (mode & OPEN_EXCLUSIVE) flags |= O_EXCL;
  const std::string& host = file.Host();
  const ResolvedFile::Found& found = file.Facts();
  if (mode & OPEN_WRITE) {
    // What the look-up saw answers for a file that is itself, not a link.
    const bool readOnly = found.missing ? false
                          : found.known && !S_ISLNK(found.status.st_mode)
                              ? IsReadOnlyStatus(found.status)
                              : IsReadOnlyFile(host);
    if (readOnly) {
      error = ERROR_ACCESS_DENIED;
      return -1;
    }
  }
  int fd;
  {
    std::optional<DirectoryChange> change;
    // Opening a name the look-up saw there (no link) creates nothing.
    const bool there = found.known && !S_ISLNK(found.status.st_mode);
    if ((flags & O_CREAT) && !there) change.emplace(host, true, found.dirKnown ? &found.dir : nullptr);
    do {
      fd = ::open(host.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    const int err = errno;
    // A name that turned out to exist is there all the same.
    if (change) change->Done(fd >= 0 || err == EEXIST);
    errno = err;
  }
  if (fd < 0) {
    int err = errno;
    error = OsErrorFromErrno(err);
    // A missing directory on the way is "path not found".
    if (err == ENOENT) {
      size_t slash = host.find_last_of('/');
      std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
      struct stat st;
      if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) error = ERROR_PATH_NOT_FOUND;
    }
    return -1;
  }
  error = 0;
  return fd;
}

int OpenExistingFileToAppend(std::string_view name, uint32_t& error, long& size) {
  error = 0;
  size = -1;
  if (IsLocalPipeName(name)) return -1;
  // A plain name opens relative to the current directory: no path to ask
  // for, and right however that directory was renamed.
  const std::string host = IsNameInCurrentDirectory(name) ? std::string(name) : HostPathAsWritten(name);
  if (host.empty()) return -1;
  // Without O_CREAT the kernel need not ready the directory for a new name.
  // The look at the last byte is no reading of the file: it leaves the
  // access time alone where the owner may ask for that.
  int flags = O_RDWR | O_CLOEXEC | O_NOATIME;
  int fd;
  while ((fd = ::open(host.c_str(), flags)) < 0) {
    if (errno == EPERM && (flags & O_NOATIME)) flags &= ~O_NOATIME;  // not the owner's file
    else if (errno != EINTR) return -1;
  }
  struct stat st;
  const bool known = ::fstat(fd, &st) == 0;
  if (known && !IsReadOnlyStatus(st)) {
    if (S_ISREG(st.st_mode)) size = static_cast<long>(st.st_size);
    return fd;
  }
  ::close(fd);
  if (known) error = ERROR_ACCESS_DENIED;
  return -1;
}

void CloseHandle(int handle) {
  if (handle >= 0) ::close(handle);
}

int DuplicateHandle(int handle) { return ::fcntl(handle, F_DUPFD_CLOEXEC, 10); }

bool DuplicateHandleTo(int handle, int target) { return ::dup2(handle, target) >= 0; }

long SeekHandle(int handle, long offset, int whence) {
  return static_cast<long>(::lseek(handle, offset, whence));
}

bool TruncateHandle(int handle, long size) { return ::ftruncate(handle, size) == 0; }

uint32_t LockHandle(int handle, bool exclusive) {
  int r;
  do {
    r = ::flock(handle, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return 0;
  return errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : OsErrorFromErrno(errno);
}

bool HandleNamesFile(int handle, std::string_view name) {
  struct stat a, b;
  return ::fstat(handle, &a) == 0 && ::stat(HostPath(name).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

FileVersion VersionOf(const struct stat& st) {
  FileVersion v;
  v.device = st.st_dev;
  v.inode = st.st_ino;
  v.size = static_cast<uint64_t>(st.st_size);
  v.modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  v.changed = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return v;
}

bool HandleFileVersion(int handle, FileVersion& v) {
  struct stat st;
  if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  v = VersionOf(st);
  return true;
}

namespace {
// Set in a saved value when the original was close-on-exec (the shell's own
// files on handles 3-9): dup2 alone would hand them to every later child.
constexpr int kSavedCloseOnExec = 1 << 30;
}  // namespace

int OpenClosedMarker() { return 1000000; }

int SaveHandle(int handle) {
  int saved = DuplicateHandle(handle);
  if (saved < 0) return OpenClosedMarker();
  // Standard handles are never close-on-exec: no need to ask.
  if (handle > 2) {
    int flags = ::fcntl(handle, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC)) saved |= kSavedCloseOnExec;
  }
  return saved;
}

void RestoreHandle(int saved, int target) {
  if (saved == OpenClosedMarker()) {
    ::close(target);
    return;
  }
  const int fd = saved & ~kSavedCloseOnExec;
  ::dup3(fd, target, saved & kSavedCloseOnExec ? O_CLOEXEC : 0);
  ::close(fd);
}

}  // namespace qora::platform
