// The keyboard half of the console layer: keys as KeyCode values, the error
// beep and the waiting-key test. The terminal's escape sequences become the
// PC keyboard's extended codes here.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "core/types.h"
#include "platform/keyboard.h"

namespace qora {

// ReadKey flags; other bits are ignored.
constexpr uint32_t KEY_NO_ECHO = 0x08;
constexpr uint32_t KEY_FROM_KEYBOARD = 0x10;  // the terminal even when standard input is redirected
constexpr uint32_t KEY_NEWLINE_AFTER = 0x20;
constexpr uint32_t KEY_UPPER = 0x80;

// Extended codes the shell acts on (0x100 + scan code).
constexpr KeyCode KEY_SHIFT_TAB = 0x10F;
constexpr KeyCode KEY_F1 = 0x13B;
constexpr KeyCode KEY_HOME = 0x147, KEY_UP = 0x148, KEY_PGUP = 0x149;
constexpr KeyCode KEY_LEFT = 0x14B, KEY_RIGHT = 0x14D;
constexpr KeyCode KEY_END = 0x14F, KEY_DOWN = 0x150, KEY_PGDN = 0x151;
constexpr KeyCode KEY_INS = 0x152, KEY_DEL = 0x153;
constexpr KeyCode KEY_CTRL_LEFT = 0x173, KEY_CTRL_RIGHT = 0x174;
constexpr KeyCode KEY_CTRL_END = 0x175, KEY_CTRL_PGDN = 0x176, KEY_CTRL_HOME = 0x177;
constexpr KeyCode KEY_CTRL_PGUP = 0x184;

// One key: -1 at the end of input (also when Ctrl+C or Ctrl+Break cut the
// wait short: BreakFlag is then set).
KeyCode ReadKey(uint32_t flags);

// Codes only the line editor is given (never a key of the key map).
constexpr KeyCode KEY_TEXT = 0x10000;    // a character outside ASCII, its UTF-8 bytes in `text`
constexpr KeyCode KEY_RESIZE = 0x10001;  // the window changed its size during the wait
// A key for the line editor, read without echo: as ReadKey, but a UTF-8
// character comes as KEY_TEXT with its bytes, a window-size change as
// KEY_RESIZE, and `pasted` says the key came inside a bracketed paste.
KeyCode ReadEditKey(uint32_t flags, std::string& text, bool& pasted);
// The terminal brackets pasted text (while the line editor reads keys).
void BracketPaste(bool on);
// Asks the terminal itself where the cursor is (for a console without a
// screen model); keys typed meanwhile stay for the next read.
bool AskCursorPosition(int& row, int& col);
// A keystroke is waiting where ReadKey(0) would read it.
bool KeyWaiting();
// Drops waiting keystrokes, then beeps with BeepFreq and BeepLength.
void ErrorBeep();
// One line end to standard output.
void WriteNewline();

// Keeps the keyboard in raw mode across several waits and reads, so that a
// key typed in between is not echoed by the terminal.
class KeyboardHold {
 public:
  // fromTerminal: also the controlling terminal when standard input is redirected.
  explicit KeyboardHold(bool fromTerminal = false);

 private:
  platform::RawKeyboard raw_;
};

// The decoder behind ReadKey, on any byte source (tests feed it bytes).
// `next(timeoutMs)` gives a byte, or platform::KB_END, KB_TIMEOUT,
// KB_INTERRUPTED.
constexpr KeyCode KEY_DECODE_INTERRUPTED = -3;
class KeyDecoder {
 public:
  using Source = std::function<int(int timeoutMs)>;
  // eraseChar: the terminal's erase character (Backspace; the other of
  // 0x08 and 0x7F is Ctrl+Backspace). utf8: multi-byte characters are read
  // as one code-page character.
  KeyDecoder(int eraseChar, bool utf8) : erase_(eraseChar ? eraseChar : 0x7F), utf8_(utf8) {}
  void SetEraseChar(int eraseChar) { erase_ = eraseChar ? eraseChar : 0x7F; }
  void SetUtf8(bool utf8) { utf8_ = utf8; }
  // The next key; -1 at the end; KEY_DECODE_INTERRUPTED after a signal.
  // Sequences it does not know are dropped. With `text`, a UTF-8 character
  // is KEY_TEXT with its bytes there instead of a code-page character.
  KeyCode Next(const Source& next, std::string* text = nullptr);
  bool HasPending() const { return !pending_.empty(); }
  void Clear() { pending_.clear(); }
  // Between the terminal's paste-start and paste-end marks.
  bool InPaste() const { return inPaste_; }
  // Reads the terminal's answer to a cursor-position request (Esc [ row ;
  // col R, 1-based) for at most `timeoutMs`; what else arrives is kept.
  bool CursorReport(const Source& next, int timeoutMs, int& row, int& col);

  // How long the rest of a sequence may take after its Esc.
  static constexpr int kSequenceWaitMs = 60;

 private:
  int Byte(const Source& next, int timeoutMs);
  KeyCode Escape(const Source& next);
  KeyCode ControlSequence(const Source& next, bool ss3);
  KeyCode Utf8(const Source& next, int lead, std::string* text);

  std::string pending_;  // bytes read ahead that begin the next key
  bool inPaste_ = false;
  int erase_;
  bool utf8_;
};

// The PC code of Alt with a character (letters, digits, punctuation), or 0.
KeyCode AltKeyCode(int ch);

}  // namespace qora
