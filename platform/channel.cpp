/*
 * Carries byte streams between processes over Unix-domain sockets, whose file path NamedObjectPath
 * derives from the pipe's name. The server side binds and listens, then trades the listening
 * handle for one connected handle or gives it up; either step removes the socket file and closes
 * the listener, so that handle must not be used again. The client side connects by name and asks
 * the kernel who is listening before it hands the handle out. Nothing is remembered between calls:
 * the handles and the socket file are the whole state.
 */
#include "platform/channel.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/oserrors.h"
#include "platform/errors.h"
#include "platform/runtime_dir.h"
#include "platform/spawn.h"

namespace qora::platform {

namespace {

// The length test leaves room for the terminating NUL: with Linux's 108-byte sun_path the longest
// path that fits has 107 characters.
bool MakeAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A failed query and a process of another user both give -1, so comparing the result with a real
// process id refuses both.
int PeerPid(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
  if (cred.uid != ::getuid()) return -1;
  return static_cast<int>(cred.pid);
}

// A stream socket and the address of the named object's file; -1 with
// `error` set.
int NewSocket(std::string_view os2Name, std::string& path, sockaddr_un& addr, uint32_t& error) {
  if ((error = NamedObjectPath(os2Name, path))) return -1;
  if (!MakeAddress(path, addr)) {
    error = ERROR_FILENAME_EXCED_RANGE;
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = LastOsError();
    return -1;
  }
  return fd;
}

}  // namespace

int CreateNamedPipe(std::string_view os2Name, uint32_t& error) {
  std::string path;
  sockaddr_un addr;
  int fd = NewSocket(os2Name, path, addr, error);
  if (fd < 0) return -1;
  // A name left behind by a shell that died is taken over; a live one is busy.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == EADDRINUSE) {
    // A bind that finds the name taken can't tell a live server from a leftover file. A connect
    // can: it succeeds while someone listens.
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0) ::close(probe);
    if (live) {
      ::close(fd);
      error = ERROR_PIPE_BUSY;
      return -1;
    }
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      error = LastOsError();
      ::close(fd);
      return -1;
    }
  }
  ::chmod(path.c_str(), 0600);
  if (::listen(fd, 4) != 0) {
    error = LastOsError();
    ::close(fd);
    ::unlink(path.c_str());
    return -1;
  }
  error = 0;
  return fd;
}

int ConnectNamedPipe(int listenHandle, std::string_view os2Name, int peerPid, uint32_t& error) {
  int conn = -1;
  error = 0;
  while (conn < 0) {
    struct pollfd p {listenHandle, POLLIN, 0};
    // The 50 ms limit lets the loop look at regular intervals whether the peer still runs.
    int n = ::poll(&p, 1, 50);
    if (n < 0 && errno == EINTR) {
      error = ERROR_NO_DATA;
      break;
    }
    if (n > 0) {
      int fd = ::accept4(listenHandle, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        if (PeerPid(fd) == peerPid) conn = fd;
        else ::close(fd);
        // Going back to the poll takes connections that are already queued before ProcessEnded is
        // asked, so a peer that connected and then exited is still accepted.
        continue;
      }
    }
    if (ProcessEnded(peerPid)) {
      error = ERROR_BROKEN_PIPE;
      break;
    }
  }
  CloseNamedPipe(listenHandle, os2Name);
  return conn;
}

void CloseNamedPipe(int listenHandle, std::string_view os2Name) {
  std::string path;
  if (NamedObjectPath(os2Name, path) == 0) ::unlink(path.c_str());
  ::close(listenHandle);
}

uint32_t CreatePipe(int& readEnd, int& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return LastOsError();
  readEnd = fds[0];
  writeEnd = fds[1];
  return 0;
}

int OpenNamedPipe(std::string_view os2Name, int serverPid) {
  // Asked by every shell at start-up, and mostly not there: one look first.
  std::string path;
  struct stat st;
  if (NamedObjectPath(os2Name, path) != 0 || ::lstat(path.c_str(), &st) != 0) return -1;
  uint32_t error = 0;
  int fd = OpenNamedPipeClient(os2Name, error);
  // On a connecting socket the kernel reports the process that called listen, so this tells
  // whether serverPid made the pipe.
  if (fd >= 0 && PeerPid(fd) != serverPid) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int OpenNamedPipeClient(std::string_view os2Name, uint32_t& error) {
  std::string path;
  sockaddr_un addr;
  int fd = NewSocket(os2Name, path, addr, error);
  if (fd < 0) return -1;
  int r;
  do {
    r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    // A name left behind by a server that died serves no one either.
    error = (errno == ENOENT || errno == ECONNREFUSED || errno == ENOTSOCK) ? ERROR_FILE_NOT_FOUND
            : errno == EAGAIN ? ERROR_PIPE_BUSY
                              : LastOsError();
    ::close(fd);
    return -1;
  }
  if (PeerPid(fd) < 0) {  // not this user's process
    ::close(fd);
    error = ERROR_ACCESS_DENIED;
    return -1;
  }
  error = 0;
  return fd;
}

}  // namespace qora::platform
