// The line editor: the shell's interactive line input at the console, for
// command lines (history recall, file-name completion, the history and
// directory windows) and for one-line answers (INPUT, ESET, DATE, LIST's
// search text, DESCRIBE).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/types.h"

namespace qora {

constexpr uint32_t EDIT_COMMAND_LINE = 0x01;  // history, completion, the windows, F1
constexpr uint32_t EDIT_KEEP_TEXT = 0x04;     // edit the text already in the buffer
constexpr uint32_t EDIT_FROM_KEYBOARD = 0x10; // the keyboard even when standard input is redirected

// Edits `buffer` (at most `capacity` bytes) from the cursor's position on.
// Returns the finished line's length, or -1 without a line: the end of
// input, Ctrl+C or Ctrl+Break (BreakFlag is then set), no console.
long EditLine(std::string& buffer, size_t capacity, uint32_t flags);

// What the editor needs of the terminal; the console's is the default, tests
// give their own.
class EditTerminal {
 public:
  virtual ~EditTerminal() = default;
  // The next key as read (untranslated): KeyCode, KEY_TEXT with `text`,
  // KEY_RESIZE, -1 at the end. `pasted`: inside a bracketed paste.
  virtual KeyCode ReadKey(std::string& text, bool& pasted) = 0;
  virtual void Write(std::string_view bytes) = 0;
  virtual int Columns() = 0;
  // The cursor's column when the editor starts.
  virtual int StartColumn() = 0;
  // A refused key (ErrorBeep: keys typed ahead go, pasted text stays).
  virtual void Beep() = 0;
  virtual void SetCursorShape(int toggled) = 0;
  virtual void Begin() {}
  virtual void End() {}
};

long EditLine(EditTerminal& terminal, std::string& buffer, size_t capacity, uint32_t flags);

}  // namespace qora
