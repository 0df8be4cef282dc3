#include "lists/history.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/seams.h"
#include "lists/shared.h"

namespace qora {

const char* HistoryBlock::End() const {
  // Bounded: a block damaged by another process must not lead past its end.
  const char* p = base_;
  const char* limit = base_ + (size_ ? size_ - 1 : 0);
  while (p < limit && *p) {
    const void* nul = std::memchr(p, '\0', static_cast<size_t>(limit - p));
    if (!nul) break;
    p = static_cast<const char*>(nul) + 1;
  }
  return p;
}

const char* HistoryBlock::Newest() const {
  const char* end = End();
  if (end == base_) return end;
  const char* p = end - 1;  // the newest entry's NUL
  while (p > base_ && p[-1] != '\0') --p;
  return p;
}

const char* HistoryBlock::Prev(const char* entry) const {
  if (!entry || entry <= base_ || *entry == '\0') return Newest();
  const char* p = entry - 1;  // the NUL of the entry before
  while (p > base_ && p[-1] != '\0') --p;
  return p;
}

const char* HistoryBlock::Next(const char* entry) const {
  if (!entry || *entry == '\0') return Oldest();
  const char* next = entry + std::strlen(entry) + 1;
  return *next == '\0' ? Oldest() : next;
}

bool HistoryBlock::Append(std::string_view line) {
  const size_t n = line.size();
  // It could never fit, even alone: keep what is there and do nothing.
  if (size_ < 2 || n + 2 >= size_) return false;
  while (Used() + n + 2 >= size_ && !Empty()) Delete(base_);
  char* end = const_cast<char*>(End());
  // The old terminator is overwritten last, so the list stays a list.
  if (n > 1) std::memcpy(end + 1, line.data() + 1, n - 1);
  end[n] = '\0';
  end[n + 1] = '\0';
  end[0] = line[0];
  return true;
}

void HistoryBlock::Delete(const char* entry) {
  char* e = const_cast<char*>(entry);
  const char* end = End();
  if (e < base_ || e >= end || *e == '\0') return;
  char* next = e + std::strlen(e) + 1;
  size_t tail = static_cast<size_t>(end - next) + 1;  // through the terminator
  std::memmove(e, next, tail);
  std::memset(e + tail, 0, static_cast<size_t>(next - e));
}

void HistoryBlock::Clear() {
  if (size_) base_[0] = '\0';
}

void HistoryBlock::Repair() {
  if (!size_) return;
  char* end = const_cast<char*>(End());
  *end = '\0';
}

HistoryRecall& RecallPosition() {
  static HistoryRecall recall;
  return recall;
}

HistoryBlock ShellHistory() {
  if (platform::SharedMemory* shared = SharedHistoryMemory())
    return HistoryBlock(shared->Base(), shared->Reserved());
  // Before the lists are attached: a private block of the History size.
  static std::vector<char> own(std::max<size_t>(Config().History, 2), '\0');
  return HistoryBlock(own.data(), own.size());
}

void AddHistory(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (RecallPosition().Set() || line.empty() || line.front() == '@' || line.size() < Config().HistMin) return;
  // A semaphore that cannot be had does not stop the line being stored.
  SharedListChange change(SharedHistoryMemory(), SharedListChange::PROCEED_WITHOUT);
  HistoryBlock block = ShellHistory();
  block.Repair();
  block.Append(line);
  RecallPosition().Clear();
}

const char* PrevHistoryEntry(const char* entry) { return ShellHistory().Prev(entry); }
const char* NextHistoryEntry(const char* entry) { return ShellHistory().Next(entry); }

void DeleteHistoryEntry(const char* entry) {
  SharedListChange change(SharedHistoryMemory(), SharedListChange::PROCEED_WITHOUT);
  ShellHistory().Delete(entry);
}

void ClearHistory() {
  SharedListChange change(SharedHistoryMemory(), SharedListChange::PROCEED_WITHOUT);
  ShellHistory().Clear();
}

void AddToHistory(std::string_view line) { AddHistory(line); }

void ForEachHistoryEntry(bool (*visit)(std::string_view entry, void* ctx), void* ctx) {
  // A copy: the visitor may wait for a key while other shells add lines.
  HistoryBlock block = ShellHistory();
  const std::string copy(block.Base(), block.Used() + 1);
  for (const char* e = copy.c_str(); *e; e += std::strlen(e) + 1)
    if (!visit(e, ctx)) break;
}

}  // namespace qora
