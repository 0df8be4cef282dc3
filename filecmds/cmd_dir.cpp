// DIR: directory listings in one to many columns, bare, full-name, HPFS and
// FAT forms, sorted, coloured, paged, recursive, with summaries.

#include "core/config.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/paging.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "core/types.h"
#include "filecmds/descriptions.h"
#include "filecmds/dirlist.h"
#include "filecmds/find.h"
#include "platform/country.h"
#include "platform/io.h"
#include "platform/text.h"
#include "platform/volume.h"

namespace qora {

namespace {

// Turns the words of the command into settings in the shared Listing and prints the directories
// they select. Switches fills Listing from left to right; ListSpecification adds what depends on
// the volume, sets g_clusterSize and calls ListDirectory, which builds a list, sorts it and sends
// the entries through PositionMap and PrintEntry. With /S, ListDirectory calls itself for
// subdirectories, and the running totals in Listing let each level work out its own subtree by
// subtraction. ResetListing must come first, as Listing outlives the command.
constexpr const char* kUsage = "[/A[:-rhsda] /O:-deginsu /T:acw /124BCDFJKLMNPSTUVWZ] ?...";

uint64_t g_clusterSize = 0;  // 0: unknown

// Writes a piece of an entry in its colour.
void Put(std::string_view text, int color) {
  if (color < 0) WriteText(text);
  else FormatAtCursor(color, "%s", {text});
}

void Case(std::string& s, bool upper) { s = upper ? platform::UpperText(s) : platform::LowerText(s); }

std::string DateText(uint16_t date) {
  // The day is in bits 0-4, the month in bits 5-8 and the years since 1980 above them; adding 80
  // counts them from 1900. 23143 gives month 3, day 7, year 125.
  return ShortDate((date >> 5) & 15, date & 31, (date >> 9) + 80);
}

// 1500 bytes as 2K, 5000000 as 5M.
std::string ShortSize(uint64_t size) {
  uint64_t n = (size + 1023) / 1024;
  const char* suffix = "KMG";
  int s = 0;
  // Each step rounds up again, so a size above zero never shows as 0. Up to G the number keeps to
  // three digits: 1000K becomes 1M.
  while (n > 999 && s < 2) {
    n = (n + 1023) / 1024;
    ++s;
  }
  return Format("%4lu%c", {n, suffix[s]});
}

void PrintEntry(const DirList& list, const DirEntry& e, std::string_view spec, std::string& line) {
  const uint32_t flags = Listing.flags;
  const int cols = Listing.columns;
  const bool twelve = e.ampm != ' ';
  const char timeSep = platform::GetCountryInfo().timeSep;
  line.clear();
  if (flags & DIRF_FULL_NAMES) {
    // The caller reads Listing.columns after each entry; one column puts each full name on its own
    // line.
    Listing.columns = 1;
    line = WithoutQuotes(PathPart(spec).value_or(std::string())) + list.ShownName(e);
    Put(line, e.color);
    return;
  }
  if (Listing.FatForm()) {
    std::string name;
    if ((flags & DIRF_HPFS) && (flags & DIRF_FAT_ON_HPFS)) {
      name = FatFormName(list.Name(e));
    } else {
      name = e.shortName;
    }
    if ((flags & DIRF_JUSTIFY) && !name.empty() && name[0] != '.') {
      size_t dot = name.find('.');
      // This cols is the width of the name before its dot and hides the outer column count up to
      // the end of the block. AB.TXT becomes AB, six blanks and .TXT, so the extensions line up
      // from column 9.
      const size_t cols = dot == std::string::npos ? 0 : platform::DisplayWidth(std::string_view(name).substr(0, dot));
      if (dot != std::string::npos && cols < 8) {
        std::string_view ext = std::string_view(name).substr(dot);
        name = name.substr(0, dot) + std::string(8 - cols, ' ') + std::string(ext.substr(0, platform::CutToWidth(ext, 4)));
      }
    }
    if (cols > 4) {
      // Files and directories both fill 14 columns here: [ABC] takes 5 and gets 12 - 3 = 9 blanks.
      // With the two blanks ListDirectory adds, an entry takes 16, the divisor used by /W.
      if (e.IsDirectory()) line += Format("[%Fs]%*s", {name, static_cast<int>(12 - std::min<size_t>(12, platform::DisplayWidth(name))), ""});
      else line += Format("%-*Fs", {14, name});
    } else {
      line += Format("%-*Fs", {12, name});
    }
    if ((flags & DIRF_BARE) && cols == 1) {
      Put(line, e.color);
      return;
    }
    if (cols <= 2) {
      line += e.IsDirectory() ? std::string(" <DIR>   ") : Format("%9lu", {e.size});
      line += e.date ? Format("  %s ", {DateText(e.date)}) : std::string("           ");
      if (!e.time) line += "      ";
      else if (twelve) line += Format("%2u%c%02u%c", {e.time >> 11, timeSep, (e.time >> 5) & 63, e.ampm});
      else line += Format(" %2u%c%02u", {e.time >> 11, timeSep, (e.time >> 5) & 63});
      if (cols == 1) {
        if (flags & DIRF_ATTRIBUTES) line += Format(" %s", {AttrLetters(e.attributes)});
        else line += Format(" %Fs", {list.Description(e)});
      }
    } else if (cols == 4) {
      line += e.IsDirectory() ? std::string("  <D>") : ShortSize(e.size);
    }
    Put(line, e.color);
    return;
  }
  // The HPFS form.
  if (cols == 1 && !(flags & DIRF_BARE)) {
    line += e.date ? DateText(e.date) : std::string("        ");
    if (e.time || e.date) line += Format("  %2u%c%02u%c", {e.time >> 11, timeSep, (e.time >> 5) & 63, twelve ? e.ampm : ' '});
    else line += "        ";
    line += e.IsDirectory() ? std::string("     <DIR>") : Format("%10lu", {e.size});
    line += Format("%12lu  ", {e.eaSize});
    if (flags & DIRF_ATTRIBUTES) line += Format(" %s  ", {AttrLetters(e.attributes)});
  }
  if (cols == 1) line += list.Name(e);
  else line += Format("%-*Fs", {Listing.screenWidth / cols - 3, list.Name(e)});
  Put(line, e.color);
}

// The entry shown at output position i (columns filled top to bottom with /V).
class PositionMap {
 public:
  explicit PositionMap(size_t count) : count_(count) {}
  // Positions must be asked for in rising order from 0, as the page bounds move only when i
  // reaches the end of the current page. Seven entries in three columns without paging give three
  // rows: 0 3 5, then 1 4 6, then 2.
  size_t At(size_t i) {
    const size_t cols = static_cast<size_t>(std::max(1, Listing.columns));
    if (!(Listing.flags & DIRF_VERTICAL) || cols == 1) return i;
    if (i >= pageEnd_ || i == 0) {
      pageStart_ = i;
      // With paging, a page holds the lines left on the screen times the columns; without it the
      // whole listing is one page.
      size_t room = PageLength ? static_cast<size_t>(std::max(1, PageLength - PageLines)) * cols : count_;
      pageEnd_ = std::min(count_, pageStart_ + room);
      rows_ = (pageEnd_ - pageStart_ + cols - 1) / cols;
    }
    size_t k = i - pageStart_;
    size_t row = k / cols, col = k % cols;
    size_t entry = pageStart_ + col * rows_ + row;
    size_t r = (pageEnd_ - pageStart_) % cols;
    // Only the first r columns have the full number of rows; later ones are an entry shorter, so
    // their starts move back. With seven entries r is 1, and column 2 starts at 6 - 1 = 5.
    if (r > 0 && col > r) entry -= col - r;
    return std::min(entry, count_ - 1);
  }

 private:
  size_t count_;
  size_t pageStart_ = 0, pageEnd_ = 0, rows_ = 1;
};

void SummaryLine(uint64_t bytes, uint64_t files, bool allocatedToo, uint64_t allocated) {
  std::string text = Format("%12Lu bytes in %Lu file(s)", {bytes, files});
  WriteText(text);
  if (allocatedToo) FormatToStdout("%*Lu bytes allocated", {static_cast<int>(50 - std::min<size_t>(50, text.size())), allocated});
  PagedNewline();
}

// A bare listing that selects, sorts and colours by nothing but names and
// the hidden, system and directory bits needs no sizes, times or modes.
bool NamesAreEnough(uint32_t flags) {
  // A true result makes ListDirectory search with FIND_NAMES_ONLY, so whatever prints, sorts or
  // colours by another field must be refused here.
  if (!(flags & DIRF_BARE) || (flags & (DIRF_SUMMARY_ONLY | DIRF_ATTRIBUTES))) return false;
  if (Listing.findFlags & FIND_ATTR_SELECT) return false;
  if (Listing.sortKeys.find_first_of("dtsz") != std::string::npos) return false;
  return (flags & DIRF_NO_COLORS) || !platform::IsConsole(1);
}

int ListDirectory(std::string& spec, std::string pattern) {
  const uint64_t startFiles = Listing.totalFiles, startBytes = Listing.totalBytes, startAlloc = Listing.totalAllocated;
  uint64_t bytes = 0, allocated = 0;
  const uint32_t flags = Listing.flags;

  // pattern must stay the tail of spec, since the directory part is found below from spec.size() -
  // pattern.size(); each change is therefore made to both.
  if (IsDirectory(spec)) {
    AppendPath(spec, "*.*");
    pattern = "*.*";
  } else if (!(flags & DIRF_HPFS) && spec.find(';') == std::string::npos) {
    size_t namePos = spec.size() - pattern.size();
    // FOO becomes FOO.* and .C becomes *.C, while HPFS names and lists with a semicolon are
    // searched as given.
    if (pattern.find('.') == std::string::npos) {
      spec += ".*";
      pattern += ".*";
    } else if (!pattern.empty() && pattern[0] == '.') {
      spec.insert(namePos, "*");
      pattern.insert(0, "*");
    }
  }

  int result = 0;
  {
    // The list lives only in this block, so it is released before the recursion below and a deep
    // tree does not hold one listing per level.
    DirList list;
    if (BuildDirList(Listing.findFlags | (NamesAreEnough(flags) ? FIND_NAMES_ONLY : 0), spec, list)) return RESULT_ERROR;
    const size_t count = list.Count();
    if (count) {
      if (!(flags & DIRF_NO_HEADER)) {
        if (flags & DIRF_IN_SUBDIR) PagedNewline();
        std::string shown = WithoutQuotes(spec);
        FixNameCase(shown);
        FormatToStdout(" Directory of  %s", {shown});
        PagedNewline();
        PagedNewline();
      }
      if (!(flags & DIRF_SUMMARY_ONLY)) {
        ApplyColorDir(list, true);
        if (Listing.FatForm() && Listing.columns == 1 && !LoadDescriptions(list, spec)) return RESULT_ERROR;
        if (Listing.sortKeys.empty() || Listing.sortKeys[0] != 'u') SortDirList(list);
      }
      PositionMap map(count);
      std::string line;
      line.reserve(256);
      for (size_t i = 0; i < count; ++i) {
        // The throw leaves all levels of the recursion at once; CmdDir turns it into RESULT_BREAK.
        if (BreakFlag) throw BreakException{};
        const DirEntry& e = list.entries[map.At(i)];
        bytes += e.size;
        // Rounded up to whole clusters: 5000 bytes in clusters of 4096 count as 8192, and an empty
        // file as 0.
        if (g_clusterSize) allocated += (e.size + g_clusterSize - 1) / g_clusterSize * g_clusterSize;
        if (flags & DIRF_SUMMARY_ONLY) continue;
        PrintEntry(list, e, spec, line);
        // Read again after PrintEntry, which may have set the column count to 1.
        const int cols = std::max(1, Listing.columns);
        if ((i + 1) % static_cast<size_t>(cols) == 0) PagedNewline();
        else WriteText(cols > 4 ? "  " : "   ");
      }
      if (!(flags & DIRF_SUMMARY_ONLY) && count % static_cast<size_t>(std::max(1, Listing.columns)) != 0) PagedNewline();
      Listing.totalFiles += count;
      Listing.totalBytes += bytes;
      Listing.totalAllocated += allocated;
    } else {
      result = RESULT_ERROR;
    }
    if (!(flags & DIRF_NO_SUMMARY) && !(count == 0 && (flags & DIRF_SUBDIRS)))
      SummaryLine(bytes, count, !spec.empty() && spec[0] != '\\' && count > 0, allocated);
  }

  if (flags & DIRF_SUBDIRS) {
    const size_t namePos = spec.size() - pattern.size();
    const std::string dir = spec.substr(0, namePos);
    // Subdirectories in the order the file system gives them.
    bool whole = ForEachSubdirectory(dir + "*.*", [&](const std::string&, std::string_view sub) {
      // Makes the nested listing put a blank line before its header. The flag stays set until
      // ListSpecification restores the saved flags; this level works from its own copy.
      Listing.flags |= DIRF_IN_SUBDIR;
      std::string subSpec = dir + std::string(sub) + "\\" + pattern;
      // Only a break stops the walk; an error in one subdirectory does not keep the others from
      // being listed.
      return ListDirectory(subSpec, pattern) != RESULT_BREAK;
    }, Listing.findFlags);
    if (!whole || BreakFlag) return RESULT_BREAK;
    // Found anywhere in the subtree counts, whichever directory came last.
    result = Listing.totalFiles > startFiles ? 0 : RESULT_ERROR;
    if (!(flags & DIRF_NO_SUMMARY) && Listing.totalFiles > startFiles) {
      spec = dir + pattern;
      PagedNewline();
      FormatToStdout("    Total for:  %s", {WithoutQuotes(spec)});
      PagedNewline();
      SummaryLine(Listing.totalBytes - startBytes, Listing.totalFiles - startFiles, g_clusterSize != 0,
                  Listing.totalAllocated - startAlloc);
    }
  }
  return result;
}

// Lists one specification with the switches seen so far.
int ListSpecification(std::string spec) {
  if (!MakeSearchName(spec)) return 0;
  // DIRF_HPFS and DIRF_IN_SUBDIR may be set during the listing; restoring the flags afterwards
  // keeps them out of the next specification.
  const uint32_t saved = Listing.flags;
  if (Listing.flags & DIRF_UPPER) Case(spec, true);
  else if (Listing.flags & DIRF_LOWER) Case(spec, false);
  if (!(Listing.flags & DIRF_NO_HEADER)) PagedNewline();
  g_clusterSize = 0;
  platform::VolumeSpace space;
  bool known = false;
  const std::string shown = WithoutQuotes(spec);
  // The search for a colon starts at 2 to pass over the one after a drive letter. Network names
  // and names with a later colon skip the volume query, and no free space is shown.
  if (spec.compare(0, 2, "\\\\") != 0 && spec.find(':', 2) == std::string::npos) {
    if (!(Listing.flags & DIRF_NO_HEADER)) {
      WriteText(VolumeLine(shown));
      PagedNewline();
    }
    if (uint32_t err = platform::QueryVolumeSpace(shown, space)) {
      ReportError(err, shown);
    } else {
      known = true;
      g_clusterSize = space.UnitBytes();
    }
  }
  std::string pattern = NamePart(spec);
  // Must be decided before ListDirectory, which copies the flags at its start and adds no .* to
  // the pattern once DIRF_HPFS is set.
  if (IsCasePreserving(spec) && !(Listing.flags & DIRF_HPFS)) Listing.flags |= DIRF_HPFS;
  const uint64_t filesBefore = Listing.totalFiles;
  int result = ListDirectory(spec, pattern);
  Listing.flags = saved;
  if (result == RESULT_BREAK) return result;
  if ((Listing.flags & DIRF_SUBDIRS) && Listing.totalFiles == filesBefore) ReportError(NotFoundError(spec), shown);
  if (known && !(Listing.flags & DIRF_NO_SUMMARY)) {
    FormatToStdout("%12Lu bytes free", {space.freeUnits * space.UnitBytes()});
    PagedNewline();
  }
  return result;
}

// One switch word; 0, or the usage result.
int Switches(std::string_view word) {
  for (size_t i = 1; i < word.size(); ++i) {
    char c = static_cast<char>(platform::UpperChar(static_cast<unsigned char>(word[i])));
    switch (c) {
      case '1': case '2': case '4': Listing.columns = c - '0'; break;
      case 'A': {
        size_t used = ParseAttrSelect(word.substr(i + 1));
        Listing.findFlags = FIND_ATTR_LISTING;
        i += used;
        break;
      }
      case 'B': Listing.flags |= DIRF_NO_HEADER | DIRF_NO_SUMMARY | DIRF_BARE; break;
      case 'C': Listing.flags |= DIRF_UPPER; break;
      case 'D': Listing.flags |= DIRF_NO_COLORS; break;
      case 'F': Listing.flags |= DIRF_FULL_NAMES | DIRF_NO_HEADER | DIRF_NO_SUMMARY; break;
      case 'J': Listing.flags |= DIRF_JUSTIFY; break;
      case 'K': Listing.flags |= DIRF_NO_HEADER; break;
      case 'L': Listing.flags |= DIRF_LOWER; break;
      case 'M': Listing.flags |= DIRF_NO_SUMMARY; break;
      case 'N': Listing.flags |= DIRF_HPFS; break;
      case 'O': i += ParseSortKeys(word.substr(i + 1)); break;
      case 'P': StartPaging(true); break;
      case 'S': Listing.flags |= DIRF_SUBDIRS; break;
      case 'T': {
        size_t j = i + 1;
        if (j < word.size() && word[j] == ':') ++j;
        // /T at the end of the word asks for attributes. /TA and /T:A choose a time field, and /T:
        // with nothing after it leaves v zero and ends in the usage message.
        if (j >= word.size() && j == i + 1) {
          Listing.flags |= DIRF_ATTRIBUTES;
          Listing.columns = 1;
          break;
        }
        char v = j < word.size() ? static_cast<char>(platform::UpperChar(static_cast<unsigned char>(word[j]))) : '\0';
        if (v == 'A') Listing.timeField = 1;
        else if (v == 'C') Listing.timeField = 2;
        else if (v != 'W') return ShowUsage(kUsage);
        return 0;  // the rest of the word is ignored
      }
      case 'U': Listing.flags |= DIRF_SUMMARY_ONLY; break;
      case 'V': Listing.flags |= DIRF_VERTICAL; break;
      case 'W': Listing.columns = std::max(1, Listing.screenWidth / 16); break;
      case 'Z': Listing.flags |= DIRF_FAT_ON_HPFS; break;
      default:
        ReportError(ERROR_INVALID_PARAMETER, word.substr(i));
        return ShowUsage(kUsage);
    }
  }
  return 0;
}

}  // namespace

// The last specification waits for the switches after it, an earlier one does not: in A /B C /W, A
// is listed without switches and C with /B and /W. An error from an earlier one ends the command;
// with none given, *.* is listed.
int CmdDir(int argc, char** argv) {
  ResetListing();
  std::string_view text = argc > 1 && argv[1] ? std::string_view(argv[1]) : std::string_view();
  const char sw = SwitchChar();
  std::string spec = "*.*";
  int result = 0;
  StdoutBatch batch;
  try {
    for (int n = 0;; ++n) {
      auto arg = NthArg(text, n);
      if (!arg) break;
      if (!arg->text.empty() && arg->text[0] == sw) {
        if (int r = Switches(arg->text)) return r;
        continue;
      }
      spec = arg->text;
      // Another specification follows: this one is listed now, otherwise
      // after the remaining switches.
      bool more = false;
      for (int k = n + 1;; ++k) {
        auto next = NthArg(text, k);
        if (!next) break;
        if (next->text.empty() || next->text[0] != sw) {
          more = true;
          break;
        }
      }
      if (more) {
        result = ListSpecification(spec);
        if (result) return result;
      }
    }
    result = ListSpecification(spec);
  } catch (const BreakException&) {
    return RESULT_BREAK;
  }
  return result;
}

}  // namespace qora
