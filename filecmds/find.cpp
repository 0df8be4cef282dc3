/*
 * Searches directories by pattern and turns typed names into full ones. FindFile takes a
 * specification one list element at a time, hands the platform a widened pattern and filters the
 * answers through Accept, which uses WildMatch for the sets and AttrRequired and AttrExcluded for
 * attribute selection. The record carries the handle and the parsed element from call to call, so
 * a First call must come before Next on the same record. MakeFullName resolves a name against a
 * drive's current directory and settles its case with FixNameCase; IsDirectory, MakeFullTargetName
 * and ForEachSubdirectory build on these two.
 */
#include "filecmds/find.h"

#include <vector>

#include "core/config.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "core/types.h"
#include "platform/country.h"
#include "platform/devices.h"
#include "platform/files.h"
#include "platform/io.h"
#include "platform/names.h"
#include "platform/volume.h"
#include "platform/text.h"

namespace qora {

// Shared by every search that passes FIND_ATTR_SELECT. ParseAttrSelect adds to what is already
// here, so a value stays in force until it is cleared.
uint8_t AttrRequired = 0;
uint8_t AttrExcluded = 0;

namespace {

constexpr size_t kElementMax = 261;
constexpr size_t kFullNameMax = 260;
constexpr size_t kPathPartMax = 249;

unsigned char Up(char c) { return platform::UpperChar(static_cast<unsigned char>(c)); }
bool IsSep(char c) { return c == '\\' || c == '/' || c == ':'; }

// Where the name part of a specification starts.
size_t NamePos(std::string_view spec) {
  size_t sep = spec.find_last_of("\\/:");
  return sep == std::string_view::npos ? 0 : sep + 1;
}

// The pattern the platform sees: a set in the name part becomes '?', quotes
// go. Inside quotes, and in the directory part, '[' is a character (Linux
// names often hold brackets).
std::string PlatformPattern(std::string_view element) {
  const size_t namePos = NamePos(element);
  std::string out;
  out.reserve(element.size());
  bool quoted = false;
  for (size_t i = 0; i < element.size(); ++i) {
    char c = element[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '[' && !quoted && i >= namePos) {
      // '?' lets through at least every name the set would, and Accept narrows the result later:
      // "[a-c]*.txt" is searched as "?*.txt". A set with no ']' swallows the rest of the element.
      size_t close = element.find(']', i + 1);
      i = close == std::string_view::npos ? element.size() : close;
      out += '?';
    } else {
      out += c;
    }
  }
  return out;
}

// The name part as the matcher reads it: quotes go, and a '[' or ';' that
// stood inside them becomes a set of that one character.
std::string MatcherPattern(std::string_view namePart) {
  std::string out;
  out.reserve(namePart.size());
  bool quoted = false;
  for (char c : namePart) {
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted && (c == '[' || c == ';')) {
      // A quoted ';' becomes "[;]" and a quoted '[' becomes "[[]", which InSet reads as sets
      // holding just that character.
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

// Quotes a ';' so that it stays part of a name in an include list.
std::string QuoteSemicolons(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == ';') out += "\";\"";
    else out += c;
  }
  return out;
}

// The case-folded character of `s` at `i` (0 at the end); its length in `len`.
uint32_t KeyAt(std::string_view s, size_t i, size_t& len) {
  if (i >= s.size()) {
    len = 0;
    return 0;
  }
  return platform::CaseKey(s, i, len);
}

// Tests the name's character `key` against the set at p[i] ('['); i moves
// past its ']'. Ranges compare case-folded character codes.
bool InSet(std::string_view p, size_t& i, uint32_t key) {
  // The caller makes sure the name still has a character here; the end of a name must not be
  // tested, or a negated set would match it.
  ++i;
  bool negate = false;
  if (i < p.size() && p[i] == '!') {
    negate = true;
    ++i;
  }
  bool found = false;
  while (i < p.size() && p[i] != ']') {
    size_t la, lb;
    uint32_t a = KeyAt(p, i, la);
    if (p[i] == '?') {
      // Inside a set, '?' stands for any character.
      found = true;
      // A '-' just before the ']' is no range: "[a-]" matches an 'a' or a '-'.
      ++i;
    } else if (i + la + 1 < p.size() && p[i + la] == '-' && p[i + la + 1] != ']') {
      uint32_t b = KeyAt(p, i + la + 1, lb);
      if (key >= a && key <= b) found = true;
      i += la + 1 + lb;
    } else {
      if (key == a) found = true;
      i += la;
    }
  }
  if (i < p.size()) ++i;  // the ']'
  return found != negate;
}

bool Probe(std::string_view name, uint32_t flags) {
  FindRecord rec;
  // A copy, because FindFile rewrites the specification as a list advances. The own handle keeps
  // the test from ending a search on the shared handle, and the record closes it on return.
  std::string spec(name);
  return FindFile(FindMode::First, spec, flags | FIND_OWN_HANDLE, rec, nullptr);
}

bool Accept(const FindRecord& rec, uint32_t flags, std::string_view pattern) {
  std::string_view name(rec.name, rec.nameLength);
  if (flags & FIND_DIRS_ONLY) {
    if (!(rec.attributes & FILE_DIRECTORY) || name == "." || name == "..") return false;
  }
  if (flags & FIND_ATTR_SELECT) {
    if ((rec.attributes & AttrRequired) != AttrRequired || (rec.attributes & AttrExcluded) != 0) return false;
  }
  // Needed even after the platform's own match, since PlatformPattern turned the sets into '?'.
  return WildMatch(pattern, name) == 0;
}

}  // namespace

void FindRecord::Close() {
  // The shared handle is left alone. Clearing the flag makes a second Close, such as the
  // destructor's, do nothing.
  if (ownHandleOpen) platform::FindClose(handle);
  ownHandleOpen = false;
}

// Each pass of the outer loop handles one list element. Next resumes the current element; when it
// runs out, the specification is rewritten to the following element and mode returns to First, so
// a caller sees one unbroken run of entries.
bool FindFile(FindMode mode, std::string& spec, uint32_t flags, FindRecord& rec, std::string* fullName) {
  const bool own = (flags & FIND_OWN_HANDLE) != 0;
  size_t namePos = NamePos(spec);
  if (mode == FindMode::First) {
    rec.Close();
    rec.handle = own ? platform::HDIR_CREATE : platform::HDIR_SYSTEM;
  }
  FindRecord::Element& el = rec.element;
  for (;;) {
    const bool first = mode == FindMode::First;
    // The element is parsed again only when the specification differs from the one last parsed, so
    // Next calls within one element reuse the patterns.
    if (first || el.spec != spec) {
      // Emptied first and set again at the end, so a parse that fails halfway is not taken for a
      // finished one.
      el.spec.clear();
      long end = ScanUnquoted(spec, ";", "\"[");
      if (end < 0) {
        rec.Close();
        return false;
      }
      const size_t stop = static_cast<size_t>(end);
      el.text = spec.substr(0, std::min(stop, kElementMax));
      el.rest = stop < spec.size() ? spec.substr(stop + 1) : std::string();
      // Later elements borrow the first one's directory, so they may not bring their own. This
      // also means namePos, found from the last separator of the whole text, belongs to the first
      // element.
      if (el.rest.find_first_of("\\/:") != std::string::npos) {
        rec.Close();
        ReportError(MSG_SYNTAX_ERROR, el.rest);
        return false;
      }
      el.work = PlatformPattern(el.text);
      const size_t nameEnd = std::max(stop, namePos);
      el.pattern = MatcherPattern(std::string_view(spec).substr(namePos, nameEnd - namePos));
      // Tested on the platform pattern, where a set has become '?', so "[ab].txt" counts as wild.
      el.wild = el.work.find_first_of("?*") != std::string::npos;
      el.spec = spec;
    }
    const std::string& element = el.text;
    const std::string& rest = el.rest;
    const std::string& work = el.work;
    uint32_t err;
    if (first) {
      err = platform::FindFirst(work, rec.handle,
                                (flags & FIND_ATTR_MASK) | (flags & FIND_NAMES_ONLY ? platform::FIND_NAMES_ONLY : 0) |
                                    (flags & FIND_WHOLE_LIST ? platform::FIND_READ_AHEAD : 0) |
                                    (flags & FIND_DIRS_ONLY ? platform::FIND_DIRECTORIES_ONLY : 0),
                                rec);
      // Recorded only after success, so Close does not try to close a handle that was not opened.
      if (!err && own) rec.ownHandleOpen = true;
    } else if (!el.wild) {
      err = ERROR_NO_MORE_FILES;  // a plain name has one match at most
    } else {
      err = platform::FindNext(rec.handle, rec);
    }
    mode = FindMode::Next;
    const std::string& pattern = el.pattern;
    // A pattern may pass over a whole huge directory inside one call: it
    // gives way to Ctrl+C (a plain name, one entry at most, never does).
    const bool wild = el.wild;
    while (!err) {
      if (wild && BreakFlag) {
        rec.Close();
        return false;
      }
      if (Accept(rec, flags, pattern)) {
        if (fullName) {
          size_t dirEnd = NamePos(work);
          std::string name(rec.name, std::min<size_t>(rec.nameLength, kElementMax));
          *fullName = work.substr(0, dirEnd) + name;
          FixNameCase(*fullName);
        }
        return true;
      }
      err = platform::FindNext(rec.handle, rec);
    }
    // Running out of entries after a match is silent. If the platform found entries but Accept
    // refused them all, the error is "no more files", which is reported as "file not found".
    if (first && !(flags & FIND_QUIET)) {
      if (err == ERROR_NO_MORE_FILES) err = ERROR_FILE_NOT_FOUND;
      ReportError(err, WithoutQuotes(element).substr(0, kElementMax));
    }
    rec.Close();
    if (rest.empty()) return false;
    // The next element takes the first one's directory.
    std::string dir = QuoteSemicolons(WithoutQuotes(std::string_view(spec).substr(0, namePos)));
    // "c:\src\*.c;*.h" becomes "c:\src\*.h". A ';' in the directory is quoted again, or the next
    // parse would split the list there.
    spec = dir + rest;
    namePos = dir.size();
    mode = FindMode::First;
    rec.handle = own ? platform::HDIR_CREATE : platform::HDIR_SYSTEM;
  }
}

std::string WithoutQuotes(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '"') out += c;
  return out;
}

bool FileExists(std::string_view name) { return Probe(name, FIND_FILE_EXISTS); }
bool EntryExists(std::string_view name) { return Probe(name, FIND_ENTRY_EXISTS); }

bool AnyFileMatches(std::string_view pattern) { return EntryExists(pattern); }

// Hidden and system entries are not visited, as the mask holds only the directory bit. When the
// visitor returns false the loop ends and the record closes its handle on leaving.
void ForEachFileMatch(std::string_view pattern,
                      const std::function<bool(const std::string& name, bool directory)>& visit) {
  std::string spec(pattern), full;
  FindRecord rec;
  for (bool ok = FindFile(FindMode::First, spec, FIND_QUIET | FIND_OWN_HANDLE | FILE_DIRECTORY, rec, &full); ok;
       ok = FindFile(FindMode::Next, spec, FIND_QUIET | FIND_OWN_HANDLE | FILE_DIRECTORY, rec, &full)) {
    std::string_view name(rec.name, rec.nameLength);
    if (name == "." || name == "..") continue;
    if (!visit(full, (rec.attributes & FILE_DIRECTORY) != 0)) break;
  }
}

// Character by character; a star slides the literal segment after it along
// the name and keeps its first fit, so the time is at most name length times
// pattern length.
int WildMatch(std::string_view P, std::string_view N) {
  // Must come first: "." and ".." are reduced to empty names below.
  if (P == "*" || P == "*.*") return 0;  // every name, "." and ".." too
  if (N.substr(0, 2) == "..") N.remove_prefix(2);
  else if (N == ".") N = {};
  size_t p = 0, n = 0;
  // Reading past either end yields '\0', so the loop needs no separate bounds checks for these
  // reads.
  auto pc = [&](size_t i) -> char { return i < P.size() ? P[i] : '\0'; };
  auto nc = [&](size_t i) -> char { return i < N.size() ? N[i] : '\0'; };
  auto step = [&](size_t i) { return platform::CharLength(N, i); };
  size_t lp, ln;
  bool star = false;
  for (;;) {
    while (pc(p) == '"') ++p;
    char c = pc(p);
    if (c == '*') {
      star = true;
      ++p;
      while (pc(p) == '*' || pc(p) == '?') ++p;
      continue;
    }
    if (c == '?') {
      if (nc(n) == '.') {
        while (pc(p) == '?' || pc(p) == '*') ++p;
        if (pc(p) == '.') ++p;
        ++n;
      } else {
        n += step(n);
        ++p;
      }
      continue;
    }
    if (c == '[' && !star && n < N.size()) {
      // InSet moves p past the set, and KeyAt has set ln before the name advances by it.
      if (!InSet(P, p, KeyAt(N, n, ln))) return 1;
      n += ln;
      continue;
    }
    if (star) {
      // Slide the literal segment after the star along the name.
      const size_t seg = p;
      // start is where the present attempt began. On a mismatch the attempt restarts one character
      // further on, with p back at the segment's beginning.
      size_t start = n;
      for (;;) {
        char s = pc(p);
        // The segment fits up to the next wildcard. The earliest fit is enough, as it leaves the
        // most of the name for what follows.
        if (s == '*' || s == '?') break;
        if (n >= N.size()) break;
        uint32_t key = KeyAt(N, n, ln);
        if (s == '[') {
          size_t q = p;
          if (InSet(P, q, key)) {
            p = q;
            n += ln;
            continue;
          }
        } else if (s != '\0' && KeyAt(P, p, lp) == key) {
          p += lp;
          n += ln;
          continue;
        }
        // Also reached when the pattern has ended but the name has not, so a final segment must
        // fit at the end of the name: "*.c" on "a.c.c" passes over the first ".c" and takes the
        // second.
        n = start += step(start);
        p = seg;
      }
      // The name ran out with a set still to be filled, and a set needs a character.
      if (pc(p) == '[') return 1;
      star = false;
      continue;
    }
    if (c != '\0' && n < N.size() && KeyAt(P, p, lp) == KeyAt(N, n, ln)) {
      p += lp;
      n += ln;
      continue;
    }
    // A dot in the pattern may match the end of the name, so "makefile.*" also finds "makefile".
    if (c == '.' && n >= N.size()) {
      ++p;
      continue;
    }
    break;
  }
  char c = pc(p);
  // The pattern ends here, so the result is zero only if the name has been used up as well.
  if (c == ';' || c == '=' || c == '"') return static_cast<unsigned char>(nc(n));
  uint32_t kp = KeyAt(P, p, lp), kn = KeyAt(N, n, ln);
  return kp == kn ? 0 : kp < kn ? -1 : 1;
}

// An empty text or a lone ":" clears both masks; otherwise letters add to them, and the later of
// two conflicting letters wins. ":-hd" excludes hidden, requires directory and returns 4.
size_t ParseAttrSelect(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == ':') ++i;
  if (i >= text.size()) {
    AttrRequired = AttrExcluded = 0;
    return i;
  }
  while (i < text.size()) {
    bool minus = false;
    size_t j = i;
    if (text[j] == '-') {
      minus = true;
      ++j;
    }
    // A '-' with no letter after it is not consumed; the returned position points at it.
    if (j >= text.size()) break;
    uint8_t bit = 0;
    switch (Up(text[j])) {
      case 'R': bit = FILE_READONLY; break;
      case 'H': bit = FILE_HIDDEN; break;
      case 'S': bit = FILE_SYSTEM; break;
      case 'D': bit = FILE_DIRECTORY; break;
      case 'A': bit = FILE_ARCHIVED; break;
      default: break;
    }
    if (!bit) break;
    // Setting a bit in one mask removes it from the other; an attribute both required and excluded
    // would match nothing.
    if (minus) {
      AttrExcluded |= bit;
      AttrRequired &= static_cast<uint8_t>(~bit);
    } else {
      AttrRequired |= bit;
      AttrExcluded &= static_cast<uint8_t>(~bit);
    }
    i = j + 1;
  }
  return i;
}

// On failure the name is left as it was, since it is assigned only at the end. Success does not
// mean that the file exists.
bool MakeFullName(std::string& name) {
  if (name.empty()) return false;
  std::string n = WithoutQuotes(name);
  if (n.empty()) return false;
  // Network names, names with a later colon and pipe names have no drive directory to resolve
  // against, so they only lose their quotes.
  if (n.compare(0, 2, "\\\\") == 0 || n.find(':', 2) != std::string::npos ||
      (n.size() >= 6 && Up(n[0]) == '\\' && Up(n[1]) == 'P' && Up(n[2]) == 'I' && Up(n[3]) == 'P' && Up(n[4]) == 'E' &&
       n[5] == '\\')) {
    name = n;
    FixNameCase(name);
    return true;
  }
  std::string_view rest(n);
  std::string drivePrefix;
  if (rest.size() >= 2 && rest[1] == ':') {
    drivePrefix = std::string(rest.substr(0, 2));
    rest.remove_prefix(2);
  }
  std::string result;
  if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
    // A rooted name needs no current directory (it may have been removed).
    const int drive = DriveOf(drivePrefix);
    if (!DriveExists(drive)) {
      ReportError(ERROR_INVALID_DRIVE, Format("%c:", {static_cast<char>('A' + drive - 1)}));
      return false;
    }
    result = Format("%c:\\", {static_cast<char>('A' + drive - 1)});
  } else {
    // "d:name" starts from the current directory of drive d, not of the current drive.
    // CurrentDirOf has already given the message when it fails.
    auto cur = CurrentDirOf(drivePrefix);
    if (!cur) return false;
    result = *cur;
  }

  // Components made of three or more dots climb one level per extra dot
  // (and so always grow).
  const std::string expanded = platform::ExpandDots(rest);
  const bool longDots = expanded.size() != rest.size();
  if (longDots && drivePrefix.size() + expanded.size() >= 262 && n.find(';') == std::string::npos) {
    ReportError(ERROR_FILE_NOT_FOUND, name);
    return false;
  }

  std::string_view e(expanded);
  bool trailing = !e.empty() && (e.back() == '\\' || e.back() == '/');
  std::string last;
  for (size_t i = 0; i < e.size();) {
    size_t j = i;
    while (j < e.size() && e[j] != '\\' && e[j] != '/') ++j;
    std::string_view comp = e.substr(i, j - i);
    i = j + 1;
    if (comp.empty() || comp == ".") continue;
    last = comp;
    if (comp == "..") {
      // The root is as far up as this goes: "C:\a\b" becomes "C:\a", then "C:\", and stays there.
      if (result.size() > 3) {
        size_t sep = result.find_last_of('\\');
        result.resize(sep <= 2 ? 3 : sep);
      }
      continue;
    }
    AppendPath(result, comp);
  }
  // The loop drops separators, so a final one is put back here: "src\" keeps its mark as a
  // directory. After a component ending in a dot, such as "..", and at the root, none is added.
  if (trailing && !last.empty() && last.back() != '.' && result.size() > 3 && result.size() < kFullNameMax)
    result += '\\';
  name = result;
  FixNameCase(name);
  return true;
}

bool MakeSearchName(std::string& spec) {
  // Each quoted character that a search would read differently stands in
  // for itself as a control character while the name is made full.
  static constexpr std::string_view kSpecial = "[];", kStandIn = "\x01\x02\x03";
  // A name that already holds one of these control characters could not be told from a marked one
  // afterwards, so it takes the plain route.
  if (spec.find_first_of(kStandIn) != std::string::npos) return MakeFullName(spec);
  std::string marked;
  bool quoted = false, any = false;
  for (char c : spec) {
    size_t k = kSpecial.find(c);
    if (c == '"') quoted = !quoted;
    if (quoted && k != std::string_view::npos) {
      marked += kStandIn[k];
      any = true;
    } else {
      marked += c;
    }
  }
  if (!any) return MakeFullName(spec);
  if (!MakeFullName(marked)) return false;
  spec.clear();
  // The quotes return only around the marked characters: "photo[1].txt" typed in quotes ends as
  // photo"["1"]".txt behind its directory.
  for (char c : marked) {
    size_t k = kStandIn.find(c);
    if (k == std::string_view::npos) {
      spec += c;
    } else {
      spec += '"';
      spec += kSpecial[k];
      spec += '"';
    }
  }
  return true;
}

void FixNameCase(std::string& name) {
  if (IsCasePreserving(name)) return;
  name = Config().UpperCase ? platform::UpperText(name) : platform::LowerText(name);
}

bool IsCasePreserving(std::string_view name) {
  if (name.substr(0, 2) == "\\\\" || name.find(':', 2) != std::string_view::npos) return true;
  // One volume per directory is the rule; remember the last answer.
  static std::string lastDir, lastWritten;
  static bool lastAnswer = true;
  const std::string_view dir = name.substr(0, NamePos(name));
  // A full directory name as the last one was written needs no resolving.
  const bool absolute = dir.size() >= 3 && dir[1] == ':' && dir[2] == '\\';
  // The first of two shortcuts: the same spelling skips resolving the name. The one below skips
  // only the file system query, when a different spelling resolves to the same directory.
  if (absolute && !lastWritten.empty() && dir == lastWritten) return lastAnswer;
  std::string full;
  if (!platform::FullShellName(dir.empty() ? std::string_view(".") : dir, full)) return true;
  // A relative spelling is not remembered, as it may mean another directory after the current one
  // changes.
  lastWritten = absolute ? std::string(dir) : std::string();
  if (full == lastDir && !lastDir.empty()) return lastAnswer;
  lastDir = full;
  lastAnswer = platform::FileSystemName(full) != "FAT";
  return lastAnswer;
}

std::optional<std::string> PathPart(std::string_view name) {
  std::string s(name.substr(0, kPathPartMax));
  size_t sep = s.find_last_of("\\/:");
  if (sep == std::string::npos) return std::nullopt;
  // A final ".." names a directory, so it is kept instead of being cut off as a file name.
  if (s.compare(sep + 1, std::string::npos, "..") == 0) return s;
  s.resize(sep + 1);
  return s;
}

std::string SpecDirectory(std::string_view spec) {
  long end = ScanUnquoted(spec, ";", "\"[", true);
  // A failed scan leaves the text whole, so its last separator decides.
  if (end >= 0) spec = spec.substr(0, static_cast<size_t>(end));
  return PathPart(spec).value_or(std::string());
}

uint32_t NotFoundError(std::string_view spec) {
  std::string dir = SpecDirectory(spec);
  // Without a directory part the search was in the current directory, so only the file can be
  // missing.
  return dir.empty() || IsDirectory(dir) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

std::string NamePart(std::string_view name) {
  size_t sep = name.find_last_of("\\/:");
  std::string_view n = sep == std::string_view::npos ? name : name.substr(sep + 1);
  if (n == "..") return {};
  return std::string(n);
}

std::optional<std::string> ExtensionPart(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  // The dot must be in the last component: "dir.d\file" has no extension.
  if (name.find_first_of("\\/:", dot) != std::string_view::npos) return std::nullopt;
  std::string ext = ".";
  // "page.html" gives ".htm" and "file." gives just ".".
  for (size_t i = dot + 1; i < name.size() && ext.size() < 4 && name[i] != ';' && name[i] != '"'; ++i) ext += name[i];
  return ext;
}

void StripTrailingSeparators(std::string& name) {
  while (name.size() > 3 && (name.back() == '\\' || name.back() == '/')) name.pop_back();
}

std::string& AppendPath(std::string& path, std::string_view component) {
  if (path.size() > kFullNameMax) return path;
  // An empty path gets no separator, which would make the component a rooted name. None follows a
  // ':' either, so "d:" plus "x" stays relative to that drive's directory.
  if (!path.empty() && !IsSep(path.back())) path += '\\';
  path += component;
  return path;
}

bool MakeFullTargetName(std::string& target, bool& directory, bool& literal) {
  // Copied before the target is made full, because that removes the quotes.
  std::string search = target;
  if (!MakeFullName(target)) return false;
  // The full name has lost the quotes that made its brackets literal.
  literal = search.find('"') != std::string::npos && MakeSearchName(search) && search.find('"') != std::string::npos;
  // IsDirectory refuses an unquoted '[', so a literal name has to be tried in its quoted form too.
  directory = IsDirectory(target) || (literal && IsDirectory(search));
  return true;
}

bool IsDirectory(std::string_view name) {
  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    // Checked first so that a missing drive is answered quietly; MakeFullName would print a
    // message.
    if (!DriveExists(DriveOf(name))) return false;
    rest.remove_prefix(2);
  }
  bool quoted = false;
  for (char c : rest) {
    if (c == '"') quoted = !quoted;
    else if (!quoted && (c == '*' || c == '?' || c == '[' || c == ';')) return false;
  }
  std::string full(name.substr(0, kElementMax));
  if (!MakeFullName(full)) return false;
  // A bare drive or a root counts as a directory without asking the platform.
  if (full.size() == 2 && full[1] == ':') return true;
  if (full.size() == 3 && full[1] == ':' && (full[2] == '\\' || full[2] == '/')) return true;
  StripTrailingSeparators(full);
  uint32_t attributes = 0;
  if (platform::QueryFileMode(full, attributes)) return false;
  return (attributes & FILE_DIRECTORY) != 0;
}

bool IsDevice(std::string& name) {
  std::string n = name;
  // Two characters or fewer are left alone, so "A:" does not become "A"; "COM1:" loses its colon
  // and its directory part.
  if (n.size() > 2) {
    while (!n.empty() && n.back() == ':') n.pop_back();
    n = NamePart(n);
  }
  if (n.empty() || !platform::IsDeviceName(n)) return false;
  name = "\\dev\\" + n;
  return true;
}

bool IsPipeName(std::string_view name) {
  std::string_view n = name;
  if (n.substr(0, 2) == "\\\\") {
    // Skips the server: "\\srv\pipe\x" is tested as "\pipe\x".
    size_t sep = n.find('\\', 2);
    if (sep == std::string_view::npos) return false;
    n.remove_prefix(sep);
  }
  if (n.size() < 6 || n[0] != '\\' || n[5] != '\\') return false;
  for (size_t i = 1; i < 5; ++i)
    if (Up(n[i]) != "PIPE"[i - 1]) return false;
  return name.find_first_of("[?*") == std::string_view::npos;
}

std::optional<std::string> CurrentDirOf(std::string_view name, bool quiet) {
  int drive = DriveOf(name);
  char letter = static_cast<char>('A' + drive - 1);
  std::string dir;
  uint32_t err = drive >= 1 && drive <= 26 ? platform::QueryCurrentDirectory(letter, dir) : ERROR_INVALID_DRIVE;
  if (err) {
    if (!quiet) ReportError(err, Format("%c:", {letter}));
    return std::nullopt;
  }
  std::string out = Format("%c:\\", {letter});
  std::string_view tail(dir);
  // Drops the platform's own drive and root, which are written afresh above; min covers a shorter
  // answer.
  tail.remove_prefix(std::min<size_t>(3, tail.size()));
  out += tail.substr(0, 250);
  FixNameCase(out);
  return out;
}

int DriveOf(std::string_view name) {
  // 'A' is 65, so it gives 1. Other characters can give numbers outside the drive range, which
  // callers must test.
  if (name.size() >= 2 && name[1] == ':') return Up(name[0]) - 64;
  return platform::CurrentDrive() - 'A' + 1;
}

bool DriveExists(int drive) {
  // Keeps the shift count below between 0 and 31; drive 3 reads bit 2.
  if (drive < 1 || drive > 32) return false;
  return (platform::LogicalDriveMap() >> (drive - 1)) & 1;
}

bool IsRemoteDrive(int drive) {
  if (!DriveExists(drive)) return false;
  return platform::IsRemoteVolume(Format("%c:\\", {'A' + drive - 1}));
}

int ConfirmYesNo(std::string_view prompt) {
  // Falls back to handle 2 so that the question is not lost in redirected output.
  const int out = platform::IsConsole(1) ? 1 : 2;
  FormatToHandle(out, "%s (Y/N)? ", {prompt});
  for (;;) {
    int key = ReadKeyNoEcho();
    if (key < 0) {
      FormatToHandle(out, "\n");
      return -1;
    }
    // Codes from 256 up do not fit in a char; folding them could turn them into a Y or N.
    key = key < 256 ? Up(static_cast<char>(key)) : key;
    bool printable = key >= ' ' && key <= 254;
    if (printable) FormatToHandle(out, "%c", {key});
    if (key == 'Y' || key == 'N') {
      FormatToHandle(out, "\n");
      return key;
    }
    // Steps back over the echoed key so that the next one overwrites it.
    if (printable) FormatToHandle(out, "\b");
    // Redirected input is not flushed, so a later character in it can still answer.
    if (platform::IsConsole(0)) FlushKeyboard();
    Beep(Config().BeepFreq, Config().BeepLength);
  }
}

// Each letter has a fixed place: read-only plus archived gives "R__A_".
std::string AttrLetters(uint32_t attributes) {
  std::string s = "_____";
  if (attributes & FILE_READONLY) s[0] = 'R';
  if (attributes & FILE_HIDDEN) s[1] = 'H';
  if (attributes & FILE_SYSTEM) s[2] = 'S';
  if (attributes & FILE_ARCHIVED) s[3] = 'A';
  if (attributes & FILE_DIRECTORY) s[4] = 'D';
  return s;
}

// The inner block ends the search and closes its handle before the first visit, so a visitor that
// recurses does not hold one open handle per level.
bool ForEachSubdirectory(std::string_view spec,
                         const std::function<bool(const std::string& fullName, std::string_view name)>& visit,
                         uint32_t attributes) {
  std::string dirSpec = SpecDirectory(spec) + "*.*", sub;
  std::vector<std::pair<std::string, std::string>> subdirs;  // full name, name
  {
    FindRecord rec;
    // Only the directory, hidden and system bits choose what is entered.
    const uint32_t flags = FIND_DIRS_ONLY | FILE_DIRECTORY | FIND_QUIET | FIND_OWN_HANDLE | FIND_NAMES_ONLY |
                           (attributes & (FILE_HIDDEN | FILE_SYSTEM));
    for (bool more = FindFile(FindMode::First, dirSpec, flags, rec, &sub); more;
         more = FindFile(FindMode::Next, dirSpec, flags, rec, &sub)) {
      // Stops between entries; FindFile gives way to a break only while it is passing over names
      // that do not match.
      if (BreakFlag) return false;
      // Skipping links is what keeps a recursive walk from looping or leaving the tree.
      if (!rec.symbolicLink) subdirs.emplace_back(sub, std::string(rec.name, rec.nameLength));
    }
  }
  for (const auto& [full, name] : subdirs)
    if (BreakFlag || !visit(full, name)) return false;
  return true;
}

}  // namespace qora
