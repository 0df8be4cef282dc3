#include "lists/namevalue.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "core/types.h"
#include "platform/text.h"

namespace qora {

namespace {
bool Blank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

NameValueList::NameValueList(char* base, size_t committed, ListKind kind, Grow grow, ChangeCount changes)
    : base_(base), committed_(committed), kind_(kind), grow_(std::move(grow)), changes_(std::move(changes)) {}

const char* NameValueList::NextEntry(const char* entry) {
  if (*entry == '\0') return entry;
  return entry + std::strlen(entry) + 1;
}

const char* NameValueList::ListEnd() const {
  if (IndexCurrent()) return base_ + end_;
  const char* p = base_;
  while (*p) p = NextEntry(p);
  return p;
}

size_t NameValueList::UsedSize() const { return static_cast<size_t>(ListEnd() - base_) + 1; }

namespace {

constexpr uint32_t kFnvBasis = 2166136261u, kFnvPrime = 16777619u;

// The hash of an ASCII name up to its end or '=' (letters folded), or false
// when the name holds a byte the index does not hash.
bool HashName(std::string_view name, uint32_t& hash) {
  uint32_t h = kFnvBasis;
  for (char c : name) {
    if (c == '=' || c == '\0') break;
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80 || c == '*') return false;
    if (u >= 'a' && u <= 'z') u -= 32;
    h = (h ^ u) * kFnvPrime;
  }
  hash = h;
  return true;
}

// The name part of an entry: up to '=' (aliases also stop at a blank).
std::string_view EntryName(const char* e) {
  const char* eq = std::strchr(e, '=');
  return std::string_view(e, eq ? static_cast<size_t>(eq - e) : std::strlen(e));
}

}  // namespace

bool NameValueList::IndexCurrent() const {
  if (!indexed_) return false;
  if (!changes_) return true;
  // While a change is under way (odd), the index of the state before it is
  // still used (a look-up without the semaphore sees that state or a torn
  // one anyway), and so is the one our own change keeps up.
  const uint32_t now = changes_();
  return indexedAt_ == now || ((now & 1) && (indexedAt_ == now - 1 || indexedAt_ == now + 1));
}

void NameValueList::AddToIndex(size_t entry) const {
  const unsigned char first = static_cast<unsigned char>(base_[offsets_[entry]]);
  if (first > 0 && first < 0x20) ++controlNamed_;
  uint32_t hash;
  if (!HashName(EntryName(base_ + offsets_[entry]), hash)) {
    others_.push_back(static_cast<uint32_t>(entry));
    return;
  }
  if ((hashed_ + 1) * 2 > slots_.size()) {
    // Grow and hash every entry again.
    size_t size = slots_.empty() ? 64 : slots_.size() * 2;
    while (size < (hashed_ + 1) * 4) size *= 2;
    slots_.assign(size, Slot{});
    hashed_ = 0;
    others_.clear();
    for (size_t i = 0; i < offsets_.size(); ++i) {
      if (i == entry) continue;
      uint32_t h;
      if (!HashName(EntryName(base_ + offsets_[i]), h)) {
        others_.push_back(static_cast<uint32_t>(i));
        continue;
      }
      size_t slot = h & (slots_.size() - 1);
      while (slots_[slot].entry >= 0) slot = (slot + 1) & (slots_.size() - 1);
      slots_[slot] = Slot{static_cast<int32_t>(i), h};
      ++hashed_;
    }
  }
  size_t slot = hash & (slots_.size() - 1);
  while (slots_[slot].entry >= 0) slot = (slot + 1) & (slots_.size() - 1);
  slots_[slot] = Slot{static_cast<int32_t>(entry), hash};
  ++hashed_;
}

void NameValueList::BuildIndex() const {
  indexedAt_ = changes_ ? changes_() : 0;
  offsets_.clear();
  others_.clear();
  slots_.clear();
  hashed_ = 0;
  controlNamed_ = 0;
  // Room for every entry at once: the table is not grown (and every entry
  // hashed again) while it is filled.
  size_t count = 0;
  for (const char* e = base_; *e; e += std::strlen(e) + 1) ++count;
  size_t size = 64;
  while (size < (count + 1) * 4) size *= 2;
  slots_.assign(size, Slot{});
  offsets_.reserve(count);
  const char* p = base_;
  while (*p) {
    offsets_.push_back(static_cast<uint32_t>(p - base_));
    AddToIndex(offsets_.size() - 1);
    p += std::strlen(p) + 1;
  }
  end_ = static_cast<uint32_t>(p - base_);
  indexed_ = true;
}

bool NameValueList::Matches(const char* e, std::string_view name, char** value) const {
  const bool alias = kind_ == ListKind::Alias;
  if (!alias) {
    // ASCII environment names compare byte by byte; the entry's first '='
    // ends its name.
    for (size_t n = 0;; ++n) {
      const unsigned char y = static_cast<unsigned char>(e[n]);
      if (n >= name.size() || name[n] == '=' || name[n] == '\0') {
        if (y != '=') return false;
        if (value) *value = const_cast<char*>(e + n + 1);
        return true;
      }
      const unsigned char x = static_cast<unsigned char>(name[n]);
      if ((x | y) >= 0x80) break;
      if (y == '\0' || (x != y && ((x | 0x20) != (y | 0x20) || (x | 0x20) < 'a' || (x | 0x20) > 'z'))) return false;
    }
  }
  size_t p = 0;
  size_t n = 0;
  bool marked = false;
  for (;;) {
    if (alias && e[p] == '*') {
      marked = true;
      ++p;
      if (n < name.size() && name[n] == '*') ++n;
    }
    bool nameEnded = n >= name.size() || name[n] == '=' || name[n] == '\0';
    if (nameEnded && (e[p] == '=' || marked)) {
      const char* eq = std::strchr(e, '=');
      if (!eq) return false;
      if (value) *value = const_cast<char*>(eq + 1);
      return true;
    }
    if (nameEnded || e[p] == '\0') return false;
    size_t ln = 1, lp = 1;
    const unsigned char x = static_cast<unsigned char>(name[n]), y = static_cast<unsigned char>(e[p]);
    if ((x | y) < 0x80) {
      if (x != y && ((x | 0x20) != (y | 0x20) || (x | 0x20) < 'a' || (x | 0x20) > 'z')) return false;
    } else if (platform::CaseKey(name, n, ln) != platform::CaseKey(std::string_view(e + p), 0, lp)) {
      return false;
    }
    n += ln;
    p += lp;
  }
}

char* NameValueList::FindEntryStart(std::string_view name, char** value) const {
  // Environment names of a control character (FOR variables) match only
  // their own kind.
  const unsigned char first = name.empty() ? 0 : static_cast<unsigned char>(name[0]);
  if (first > 0 && first < 0x20 && kind_ == ListKind::Environment) {
    if (!IndexCurrent()) BuildIndex();
    if (controlNamed_ == 0) return nullptr;
  }
  uint32_t hash;
  constexpr uint32_t kScansBeforeIndex = 8;
  if ((!indexed_ && scans_ < kScansBeforeIndex && ++scans_) || !HashName(name, hash)) {
    // Names the index does not hash are compared with every entry; an
    // environment entry whose first ASCII letter differs is passed at once.
    const unsigned char x = name.empty() || kind_ != ListKind::Environment ? 0 : static_cast<unsigned char>(name[0]);
    const bool quick = x > 0 && x < 0x80 && x != '=';
    for (char* e = base_; *e; e += std::strlen(e) + 1) {
      const unsigned char y = static_cast<unsigned char>(*e);
      if (quick && y < 0x80 && x != y && ((x | 0x20) != (y | 0x20) || (x | 0x20) < 'a' || (x | 0x20) > 'z')) continue;
      if (Matches(e, name, value)) return e;
    }
    return nullptr;
  }
  if (!IndexCurrent()) BuildIndex();
  // The first matching entry: the hashed one, unless an entry of the
  // others comes before it.
  size_t best = offsets_.size();
  char* bestValue = nullptr;
  if (!slots_.empty()) {
    for (size_t slot = hash & (slots_.size() - 1); slots_[slot].entry >= 0; slot = (slot + 1) & (slots_.size() - 1)) {
      size_t i = static_cast<size_t>(slots_[slot].entry);
      if (slots_[slot].hash == hash && i < best && Matches(base_ + offsets_[i], name, &bestValue)) best = i;
    }
  }
  for (uint32_t i : others_)
    if (i < best && Matches(base_ + offsets_[i], name, &bestValue)) best = i;
  if (best == offsets_.size()) return nullptr;
  if (value) *value = bestValue;
  return base_ + offsets_[best];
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
  const bool alias = kind_ == ListKind::Alias;

  size_t i = 0;
  if (alias) {
    while (i < text.size() && text[i] != '=') {
      if (Blank(text[i])) {
        size_t j = i;
        while (j < text.size() && Blank(text[j])) ++j;
        text.erase(i, j - i);
        break;
      }
      ++i;
    }
  } else {
    i = std::min(text.find('='), text.size());
    bool ascii = true;
    for (size_t k = 0; k < i; ++k) {
      char& c = text[k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      else if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    }
    if (!ascii) {
      std::string upper = platform::UpperText(std::string_view(text).substr(0, i));
      text.replace(0, i, upper);
      i = upper.size();
    }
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
  // The index follows the change in place when it was current before it.
  const bool track = IndexCurrent();
  struct IndexUpkeep {
    const NameValueList& list;
    bool track;
    ~IndexUpkeep() {
      if (!track || !list.changes_) return;
      // Our own change to a shared block ends one count on: the index is
      // current then. A change without the count (no semaphore) bumps it.
      uint32_t now = list.changes_();
      if (now & 1) list.indexedAt_ = now + 1;
      else list.indexed_ = false;
    }
  } upkeep{*this, track};
  if (!entry && newValue.empty()) return 0;
  char* end = const_cast<char*>(ListEnd());
  if (entry && newValue.empty()) {
    char* next = entry + std::strlen(entry) + 1;
    std::memmove(entry, next, static_cast<size_t>(end - next) + 1);
    indexed_ = false;
    return 0;
  }
  if (entry) {
    size_t oldLength = std::strlen(oldValue);
    // The same value again (CMDLINE for every program of a loop) moves nothing.
    if (oldLength == newValue.size() && std::memcmp(oldValue, newValue.data(), oldLength) == 0) return 0;
    if (newValue.size() > oldLength && !Reserve(newValue.size() - oldLength))
      return ReportError(MSG_OUT_OF_ENV);
    end = const_cast<char*>(ListEnd());
    char* tail = oldValue + oldLength;  // this entry's NUL
    std::memmove(oldValue + newValue.size(), tail, static_cast<size_t>(end - tail) + 1);
    std::memcpy(oldValue, newValue.data(), newValue.size());
    if (track) {
      const uint32_t delta = static_cast<uint32_t>(newValue.size() - oldLength);  // modulo 2^32
      const uint32_t at = static_cast<uint32_t>(entry - base_);
      auto later = std::upper_bound(offsets_.begin(), offsets_.end(), at);
      for (; later != offsets_.end(); ++later) *later += delta;
      end_ += delta;
    }
    return 0;
  }
  // Committing more leaves the block where it is: `end` stays.
  if (!CommitFor(static_cast<size_t>(end - base_) + 1 + text.size() + 1)) return ReportError(MSG_OUT_OF_ENV);
  // The old terminator is overwritten last, so the list stays well formed
  // until the new entry is complete.
  std::memcpy(end + 1, text.data() + 1, text.size() - 1);
  end[text.size()] = '\0';
  end[text.size() + 1] = '\0';
  end[0] = text[0];
  if (track) {
    offsets_.push_back(static_cast<uint32_t>(end - base_));
    end_ = static_cast<uint32_t>(end - base_ + text.size() + 1);
    AddToIndex(offsets_.size() - 1);
  }
  return 0;
}

void NameValueList::Clear() {
  indexed_ = false;
  base_[0] = '\0';
  if (committed_ > 1) base_[1] = '\0';
}

int NameValueList::Replace(std::string_view block) {
  indexed_ = false;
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
