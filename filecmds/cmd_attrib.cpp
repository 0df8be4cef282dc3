// ATTRIB [/DPQS] [+|-AHRS] [file...]: shows and changes the read-only,
// hidden, system and archive attributes.
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/paging.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "core/types.h"
#include "filecmds/copyfile.h"
#include "filecmds/find.h"
#include "platform/attributes.h"

namespace qora {

namespace {
constexpr const char* kAttribUsage = "[/DS] [+|-AHRS] ?...";
// The switch values follow the letters' places in the "DPQS" string given to ParseSwitches, so D
// is 0x1 and S is 0x8. ATTRIB_MATCHED lies above them because it shares the same word.
constexpr uint32_t ATTRIB_D = 0x1, ATTRIB_P = 0x2, ATTRIB_Q = 0x4, ATTRIB_S = 0x8;
constexpr uint32_t ATTRIB_MATCHED = 0x80;  // the current file word matched an entry
constexpr uint32_t ATTRIB_BITS = 0x37;     // the bits shown: R, H, S, D, A
constexpr uint32_t ATTRIB_WRITABLE = 0x27; // the directory bit is never written

// The new attributes are (old & keep) | set. With "+r -h", keep is 0x35 and set is 0x01, so a
// hidden, archived file (0x22) becomes read-only and archived (0x21).
struct Masks {
  uint32_t keep = ATTRIB_BITS;
  uint32_t set = 0;
};

// The attribute bit of a letter, 0 for any other.
uint32_t LetterBit(char c) {
  switch (c) {
    case 'a': case 'A': return FILE_ARCHIVED;
    case 'h': case 'H': return FILE_HIDDEN;
    case 'r': case 'R': return FILE_READONLY;
    case 's': case 'S': return FILE_SYSTEM;
    default: return 0;
  }
}

// Handles one directory, then calls itself for each subdirectory with the same pattern. `sw` is a
// reference so that a match at any depth reaches CmdAttrib. An error is kept in the result while
// the remaining entries are still handled; only a break stops early.
int AttribSpec(const std::string& spec, const std::string& pattern, uint32_t& sw, uint32_t flags, const Masks& m) {
  int result = RESULT_OK;
  // Judged from the masks, not from the file: once a change is asked for, both columns appear even
  // for a file that already has the wanted attributes.
  const bool identity = m.keep == ATTRIB_BITS && m.set == 0;
  FindRecord rec;
  std::string search = spec, full;
  for (bool ok = FindFile(FindMode::First, search, flags, rec, &full); ok;
       ok = FindFile(FindMode::Next, search, flags, rec, &full)) {
    if (BreakFlag) return RESULT_BREAK;
    std::string_view name(rec.name, rec.nameLength);
    // These two must not set ATTRIB_MATCHED, or an otherwise empty directory would count as a
    // match.
    if (name == "." || name == "..") continue;
    sw |= ATTRIB_MATCHED;
    uint32_t old = rec.attributes & ATTRIB_BITS;
    uint32_t now = (old & m.keep) | m.set;
    if (!(sw & ATTRIB_Q)) {
      std::string shown = full;
      FixNameCase(shown);
      FormatToStdout("%s", {AttrLetters(old)});
      if (!identity) FormatToStdout(" -> %s", {AttrLetters(now)});
      FormatToStdout("  %s", {shown});
      PagedNewline();
    }
    // Entries whose bits stay the same are not written at all.
    if (now != old)
      if (uint32_t err = platform::SetFileMode(full, now & ATTRIB_WRITABLE)) result = ReportError(err, full);
  }
  if (sw & ATTRIB_S) {
    bool whole = ForEachSubdirectory(spec, [&](const std::string& sub, std::string_view) {
      std::string subSpec = sub;
      AppendPath(subSpec, pattern);
      int r = AttribSpec(subSpec, pattern, sw, flags, m);
      // Returning false ends the walk, and the caller below turns that into RESULT_BREAK. An
      // ordinary error only marks the result.
      if (r == RESULT_BREAK || BreakFlag) return false;
      if (r) result = r;
      return true;
    });
    if (!whole) return RESULT_BREAK;
  }
  return BreakFlag ? RESULT_BREAK : result;
}
}  // namespace

int CmdAttrib(int argc, char** argv) {
  std::string text = argc > 1 ? argv[1] : "";
  uint32_t sw = 0;
  StartPaging(false);
  if (ParseSwitches(text, "DPQS", sw) != 0) return ShowUsage(kAttribUsage);
  StartPaging((sw & ATTRIB_P) != 0);
  const uint32_t flags = FIND_OWN_HANDLE | ((sw & ATTRIB_D) ? FIND_ENTRY_EXISTS : FIND_FILE_EXISTS);

  Masks m;
  int result = RESULT_OK;
  bool none = !NthArg(text, 0);
  for (int i = 0;; ++i) {
    std::string word;
    if (none) {
      if (i > 0) break;
      word = "*.*";
    } else {
      auto arg = NthArg(text, i);
      if (!arg) break;
      word = arg->text;
    }
    // Masks build up from left to right and apply to the file words after them: in "+r a -r b", a
    // gains the read-only bit and b loses it.
    if (word[0] == '-' || word[0] == '+') {
      for (size_t k = 1; k < word.size(); ++k) {
        uint32_t bit = LetterBit(word[k]);
        if (!bit) {
          ReportError(ERROR_INVALID_PARAMETER, std::string_view(word).substr(k));
          return ShowUsage(kAttribUsage);
        }
        if (word[0] == '-') {
          m.keep &= ~bit;
          // The set mask is applied last, so a bit left there by an earlier "+" would undo this
          // "-".
          m.set &= ~bit;
        } else {
          m.set |= bit;
        }
      }
      continue;
    }
    std::string spec = word;
    if (!MakeSearchName(spec)) return RESULT_ERROR;
    // Cleared for each word, so that a match for an earlier word cannot hide that this one found
    // nothing.
    sw &= ~ATTRIB_MATCHED;
    int r = AttribSpec(spec, NamePart(spec), sw, flags, m);
    if (r == RESULT_BREAK || BreakFlag) return RESULT_BREAK;
    if (r) result = r;
    if (!(sw & ATTRIB_MATCHED)) result = ReportError(NotFoundError(spec), word);
  }
  return result;
}

}  // namespace qora
