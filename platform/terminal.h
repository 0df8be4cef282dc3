// The controlling terminal, for questions that must reach the user even when
// standard input and output are redirected.
#pragma once
#include <string_view>

namespace qora::platform {

// Opened on the controlling terminal with echo and line input off; the
// terminal's modes come back when it is closed.
class TerminalKeys {
 public:
  TerminalKeys();
  ~TerminalKeys();
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // One byte typed at the terminal; -1 when it is closed or gone.
  int ReadKey();
  void Write(std::string_view text);

 private:
  int fd_ = -1;
  bool restore_ = false;
  unsigned char saved_[64] = {};  // the terminal's modes (struct termios)
};

}  // namespace qora::platform
