/*
 * Turns a file specification into a sorted, coloured list. BuildDirList walks FindFile and fills
 * the entries and the name pool of a DirList, SortDirList orders them, and ApplyColorDir gives
 * them screen colours. The steps share the global Listing, so ResetListing comes first, then the
 * switches and ParseSortKeys, then the build, and the flags have to stay the same until the list
 * is done with. Sorting has two routes, byte keys (AppendSortKey) and direct comparison
 * (CompareDirEntries), which must yield the same order: a change to one needs the same change in
 * the other.
 */
#include "filecmds/dirlist.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "console/colors.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/paging.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/types.h"
#include "filecmds/find.h"
#include "platform/country.h"
#include "platform/io.h"
#include "platform/text.h"

namespace qora {

ListingState Listing;

namespace {

constexpr size_t kEntryBlock = 256;
constexpr size_t kNameBlock = 4096;

// Grows a buffer to hold `need`, in whole blocks and at least by half, so a
// large directory reallocates a few dozen times, not once per entry.
template <typename V>
void Reserve(V& v, size_t need, size_t block) {
  if (need <= v.capacity()) return;
  // With a block of 256, a capacity of 256 and a need of 257, growing by half gives 384, which
  // rounds up to 512.
  size_t want = std::max(need, v.capacity() + v.capacity() / 2);
  want = (want + block - 1) / block * block;
  v.reserve(want);
}

bool Is12Hour() {
  switch (Config().AmPm) {
    case 1: return true;
    case 2: return false;
    default: return platform::GetCountryInfo().clock12;
  }
}

// Hours 0-23 again, for comparing.
unsigned Hour24(const DirEntry& e) {
  // The hour is in the top five bits of the time. 12 with 'p' stays 12, 12 with 'a' becomes 0 and
  // 1 with 'p' becomes 13; a blank mark leaves the hour as stored.
  unsigned h = e.time >> 11;
  if (e.ampm == 'p' && h < 12) h += 12;
  else if (e.ampm == 'a' && h == 12) h = 0;
  return h;
}

std::string_view Extension(std::string_view name, bool lastDot) {
  while (!name.empty() && name[0] == '.') name.remove_prefix(1);
  // Leading dots are already gone, so ".profile" and ".." have no extension. For "a.tar.gz" the
  // last dot gives "gz" and the first gives "tar.gz".
  size_t dot = lastDot ? name.rfind('.') : name.find('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// Digit runs compared by value, whatever their length.
int CompareNumbers(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a[0] == '0') a.remove_prefix(1);
  while (b.size() > 1 && b[0] == '0') b.remove_prefix(1);
  // Without leading zeros the longer run is the larger number, and runs of equal length compare
  // correctly as text. Nothing is converted to an integer, so no run can overflow; "007" and "7"
  // are equal.
  if (a.size() != b.size()) return a.size() > b.size() ? 1 : -1;
  int c = a.compare(b);
  return c > 0 ? 1 : c < 0 ? -1 : 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string FatFormName(std::string_view name, size_t maxBytes) {
  // Thirteen characters are enough to tell whether the name is too long. If they are all ASCII,
  // bytes equal columns and the shortcut below applies: 12 characters stay whole, 13 become 11 and
  // the marker.
  size_t ascii = 0;
  while (ascii < name.size() && ascii < 13 && static_cast<unsigned char>(name[ascii]) < 0x80) ++ascii;
  if (maxBytes >= 12 && ascii == std::min<size_t>(name.size(), 13))
    return name.size() <= 12 ? std::string(name) : std::string(name.substr(0, 11)) + '\x10';
  // First test whether the whole name fits, both in twelve columns and in maxBytes; stepping back
  // by character starts keeps multi-byte characters intact.
  size_t n = platform::CutToWidth(name, 12);
  while (n > 0 && n > maxBytes) n = platform::PrevCharStart(name, n);
  if (n == name.size()) return std::string(name);
  // The name has to be cut, so it is measured again for eleven columns, with one byte set aside
  // for the marker.
  n = platform::CutToWidth(name, 11);
  while (n > 0 && n + 1 > maxBytes) n = platform::PrevCharStart(name, n);
  return std::string(name.substr(0, n)) + '\x10';
}

const char* DirList::ShownName(const DirEntry& e) const {
  // BuildDirList fills shortName only when DIRF_HPFS is off, so the flag must not change between
  // building and using a list. The pointer leads into the name pool or the entry itself and lasts
  // only until either moves.
  return (Listing.flags & DIRF_HPFS) ? Name(e) : e.shortName;
}

void ResetListing() {
  Listing = ListingState{};
  Listing.screenWidth = ScreenColumns();
  if (Listing.screenWidth < 16) Listing.screenWidth = 80;
  AttrRequired = AttrExcluded = 0;
  StartPaging(false);
}

int NaturalCompare(std::string_view x, std::string_view y, bool ascii) {
  size_t i = 0, j = 0;
  for (;;) {
    // Only when both sides stand at a digit are whole runs compared; a digit against another
    // character is compared as a plain character.
    if (!ascii && i < x.size() && j < y.size() && IsDigit(x[i]) && IsDigit(y[j])) {
      size_t ie = i, je = j;
      while (ie < x.size() && IsDigit(x[ie])) ++ie;
      while (je < y.size() && IsDigit(y[je])) ++je;
      int c = CompareNumbers(x.substr(i, ie - i), y.substr(j, je - j));
      // Runs of equal value are skipped even if their lengths differ, so "a01" and "a1" compare
      // equal here; CompareDirEntries separates them by their bytes.
      if (c) return c;
      i = ie;
      j = je;
      continue;
    }
    // The end of a text reads as 0, which puts "AB" before "ABC".
    const unsigned char cx = i < x.size() ? static_cast<unsigned char>(x[i]) : 0;
    const unsigned char cy = j < y.size() ? static_cast<unsigned char>(y[j]) : 0;
    if ((cx | cy) < 0x80) {
      int a = cx >= 'a' && cx <= 'z' ? cx - 32 : cx;
      int b = cy >= 'a' && cy <= 'z' ? cy - 32 : cy;
      // Equal and zero means both texts ended together, the only way out of the loop with 0.
      if (a != b || a == 0) return a - b;
      ++i;
      ++j;
      continue;
    }
    // Outside ASCII by case keys (every one above the ASCII keys).
    size_t la = 0, lb = 0;
    uint32_t a = i < x.size() ? platform::CaseKey(x, i, la) : 0;
    uint32_t b = j < y.size() ? platform::CaseKey(y, j, lb) : 0;
    if (a != b) return a < b ? -1 : 1;
    i += la;
    j += lb;
  }
}

int CompareDirEntries(const DirList& list, const DirEntry& a, const DirEntry& b) {
  const std::string& keys = Listing.sortKeys;
  // An 'r' anywhere in the keys reverses the final result, including the directories-first and
  // name tie-breaks, whereas '-' turns round only the key right after it.
  const bool reverse = keys.find('r') != std::string::npos;
  const bool hpfs = (Listing.flags & DIRF_HPFS) != 0;
  bool ascii = false;
  int result = 0;
  bool negate = false;
  for (size_t k = 0; k < keys.size() && result == 0; ++k) {
    char key = keys[k];
    if (key == '-') {
      negate = true;
      continue;
    }
    int r = 0;
    switch (key) {
      case 'a':
        // Affects only the text keys that follow it and the closing name comparison; for "na" the
        // 'n' still compares digit runs by value.
        ascii = true;
        break;
      case 'd':
      case 't':
        if (a.date != b.date) r = a.date < b.date ? -1 : 1;
        else {
          // The 24-hour value is put back above the minutes and seconds (the low 11 bits), as the
          // stored 12-hour form would place 1 pm before 11 am.
          unsigned ta = (Hour24(a) << 11) | (a.time & 0x7FF), tb = (Hour24(b) << 11) | (b.time & 0x7FF);
          if (a.ampm == ' ') ta = a.time;
          if (b.ampm == ' ') tb = b.time;
          r = ta < tb ? -1 : ta > tb ? 1 : 0;
        }
        break;
      case 'e':
        r = NaturalCompare(Extension(list.ShownName(a), hpfs), Extension(list.ShownName(b), hpfs), ascii);
        break;
      case 's':
      case 'z':
        r = a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
        break;
      case 'i':
        r = NaturalCompare(list.Description(a), list.Description(b), ascii);
        break;
      case 'n':
        r = NaturalCompare(list.ShownName(a), list.ShownName(b), ascii);
        break;
      case 'g':
        if (a.IsDirectory() != b.IsDirectory()) r = a.IsDirectory() ? -1 : 1;
        break;
      default:
        break;
    }
    result = negate ? -r : r;
    negate = false;
  }
  // Reached when no key decided, also with no keys at all: directories come first, then names in
  // order.
  if (result == 0) {
    if (a.IsDirectory() != b.IsDirectory()) result = a.IsDirectory() ? -1 : 1;
    else result = NaturalCompare(list.ShownName(a), list.ShownName(b), ascii);
    // Linux keeps names that differ only in case apart: order them too.
    if (result == 0) result = std::strcmp(list.Name(a), list.Name(b));
  }
  return reverse ? -result : result;
}

namespace {

// Sort keys: one byte string per entry whose byte order is the order of
// CompareDirEntries, so the sort compares bytes instead of walking names.

// A text as NaturalCompare orders it: ASCII upper-cased; a digit run (unless
// `ascii`) as '0', its length without leading zeros (two bytes) and those
// digits, so runs compare by value and against any other character as a
// digit would; other characters as three bytes of their case key, above
// ASCII. A NUL ends the text below every character. False when a case key
// does not fit.
bool AppendTextKey(std::string& key, std::string_view s, bool ascii) {
  // At most three bytes a byte (a lone digit becomes four), and the NUL.
  const size_t base = key.size();
  // Sized for the worst case up front, so the loop can write through a raw pointer without checks;
  // the surplus is cut off at the end.
  key.resize(base + 4 * s.size() + 1);
  char* out = key.data() + base;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      size_t len;
      const uint32_t k = platform::CaseKey(s, i, len);
      // The lead byte is 0x80 plus the bits of the case key above 16, so it sorts after ASCII and
      // must fit in one byte. Refusing larger keys sends the whole list to the comparison sort.
      if (k >> 16 >= 0x7F) return false;
      *out++ = static_cast<char>(0x80 + (k >> 16));
      *out++ = static_cast<char>((k >> 8) & 0xFF);
      *out++ = static_cast<char>(k & 0xFF);
      i += len;
    } else if (!ascii && IsDigit(static_cast<char>(c))) {
      size_t end = i;
      while (end < s.size() && IsDigit(s[end])) ++end;
      while (i + 1 < end && s[i] == '0') ++i;
      // "FILE9" ends in '0', 0, 1, '9' and "FILE10" in '0', 0, 2, '1', '0', so the length byte
      // already puts 9 before 10. The zero-skipping loop leaves at least one digit, so n is never
      // 0.
      const size_t n = end - i;
      if (n > 0xFFFF) return false;
      *out++ = '0';
      *out++ = static_cast<char>(n >> 8);
      *out++ = static_cast<char>(n & 0xFF);
      std::memcpy(out, s.data() + i, n);
      out += n;
      i = end;
    } else {
      *out++ = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      ++i;
    }
  }
  *out++ = '\0';
  key.resize(static_cast<size_t>(out - key.data()));
  return true;
}

// Writes the most significant byte first, so that byte order is numeric order for unsigned types:
// 0x0102 gives 01 02. Complementing each byte reverses the order (FE FD). The width is fixed by T,
// which keeps the following keys aligned between entries.
template <typename T>
void AppendNumberKey(std::string& key, T value, bool negate) {
  for (int shift = static_cast<int>(sizeof(T) * 8) - 8; shift >= 0; shift -= 8) {
    const auto byte = static_cast<unsigned char>(value >> shift);
    key += static_cast<char>(negate ? ~byte : byte);
  }
}

// Negated text keys have no byte form: those lists take the comparison.
bool KeysFitBytes(std::string_view keys) {
  bool negate = false;
  for (char k : keys) {
    if (k == '-') {
      negate = true;
      continue;
    }
    // The '-' counts only for the next letter: "-sn" passes because it belongs to 's', while "-n"
    // does not.
    if (negate && (k == 'e' || k == 'i' || k == 'n')) return false;
    negate = false;
  }
  return true;
}

// The key of one entry, key by key as CompareDirEntries takes them.
bool AppendSortKey(std::string& key, const DirList& list, const DirEntry& e) {
  // The parts are simply joined. Each has a fixed width or ends in NUL, so a difference in an
  // earlier key decides before later ones are reached. 'r' is not encoded here; SortByKeys applies
  // it while comparing.
  const std::string& keys = Listing.sortKeys;
  const bool hpfs = (Listing.flags & DIRF_HPFS) != 0;
  bool ascii = false, negate = false;
  for (char k : keys) {
    if (k == '-') {
      negate = true;
      continue;
    }
    bool ok = true;
    switch (k) {
      case 'a': ascii = true; break;
      case 'd':
      case 't':
        AppendNumberKey(key, e.date, negate);
        AppendNumberKey(key, static_cast<uint16_t>(e.ampm == ' ' ? e.time : (Hour24(e) << 11) | (e.time & 0x7FF)), negate);
        break;
      case 'e': ok = AppendTextKey(key, Extension(list.ShownName(e), hpfs), ascii); break;
      case 's':
      case 'z': AppendNumberKey(key, e.size, negate); break;
      case 'i': ok = AppendTextKey(key, list.Description(e), ascii); break;
      case 'n': ok = AppendTextKey(key, list.ShownName(e), ascii); break;
      case 'g': AppendNumberKey(key, static_cast<uint8_t>(e.IsDirectory() ? 0 : 1), negate); break;
      default: break;
    }
    if (!ok) return false;
    negate = false;
  }
  // The tie-breaks of CompareDirEntries in the same order: directory before file, shown name, then
  // the raw bytes of the name.
  key += e.IsDirectory() ? '\0' : '\1';
  if (!AppendTextKey(key, list.ShownName(e), ascii)) return false;
  key.append(list.Name(e));
  return true;
}

// False when some entry has no key; the list is then unchanged.
bool SortByKeys(DirList& list) {
  const size_t n = list.entries.size();
  std::string pool;
  pool.reserve(n * 24);
  std::vector<uint32_t> start(n + 1);
  for (size_t i = 0; i < n; ++i) {
    start[i] = static_cast<uint32_t>(pool.size());
    // Key positions are kept in 32 bits, so a larger pool is given up before a position could be
    // truncated.
    if (!AppendSortKey(pool, list, list.entries[i]) || pool.size() > UINT32_MAX) return false;
  }
  start[n] = static_cast<uint32_t>(pool.size());
  // The first eight bytes, big-endian, settle most comparisons; equal keys
  // keep their order (a name listed twice by an include list).
  struct Item {
    uint64_t head;
    uint32_t index;
  };
  std::vector<Item> order(n);
  for (size_t i = 0; i < n; ++i) {
    // Keys shorter than eight bytes are padded with zeros. With no sort keys a file "a" has the
    // key 01 41 00 61, so its head is 0x0141006100000000. Padding can make heads equal but never
    // reverse an order, and equal heads go on to the full comparison.
    uint64_t h = 0;
    for (uint32_t j = start[i]; j < start[i] + 8; ++j)
      h = h << 8 | (j < start[i + 1] ? static_cast<unsigned char>(pool[j]) : 0);
    order[i] = {h, static_cast<uint32_t>(i)};
  }
  const bool reverse = Listing.sortKeys.find('r') != std::string::npos;
  std::sort(order.begin(), order.end(), [&](const Item& x, const Item& y) {
    // Throwing here is harmless to the list, as only `order` is being rearranged.
    if (BreakFlag) throw BreakException{};
    if (x.head != y.head) return reverse ? y.head < x.head : x.head < y.head;
    const std::string_view a(pool.data() + start[x.index], start[x.index + 1] - start[x.index]);
    const std::string_view b(pool.data() + start[y.index], start[y.index + 1] - start[y.index]);
    const int c = a.compare(b);
    if (c != 0) return reverse ? c > 0 : c < 0;
    // The index makes std::sort behave like a stable sort, in reverse order too, matching the
    // std::stable_sort in SortDirList.
    return x.index < y.index;
  });
  // The records are copied aside and swapped in last, so running out of memory at any point leaves
  // the list intact for the fallback.
  std::vector<DirEntry> sorted;
  sorted.reserve(n);
  for (const Item& item : order) sorted.push_back(list.entries[item.index]);
  list.entries.swap(sorted);
  return true;
}

}  // namespace

void SortDirList(DirList& list) {
  // The order is total (names equal but for case are ordered by their
  // bytes), so any correct sort gives the same list.
  // A break ends the listing, mid-sort too (a million entries take a while).
  try {
    if (KeysFitBytes(Listing.sortKeys) && SortByKeys(list)) return;
  } catch (const std::bad_alloc&) {
    // The comparison needs no extra memory.
  }
  std::stable_sort(list.entries.begin(), list.entries.end(), [&list](const DirEntry& x, const DirEntry& y) {
    if (BreakFlag) throw BreakException{};
    return CompareDirEntries(list, x, y) < 0;
  });
}

size_t ParseSortKeys(std::string_view text) {
  constexpr std::string_view kLetters = "-adeginsurtz";
  constexpr size_t kMax = 13;
  size_t j = !text.empty() && text[0] == ':' ? 1 : 0;
  std::string keys;
  // ":-sn/p" stores "-sn" and returns 4, counting the colon. Letters are stored in lower case, the
  // form the key switches test for.
  for (; j < text.size() && keys.size() < kMax; ++j) {
    char k = static_cast<char>(platform::LowerChar(static_cast<unsigned char>(text[j])));
    if (kLetters.find(k) == std::string_view::npos) break;
    keys += k;
  }
  // Replaces the earlier keys; a text without valid letters clears them.
  Listing.sortKeys = keys;
  return j;
}

int BuildDirList(uint32_t findFlags, std::string_view specText, DirList& list) {
  std::string spec(specText);
  const uint32_t flags = Listing.flags;
  const bool hpfs = (flags & DIRF_HPFS) != 0;
  const bool twelve = Is12Hour();
  FindRecord rec;
  try {
    // The whole list is built before anything is shown.
    findFlags |= FIND_QUIET | FIND_WHOLE_LIST;
    for (bool ok = FindFile(FindMode::First, spec, findFlags, rec); ok;
         ok = FindFile(FindMode::Next, spec, findFlags, rec)) {
      if (BreakFlag) throw BreakException{};
      std::string_view name(rec.name, rec.nameLength);
      if ((flags & DIRF_BARE) && (name == "." || name == "..")) continue;
      Reserve(list.entries, list.entries.size() + 1, kEntryBlock);
      DirEntry e;
      e.attributes = static_cast<uint8_t>(rec.attributes);
      // Needs the attributes set just above, since IsDirectory reads them.
      e.size = e.IsDirectory() ? 0 : rec.size;
      e.date = rec.writeDate;
      e.time = rec.writeTime;
      e.eaSize = rec.eaSize == 4 ? 0 : rec.eaSize;
      if (hpfs) {
        if (Listing.timeField == 1) {
          e.date = rec.accessDate;
          e.time = rec.accessTime;
        } else if (Listing.timeField == 2) {
          e.date = rec.creationDate;
          e.time = rec.creationTime;
        }
        // The longest name settles the column count: 36 bytes on an 80-column screen allow 80 / 40
        // = 2. The count only shrinks, never below 1, and stays in Listing after this call.
        if (!(flags & DIRF_FAT_ON_HPFS) && Listing.columns > 1)
          Listing.columns = std::max(1, std::min(Listing.columns, Listing.screenWidth / static_cast<int>(name.size() + 4)));
      }
      Reserve(list.names, list.names.size() + name.size() + 1, kNameBlock);
      // Taken before the append, so it is the offset where this name will begin.
      e.longName = static_cast<uint32_t>(list.names.size());
      list.names.append(name);
      list.names.push_back('\0');
      if (!hpfs) {
        // The FAT form shows at most twelve characters; longer names end in
        // the marker.
        const bool keepCase = (flags & DIRF_UPPER) || (Config().UpperCase && !(flags & DIRF_LOWER));
        // Directory names keep their case whatever the flags. The limit of 12 bytes leaves the
        // last byte of the zero-filled shortName as its terminator, which the memcpy does not
        // write.
        std::string s = FatFormName(e.IsDirectory() || keepCase ? std::string(name) : platform::LowerText(name),
                                    sizeof e.shortName - 1);
        std::memcpy(e.shortName, s.data(), s.size());
      }
      if (twelve) {
        // 13:30 becomes 1:30 with 'p', 0:15 becomes 12:15 with 'a', and 12:00 stays 12 with 'p'.
        // Hour24 undoes this for sorting.
        unsigned h = e.time >> 11;
        e.ampm = h >= 12 ? 'p' : 'a';
        if (h >= 12) h -= 12;
        if (h == 0) h = 12;
        // A zero time with a date is midnight and is stored as 12 'a'; only when both are zero is
        // there no time, and the mark stays blank.
        if (e.time || e.date) e.time = static_cast<uint16_t>((e.time & 0x7FF) | (h << 11));
        else e.ampm = ' ';
      }
      list.entries.push_back(e);
    }
  } catch (const std::bad_alloc&) {
    FreeDirList(list);
    return ReportError(ERROR_NOT_ENOUGH_MEMORY);
  }
  // Looked at once more after the loop, so that a break during the last search is not reported as
  // an empty listing.
  if (BreakFlag) throw BreakException{};
  // The result is 0 here as well, so a caller has to check the entry count to notice that nothing
  // was found.
  if (list.entries.empty() && !(flags & DIRF_SUBDIRS)) ReportError(NotFoundError(specText), WithoutQuotes(specText));
  return 0;
}

void FreeDirList(DirList& list) {
  // Swapping with an empty temporary gives the memory back, which clear() would not.
  std::vector<DirEntry>().swap(list.entries);
  std::string().swap(list.names);
  // The single NUL must remain, because entries without a description point to position 0.
  list.descriptions.assign(1, '\0');
  list.descriptions.shrink_to_fit();
}

std::vector<ColorRule> ParseColorDir(std::string_view text, int defaultFg, int defaultBg) {
  std::vector<ColorRule> rules;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && j - i < 29 && text[j] != ' ' && text[j] != '\t' && text[j] != ':' && text[j] != ';') ++j;
    if (j == i) {
      ++i;
      continue;
    }
    std::string word(text.substr(i, j - i));
    // The search runs past further words, so in "EXE COM:bright red" both EXE and COM find the
    // same colon and get the same colour.
    size_t colon = text.find(':', j);
    std::string_view colorText;
    if (colon != std::string_view::npos) {
      size_t semi = text.find(';', colon + 1);
      colorText = text.substr(colon + 1, std::min<size_t>(30, (semi == std::string_view::npos ? text.size() : semi) - colon - 1));
    }
    int fg = -1, bg = -1;
    ParseColorWords(colorText, fg, bg);
    // A colour the text does not name comes from the defaults, so a rule may give the foreground
    // alone.
    if (fg < 0) fg = defaultFg;
    if (bg < 0) bg = defaultBg;
    if (rules.size() == rules.capacity()) rules.reserve(rules.size() + 32);
    // Background in the high four bits, foreground in the low: background 1 and foreground 7 give
    // 0x17.
    rules.push_back({word, (bg << 4) + fg});
    i = j;
    // After a colon the scan jumps to the next ';', or the colour words would be read as
    // extensions. After any other separator it moves on to the next word of the same rule.
    if (i < text.size() && text[i] == ':') {
      size_t semi = text.find(';', i);
      i = semi == std::string_view::npos ? text.size() : semi;
    } else {
      ++i;
    }
  }
  return rules;
}

int ColorForEntry(const std::vector<ColorRule>& rules, std::string_view name, uint32_t attributes) {
  // Counts from the first dot, leading dots included, so ".profile" has the extension "profile"
  // here, unlike in Extension.
  size_t dot = name.find('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  static const struct {
    const char* word;
    uint32_t bit;
  } kAttributeWords[] = {{"DIRS", FILE_DIRECTORY}, {"RDONLY", FILE_READONLY}, {"HIDDEN", FILE_HIDDEN},
                         {"SYSTEM", FILE_SYSTEM}, {"ARCHIVE", FILE_ARCHIVED}};
  for (const auto& r : rules) {
    // The rules are tried in their written order and the first hit wins, whether by extension or
    // by attribute word.
    if (WildMatch(r.word, ext) == 0) return r.color;
    // The shortest attribute word has four letters, so shorter rule words can skip that test.
    if (r.word.size() > 3) {
      for (const auto& w : kAttributeWords) {
        if (!(attributes & w.bit)) continue;
        if (platform::EqualNoCase(r.word, w.word)) return r.color;
      }
    }
  }
  return -1;
}

void ApplyColorDir(DirList& list, bool probe) {
  // When this returns early, entries keep the colour -1, normal output.
  if ((Listing.flags & DIRF_NO_COLORS) || !platform::IsConsole(1)) return;
  std::string text;
  // A non-empty environment variable takes precedence over the configured text.
  if (!GetEnvironmentValue("colordir", text) || text.empty()) text = std::string(ShellConfig().String(Config().ColorDir));
  if (text.empty()) return;
  int cell = ScreenColorAtCursor(probe);
  // Rules without a background take the one at the cursor, bits 4 to 6 of the cell: 0x1F gives 1.
  auto rules = ParseColorDir(text, 7, (cell >> 4) & 7);
  if (rules.empty()) return;
  // Matches against ShownName, so the list must be built first. The colour is stored in the entry
  // and moves with it when the list is sorted.
  for (auto& e : list.entries) e.color = static_cast<int16_t>(ColorForEntry(rules, list.ShownName(e), e.attributes));
}

}  // namespace qora
