// The keyboard: the terminal, read byte by byte in raw mode. The terminal is
// put in raw mode only while a key is read (RawKeyboard) and restored
// afterwards, also when a signal interrupts the read or the shell crashes.
#pragma once
#include <cstdint>
#include <termios.h>

namespace qora::platform {

// Results of KeyboardByte besides a byte 0-255.
constexpr int KB_END = -1;          // the terminal is gone (or there is none)
constexpr int KB_TIMEOUT = -2;      // nothing arrived in time
constexpr int KB_INTERRUPTED = -3;  // a signal arrived while waiting

// Where keys come from: standard input when it is a terminal, otherwise
// (with `fromTerminal`) the controlling terminal; -1 when there is none.
int KeyboardHandle(bool fromTerminal);

// Holds the keyboard's terminal in raw mode (no line input, no echo, Ctrl+Z,
// Ctrl+S and Ctrl+Q as keys; Ctrl+C and Ctrl+\ still signal). Nested holders
// share the outermost one's modes.
class RawKeyboard {
 public:
  explicit RawKeyboard(int handle);
  ~RawKeyboard();
  RawKeyboard(const RawKeyboard&) = delete;
  RawKeyboard& operator=(const RawKeyboard&) = delete;

 private:
  int handle_;
  bool set_ = false;
};

// Reading the terminal as a device (COPY CON, TEE at the console): line
// input and echo stay, but Ctrl+Z no longer suspends: it ends the line as a
// character of its own, so the reader sees the end of the text at once. The
// modes are put back afterwards (also when the shell crashes). No effect on
// a handle that is not a terminal.
class ConsoleDeviceInput {
 public:
  explicit ConsoleDeviceInput(int handle);
  ~ConsoleDeviceInput();
  ConsoleDeviceInput(const ConsoleDeviceInput&) = delete;
  ConsoleDeviceInput& operator=(const ConsoleDeviceInput&) = delete;

 private:
  int handle_ = -1;
  termios saved_{};
};

// One byte from the keyboard handle. timeoutMs < 0 waits without limit.
int KeyboardByte(int handle, int timeoutMs);
// A byte can be read at once (raw mode must be held to see single keys).
bool KeyboardReady(int handle);
// Drops everything typed ahead.
void DiscardKeyboardInput(int handle);
// The terminal's erase character (usually 0x7F; 0 when unknown).
int KeyboardEraseChar(int handle);
// The terminal in its normal modes (those raw mode put aside) echoes a
// Ctrl+C as "^C" itself.
bool KeyboardEchoesControl(int handle);
// Writes to the keyboard's terminal (the bell, "^C").
void WriteKeyboardTerminal(int handle, const char* text);

// A terminal that gives no more input: hung up, not this process's
// terminal any more, or this process is not its foreground group. Its end
// of input (Ctrl+D) otherwise is only a key.
bool KeyboardGone(int handle);

// Sleeps; false when a signal cut it short and *stop was then non-zero.
bool SleepMilliseconds(int64_t ms, const volatile int* stop);
// Waits until something can be read from a handle that is not a terminal
// (a pipe, a file); false after the time ran out or a signal.
bool HandleReadable(int handle, int timeoutMs);

}  // namespace qora::platform
