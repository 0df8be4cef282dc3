/*
 * Answers questions about files named in shell form and deletes them, turning each name into a
 * host path before asking the system. Both ways of deleting wrap the removal in a DirectoryChange,
 * created before the call and told afterwards whether the entry is still there. FileDeleter takes
 * a shorter path for names a search has just returned and falls back to the free DeleteFile
 * whenever that path does not fit. ExpandDots works on the text alone.
 */
#include "platform/files.h"

#include "platform/dircache.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/oserrors.h"
#include "platform/errors.h"
#include "platform/names.h"
#include "platform/resolved_file.h"

namespace qora::platform {

namespace {
// Follows symbolic links, so a link to a file counts as a file; any failure to read the status
// looks like a missing name to the callers.
bool StatShell(std::string_view name, struct stat& st) {
  std::string host = HostPath(name);
  return ::stat(host.c_str(), &st) == 0;
}
}  // namespace

bool IsRegularFile(std::string_view shellName) {
  struct stat st;
  return StatShell(shellName, st) && S_ISREG(st.st_mode);
}

bool IsDirectoryName(std::string_view shellName) {
  struct stat st;
  return StatShell(shellName, st) && S_ISDIR(st.st_mode);
}

bool AnyFileWithPrefix(std::string_view prefix) {
  std::string p(prefix);
  size_t sep = p.find_last_of("\\/:");
  // The separator stays with the directory, so "C:re" is split into "C:" and "re", and "\re" keeps
  // its root.
  std::string dir = sep == std::string::npos ? std::string() : p.substr(0, sep + 1);
  std::string file = sep == std::string::npos ? p : p.substr(sep + 1);
  return AnyNameWithPrefixIgnoringCase(HostPath(dir.empty() ? "." : dir), file);
}

bool IsExecutableFile(std::string_view shellName) {
  std::string host = HostPath(shellName);
  struct stat st;
  // The mode bits say that somebody may execute the file; access() asks whether this process's
  // real user may.
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) &&
         ::access(host.c_str(), X_OK) == 0;
}

uint64_t DirectoryStamp(std::string_view shellDir) {
  struct stat st;
  bool have = false;
  std::string host = HostPath(shellDir, st, have);
  // A status that is not a directory's may be that of a link, so stat() is asked again and follows
  // it.
  if ((!have || !S_ISDIR(st.st_mode)) && ::stat(host.c_str(), &st) != 0) return 0;
  return StampOf(st);
}

uint64_t StampOf(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return 0;
  uint64_t h = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000ull + static_cast<uint64_t>(st.st_mtim.tv_nsec);
  h ^= (static_cast<uint64_t>(st.st_ino) * 0x9E3779B97F4A7C15ull) ^ static_cast<uint64_t>(st.st_dev);
  // 0 is kept for "not a directory", so a hash that happens to be 0 becomes 1. Stamps are good
  // only for comparing as equal or different, not as older or newer.
  return h ? h : 1;
}

uint32_t DeleteFile(std::string_view shellName) {
  struct stat st;
  bool have = false;
  std::string host = HostPath(shellName, st, have);
  if (!have && ::lstat(host.c_str(), &st) != 0) return OsErrorFromErrno(errno);
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  // A file's own mode answers the read-only question; a link's target is asked.
  const bool readOnly = S_ISLNK(st.st_mode) ? IsReadOnlyFile(host) : IsReadOnlyStatus(st);
  // Needs its own check: unlink() goes by the directory's permissions and would remove a read-only
  // file.
  if (readOnly) return ERROR_ACCESS_DENIED;
  DirectoryChange change(host, false);
  const int rc = ::unlink(host.c_str());
  // Saved at once, since the work in Done may change errno.
  const int err = errno;
  change.Done(rc != 0);
  return rc != 0 ? OsErrorFromErrno(err) : 0;
}

uint32_t FileDeleter::DeleteFile(std::string_view shellName, const FileStatus& found) {
  // Links, directories and read-only entries are rare: the look-up decides them.
  if (found.symbolicLink || (found.attributes & (FILE_READONLY | FILE_DIRECTORY)))
    return platform::DeleteFile(shellName);
  const std::string host = HostPathAsWritten(shellName);
  const size_t slash = host.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return platform::DeleteFile(shellName);
  const std::string_view dir = std::string_view(host).substr(0, slash);
  // Names from one directory in a row share the open handle. If the open fails, dirHost_ is still
  // set, so it is not tried again for the next name there and unlink() gets the full path instead.
  if (dir != dirHost_) {
    dirHost_.assign(dir);
    dir_ = FileHandle(::open(dirHost_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  DirectoryChange change(host, false, nullptr, dir_.Get());
  const int rc = dir_.IsOpen() ? ::unlinkat(dir_.Get(), host.c_str() + slash + 1, 0) : ::unlink(host.c_str());
  const int err = errno;
  change.Done(rc != 0);
  if (rc == 0) return 0;
  // Not there as written (a directory in another case, or gone): looked up.
  if (err == ENOENT || err == ENOTDIR) return platform::DeleteFile(shellName);
  return OsErrorFromErrno(err);
}

std::string ExpandDots(std::string_view name) {
  std::string out;
  size_t i = 0;
  while (i < name.size()) {
    size_t j = i;
    while (j < name.size() && name[j] != '\\' && name[j] != '/') ++j;
    std::string_view comp = name.substr(i, j - i);
    // "." and ".." stay as they are. A longer run of n dots gives n - 1 parent steps: "a\...\b"
    // becomes "a\..\..\b".
    bool dots = comp.size() > 2 && comp.find_first_not_of('.') == std::string_view::npos;
    if (dots) {
      for (size_t k = 1; k < comp.size(); ++k) {
        if (k > 1) out += '\\';
        out += "..";
      }
    } else {
      out += comp;
    }
    if (j < name.size()) out += name[j];
    i = j + 1;
  }
  return out;
}

}  // namespace qora::platform
