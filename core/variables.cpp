// Internal variables (%_name) and the one-character names (%=, %+, %?).
#include <string>
#include <string_view>

#include "core/config.h"
#include "core/datetext.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "core/variables.h"
#include "platform/clock.h"
#include "platform/country.h"
#include "platform/names.h"
#include "platform/process.h"
#include "platform/sysinfo.h"

namespace qora {

namespace {

// The position in this table selects the behaviour.
constexpr std::string_view kNames[] = {
    "qver", "?",     "alias",    "ansi",    "batch", "bg",    "boot",  "codepage", "column", "columns",
    "cpu",  "cwd",   "cwds",     "cwp",     "cwps",  "date",  "disk",  "dos",      "dosver", "dow",
    "dv",   "env",   "fg",       "lastdisk", "monitor", "mouse", "ndp", "row",     "rows",   "shell",
    "time", "transient", "video", "win",     "pid",   "ppid",  "ptype", "sid"};
// InternalVariable hands the index of the matching name straight to Value, which switches on Var,
// so both lists must keep the same order. The assertion pins only the count of 38: two names
// swapped here but not in the enum would still compile and return each other's values.
static_assert(sizeof kNames / sizeof kNames[0] == 38);

enum Var {
  V_QVER, V_LAST_RESULT, V_ALIAS, V_ANSI, V_BATCH, V_BG, V_BOOT, V_CODEPAGE, V_COLUMN, V_COLUMNS,
  V_CPU, V_CWD, V_CWDS, V_CWP, V_CWPS, V_DATE, V_DISK, V_DOS, V_DOSVER, V_DOW,
  V_DV, V_ENV, V_FG, V_LASTDISK, V_MONITOR, V_MOUSE, V_NDP, V_ROW, V_ROWS, V_SHELL,
  V_TIME, V_TRANSIENT, V_VIDEO, V_WIN, V_PID, V_PPID, V_PTYPE, V_SID
};

constexpr const char* kAdapterNames[] = {"mono", "cga", "ega", "vga", "", "", "", "8514", "IA/A", "xga"};
constexpr const char* kProcessTypeNames[] = {"FS", "", "AVIO", "PM", "DT"};

using platform::EqualNoCase;

std::string Decimal(int64_t n) { return Format("%d", {n}); }
std::string Unsigned(int64_t n) { return Format("%u", {n}); }

std::string Value(int index) {
  switch (index) {
    case V_QVER: return "1.1";
    // The cast passes a negative result on as its 32-bit pattern, so -1 reaches Unsigned as
    // 4294967295. The "?" case of InternalVariable does the same.
    case V_LAST_RESULT: return Unsigned(static_cast<uint32_t>(Shell.lastResult));
    // These names are known but carry no text: InternalVariable still returns true for them, with
    // an empty value.
    case V_ALIAS:
    case V_DV:
    case V_ENV: return std::string();
    case V_ANSI: return Decimal(ConsoleAnsiState());
    // A nesting level of -1 yields 0, and level 0 yields 1.
    case V_BATCH: return Decimal(BatchNestingLevel() + 1);
    case V_BG: {
      uint8_t attr = 0, inverse = 0;
      ReadCursorColors(attr, inverse);
      // The background is in bits 4 to 6. The mask drops bit 7, which V_FG reports as "bli", so
      // attribute 0x9E gives 1, "Blu".
      return ColorShortName((attr >> 4) & 7);
    }
    case V_FG: {
      uint8_t attr = 0, inverse = 0;
      ReadCursorColors(attr, inverse);
      std::string s = Format("%s %s %s", {(attr & 0x08) ? "bri" : "", (attr & 0x80) ? "bli" : "",
                                         ColorShortName(attr & 7)});
      // An absent "bri" or "bli" still leaves its separating blank, so the leading ones are cut:
      // attribute 0x84 formats as " bli Red" and is returned as "bli Red".
      size_t lead = s.find_first_not_of(' ');
      return lead == std::string::npos ? std::string() : s.substr(lead);
    }
    case V_BOOT: return std::string(1, platform::BootDriveLetter());
    case V_CODEPAGE: return Decimal(CurrentCodePage());
    case V_ROW:
    case V_COLUMN: {
      int row = 0, col = 0;
      GetCursor(row, col);
      return Decimal(index == V_ROW ? row : col);
    }
    case V_ROWS: return Decimal(ScreenLastRow() + 1);
    case V_COLUMNS: return Decimal(ScreenColumns());
    case V_CPU: return platform::ProcessorHasAlignmentCheck() ? "486" : "386";
    case V_NDP: return platform::ProcessorHasFpu() ? "387" : "0";
    case V_CWD:
    case V_CWDS:
    case V_CWP:
    case V_CWPS: {
      std::string dir;
      const char drive = platform::CurrentDrive();
      // A directory removed under the shell is reported, never replaced.
      if (uint32_t err = platform::QueryCurrentDirectory(drive, dir)) {
        // After the report the variable still counts as found, with an empty value.
        ReportError(err, std::string(1, drive) + ":");
        return std::string();
      }
      if ((index == V_CWDS || index == V_CWPS) && (dir.empty() || dir.back() != '\\')) dir += '\\';
      if ((index == V_CWP || index == V_CWPS) && dir.size() >= 2 && dir[1] == ':') dir.erase(0, 2);
      return dir;
    }
    case V_DATE: {
      platform::DateTime now = platform::Now();
      // ShortDate is given the years since 1900, so 2024 is passed as 124.
      return LeadingBlankToZero(ShortDate(static_cast<unsigned>(now.month), static_cast<unsigned>(now.day),
                                          static_cast<unsigned>(now.year - 1900)));
    }
    case V_TIME: return LeadingBlankToZero(TimeText(TimeIs24Hour()));
    case V_DOW: return DayName(platform::Now().weekday);
    case V_DISK: return std::string(1, platform::CurrentDrive());
    case V_LASTDISK: {
      // Searched downwards, so the first mapped letter is the highest. A and B are not probed; "B"
      // is the answer when nothing from C up is mapped.
      for (char d = 'Z'; d >= 'C'; --d)
        if (platform::DriveMapped(d)) return std::string(1, d);
      return "B";
    }
    case V_DOS: return "OS2";
    case V_DOSVER: return Shell.osVersionText;
    case V_MONITOR: {
      int t = DisplayType();
      return t == 0 || t == 3 || t == 10 || t == 11 ? "mono" : "color";
    }
    case V_VIDEO: {
      int t = VideoAdapterType();
      // The range test must match the ten entries of kAdapterNames; a type outside it gives an
      // empty value, as do types 4 to 6.
      return t >= 0 && t < 10 ? kAdapterNames[t] : "";
    }
    case V_MOUSE:
    case V_WIN: return "1";
    case V_SHELL: return Decimal(Config().shellNumber);
    case V_TRANSIENT: return Shell.transient ? "1" : "0";
    case V_PID: return Decimal(platform::ProcessId());
    case V_PPID: return Decimal(platform::ParentProcessId());
    case V_SID: return Decimal(platform::SessionIdentifier());
    // Only entries 2 ("AVIO") and 4 ("DT") of the table can be chosen here.
    case V_PTYPE: return kProcessTypeNames[platform::HasControllingTerminal() ? 2 : 4];
  }
  return std::string();
}

}  // namespace

const char* ColorShortName(int color) {
  static const char* const kColors[] = {"Bla", "Blu", "Gre", "Cya", "Red", "Mag", "Yel", "Whi"};
  // The mask keeps the index inside the eight names, whatever is passed: 12 becomes 4, "Red".
  return kColors[color & 7];
}

bool InternalVariable(std::string_view name, std::string& value) {
  // These names have no underscore. "?" gives Shell.errorLevel, while "_?" goes through the table
  // and gives Shell.lastResult.
  if (name.size() == 1) {
    switch (name[0]) {
      case '=': value.assign(1, EscapeChar()); return true;
      case '+': value.assign(1, CommandSep()); return true;
      case '?': value = Unsigned(static_cast<uint32_t>(Shell.errorLevel)); return true;
    }
  }
  // A lone "_" is not a name. On each false return `value` is left as the caller passed it.
  if (name.size() < 2 || name[0] != '_') return false;
  std::string_view bare = name.substr(1);
  for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
    if (EqualNoCase(bare, kNames[i])) {
      value = Value(static_cast<int>(i));
      return true;
    }
  }
  return false;
}

bool GetInternalVariable(std::string_view name, std::string& value) { return InternalVariable(name, value); }

}  // namespace qora
