/*
 * Answers questions about the host by asking the system afresh on each call: text under /proc for
 * processor and memory, system calls for session, clock and window size, and an escape-sequence
 * exchange for the cursor. Nothing is kept between calls, so they need no order. Both processor
 * checks go through CpuFeatureLine and tell x86 from other machines by the key it hands back.
 */
#include "platform/sysinfo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/hostfiles.h"

namespace qora::platform {

namespace {

// The words of the first processor's feature line ("flags" on x86,
// "Features" elsewhere), with the key that named it.
std::string CpuFeatureLine(std::string& key) {
  std::string all;
  if (!ReadHostFile("/proc/cpuinfo", all)) return std::string();
  std::string_view rest = all;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string line(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string k = line.substr(0, colon);
    while (!k.empty() && (k.back() == ' ' || k.back() == '\t')) k.pop_back();
    if (k == "flags" || k == "Features") {
      key = k;
      // The added blanks let HasWord find the first and last words too, and only whole ones: " fp
      // " is not found in " vfp ".
      return " " + line.substr(colon + 1) + " ";
    }
  }
  return std::string();
}

bool HasWord(const std::string& line, const char* word) {
  return line.find(std::string(" ") + word + " ") != std::string::npos;
}

}  // namespace

bool ProcessorHasAlignmentCheck() {
  // Linux runs on x86 only from the 486 on, and every 486 has alignment check:
  // an x86 feature line is enough. Other processors have no such flag.
  std::string key;
  CpuFeatureLine(key);
  return key == "flags";
}

bool ProcessorHasFpu() {
  std::string key;
  std::string line = CpuFeatureLine(key);
  if (key == "flags") return HasWord(line, "fpu");
  // An unreadable file also lands here, with an empty key and line, and gives false.
  return HasWord(line, "fp") || HasWord(line, "vfp") || HasWord(line, "vfpv3") || HasWord(line, "vfpv4");
}

uint64_t AvailableMemory() {
  std::string all;
  if (ReadHostFile("/proc/meminfo", all)) {
    // The label must start a line. The number after its 13 characters is in kB: 2048 becomes
    // 2097152 bytes.
    if (size_t at = all.find("MemAvailable:"); at != std::string::npos && (at == 0 || all[at - 1] == '\n'))
      return std::strtoull(all.c_str() + at + 13, nullptr, 10) * 1024;
  }
  // sysconf gives -1 on failure, so both signs are checked before the casts to unsigned.
  long pages = ::sysconf(_SC_AVPHYS_PAGES);
  long size = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) : 0;
}

int SessionIdentifier() { return static_cast<int>(::getsid(0)); }

bool HasControllingTerminal() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool TerminalSize(int& rows, int& columns) {
  // Output is asked first; when it is redirected, input or the error handle may still be the
  // terminal. A size of zero counts as unknown.
  for (int fd : {1, 0, 2}) {
    struct winsize ws {};
    if (::isatty(fd) && ::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row && ws.ws_col) {
      rows = ws.ws_row;
      columns = ws.ws_col;
      return true;
    }
  }
  return false;
}

uint32_t MillisecondCounter() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

bool TerminalCursor(int& row, int& column) {
  // Asking needs the terminal on both sides: the question goes out on
  // standard output and the answer comes back on standard input.
  if (!::isatty(0) || !::isatty(1)) return false;
  struct termios saved {};
  if (::tcgetattr(0, &saved) != 0) return false;
  struct termios raw = saved;
  // The answer ends in R, not a newline, so line mode would hold it back; echo would show it on
  // the screen.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(0, TCSANOW, &raw) != 0) return false;
  bool ok = false;
  if (::write(1, "\033[6n", 4) == 4) {
    std::string reply;
    // The answer may come in pieces. Each wait lasts at most 200 ms, and a silent terminal ends
    // the loop.
    for (int tries = 0; tries < 32 && reply.find('R') == std::string::npos; ++tries) {
      struct pollfd p {0, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) break;
      char buf[32];
      ssize_t n = ::read(0, buf, sizeof buf);
      if (n <= 0) break;
      reply.append(buf, static_cast<size_t>(n));
    }
    // Keys typed before the answer may precede it, so the last escape counts. "\033[5;10R" gives
    // row 4, column 9.
    size_t esc = reply.rfind("\033[");
    int r = 0, c = 0;
    if (esc != std::string::npos && std::sscanf(reply.c_str() + esc, "\033[%d;%dR", &r, &c) == 2) {
      row = r - 1;
      column = c - 1;
      ok = true;
    }
  }
  ::tcsetattr(0, TCSANOW, &saved);
  return ok;
}

}  // namespace qora::platform
