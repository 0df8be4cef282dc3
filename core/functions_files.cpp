// Variable functions on files, drives, the screen and the system.
#include <vector>

#include "core/commands.h"
#include "core/datetext.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/functions.h"
#include "core/seams.h"
#include "core/syntax.h"
#include "core/types.h"
#include "filecmds/find.h"
#include "platform/attributes.h"
#include "platform/clock.h"
#include "platform/country.h"
#include "platform/devices.h"
#include "platform/files.h"
#include "platform/io.h"
#include "platform/names.h"
#include "platform/sysinfo.h"
#include "platform/volumes.h"

namespace qora::fn {

namespace {

constexpr size_t MAX_FUNCTION_LINE = 511;
constexpr size_t SELECT_BLOCK = 65535;
constexpr int MAX_LINES = 32767;

// A handle opened for one function.
class InputHandle {
 public:
  InputHandle() = default;
  ~InputHandle() { platform::CloseHandle(handle_); }
  // The destructor closes the handle, so a copy would lead to closing the same one twice.
  InputHandle(const InputHandle&) = delete;
  InputHandle& operator=(const InputHandle&) = delete;

  // "CON" reads standard input when it is redirected. 0 or the error number.
  uint32_t Open(std::string_view name) {
    // Call this once per object: a second call would overwrite the first handle without closing
    // it. Device names skip the path resolution that file names go through.
    uint32_t error = 0;
    if (platform::IsDeviceName(name)) {
      handle_ = platform::OpenDevice(name, false, error);
    } else {
      std::string full;
      if (uint32_t err = platform::ResolveShellName(name, full)) return err;
      handle_ = platform::OpenFile(full, platform::OPEN_READ, error);
    }
    // A failed open that left no error number still returns a nonzero one, because callers take 0
    // as success.
    if (handle_ < 0) return error ? error : ERROR_OPEN_FAILED;
    return 0;
  }
  int handle() const { return handle_; }

 private:
  int handle_ = -1;
};

// The drive of a "d" or "d:" argument; the current drive when empty.
bool DriveArgument(std::string_view arg, char& drive) {
  if (arg.empty()) {
    drive = platform::CurrentDrive();
    return true;
  }
  // Just the first two characters are checked, so "c", "c:" and "c:\dir" all give 'C'. On false
  // `drive` is left unset, and callers must test the result before using it.
  if (!std::isalpha(static_cast<unsigned char>(arg[0])) || (arg.size() > 1 && arg[1] != ':')) return false;
  drive = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[0])));
  return true;
}

// Drive and unit of the disk functions.
uint32_t DiskQuery(std::string& b, int which) {
  std::string drive = FirstArgument(b);
  std::string unit;
  if (auto comma = CommaOutsideQuotes(b)) unit = FirstArgument(std::string_view(b).substr(*comma + 1));
  // If the first argument still carries a comma and the unit, as in "c:,K", the part from the
  // comma on is dropped before the drive is checked.
  if (drive.find(',') != std::string::npos) drive.resize(drive.find(','));
  char letter;
  if (!DriveArgument(drive, letter)) return ERROR_INVALID_DRIVE;
  uint64_t freeBytes = 0, totalBytes = 0;
  if (platform::DiskSpace(letter, freeBytes, totalBytes)) return ERROR_INVALID_DRIVE;
  // `which` selects free space for 0, total for 1 and used for 2. The value is then rounded down
  // to the unit, unlike a file size.
  uint64_t v = which == 0 ? freeBytes : which == 1 ? totalBytes : totalBytes - freeBytes;
  b = SizeInUnit(v, unit, false);
  return 0;
}

// Reads the lines of a file or of redirected standard input.
uint32_t ReadAllLines(std::string_view name, std::vector<std::string>& lines, size_t blockLimit) {
  InputHandle h;
  if (uint32_t e = h.Open(name)) return e;
  size_t used = 0;
  std::string line;
  while (ReadLine(h.handle(), line, MAX_FUNCTION_LINE) > 0) {
    // One extra byte per line is counted, so a file of very many short lines also reaches the
    // limit. Lines read before the limit stay in `lines`, and the caller has to discard them on an
    // error.
    used += line.size() + 1;
    if (used > blockLimit) return ERROR_NOT_ENOUGH_MEMORY;
    lines.push_back(line);
  }
  return 0;
}

// The file argument: the text before the first comma outside quotes,
// without its quotes and surrounding blanks.
std::string FileArgument(std::string_view b) {
  auto comma = CommaOutsideQuotes(b);
  // Quotes go first and blanks after, so blanks just inside the quotes are trimmed too.
  std::string name = RemoveDoubleQuotes(b.substr(0, comma ? *comma : b.size()));
  while (!name.empty() && IsBlankOrTab(name.back())) name.pop_back();
  size_t lead = 0;
  while (lead < name.size() && IsBlankOrTab(name[lead])) ++lead;
  return name.substr(lead);
}

// The platform's information of a file or directory: its stored
// attributes, size and packed last-write date and time.
bool QueryEntry(std::string_view name, platform::FileStatus& st) {
  std::string full;
  // The tests run in this order so that the query gets a resolved name. On false the callers must
  // not read `st`.
  return !name.empty() && platform::FullShellName(name, full) && platform::QueryPathInfo(full, st) == 0;
}

}  // namespace

// Gives "1" when the entry has at least the attributes asked for: "RA" makes the mask 0x21, and an
// entry with 0x23 passes. Without letters, or after an 'N' that clears those before it, none of
// the five bits in 0x37 may be set. A wrong letter is an error, but a missing entry gives an empty
// text.
uint32_t Attrib(std::string& b) {
  std::string letters;
  if (auto comma = CommaOutsideQuotes(b)) letters = b.substr(*comma + 1);
  uint32_t mask = 0;
  for (char c : letters) {
    switch (std::toupper(static_cast<unsigned char>(c))) {
      case 'R': mask |= 0x01; break;
      case 'H': mask |= 0x02; break;
      case 'S': mask |= 0x04; break;
      case 'D': mask |= 0x10; break;
      case 'A': mask |= 0x20; break;
      case 'N': mask = 0; break;
      default:
        if (std::isalpha(static_cast<unsigned char>(c))) return ERROR_INVALID_PARAMETER;
        break;
    }
  }
  platform::FileStatus e;
  if (!QueryEntry(FileArgument(b), e)) {
    b.clear();
    return 0;
  }
  b = (mask ? (e.attributes & mask) == mask : (e.attributes & 0x37) == 0) ? "1" : "0";
  return 0;
}

// ShortDate takes the year counted from 1900, as in MakeDate: a packed year of 45 becomes 125,
// which is 2025.
uint32_t FileDate(std::string& b) {
  platform::FileStatus e;
  if (!QueryEntry(FileArgument(b), e)) {
    b.clear();
    return 0;
  }
  // Packed: day 5 bits, month 4, years since 1980 7.
  b = LeadingBlankToZero(ShortDate((e.writeDate >> 5) & 0x0F, e.writeDate & 0x1F, 80u + (e.writeDate >> 9)));
  return 0;
}

// Seconds are left out. A packed time of 29632 gives 29632 >> 11 = 14 hours and 926 & 0x3F = 30
// minutes.
uint32_t FileTime(std::string& b) {
  platform::FileStatus e;
  if (!QueryEntry(FileArgument(b), e)) {
    b.clear();
    return 0;
  }
  // Packed: seconds / 2 5 bits, minutes 6, hours 5.
  b = Format("%02u%c%02u", {e.writeTime >> 11, platform::GetCountryInfo().timeSep, (e.writeTime >> 5) & 0x3F});
  return 0;
}

uint32_t FileSize(std::string& b) {
  std::string unit;
  if (auto comma = CommaOutsideQuotes(b)) unit = FirstArgument(std::string_view(b).substr(*comma + 1));
  platform::FileStatus e;
  // Sizes round up here, so a file of 1 byte is 1 in K and does not look empty. A directory and a
  // name that cannot be queried both give "-1" without an error.
  b = QueryEntry(FileArgument(b), e) && !(e.attributes & platform::FILE_DIRECTORY) ? SizeInUnit(e.size, unit, true) : "-1";
  return 0;
}

uint32_t Descript(std::string& b) {
  std::string full;
  std::string text;
  // A name that cannot be resolved and an entry without a description both end as an empty text.
  if (!platform::FullShellName(RemoveDoubleQuotes(FirstArgument(b)), full) || !GetDescription(full, text)) text.clear();
  b = text;
  return 0;
}

uint32_t Device(std::string& b) {
  b = platform::IsDeviceName(FirstArgument(b)) ? "1" : "0";
  return 0;
}

uint32_t DiskFree(std::string& b) { return DiskQuery(b, 0); }
uint32_t DiskTotal(std::string& b) { return DiskQuery(b, 1); }
uint32_t DiskUsed(std::string& b) { return DiskQuery(b, 2); }

uint32_t DosMem(std::string& b) {
  b = SizeInUnit(platform::AvailableMemory(), FirstArgument(b), false);
  return 0;
}

uint32_t Ext(std::string& b) {
  auto ext = ExtensionPart(FirstArgument(b));
  // substr(1) drops the first character of the extension part, so the result starts after the dot.
  b = ext ? ext->substr(1) : std::string();
  return 0;
}

uint32_t Name(std::string& b) {
  std::string name = NamePart(FirstArgument(b));
  // Cuts at the first dot, not the last: "a.b.c" gives "a".
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  b = name;
  return 0;
}

uint32_t Path(std::string& b) {
  b = PathPart(FirstArgument(b)).value_or(std::string());
  return 0;
}

uint32_t Full(std::string& b) {
  std::string name = FirstArgument(b);
  // A missing drive is this function's error, not a second message.
  if (name.empty() || !DriveExists(DriveOf(name)) || !MakeFullName(name)) return ERROR_INVALID_DRIVE;
  b = name;
  return 0;
}

uint32_t ExeType(std::string& b) {
  std::string full;
  int type = platform::FullShellName(RemoveDoubleQuotes(FirstArgument(b)), full) ? QueryProgramType(full) : -1;
  // A negative type must be caught first, because in -1 all the bits tested below are set. The two
  // flag bits come before the low two bits, so a type with both kinds set is named by its flag.
  if (type < 0) b = "UNKNOWN";
  else if (type & 0x400) b = "WIN";
  else if (type & 0x20) b = "DOS";
  else if ((type & 3) == 1) b = "FS";
  else if ((type & 3) == 2) b = "AVIO";
  else if ((type & 3) == 3) b = "PM";
  else b = "UNKNOWN";
  return 0;
}

uint32_t FsType(std::string& b) {
  char letter;
  // A bad drive gives an empty text here, while Label reports it as an error.
  b = DriveArgument(FirstArgument(b), letter) ? platform::FileSystemName(letter) : std::string();
  return 0;
}

uint32_t Label(std::string& b) {
  char letter;
  if (!DriveArgument(FirstArgument(b), letter) || !platform::DriveMapped(letter)) return ERROR_INVALID_DRIVE;
  b = platform::VolumeLabel(letter);
  return 0;
}

uint32_t Ready(std::string& b) {
  char letter;
  // DriveArgument has to stand first, since it sets `letter`; a bad drive counts as not ready.
  b = DriveArgument(FirstArgument(b), letter) && platform::DriveReady(letter) ? "1" : "0";
  return 0;
}

uint32_t Remote(std::string& b) {
  char letter;
  b = DriveArgument(FirstArgument(b), letter) && platform::IsRemoteDrive(letter) ? "1" : "0";
  return 0;
}

uint32_t Search(std::string& b) {
  auto found = FindExecutable(FirstArgument(b));
  std::string full;
  b = found && platform::FullShellName(*found, full) ? full : std::string();
  return 0;
}

uint32_t Line(std::string& b) {
  int32_t n = -1;
  if (ScanText(b, "%*[^,],%d", {&n}) != 1 || n < 0) return MSG_SYNTAX_ERROR;
  // Takes the name up to the first comma, the same one at which the pattern above stops.
  std::string name = RemoveDoubleQuotes(b.substr(0, b.find(',')));
  while (!name.empty() && IsBlankOrTab(name.back())) name.pop_back();
  while (!name.empty() && IsBlankOrTab(name.front())) name.erase(0, 1);
  InputHandle h;
  if (uint32_t e = h.Open(name)) return e;
  std::string line;
  // Lines count from 0, so n + 1 lines are read and the last is kept: 2 gives the third line.
  // Running out earlier is not an error but gives the text "**EOF**".
  for (int32_t i = 0; i <= n; ++i) {
    if (ReadLine(h.handle(), line, MAX_FUNCTION_LINE) <= 0) {
      b = "**EOF**";
      return 0;
    }
  }
  b = line;
  return 0;
}

uint32_t Lines(std::string& b) {
  InputHandle h;
  if (uint32_t e = h.Open(RemoveDoubleQuotes(FirstArgument(b)))) return e;
  std::string line;
  int count = 0;
  while (count < MAX_LINES && ReadLine(h.handle(), line, MAX_FUNCTION_LINE) > 0) ++count;
  // The result is the number of the last line as Line counts it: three lines give 2, and an empty
  // file gives -1. Counting stops at MAX_LINES, so 32766 is the highest result.
  b = Format("%d", {count - 1});
  return 0;
}

uint32_t ReadScr(std::string& b) {
  int32_t row = -1, col = -1, n = 0;
  if (ScanText(b, "%d,%d,%d", {&row, &col, &n}) != 3) return MSG_SYNTAX_ERROR;
  // Comparing as unsigned turns a negative row or column into a huge number, so one test covers
  // both ends: -1 becomes 4294967295.
  if (static_cast<uint32_t>(row) > static_cast<uint32_t>(ScreenLastRow()) ||
      static_cast<uint32_t>(col) > static_cast<uint32_t>(ScreenColumns() - 1))
    return MSG_SYNTAX_ERROR;
  if (n > 509) n = 509;
  b = n > 0 ? ReadScreenText(row, col, n) : std::string();
  return 0;
}

uint32_t Select(std::string& b) {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  std::string title;
  int got = ScanText(b, "%*[^,],%d,%d,%d,%d,%79[^\n]", {&top, &left, &bottom, &right, &title});
  // Four numbers are required and the title may be missing. Top and bottom, like left and right,
  // must lie at least 2 apart, so rows 5 to 7 pass and 5 to 6 do not.
  if (got < 4 || bottom - top < 2 || right - left < 2) return MSG_SYNTAX_ERROR;
  std::string name = RemoveDoubleQuotes(FirstArgument(b.substr(0, b.find(','))));
  std::vector<std::string> lines;
  if (uint32_t e = ReadAllLines(name, lines, SELECT_BLOCK)) return e;
  // An empty list is reported before the popup opens. Leaving the popup without a choice is no
  // error and gives an empty text.
  if (lines.empty()) return MSG_ERROR_READING;
  std::string chosen;
  if (!PopupList(top, left, bottom, right, lines, 1, title, chosen)) chosen.clear();
  b = chosen;
  return 0;
}

// Creates an empty file under a new name, leaves it in place and returns the name. An empty
// argument means the current directory.
uint32_t Unique(std::string& b) {
  std::string dir = RemoveDoubleQuotes(FirstArgument(b));
  std::string full;
  if (uint32_t err = platform::ResolveShellName(dir.empty() ? "." : dir, full)) return err;
  if (!platform::IsDirectoryName(full)) return ERROR_PATH_NOT_FOUND;
  // A root directory already ends in a backslash, and a second one must not be added.
  if (full.back() != '\\') full += '\\';
  uint32_t counter = platform::MillisecondCounter();
  int hundredths = platform::Now().hundredths;
  // Bounded: a directory where every name exists would otherwise loop forever.
  for (int tries = 0; tries < 65536; ++tries, ++counter) {
    // The name is eight hex digits and three decimal ones: a counter of 0x1A2B3C with 45
    // hundredths gives 001A2B3C.045. Each retry raises the counter, while the extension stays.
    std::string name = full + Format("%08lx.%03d", {counter, hundredths});
    uint32_t error = 0;
    // OPEN_EXCLUSIVE joins the test and the creation in one step, so a name taken by another
    // program in the meantime fails instead of being opened.
    int h = platform::OpenFile(name, platform::OPEN_WRITE | platform::OPEN_CREATE | platform::OPEN_EXCLUSIVE, error);
    if (h >= 0) {
      platform::CloseHandle(h);
      b = name;
      return 0;
    }
    // Just a name already in use leads to another try; other errors, such as a directory that
    // cannot be written to, would come back for the next name as well.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error;
  }
  return ERROR_FILE_EXISTS;
}

}  // namespace qora::fn
