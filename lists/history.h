// The history list: the command lines typed at the keyboard, for recall by
// the line editor, the history window, HISTORY and KEYS LIST.
//
// The block holds NUL-terminated lines, oldest first, ended by an empty
// string (an empty list is a single NUL). It has a fixed size (the History
// setting, or the size of the shared block this shell attached to) and never
// grows: adding a line drops the oldest lines until it fits.
//
// Entries are plain pointers into the block. The block may be shared with
// other shells, which change it under the alias semaphore; readers take no
// lock, so a pointer is good only until the next change.
#pragma once
#include <cstddef>
#include <string_view>

#include "core/seams.h"

namespace qora {

// The operations on one block (pure: no locking, no settings).
class HistoryBlock {
 public:
  HistoryBlock(char* base, size_t size) : base_(base), size_(size) {}

  char* Base() const { return base_; }
  size_t Size() const { return size_; }
  bool Empty() const { return base_[0] == '\0'; }
  // The terminating empty string.
  const char* End() const;
  // Bytes before the terminating empty string.
  size_t Used() const { return static_cast<size_t>(End() - base_); }
  const char* Oldest() const { return base_; }
  // The last entry, or the terminator of an empty list.
  const char* Newest() const;

  // The entry before `entry`; from null or the oldest entry, the newest; on
  // an empty list the terminator.
  const char* Prev(const char* entry) const;
  // The entry after `entry`; from null or the newest entry, the oldest (the
  // terminator on an empty list).
  const char* Next(const char* entry) const;

  // Stores `line` (already stripped and checked by the caller's rules) after
  // dropping as many of the oldest entries as needed. A line that could not
  // fit even into an empty block is not stored and nothing is dropped;
  // returns false then.
  bool Append(std::string_view line);
  // Removes an entry: the rest of the list moves down over it.
  void Delete(const char* entry);
  void Clear();
  // Makes a damaged block a list again: cut at the first empty string, or
  // ended in place when no terminator is found.
  void Repair();

 private:
  char* base_;
  size_t size_;
};

// The shell's history block: the shared one once the lists are attached,
// a private one of the History size before that.
HistoryBlock ShellHistory();

// Offers a line to the history: leading blanks and tabs are skipped; nothing
// is stored while a recall is in effect, for an empty line, a line starting
// with '@', or one shorter than HistMin. Stored under the alias semaphore.
void AddHistory(std::string_view line);
// RecallPosition, PrevHistoryEntry, NextHistoryEntry and DeleteHistoryEntry
// (under the alias semaphore) are the line editor's, in core/seams.h.
// Clears the list (HISTORY /F), under the alias semaphore.
void ClearHistory();

}  // namespace qora
