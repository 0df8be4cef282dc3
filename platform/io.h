// Handles: the standard handles 0-9 and files opened through the platform.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qora::platform {

// Writes all of `data` to the handle; returns bytes written or -1.
// To a UTF-8 terminal the shell's code-page glyphs go in their Unicode form.
long WriteHandle(int handle, std::string_view data);
// The bytes exactly as they are.
long WriteBytes(int handle, std::string_view data);
// Until called again with -1, what WriteHandle writes to handle 1 goes to
// `handle`, a regular file, from offset `at` on (at its position for -1);
// handle 1 itself is left alone. For a command whose only output is the
// shell's own writes.
void SendOutputToFile(int handle, long at);
// Reads up to `size` bytes; returns bytes read, 0 at end, -1 on error (errno
// EINTR included: the caller looks at the break flag).
long ReadHandle(int handle, void* buffer, size_t size);
// Reads until `size` bytes arrived or the input ended (a short read of a
// pipe, a FIFO or a /proc file is not the end); returns the count read. A
// signal does not cut it short.
size_t ReadFully(int handle, void* buffer, size_t size);
// Appends everything up to the end of the input to `text`; false when a read
// failed (what came before it is kept). A signal does not cut it short.
bool ReadToEnd(int handle, std::string& text);
// Reads at an offset without moving the handle's position: bytes read or -1.
long ReadHandleAt(int handle, void* buffer, size_t size, long offset);
bool IsCharDevice(int handle);
bool IsConsole(int handle);

// Open modes for OpenFile.
enum OpenMode : uint32_t {
  OPEN_READ = 0x1,
  OPEN_WRITE = 0x2,
  OPEN_CREATE = 0x4,     // create when missing
  OPEN_TRUNCATE = 0x8,
  OPEN_APPEND = 0x10,
  OPEN_EXCLUSIVE = 0x20, // fail when it exists
};
// Opens a file by shell-form name; "\PIPE\name" connects to that named pipe
// as its client. Returns the handle, or -1 with `error` set to the OS/2
// error number.
int OpenFile(std::string_view name, uint32_t mode, uint32_t& error);
// The same, telling whether the file opened is an ordinary one: it was
// one, or it was missing and the open made it.
int OpenFile(std::string_view name, uint32_t mode, uint32_t& error, bool& ordinary);
class ResolvedFile;
// The same for a name looked up already (no pipe names).
int OpenFile(const ResolvedFile& file, uint32_t mode, uint32_t& error);
// An appending redirection's opening of a file that is there exactly as
// named (no look-up, nothing created): for reading and writing, read-only
// files refused with ERROR_ACCESS_DENIED. -1 with `error` 0 when it is not
// there as written or does not open: OpenFile then gives the answer.
// `size` gets a regular file's size (the handle still at its start), -1
// for anything else.
int OpenExistingFileToAppend(std::string_view name, uint32_t& error, long& size);
void CloseHandle(int handle);
int DuplicateHandle(int handle);                // new handle or -1
bool DuplicateHandleTo(int handle, int target); // target becomes a copy
long SeekHandle(int handle, long offset, int whence);  // whence 0 start, 1 current, 2 end
bool TruncateHandle(int handle, long size);
// Sharing between processes: a shared lock lets other readers in, an
// exclusive one keeps everyone out. Returns 0 or ERROR_SHARING_VIOLATION
// (never waits); the lock goes with the handle.
uint32_t LockHandle(int handle, bool exclusive);
// The name still leads to the file open on the handle (a file replaced by
// renaming another over it no longer does).
bool HandleNamesFile(int handle, std::string_view name);
// What changes when the file open on the handle changes: device, inode,
// size, modification and change times. False for what is not a regular file.
struct FileVersion {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modified = 0, changed = 0;  // nanoseconds
  bool operator==(const FileVersion&) const = default;
};
bool HandleFileVersion(int handle, FileVersion& version);
// Saves what `handle` is before it is redirected, for RestoreHandle: a
// close-on-exec copy, or a marker when the handle is closed. The value is
// not a handle itself.
int SaveHandle(int handle);
// A saved value meaning "the handle was closed".
int OpenClosedMarker();
// Makes `target` what it was when saved (closed again, or the saved file
// with its close-on-exec mark) and drops the saved copy.
void RestoreHandle(int saved, int target);

// An open handle, closed when dropped.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  FileHandle& operator=(FileHandle&& o) noexcept {
    if (this != &o) {
      Close();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~FileHandle() { Close(); }
  void Close() {
    if (fd_ >= 0) CloseHandle(fd_);
    fd_ = -1;
  }
  bool IsOpen() const { return fd_ >= 0; }
  int Get() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace qora::platform
