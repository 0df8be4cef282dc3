#include "lists/namevalue.h"

#include <cstring>

#include "core/errors.h"
#include "core/types.h"
#include "platform/country.h"

namespace qora {

namespace {
unsigned char Up(char c) { return platform::UpperChar(static_cast<unsigned char>(c)); }
bool Blank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

NameValueList::NameValueList(char* base, size_t committed, ListKind kind, Grow grow)
    : base_(base), committed_(committed), kind_(kind), grow_(std::move(grow)) {}

const char* NameValueList::NextEntry(const char* entry) {
  if (*entry == '\0') return entry;
  return entry + std::strlen(entry) + 1;
}

const char* NameValueList::ListEnd() const {
  const char* p = base_;
  while (*p) p = NextEntry(p);
  return p;
}

size_t NameValueList::UsedSize() const { return static_cast<size_t>(ListEnd() - base_) + 1; }

char* NameValueList::FindEntryStart(std::string_view name, char** value) const {
  const bool alias = kind_ == ListKind::Alias;
  const bool hidden = !name.empty() && name[0] == '\x01';
  if (hidden && !mayHoldHidden_ && kind_ == ListKind::Environment) return nullptr;
  bool sawHidden = false;
  for (char* e = base_; *e; e += std::strlen(e) + 1) {
    if (*e == '\x01') sawHidden = true;
    const char* p = e;
    size_t n = 0;
    bool marked = false;
    for (;;) {
      if (alias && *p == '*') {
        marked = true;
        ++p;
        if (n < name.size() && name[n] == '*') ++n;
      }
      bool nameEnded = n >= name.size() || name[n] == '=' || name[n] == '\0';
      if (nameEnded && (*p == '=' || marked)) {
        const char* eq = std::strchr(e, '=');
        if (!eq) break;
        if (value) *value = const_cast<char*>(eq + 1);
        return e;
      }
      unsigned char a = nameEnded ? 0 : Up(name[n]);
      if (a != Up(*p) || *p == '\0') break;
      ++p;
      ++n;
    }
  }
  if (hidden && !sawHidden) mayHoldHidden_ = false;
  return nullptr;
}

const char* NameValueList::FindEntry(std::string_view name) const {
  char* value = nullptr;
  return FindEntryStart(name, &value) ? value : nullptr;
}

bool NameValueList::CommitFor(size_t size) {
  while (size + 4 > committed_) {
    if (!grow_ || !grow_(committed_ + LIST_PAGE)) return false;
    committed_ += LIST_PAGE;
  }
  return true;
}

bool NameValueList::Reserve(size_t need) { return CommitFor(UsedSize() + need); }

int NameValueList::SetEntry(std::string& text) {
  if (!text.empty() && text[0] == '=') return ReportError(MSG_SYNTAX_ERROR, text);
  // Marked on the way out: the lookups below may scan before the entry exists.
  struct HiddenMark {
    const NameValueList* list;
    bool hidden;
    ~HiddenMark() {
      if (hidden) list->mayHoldHidden_ = true;
    }
  } mark{this, !text.empty() && text[0] == '\x01'};
  const bool alias = kind_ == ListKind::Alias;

  size_t i = 0;
  while (i < text.size() && text[i] != '=') {
    if (alias) {
      if (Blank(text[i])) {
        size_t j = i;
        while (j < text.size() && Blank(text[j])) ++j;
        text.erase(i, j - i);
        break;
      }
    } else {
      text[i] = static_cast<char>(Up(text[i]));
    }
    ++i;
  }
  const size_t nameLength = i;
  if (i < text.size() && text[i] == '=') {
    if (alias) {
      size_t j = i + 1;
      while (j < text.size() && Blank(text[j])) ++j;
      text.erase(i + 1, j - i - 1);
    }
  } else if (i < text.size()) {
    text.insert(i, 1, '=');
  } else {
    text.push_back('=');
  }
  const size_t valueStart = nameLength + 1;
  if (alias && valueStart < text.size() && text[valueStart] == '`') {
    text.erase(valueStart, 1);
    if (text.size() > valueStart && text.back() == '`') text.pop_back();
  }
  const std::string_view name(text.data(), nameLength);
  const std::string_view newValue = std::string_view(text).substr(valueStart);

  char* oldValue = nullptr;
  char* entry = FindEntryStart(name, &oldValue);
  char* end = const_cast<char*>(ListEnd());
  if (entry && newValue.empty()) {
    char* next = entry + std::strlen(entry) + 1;
    std::memmove(entry, next, static_cast<size_t>(end - next) + 1);
    return 0;
  }
  if (entry) {
    size_t oldLength = std::strlen(oldValue);
    if (newValue.size() > oldLength && !Reserve(newValue.size() - oldLength))
      return ReportError(MSG_OUT_OF_ENV);
    end = const_cast<char*>(ListEnd());
    char* tail = oldValue + oldLength;  // this entry's NUL
    std::memmove(oldValue + newValue.size(), tail, static_cast<size_t>(end - tail) + 1);
    std::memcpy(oldValue, newValue.data(), newValue.size());
    return 0;
  }
  if (newValue.empty()) return 0;
  if (!Reserve(text.size() + 1)) return ReportError(MSG_OUT_OF_ENV);
  end = const_cast<char*>(ListEnd());
  // The old terminator is overwritten last, so the list stays well formed
  // until the new entry is complete.
  std::memcpy(end + 1, text.data() + 1, text.size() - 1);
  end[text.size()] = '\0';
  end[text.size() + 1] = '\0';
  end[0] = text[0];
  return 0;
}

void NameValueList::Clear() {
  base_[0] = '\0';
  if (committed_ > 1) base_[1] = '\0';
}

int NameValueList::Replace(std::string_view block) {
  mayHoldHidden_ = true;
  std::string b(block);
  // Accept a block with or without its terminating empty string.
  while (!b.empty() && b.back() == '\0') b.pop_back();
  if (!b.empty()) b.push_back('\0');
  b.push_back('\0');
  if (!CommitFor(b.size())) return ReportError(MSG_OUT_OF_ENV);
  std::memcpy(base_, b.data(), b.size());
  return 0;
}

std::string NameValueList::SaveBlock() const { return std::string(base_, UsedSize()); }

}  // namespace qora
