#include "platform/devices.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/oserrors.h"
#include "platform/errors.h"
#include "platform/spawn.h"

namespace qora::platform {

namespace {
std::string Base(std::string_view name) {
  // Only the file part counts ("\dev\nul" is not a device, "nul:" is).
  std::string s(name);
  if (!s.empty() && s.back() == ':') s.pop_back();
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

int Duplicate(int handle, uint32_t& error) {
  int fd = ::fcntl(handle, F_DUPFD_CLOEXEC, 10);
  error = fd < 0 ? OsErrorFromErrno(errno) : 0;
  return fd;
}

bool HasLp() { return ::access("/usr/bin/lp", X_OK) == 0 || ::access("/bin/lp", X_OK) == 0; }
}  // namespace

std::string DeviceHostPath(std::string_view name) {
  std::string b = Base(name);
  if (b == "NUL") return "/dev/null";
  if (b == "CON" || b == "KBD$" || b == "SCREEN$") return "/dev/tty";
  if (b == "CLOCK$") return "/dev/null";
  if (b.size() == 4 && b.compare(0, 3, "COM") == 0 && b[3] >= '1' && b[3] <= '4')
    return std::string("/dev/ttyS") + static_cast<char>(b[3] - 1);
  if (b == "PRN" || (b.size() == 4 && b.compare(0, 3, "LPT") == 0 && b[3] >= '1' && b[3] <= '3')) return "lp";
  return {};
}

bool IsDeviceName(std::string_view name) {
  // No device name is longer than "SCREEN$:", and each starts with one of
  // these letters.
  if (name.empty() || name.size() > 8 || std::string_view("CKLNPScklnps").find(name[0]) == std::string_view::npos)
    return false;
  return !DeviceHostPath(name).empty();
}

int OpenDevice(std::string_view name, bool write, uint32_t& error) {
  std::string host = DeviceHostPath(name);
  if (host.empty()) {
    error = ERROR_FILE_NOT_FOUND;
    return -1;
  }
  if (host == "lp") {
    if (!HasLp() || !write) {
      error = ERROR_FILE_NOT_FOUND;
      return -1;
    }
    // Printing goes through a pipe into lp.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      error = OsErrorFromErrno(errno);
      return -1;
    }
    BecomeSubreaper();
    NoteChildStarted();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[0], 0);
      int devnull = ::open("/dev/null", O_WRONLY);
      if (devnull >= 0) ::dup2(devnull, 1);
      ::execlp("lp", "lp", "-s", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[0]);
    if (pid < 0) {
      ::close(fds[1]);
      error = OsErrorFromErrno(errno);
      return -1;
    }
    error = 0;
    return fds[1];
  }
  const bool console = host == "/dev/tty";
  // The console read while standard input is redirected is that input (a
  // script's CON); written without a terminal it is standard output.
  if (console && !write && ::isatty(0) != 1) return Duplicate(0, error);
  int fd = ::open(host.c_str(), (write ? O_WRONLY : O_RDONLY) | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && console && write && (errno == ENXIO || errno == ENOENT)) return Duplicate(1, error);
  if (fd < 0) {
    error = OsErrorFromErrno(errno);
    if (errno == ENXIO || errno == ENOENT) error = ERROR_NOT_READY;
    return -1;
  }
  error = 0;
  return fd;
}

}  // namespace qora::platform
