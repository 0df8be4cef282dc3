// SELECT [/A[:-rhsda] /O:-deginsu /C /D /Z] command ( files ) [rest]: a
// full-screen DIR-like list to mark files in, then the command with the
// marked names: once per file with ( ), once for all with [ ].
#include <algorithm>

#include "console/keys.h"
#include "console/screen.h"
#include "core/config.h"
#include "core/datetext.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "filecmds/descriptions.h"
#include "filecmds/dirlist.h"
#include "filecmds/find.h"
#include "platform/console.h"
#include "platform/country.h"
#include "platform/oserrors.h"
#include "platform/signals.h"

namespace qora {

namespace {

constexpr const char* kUsage = "[/A[:-rhsda] /O:-deginsu /CDZ] ... (?) ...";
constexpr char kMarker = '\x10';

// A name the command line would read as more than a name (a quote, a
// variable, an escape, a back-quote, a control character) is never put into
// a command.
bool SafeInCommand(std::string_view name) {
  // Without the cast, bytes from 128 up are negative where char is signed and would pass for
  // control characters, so names holding them would be refused.
  for (char c : name)
    if (c == '"' || c == '%' || c == '`' || c == EscapeChar() || static_cast<unsigned char>(c) < 32) return false;
  return true;
}

// Quotes for the long names of the HPFS form and for names the command line
// would split or read specially.
bool NeedsQuotes(std::string_view name, bool hpfs) {
  if (hpfs) return true;
  for (char c : name)
    if (c == ' ' || c == '\t' || c == ',' || c == CommandSep() || std::string_view("&|<>()[]+=;").find(c) != std::string_view::npos)
      return true;
  return false;
}

// One specification's list on the screen and the marks made in it.
class Picker {
 public:
  // The list is held by reference and its entries carry the marks, so it must outlive the picker.
  // Run needs at least one entry, for entries[current_] and count - 1; SelectOne returns early on
  // an empty list.
  Picker(DirList& list, std::string_view templateText, std::string_view path, char form, size_t fixedLength)
      : list_(list), template_(templateText), path_(path), form_(form), fixed_(fixedLength) {}

  // The selection loop: true when the command is to run (Enter), false for
  // Esc or the end of input. A break throws BreakException.
  bool Run() {
    ColorAttr attr, inverse;
    ReadCursorColors(attr, inverse);
    normal_ = attr;
    highlight_ = inverse;
    ApplyColorDir(list_, false);
    Geometry();
    DrawAll();
    for (;;) {
      std::string text;
      bool pasted;
      KeyCode key = ReadEditKey(0, text, pasted);
      // The new sizes come first because Clamp and the drawing use them; Clamp then keeps the bar
      // on a page that shrank.
      if (key == KEY_RESIZE) {
        Geometry();
        ScrollRegion(0, 0, platform::ConsoleRows() - 1, ScreenColumns() - 1, 0, normal_);
        Clamp();
        DrawAll();
        continue;
      }
      if (key < 0) {
        if (BreakFlag) throw BreakException{};
        return false;
      }
      key = TranslateKey(key, KEYCTX_SELECT);
      // The old positions decide after the switch how much has to be drawn again.
      const size_t count = list_.Count(), old = current_, oldTop = top_;
      switch (key) {
        case 13:
          // Unmarking does not lower counter_, so Enter takes the entry under the bar only when
          // nothing has been marked in this list.
          if (counter_ == 0) Mark(list_.entries[current_]);
          return true;
        case 27: return false;
        case ' ':
        case '+':
        case '-': {
          DirEntry& e = list_.entries[current_];
          // Each of the three keys clears an existing mark; on an unmarked entry '-' changes
          // nothing. The bar moves down in either case, except on the last entry.
          if (e.mark) e.mark = 0;
          else if (key != '-') Mark(e);
          if (current_ + 1 < count) ++current_;
          break;
        }
        case '*':
          for (auto& e : list_.entries) {
            // Inverts the marks, but does not mark directories; one marked by hand loses its mark
            // here.
            if (e.mark) e.mark = 0;
            else if (!e.IsDirectory()) Mark(e);
          }
          DrawPage();
          break;
        case '/':
          for (auto& e : list_.entries) e.mark = 0;
          DrawPage();
          break;
        case KEY_UP:
          if (current_ == 0) ErrorBeep();
          else --current_;
          break;
        case KEY_DOWN:
          if (current_ + 1 >= count) ErrorBeep();
          else ++current_;
          break;
        case KEY_PGUP:
          // The indexes are unsigned, so min stops them at 0 instead of letting them wrap.
          current_ -= std::min(current_, Page());
          top_ -= std::min(top_, Page());
          break;
        case KEY_PGDN:
          // With 50 entries and 23 rows, current_ goes 0, 23, 46, 49 while top_ goes 0, 23, 46 and
          // stays there, as 46 + 23 is past the end.
          current_ = std::min(count - 1, current_ + Page());
          if (top_ + Page() < count) top_ += Page();
          break;
        case KEY_HOME: current_ = top_ = 0; break;
        case KEY_END:
          current_ = count - 1;
          top_ = count > Page() ? count - Page() : 0;
          break;
        case KEY_F1:
          ShowHelpTopic("SELECT");
          DrawAll();
          break;
        default: ErrorBeep(); break;
      }
      Clamp();
      // A scrolled page is drawn whole. Otherwise the entry left behind and the new one suffice,
      // or just the current one, whose mark may have changed without the bar moving.
      if (top_ != oldTop) {
        DrawPage();
      } else if (old != current_) {
        DrawEntry(old);
        DrawEntry(current_);
      } else {
        DrawEntry(current_);
      }
      DrawCounters();
    }
  }

  // What `Run` left marked, in the order of marking.
  std::vector<DirEntry*> Marked() {
    // The pointers lead into list_.entries, so they hold as long as that vector is not changed.
    std::vector<DirEntry*> marked;
    for (auto& e : list_.entries)
      if (e.mark) marked.push_back(&e);
    std::sort(marked.begin(), marked.end(), [](const DirEntry* a, const DirEntry* b) { return a->mark < b->mark; });
    return marked;
  }

 private:
  // The minimums keep Page() at 1 or more, so it can be divided by, and keep the column widths in
  // DrawEntry from going negative.
  void Geometry() {
    lastRow_ = std::max(2, ScreenLastRow());
    cols_ = std::max(40, ScreenColumns());
  }
  // Rows 0 and 1 hold the counters, so entries fill rows 2 to lastRow_: 23 of them when lastRow_
  // is 24.
  size_t Page() const { return static_cast<size_t>(lastRow_ - 1); }
  // Scrolls just far enough to show the current entry: with 23 rows and top_ 0, moving to entry 23
  // makes top_ 1.
  void Clamp() {
    if (current_ < top_) top_ = current_;
    if (current_ >= top_ + Page()) top_ = current_ - Page() + 1;
  }
  void Mark(DirEntry& e) {
    // The 16-bit numbers are made dense again before they run out.
    if (counter_ == UINT16_MAX) {
      counter_ = 0;
      // Marked returns its sorted list before any number is overwritten, so the order of marking
      // survives: live marks 5, 900 and 65535 become 1, 2 and 3, and the new one gets 4.
      for (DirEntry* m : Marked()) m->mark = ++counter_;
      if (counter_ == UINT16_MAX) return ErrorBeep();  // that many marks at once
    }
    e.mark = ++counter_;
  }

  void Write(int row, std::string_view text, ColorAttr attr) {
    // The row starts as blanks in the given colour, so shorter text leaves nothing of the old row
    // behind and the colour spans the full width.
    std::vector<platform::ScreenCell> cells(static_cast<size_t>(cols_), platform::ScreenCell{U' ', attr});
    PutTextCells(cells.data(), cols_, text, attr);
    platform::ConsoleWriteCells(row, 0, cells.data(), cells.size());
  }

  void DrawAll() {
    DrawPage();
    DrawCounters();
  }

  void DrawPage() {
    platform::ConsoleWriteBatch batch;
    for (size_t i = 0; i < Page(); ++i) {
      if (top_ + i < list_.Count()) DrawEntry(top_ + i);
      else Write(static_cast<int>(2 + i), "", normal_);
    }
  }

  // Row 0 with the command's length and the page, row 1 with the template
  // and what is marked.
  void DrawCounters() {
    // With ( ) each command takes one file, so the length is fixed_ alone; with [ ] each marked
    // name adds itself, the path and a blank. Added quotes are not counted: this is for display,
    // and SelectOne measures the finished commands.
    size_t length = fixed_, marked = 0;
    uint64_t kilobytes = 0;
    for (const auto& e : list_.entries) {
      if (!e.mark) continue;
      ++marked;
      // Each file is rounded up to whole kilobytes before adding: 1 byte counts as 1K, 1025 bytes
      // as 2K.
      kilobytes += (e.size + 1023) / 1024;
      if (form_ == '[') length += std::string_view(list_.ShownName(e)).size() + path_.size() + 1;
    }
    std::string head = Format("%4u chars \xB3 \x18 or \x19 Selects \xB3 + Marks  - Unmarks \xB3 ENTER to run \xB3",
                              {static_cast<uint32_t>(length)});
    // Pages of the rows the list has.
    const size_t pages = std::max<size_t>(1, (list_.Count() + Page() - 1) / Page());
    // The page number follows the bar, not top_: with 23 rows, entry index 30 is on page 2,
    // whatever row the screen starts with.
    std::string page = Format("Page %2u of %2u", {static_cast<uint32_t>(current_ / Page() + 1), static_cast<uint32_t>(pages)});
    // The same number as width and precision pads or cuts the left part, so that the page text
    // ends at the right edge.
    Write(0, Format("%-*.*Fs%s", {cols_ - static_cast<int>(page.size()), cols_ - static_cast<int>(page.size()), head, page}), highlight_);
    std::string marks = Format("  Marked: %4u files %5uK", {static_cast<uint32_t>(marked), static_cast<uint32_t>(kilobytes)});
    const int room = cols_ - static_cast<int>(marks.size());
    Write(1, Format("%-*.*Fs%s", {room, room, template_, marks}), normal_);
  }

  void DrawEntry(size_t index) {
    if (index < top_ || index >= top_ + Page() || index >= list_.Count()) return;
    const DirEntry& e = list_.entries[index];
    const char timeSep = platform::GetCountryInfo().timeSep;
    // The packed date holds the day in bits 0-4, the month in bits 5-8 and the years since 1980
    // above: 0x1E21 gives month 1, day 1 and 15 + 80 = 95. A zero date becomes blanks to keep the
    // columns aligned.
    const std::string date = e.date ? ShortDate((e.date >> 5) & 15, e.date & 31, (e.date >> 9) + 80) : std::string(8, ' ');
    // The hour is in the top five bits and the minute in the next six: 0x73C0 is 14:30.
    const unsigned hour = e.time >> 11, minute = (e.time >> 5) & 63;
    std::string line(1, e.mark ? kMarker : ' ');
    if (Listing.FatForm()) {
      std::string name = (Listing.flags & DIRF_HPFS) ? FatFormName(list_.Name(e)) : std::string(e.shortName);
      line += Format("%-12Fs", {name});
      line += e.IsDirectory() ? std::string(" <DIR>   ") : Format("%9lu", {e.size});
      // Without an am/pm letter a second blank goes before the hour, so both forms are equally
      // wide and the descriptions line up.
      if (e.ampm == ' ') line += Format("  %s  %2u%c%02u", {date, hour, timeSep, minute});
      else line += Format("  %s %2u%c%02u%c", {date, hour, timeSep, minute, e.ampm});
      // Mark 1, name 12, size 9, date and time 17 and a blank make 40 columns; the description
      // gets the rest.
      const int width = cols_ - 40;
      line += Format(" %-*.*Fs", {width, width, list_.Description(e)});
    } else {
      const int width = cols_ - 30;
      line += Format("%-*.*Fs", {width, width, list_.Name(e)});
      line += e.IsDirectory() ? std::string("     <DIR>") : Format("%10lu", {e.size});
      line += Format("  %s  %2u%c%02u%c", {date, hour, timeSep, minute, e.ampm});
    }
    ColorAttr attr = normal_;
    // The bar's colour wins over the entry's own. An entry colour with no background bits borrows
    // the normal background: 0x04 on a normal 0x17 becomes 0x14.
    if (index == current_) {
      attr = highlight_;
    } else if (e.color >= 0) {
      attr = static_cast<ColorAttr>(e.color);
      if (!(attr & 0xF0)) attr = static_cast<ColorAttr>(attr | (normal_ & 0xF0));
    }
    Write(static_cast<int>(2 + index - top_), line, attr);
  }

  DirList& list_;
  std::string template_, path_;
  char form_;
  size_t fixed_;
  int lastRow_ = 24, cols_ = 80;
  ColorAttr normal_ = 7, highlight_ = 0x70;
  // Indexes into the list: the entry under the bar and the first one shown. After Clamp, top_ <=
  // current_ < top_ + Page().
  size_t current_ = 0, top_ = 0;
  // The last mark number given out; a mark of 0 in an entry means unmarked.
  uint16_t counter_ = 0;
};

// The leading switches; 0, or the usage result.
int Switches(std::string_view text, size_t& pos) {
  const char sw = SwitchChar();
  for (;;) {
    while (pos < text.size() && IsBlankOrTab(text[pos])) ++pos;
    if (pos >= text.size() || text[pos] != sw) return 0;
    // A word also ends at the next switch character, so "/C/D" is two words, while "/CD" is one
    // word whose letters are read in turn.
    size_t end = pos + 1;
    while (end < text.size() && !IsBlankOrTab(text[end]) && text[end] != sw) ++end;
    std::string_view word = text.substr(pos, end - pos);
    for (size_t i = 1; i < word.size(); ++i) {
      switch (platform::UpperChar(static_cast<unsigned char>(word[i]))) {
        case 'A':
          Listing.findFlags = FIND_ATTR_LISTING;
          // The parser's return value is how many characters it used, so the loop goes on with the
          // letter after them.
          i += ParseAttrSelect(word.substr(i + 1));
          break;
        case 'O': i += ParseSortKeys(word.substr(i + 1)); break;
        case 'C': Listing.flags |= DIRF_UPPER; break;
        case 'D': Listing.flags |= DIRF_NO_COLORS; break;
        case 'Z': Listing.flags |= DIRF_FAT_ON_HPFS; break;
        default:
          ReportError(ERROR_INVALID_PARAMETER, word.substr(i));
          return ShowUsage(kUsage);
      }
    }
    pos = end;
  }
}

// The text cut at its brackets: "copy (*.c *.h) a:" gives prefix "copy ", specs "*.c *.h" and
// suffix " a:". The blanks stay, since the commands are joined without adding any around the
// names.
struct Template {
  std::string prefix, specs, suffix;
  char open = '(';
};

// The listing state after SELECT's switches: every specification starts
// from it again (a command run in between, DIR for one, resets it).
struct Settings {
  ListingState listing;
  uint8_t required, excluded;
};

// One specification: the list, the picking, the commands. `result` becomes
// the last command's result, or 2 after an error; `stop` ends SELECT (a
// break, or memory running out).
void SelectOne(const Template& t, std::string word, int& result, bool& stop) {
  // Quotes are dropped for the search and put back below where the finished name needs them.
  word.erase(std::remove(word.begin(), word.end(), '"'), word.end());
  std::string spec = word;
  // The commands use the path as typed, while spec becomes the full name for the search. For a
  // directory the path must end in a separator, because names are appended directly.
  std::string path = PathPart(word).value_or(std::string());
  if (IsDirectory(word)) {
    AppendPath(spec, "*.*");
    path = word;
    if (path.back() != '\\' && path.back() != '/') path += '\\';
  }
  if (!MakeFullName(spec)) {
    result = RESULT_ERROR;
    return;
  }
  if (IsCasePreserving(spec)) Listing.flags |= DIRF_HPFS;
  const bool hpfs = (Listing.flags & DIRF_HPFS) != 0;

  DirList list;
  if (BuildDirList(Listing.findFlags, spec, list) ||
      (list.Count() && Listing.FatForm() && !LoadDescriptions(list, spec))) {
    result = RESULT_ERROR;
    stop = true;
    return;
  }
  if (list.Count() == 0) {
    result = RESULT_ERROR;  // reported by the list builder
    return;
  }
  if (Listing.sortKeys.empty() || Listing.sortKeys[0] != 'u') SortDirList(list);

  ClearScreenAsCls();
  if (ColorSetting colors = Config().ListColors)
    ScrollRegion(0, 0, platform::ConsoleRows() - 1, ScreenColumns() - 1, 0, static_cast<ColorAttr>(colors & 0xFF));
  const char close = t.open == '(' ? ')' : ']';
  // For ( ) the length counts the path and 13 more characters once: "copy ", " a:" and a
  // 5-character path give 5 + 3 + 5 + 13 = 26.
  const size_t fixed = t.prefix.size() + t.suffix.size() + (t.open == '(' ? path.size() + 13 : 0);
  Picker picker(list, t.prefix + t.open + t.specs + close + t.suffix, path, t.open, fixed);
  const bool run = picker.Run();
  ClearScreenAsCls();
  // Leaving with Esc keeps the earlier result and does not set stop, so the next specification is
  // still offered.
  if (!run) return;

  // Every command is made (and checked) before any runs.
  std::vector<std::string> commands;
  std::string all;
  const bool quotePath = NeedsQuotes(path, false);
  for (const DirEntry* e : picker.Marked()) {
    std::string name = list.ShownName(*e);
    // A refused name is reported and left out; the other marked files still go ahead, and a later
    // command's result replaces this error.
    if (!SafeInCommand(name)) {
      result = ReportError(ERROR_INVALID_NAME, path + name);
      continue;
    }
    // Three shapes: "C:\My Dir\a.txt" quoted whole, C:\W\"a b.txt" with just the name quoted, or
    // plain C:\W\a.txt.
    std::string shown = quotePath                 ? '"' + path + name + '"'
                        : NeedsQuotes(name, hpfs) ? path + '"' + name + '"'
                                                  : path + name;
    if (t.open == '(') commands.push_back(t.prefix + shown + t.suffix);
    else all += shown + ' ';
  }
  // If every name was refused, no command is made, rather than one without files.
  if (t.open == '[' && !all.empty()) commands.push_back(t.prefix + all + t.suffix);
  for (const auto& c : commands)
    if (c.size() >= static_cast<size_t>(MAX_INPUT_LINE)) {
      result = ReportError(MSG_LINE_TOO_LONG);
      return;
    }
  for (const auto& c : commands) {
    // A failing command does not stop the ones after it; a break does.
    result = ExecuteLine(c, false);
    if (result == RESULT_BREAK || BreakFlag) {
      stop = true;
      return;
    }
  }
}

}  // namespace

int CmdSelect(int argc, char** argv) {
  std::string_view text = argc > 1 && argv[1] ? std::string_view(argv[1]) : std::string_view();
  ResetListing();
  size_t pos = 0;
  if (int r = Switches(text, pos)) return r;
  text.remove_prefix(pos);
  const size_t open = text.find_first_of("([");
  if (open == std::string_view::npos) return ShowUsage(kUsage);
  Template t;
  t.open = text[open];
  // The first closing bracket of the same kind ends the list; brackets of the other kind inside it
  // are ordinary text.
  const size_t close = text.find(t.open == '(' ? ')' : ']', open + 1);
  if (close == std::string_view::npos) return ShowUsage(kUsage);
  t.prefix = std::string(text.substr(0, open));
  t.specs = std::string(text.substr(open + 1, close - open - 1));
  t.suffix = std::string(text.substr(close + 1));
  // Expanded here because the names are needed for the search; prefix and suffix go to ExecuteLine
  // as typed.
  if (ExpandVariables(t.specs)) return RESULT_ERROR;

  const Settings settings{Listing, AttrRequired, AttrExcluded};
  platform::WindowSizeWatch resizes;
  int result = 0;
  bool stop = false;
  try {
    for (int n = 0; !stop; ++n) {
      auto word = NthArg(t.specs, n);
      if (!word) break;
      // This also drops the DIRF_HPFS flag that SelectOne may have set for the previous
      // specification.
      Listing = settings.listing;
      AttrRequired = settings.required;
      AttrExcluded = settings.excluded;
      SelectOne(t, word->text, result, stop);
    }
  } catch (const BreakException&) {
    // A break thrown out of Run skips SelectOne's own clearing, so the list is wiped here.
    ClearScreenAsCls();
    return RESULT_BREAK;
  }
  if (BreakFlag) return RESULT_BREAK;
  return result;
}

}  // namespace qora
