/*
 * Reads keys from and writes text to the controlling terminal, even when the standard handles are
 * redirected. The changed modes last as long as the object: the constructor saves the old ones and
 * the destructor puts them back.
 */
#include "platform/terminal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace qora::platform {

static_assert(sizeof(termios) <= 64, "saved terminal modes");

TerminalKeys::TerminalKeys() {
  fd_ = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) return;
  termios t;
  if (::tcgetattr(fd_, &t) != 0) return;
  std::memcpy(saved_, &t, sizeof t);
  // Set only once saved_ holds real modes, so the destructor never writes back unset bytes.
  restore_ = true;
  t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));  // Ctrl+C is a key here
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  ::tcsetattr(fd_, TCSANOW, &t);
}

TerminalKeys::~TerminalKeys() {
  if (fd_ < 0) return;
  if (restore_) {
    termios t;
    std::memcpy(&t, saved_, sizeof t);
    ::tcsetattr(fd_, TCSANOW, &t);
  }
  ::close(fd_);
}

int TerminalKeys::ReadKey() {
  if (fd_ < 0) return -1;
  for (;;) {
    unsigned char c;
    ssize_t n = ::read(fd_, &c, 1);
    // Being unsigned, bytes from 128 up stay positive and distinct from the -1 for end of input or
    // an error.
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;  // a Ctrl+C while asking: ask on
    return -1;
  }
}

void TerminalKeys::Write(std::string_view text) {
  if (fd_ < 0) return;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace qora::platform
