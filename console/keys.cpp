/*
 * Turns the bytes a terminal sends into the shell's key codes, and holds the calls built on that:
 * reading, waiting, flushing, beeping and asking for the cursor position. Characters have codes up
 * to 0xFF, and the PC codes of other keys start at 0x100. Terminal reads share one decoder, whose
 * put-back bytes and paste state last from call to call, so code that reads the terminal around it
 * can miss or reorder input. Redirected standard input is returned byte by byte without decoding,
 * unless the caller asks for the keyboard.
 */
#include "console/keys.h"

#include <chrono>

#include "core/config.h"
#include "core/format.h"
#include "core/seams.h"
#include "core/shell.h"
#include "platform/codepage.h"
#include "platform/country.h"
#include "platform/io.h"
#include "platform/keyboard.h"
#include "platform/signals.h"
#include "platform/spawn.h"

namespace qora {

namespace {

constexpr KeyCode KEY_DROP = -4;  // a sequence that stands for no key

// Modifier bits of an xterm parameter (its value minus 1).
constexpr int MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4, MOD_META = 8;

// The codes of one cursor-pad key. Shift has no code of its own here, so Shift+Left reads as Left.
struct NavKey {
  KeyCode plain, ctrl, alt;
};
constexpr NavKey kUp{0x148, 0x18D, 0x198}, kDown{0x150, 0x191, 0x1A0}, kLeft{0x14B, 0x173, 0x19B},
    kRight{0x14D, 0x174, 0x19D}, kHome{0x147, 0x177, 0x197}, kEnd{0x14F, 0x175, 0x19F},
    kPgUp{0x149, 0x184, 0x199}, kPgDn{0x151, 0x176, 0x1A1}, kIns{0x152, 0x192, 0x1A2},
    kDel{0x153, 0x193, 0x1A3}, kCenter{0x14C, 0x18F, 0x14C};

// Alt or Meta wins over Ctrl when both are held.
KeyCode WithModifier(const NavKey& k, int mod) {
  if (mod & (MOD_ALT | MOD_META)) return k.alt;
  if (mod & MOD_CTRL) return k.ctrl;
  return k.plain;
}

// F1-F12 (index 0-11) with the PC codes of Shift, Ctrl and Alt.
KeyCode FunctionKey(int index, int mod) {
  // F11 and F12 have codes apart from those of F1 to F10, hence the second set of bases: Ctrl+F5
  // (index 4) is 0x162, Ctrl+F11 (index 10) is 0x189.
  bool high = index >= 10;
  int i = high ? index - 10 : index;
  if (mod & (MOD_ALT | MOD_META)) return high ? 0x18B + i : 0x168 + i;
  if (mod & MOD_CTRL) return high ? 0x189 + i : 0x15E + i;
  if (mod & MOD_SHIFT) return high ? 0x187 + i : 0x154 + i;
  return high ? 0x185 + i : 0x13B + i;
}

// A key reported by its character code with modifiers (CSI 27;m;k~ and
// CSI k;m u).
KeyCode OtherKey(int k, int mod) {
  const bool ctrl = mod & MOD_CTRL, alt = mod & (MOD_ALT | MOD_META), shift = mod & MOD_SHIFT;
  switch (k) {
    case 13: return ctrl ? 10 : alt ? 0x11C : 13;
    case 9: return shift ? 0x10F : alt ? 0x1A5 : ctrl ? 0x194 : 9;
    case 8:
    case 127: return ctrl ? 127 : alt ? 0x10E : 8;
    case 27: return alt ? 0x101 : 27;
    default: break;
  }
  if (k < 0 || k > 255) return KEY_DROP;
  if (alt) {
    KeyCode a = AltKeyCode(k);
    // Alt with a character that has no Alt code yields the character itself.
    return a ? a : k;
  }
  if (ctrl) {
    int u = k >= 'a' && k <= 'z' ? k - 32 : k;
    // Ctrl with a letter gives its control character: 'a' (97) is raised to 'A' (65), and 65 &
    // 0x1F is 1.
    if (u >= '@' && u <= '_') return u & 0x1F;
  }
  return k;
}

}  // namespace

// Returns 0 when the character has no Alt code, which callers must test for. Letters are numbered
// by their place in the keyboard row, not the alphabet: 'S' is second in its row, so it gives
// 0x11E + 1 = 0x11F.
KeyCode AltKeyCode(int ch) {
  static const char* const rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static const int starts[] = {0x110, 0x11E, 0x12C};
  int u = ch >= 'a' && ch <= 'z' ? ch - 32 : ch;
  if (u >= 'A' && u <= 'Z') {
    for (int r = 0; r < 3; ++r)
      for (int i = 0; rows[r][i]; ++i)
        if (rows[r][i] == u) return starts[r] + i;
  }
  if (ch >= '1' && ch <= '9') return 0x178 + (ch - '1');
  switch (ch) {
    case '0': return 0x181;
    case '-': return 0x182;
    case '=': return 0x183;
    case '[': return 0x11A;
    case ']': return 0x11B;
    case ';': return 0x127;
    case '\'': return 0x128;
    case '`': return 0x129;
    case '\\': return 0x12B;
    case ',': return 0x133;
    case '.': return 0x134;
    case '/': return 0x135;
    default: return 0;
  }
}

// Bytes put back earlier come first and need no wait; only with none left is the source asked. A
// negative result is one of the source's conditions, not a byte.
int KeyDecoder::Byte(const Source& next, int timeoutMs) {
  if (!pending_.empty()) {
    int c = static_cast<unsigned char>(pending_.front());
    pending_.erase(0, 1);
    return c;
  }
  return next(timeoutMs);
}

// Loops until there is a real key: a timeout, a paste marker or an unknown sequence just starts
// the next round. The end of input gives -1, while an interruption goes back to the caller, who
// decides whether to resume.
KeyCode KeyDecoder::Next(const Source& next, std::string* text) {
  for (;;) {
    int b = Byte(next, -1);
    if (b == platform::KB_END) return -1;
    if (b == platform::KB_INTERRUPTED) return KEY_DECODE_INTERRUPTED;
    if (b < 0) continue;
    KeyCode k;
    if (b == 0x1B) {
      k = Escape(next);
    } else if (b >= 0x80 && utf8_) {
      k = Utf8(next, b, text);
    } else if (b == erase_) {
      k = 8;
    } else if (b == 0x7F || b == 0x08) {
      k = 127;  // the other of the two: Ctrl+Backspace
    } else if (b == 0) {
      k = 0x103;  // Ctrl+@
    } else {
      k = b;
    }
    if (k != KEY_DROP) return k;
  }
}

// An Esc byte may be the Esc key, the start of a sequence or the prefix a terminal sends for Alt.
// Only time separates them, so the next byte gets a limited wait.
KeyCode KeyDecoder::Escape(const Source& next) {
  int c = Byte(next, kSequenceWaitMs);
  if (c == platform::KB_INTERRUPTED) return KEY_DECODE_INTERRUPTED;
  if (c < 0) return 27;  // nothing follows: the Esc key itself
  if (c == '[') return ControlSequence(next, false);
  if (c == 'O') {
    int d = Byte(next, kSequenceWaitMs);
    if (d == platform::KB_INTERRUPTED) return KEY_DECODE_INTERRUPTED;
    if (d < 0) return AltKeyCode('O');
    // The byte after "Esc O" is put back so that ControlSequence reads it as a parameter or final
    // byte. If none comes, the key was Alt+O.
    pending_.insert(pending_.begin(), static_cast<char>(d));
    return ControlSequence(next, true);
  }
  if (c == 0x1B) {
    // The second Esc is put back, not swallowed, because it may itself begin a sequence: Esc
    // followed by an arrow key gives 27, then the arrow.
    pending_.insert(pending_.begin(), static_cast<char>(c));
    return 27;
  }
  if (c == 0x7F || c == 0x08) return 0x10E;
  if (c == '\r') return 0x11C;
  if (c == '\t') return 0x1A5;
  if (c >= 0x20 && c < 0x7F) {
    KeyCode a = AltKeyCode(c);
    return a ? a : c;
  }
  // Esc, then a key of its own.
  pending_.insert(pending_.begin(), static_cast<char>(c));
  return 27;
}

// Reads the rest of a sequence after "Esc [" or, with `ss3`, after "Esc O", then maps its final
// byte and numbers to a key. Sequences it does not know are read up to their final byte and
// dropped, so their remains do not show up as typed text.
KeyCode KeyDecoder::ControlSequence(const Source& next, bool ss3) {
  std::string params;
  int final = 0;
  for (;;) {
    int c = Byte(next, kSequenceWaitMs);
    if (c == platform::KB_INTERRUPTED) return KEY_DECODE_INTERRUPTED;
    // Silence right after "Esc [" means Alt+[ was pressed; silence later means a sequence broke
    // off.
    if (c < 0) return params.empty() && !ss3 ? AltKeyCode('[') : KEY_DROP;
    if (!ss3 && params.empty() && c == '[') {
      // The Linux console's F1-F5: Esc [ [ A to E.
      int d = Byte(next, kSequenceWaitMs);
      if (d >= 'A' && d <= 'E') return FunctionKey(d - 'A', 0);
      return d == platform::KB_INTERRUPTED ? KEY_DECODE_INTERRUPTED : KEY_DROP;
    }
    if (c >= 0x20 && c <= 0x3F) {
      // Further parameter bytes are still consumed but not stored, so an overlong sequence ends at
      // its final byte all the same.
      if (params.size() < 32) params += static_cast<char>(c);
      continue;
    }
    if (c < 0x40 || c > 0x7E) return KEY_DROP;
    final = c;
    break;
  }
  // Numeric parameters; an empty one counts as 0 (its default).
  int p[4] = {0, 0, 0, 0};
  int count = 0;
  if (!params.empty()) {
    count = 1;
    for (char ch : params) {
      if (ch == ';') {
        if (count < 4) ++count;
        continue;
      }
      if (ch < '0' || ch > '9') return KEY_DROP;  // private forms (mouse, replies)
      int& v = p[count - 1];
      // The limit keeps a value at 999999 or less, so a long run of digits cannot overflow the
      // int.
      if (v < 100000) v = v * 10 + (ch - '0');
    }
  }
  // The modifier: the second parameter; the only one in SS3 forms and in the
  // older cursor-key forms (Esc [ 5 C for Ctrl+Right).
  const bool cursorFinal = std::string_view("ABCDHFE").find(static_cast<char>(final)) != std::string_view::npos;
  // "Esc [ 1;5 C" takes 5 from the second parameter and "Esc [ 5 C" from its only one; less 1 that
  // is 4, Ctrl, so both give Ctrl+Right. "Esc [ 5 ~" must not be read this way: its 5 names the
  // key, PgUp.
  int modParam = count >= 2 ? p[1] : ((ss3 || cursorFinal) && count == 1 ? p[0] : 1);
  int mod = modParam > 1 ? modParam - 1 : 0;
  switch (final) {
    case 'A': return WithModifier(kUp, mod);
    case 'B': return WithModifier(kDown, mod);
    case 'C': return WithModifier(kRight, mod);
    case 'D': return WithModifier(kLeft, mod);
    case 'H': return WithModifier(kHome, mod);
    case 'F': return WithModifier(kEnd, mod);
    case 'E': return WithModifier(kCenter, mod);
    case 'P': case 'Q': case 'R': case 'S': return FunctionKey(final - 'P', mod);
    case 'Z': return KEY_SHIFT_TAB;
    case 'M': return ss3 ? 13 : KEY_DROP;  // the keypad's Enter
    case 'u': return count >= 1 ? OtherKey(p[0], mod) : KEY_DROP;
    case '~':
      switch (p[0]) {
        case 1: case 7: return WithModifier(kHome, mod);
        case 2: return WithModifier(kIns, mod);
        case 3: return WithModifier(kDel, mod);
        case 4: case 8: return WithModifier(kEnd, mod);
        case 5: return WithModifier(kPgUp, mod);
        case 6: return WithModifier(kPgDn, mod);
        // The numbers skip 16 and 22, so each group subtracts a different base: 15 is index 4
        // (F5), 17 is index 5 (F6) and 23 is index 10 (F11).
        case 11: case 12: case 13: case 14: case 15: return FunctionKey(p[0] - 11, mod);
        case 17: case 18: case 19: case 20: case 21: return FunctionKey(p[0] - 12, mod);
        case 23: case 24: return FunctionKey(p[0] - 13, mod);
        // Paste markers only switch the state that InPaste reports. Dropping them makes Next go on
        // to the first pasted character.
        case 200: inPaste_ = true; return KEY_DROP;
        case 201: inPaste_ = false; return KEY_DROP;
        case 27: return count >= 3 ? OtherKey(p[2], mod) : KEY_DROP;
        default: return KEY_DROP;
      }
    default: return KEY_DROP;
  }
}

// Collects one whole character. With `text` it is handed over as UTF-8 under KEY_TEXT; without, it
// is converted to the code page's single byte.
KeyCode KeyDecoder::Utf8(const Source& next, int lead, std::string* text) {
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
  if (length == 0) return lead;  // not UTF-8: the byte as it came
  std::string bytes(1, static_cast<char>(lead));
  while (bytes.size() < length) {
    int c = Byte(next, kSequenceWaitMs);
    if (c == platform::KB_INTERRUPTED) return KEY_DECODE_INTERRUPTED;
    if (c < 0) return KEY_DROP;
    if ((c & 0xC0) != 0x80) {
      // The character broke off, but this byte belongs to the next key and is put back, so only
      // the incomplete part is lost.
      pending_.insert(pending_.begin(), static_cast<char>(c));
      return KEY_DROP;
    }
    bytes += static_cast<char>(c);
  }
  char32_t cp = 0;
  if (platform::DecodeUtf8(bytes, 0, cp) != length) return KEY_DROP;
  if (text) {
    *text = bytes;
    return KEY_TEXT;
  }
  int ch = platform::CodePageFromGlyph(cp);
  // A character the code page cannot hold is no key of this shell.
  return ch >= 0x80 && ch <= 0xFF ? ch : KEY_DROP;
}

// Waits for the terminal's reply "Esc [ row ; column R" and returns the position counted from 0.
// Keys typed before the reply arrives are kept for later: "ab" followed by "Esc [ 12;40 R" gives
// row 11, column 39, and leaves "ab" pending. On failure everything read becomes pending, and
// `row` and `col` stay as they were.
bool KeyDecoder::CursorReport(const Source& next, int timeoutMs, int& row, int& col) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t esc = got.rfind("\033[");
    if (esc != std::string::npos && !got.empty() && got.back() == 'R') {
      int r = 0, c = 0;
      size_t i = esc + 2;
      while (i < got.size() && got[i] >= '0' && got[i] <= '9') r = r * 10 + (got[i++] - '0');
      bool semi = i < got.size() && got[i] == ';';
      for (++i; semi && i < got.size() && got[i] >= '0' && got[i] <= '9'; ++i) c = c * 10 + (got[i] - '0');
      if (semi && i == got.size() - 1 && r > 0 && c > 0) {
        row = r - 1;
        col = c - 1;
        pending_ += got.substr(0, esc);
        return true;
      }
    }
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    // Reads the source directly instead of through Byte: pending bytes are older than the question
    // and cannot be the reply. The wait shrinks towards the fixed deadline, so neither typing nor
    // signals can prolong it.
    int b = left > 0 ? next(left) : platform::KB_TIMEOUT;
    if (b == platform::KB_INTERRUPTED) continue;
    if (b < 0) break;
    got += static_cast<char>(b);
  }
  pending_ += got;
  return false;
}

namespace {

// One decoder for the whole process, made at first use; whether the terminal is UTF-8 is asked
// only then. The erase character is set anew before each key.
KeyDecoder& Decoder() {
  static KeyDecoder decoder(0x7F, platform::TerminalIsUtf8());
  return decoder;
}

// A key from the terminal in raw mode; `interrupted` when a signal ended the
// wait. With `text` (the line editor): UTF-8 characters as KEY_TEXT, and
// KEY_RESIZE after a window-size change.
KeyCode ReadTerminalKey(int handle, bool& interrupted, std::string* text) {
  interrupted = false;
  platform::RawKeyboard raw(handle);
  KeyDecoder& d = Decoder();
  d.SetEraseChar(platform::KeyboardEraseChar(handle));
  for (;;) {
    // Checked again after each interrupted wait, so a size change during the wait gets reported.
    // Callers without `text` are not told of it, and their wait simply resumes.
    if (text && platform::TakeWindowSizeChange()) return KEY_RESIZE;
    KeyCode k = d.Next([handle](int timeoutMs) { return platform::KeyboardByte(handle, timeoutMs); }, text);
    if (k != KEY_DECODE_INTERRUPTED) return k;
    if (BreakFlag || platform::TerminationRequested()) {
      interrupted = true;
      return -1;
    }
  }
}

// The keyboard's key, or standard input's next byte when it is redirected.
KeyCode ReadAnyKey(uint32_t flags, std::string* text) {
  if (platform::IsConsole(0) || (flags & KEY_FROM_KEYBOARD)) {
    int handle = platform::KeyboardHandle(true);
    bool interrupted = false;
    KeyCode key = ReadTerminalKey(handle, interrupted, text);
    // Raw mode kept the terminal from echoing the break: show it as it would
    // in its normal modes (a KeyboardHold keeps it raw meanwhile).
    if (interrupted && BreakFlag && handle == 0 && platform::OwnsTerminal() &&
        platform::KeyboardEchoesControl(handle))
      platform::WriteKeyboardTerminal(handle, "^C");
    return key;
  }
  unsigned char c;
  return platform::ReadHandle(0, &c, 1) == 1 ? c : -1;
}

}  // namespace

KeyCode ReadEditKey(uint32_t flags, std::string& text, bool& pasted) {
  text.clear();
  KeyCode key = ReadAnyKey(flags, &text);
  // Taken after the key is read. The end marker is consumed only by the next read, so the last
  // pasted character still counts as pasted.
  pasted = Decoder().InPaste();
  return key;
}

void BracketPaste(bool on) {
  if (platform::IsConsole(0) && platform::IsConsole(1)) platform::WriteBytes(1, on ? "\033[?2004h" : "\033[?2004l");
}

bool AskCursorPosition(int& row, int& col) {
  if (!platform::IsConsole(0) || !platform::IsConsole(1)) return false;
  // Raw mode has to be on before the question is sent, or the terminal could echo the reply and
  // hold it back until Enter.
  platform::RawKeyboard raw(0);
  platform::WriteBytes(1, "\033[6n");
  return Decoder().CursorReport([](int timeoutMs) { return platform::KeyboardByte(0, timeoutMs); }, 500, row, col);
}

KeyCode ReadKey(uint32_t flags) {
  KeyCode key = ReadAnyKey(flags, nullptr);
  if (key < 0) return key;
  // The echo comes before the conversion to upper case, so the screen shows the key as it was
  // typed. Keys above 0xFF have no character and are not echoed.
  if (!(flags & KEY_NO_ECHO) && key <= 0xFF) WriteText(std::string(1, static_cast<char>(key)));
  if (flags & KEY_NEWLINE_AFTER) WriteNewline();
  if ((flags & KEY_UPPER) && key <= 0xFF) {
    if (key >= 'a' && key <= 'z') key -= 32;
    else if (key >= 0x80) key = platform::UpperChar(static_cast<unsigned char>(key));
  }
  return key;
}

KeyboardHold::KeyboardHold(bool fromTerminal)
    : raw_(platform::IsConsole(0) ? 0 : platform::KeyboardHandle(fromTerminal)) {}

bool KeyWaiting() {
  if (platform::IsConsole(0)) {
    // Bytes the decoder already took are no longer visible to the platform's check, so they are
    // looked at first.
    if (Decoder().HasPending()) return true;
    platform::RawKeyboard raw(0);
    return platform::KeyboardReady(0);
  }
  return platform::HandleReadable(0, 0);
}

void FlushKeyboard() {
  if (!platform::IsConsole(0)) return;
  // Both places must be emptied: the decoder's put-back bytes and the input still waiting at the
  // terminal. Redirected input is left alone, since dropping it would lose data.
  Decoder().Clear();
  platform::DiscardKeyboardInput(0);
}

void ErrorBeep() {
  // Pasted text is never thrown away: what follows a refused key stays.
  if (!Decoder().InPaste()) FlushKeyboard();
  Beep(Config().BeepFreq, Config().BeepLength);
}

void WriteNewline() { WriteText("\n"); }

void Beep(uint32_t frequency, uint32_t ticks) {
  // The terminal's bell has one pitch: frequency only decides whether it rings.
  if (frequency >= 37) platform::WriteKeyboardTerminal(platform::KeyboardHandle(true), "\a");
  // A tick counts as 54 ms, so 18 ticks wait 972 ms. The cast widens `ticks` before the
  // multiplication, which could overflow 32 bits. The wait applies even when the bell stays
  // silent.
  platform::SleepMilliseconds(static_cast<int64_t>(ticks) * 54, &BreakFlag);
}

int ReadKeyNoEcho() { return ReadKey(KEY_NO_ECHO); }

}  // namespace qora
