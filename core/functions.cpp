// Variable functions (%@name[args]): the table, and the functions that work
// on text, numbers, dates and command lines.
#include "core/functions.h"

#include <algorithm>

#include "core/commands.h"
#include "core/datetext.h"
#include "core/errors.h"
#include "core/eval.h"
#include "core/format.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "core/types.h"
#include "core/variables.h"
#include "platform/country.h"
#include "platform/text.h"

namespace qora {

namespace {

using Function = uint32_t (*)(std::string&);

struct FunctionEntry {
  std::string_view name;
  Function function;  // null: a listed name without a function here
};

// The position in this table is the function's number.
constexpr FunctionEntry kFunctions[] = {
    {"alias", fn::Alias},       {"ascii", fn::Ascii},         {"attrib", fn::Attrib},
    {"char", fn::Char},         {"date", fn::Date},           {"descript", fn::Descript},
    {"device", fn::Device},     {"diskfree", fn::DiskFree},   {"disktotal", fn::DiskTotal},
    {"diskused", fn::DiskUsed}, {"dosmem", fn::DosMem},       {"ems", nullptr},
    {"eval", fn::Eval},         {"exec", fn::Exec},           {"ext", fn::Ext},
    {"extended", nullptr},      {"filedate", fn::FileDate},   {"filesize", fn::FileSize},
    {"filetime", fn::FileTime}, {"full", fn::Full},           {"index", fn::Index},
    {"int", fn::Int},           {"label", fn::Label},         {"len", fn::Len},
    {"line", fn::Line},         {"lines", fn::Lines},         {"lower", fn::Lower},
    {"lpt", nullptr},           {"makedate", fn::MakeDate},   {"maketime", fn::MakeTime},
    {"name", fn::Name},         {"path", fn::Path},           {"readscr", fn::ReadScr},
    {"ready", fn::Ready},       {"remote", fn::Remote},       {"removable", nullptr},
    {"search", fn::Search},     {"select", fn::Select},       {"substr", fn::Substr},
    {"time", fn::Time},         {"truename", nullptr},        {"unique", fn::Unique},
    {"upper", fn::Upper},       {"word", fn::Word},           {"xms", nullptr},
    {"exetype", fn::ExeType},   {"fstype", fn::FsType},
};
static_assert(sizeof kFunctions / sizeof kFunctions[0] == 47);

using platform::EqualNoCase;

// Accepts the name with or without its '@' and removes one at most. The result still points into
// the caller's text.
std::string_view BareName(std::string_view name) {
  if (!name.empty() && name[0] == '@') name.remove_prefix(1);
  return name;
}


// February stands at 28 here; the date functions add the leap day themselves.
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

// Finds the name without regard to case and runs its function on `buffer`, which holds the
// arguments going in and the result coming out. An unknown name and a listed name with a null
// function give the same error. The remembered name is static state, so calls must not overlap
// between threads.
uint32_t VariableFunction(std::string_view name, std::string& buffer) {
  std::string_view bare = BareName(name);
  // A script calls the same function over and over: the last name found,
  // as written, is kept.
  static std::string lastName;
  static const FunctionEntry* last = nullptr;
  const FunctionEntry* found = last && bare == lastName ? last : nullptr;
  if (!found) {
    // An ASCII name can only match a name of its own length.
    const bool ascii = std::all_of(bare.begin(), bare.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Setting bit 0x20 turns an ASCII capital into its small letter, enough for a first comparison
    // with the lower-case table. The size test stands before it, so bare[0] is not read for an
    // empty name. Names with other characters go straight to EqualNoCase.
    for (const auto& f : kFunctions)
      if ((!ascii || (f.name.size() == bare.size() && (bare[0] | 0x20) == f.name[0])) && EqualNoCase(bare, f.name)) {
        found = &f;
        break;
      }
    if (!found) return ERROR_INVALID_FUNCTION;
    if (ascii) {
      lastName.assign(bare);
      last = found;
    }
  }
  return found->function ? found->function(buffer) : ERROR_INVALID_FUNCTION;
}

// The function works on a copy, so `args` is still intact for the error message. `value` changes
// only on success; otherwise the result is what ReportError returns.
int CallVariableFunction(std::string_view name, std::string_view args, std::string& value) {
  std::string buffer(args);
  uint32_t error = VariableFunction(name, buffer);
  if (error) return ReportError(error, Format("@%s[%s]", {BareName(name), args}));
  value = std::move(buffer);
  return 0;
}

namespace fn {

std::optional<size_t> CommaOutsideQuotes(std::string_view text) {
  long pos = ScanUnquoted(text, ",", "`\"", true);
  if (pos < 0 || static_cast<size_t>(pos) >= text.size() || text[static_cast<size_t>(pos)] != ',') return std::nullopt;
  return static_cast<size_t>(pos);
}

std::string FirstArgument(std::string_view text) {
  auto a = NthArg(text, 0);
  return a ? a->text : std::string();
}

std::string SizeInUnit(uint64_t bytes, std::string_view unit, bool roundUp) {
  uint64_t divisor = 1;
  switch (unit.empty() ? 'b' : unit[0]) {
    case 'k': divisor = 1000; break;
    case 'K': divisor = 1024; break;
    case 'm': divisor = 1000000; break;
    case 'M': divisor = 1048576; break;
    default: break;
  }
  // Adding divisor - 1 makes the division round up: 1025 bytes in K become 2048 / 1024 = 2, where
  // rounding down gives 1.
  if (roundUp) bytes += divisor - 1;
  // Sizes on this platform outgrow 32 bits: printed in full.
  return std::to_string(bytes / divisor);
}

int64_t DaysFrom1980(int64_t year, int64_t month, int64_t day) {
  // Counted, not stepped through: the numbers are as large as a user types.
  const int64_t years = year - 1980;
  // (years + 3) / 4 counts the leap years already finished, for years from 1980 on: 0 for 1980, 1
  // for 1981 to 1984, 2 for 1985.
  int64_t days = years * 365 + (years + 3) / 4;  // every fourth year from 1980 is a leap year
  if (month > 1) {
    // Months past December go on through further years of the same length.
    const int64_t leap = year % 4 == 0 ? 1 : 0;
    days += (month - 1) / 12 * (365 + leap);
    const int64_t rest = (month - 1) % 12;
    for (int64_t m = 0; m < rest; ++m) days += kMonthDays[m];
    // The leap day counts once February has passed. For 1 March 1984 this gives 1461 + 59 + 1 =
    // 1521 days.
    if (rest > 1) days += leap;
  }
  return days + day - 1;
}

void DateFrom1980(uint32_t days, unsigned& year, unsigned& month, unsigned& day) {
  year = 1980;
  // Takes off whole years, then whole months, and what remains is the day counted from 0. Day 60
  // stays in 1980, loses 31 and 29, and ends as 1 March. The work grows with the number of years,
  // and the caller sets the upper limit.
  for (;;) {
    unsigned len = year % 4 == 0 ? 366 : 365;
    if (days < len) break;
    days -= len;
    ++year;
  }
  month = 1;
  for (;;) {
    unsigned len = static_cast<unsigned>(kMonthDays[month - 1]) + (month == 2 && year % 4 == 0 ? 1 : 0);
    if (days < len) break;
    days -= len;
    ++month;
  }
  day = days + 1;
}

uint32_t Alias(std::string& b) {
  std::string value;
  if (!GetAliasValue(FirstArgument(b), value)) value.clear();
  b = value;
  return 0;
}

uint32_t Ascii(std::string& b) {
  ProcessEscape(b, 0);
  b = Format("%u", {b.empty() ? 0 : static_cast<unsigned char>(b[0])});
  return 0;
}

uint32_t Char(std::string& b) {
  int32_t code = 0;
  if (ScanText(b, "%d", {&code}) != 1) return MSG_SYNTAX_ERROR;
  // One byte results, the low 8 bits of the code: 321 gives 65, an 'A'.
  b.assign(1, static_cast<char>(code & 0xFF));
  return 0;
}

uint32_t Date(std::string& b) {
  uint32_t n[3] = {0, 0, 0};
  // One character of whatever kind separates the fields. Missing trailing fields become month 1,
  // day 1 or year 80 by their position, so with the year first "95-3" is 1 March 1995.
  int got = ScanText(b, "%u%*c%u%*c%u", {&n[0], &n[1], &n[2]});
  int order = platform::GetCountryInfo().dateOrder;
  // Positions of month, day and year in the text, by the country's order.
  int mi = 0, di = 1, yi = 2;
  if (order == 1) {
    mi = 1;
    di = 0;
  } else if (order == 2) {
    yi = 0;
    mi = 1;
    di = 2;
  }
  auto field = [&](int i, uint32_t deflt) { return got > i ? n[i] : deflt; };
  int64_t month = field(mi, 1), day = field(di, 1), year = field(yi, 80);
  // Years 0 to 79 become 2000 to 2079, and 80 to 99 become 1980 to 1999. What is still below 1980
  // after that, such as 150, is refused.
  if (year < 80) year += 2000;
  else if (year < 100) year += 1900;
  if (year < 1980) return ERROR_INVALID_PARAMETER;
  const int64_t days = DaysFrom1980(year, month, day);
  // The "%d" below prints 32 bits, so a larger count has to be refused before it gets there.
  if (days > INT32_MAX) return ERROR_INVALID_PARAMETER;
  b = Format("%d", {days});
  return 0;
}

uint32_t MakeDate(std::string& b) {
  uint32_t days = 0;
  if (ScanText(b, "%u", {&days}) != 1) return MSG_SYNTAX_ERROR;
  // 43830 is 120 * 365 + 30, the days of 1980 through 2099, so 43829 is 31 December 2099. Past
  // that, 2100 would break the rule of a leap year every fourth year.
  if (days >= 43830) return ERROR_INVALID_PARAMETER;
  unsigned y, m, d;
  DateFrom1980(days, y, m, d);
  b = LeadingBlankToZero(ShortDate(m, d, y - 1900));
  return 0;
}

uint32_t MakeTime(std::string& b) {
  uint32_t secs = 0;
  if (ScanText(b, "%u", {&secs}) != 1) return MSG_SYNTAX_ERROR;
  if (secs >= 86400) return ERROR_INVALID_PARAMETER;
  char sep = platform::GetCountryInfo().timeSep;
  // 3725 seconds give 1, 2 and 5, printed as 01:02:05 where the separator is a colon.
  b = Format("%02lu%c%02lu%c%02lu", {secs / 3600, sep, (secs / 60) % 60, sep, secs % 60});
  return 0;
}

uint32_t Time(std::string& b) {
  uint32_t h = 0, m = 0, s = 0;
  // The number of fields found does not matter, since missing ones stay 0. Hours have no upper
  // limit: "25" gives 90000.
  ScanText(b, "%lu%*c%u%*c%u", {&h, &m, &s});
  b = std::to_string(static_cast<uint64_t>(h) * 3600 + static_cast<uint64_t>(m) * 60 + s);
  return 0;
}

uint32_t Eval(std::string& b) { return EvaluateExpression(b) ? static_cast<uint32_t>(MSG_SYNTAX_ERROR) : 0u; }

uint32_t Exec(std::string& b) {
  // The nested command runs with the batch files suspended, and the line buffer is put back
  // afterwards for the line that contains this function. The command's result becomes the text,
  // not this function's error.
  std::string saved = Shell.lineBuffer;
  int batch = SuspendBatchFiles();
  int result = ExecuteLine(b, false);
  ResumeBatchFiles(batch);
  Shell.lineBuffer = saved;
  b = Format("%d", {result});
  return 0;
}

uint32_t Index(std::string& b) {
  auto comma = CommaOutsideQuotes(b);
  if (!comma) return MSG_SYNTAX_ERROR;
  std::string_view hay = std::string_view(b).substr(0, *comma);
  // FindNoCase gives a byte position; counting the characters before it gives the number that
  // Substr expects as a start.
  size_t pos = platform::FindNoCase(hay, std::string_view(b).substr(*comma + 1));
  b = pos == std::string::npos ? "-1" : Format("%d", {platform::CharCount(hay.substr(0, pos))});
  return 0;
}

uint32_t Int(std::string& b) {
  size_t i = 0;
  while (i < b.size() && IsBlankOrTab(b[i])) ++i;
  // Cuts at the first character that is neither a sign nor a digit, without rounding: " 12.75"
  // gives "12", and "abc" gives an empty text.
  size_t j = i;
  while (j < b.size() && (b[j] == '-' || b[j] == '+' || (b[j] >= '0' && b[j] <= '9'))) ++j;
  b = b.substr(i, j - i);
  return 0;
}

uint32_t Len(std::string& b) {
  b = Format("%d", {platform::CharCount(b)});
  return 0;
}

uint32_t Lower(std::string& b) {
  b = platform::LowerText(b);
  return 0;
}

uint32_t Upper(std::string& b) {
  b = platform::UpperText(b);
  return 0;
}

uint32_t Substr(std::string& b) {
  auto comma = CommaOutsideQuotes(b);
  if (!comma) return MSG_SYNTAX_ERROR;
  std::string s = b.substr(0, *comma);
  int32_t start = -1, length = 32767;
  if (ScanText(std::string_view(b).substr(*comma + 1), "%d,%d", {&start, &length}) < 1 || start < 0)
    return MSG_SYNTAX_ERROR;
  // Positions count characters, so a result never holds half of one.
  const int64_t size = static_cast<int64_t>(platform::CharCount(s));
  int64_t from = start, count = length;
  // A length of 0 or less makes the start count from the end. With "abcdef,1,-2" `from` is 6 - 1 -
  // 1 = 4 and `count` is 2, so the result is "ef".
  if (length <= 0) {
    // Counted back from the last character.
    from = std::max<int64_t>(size - 1 - start, 0);
    count = -static_cast<int64_t>(length);
  }
  if (from >= size) {
    b.clear();
  } else {
    size_t first = platform::CharOffset(s, static_cast<size_t>(from));
    size_t last = first + platform::CharOffset(std::string_view(s).substr(first), static_cast<size_t>(count));
    b = s.substr(first, last - first);
  }
  return 0;
}

uint32_t Word(std::string& b) {
  size_t i = 0;
  while (i < b.size() && IsBlankOrTab(b[i])) ++i;
  // The sign is taken off before the number is read, because "-0", the last word, would otherwise
  // be the same as "0", the first.
  bool fromEnd = i < b.size() && b[i] == '-';
  if (fromEnd) ++i;
  int32_t n = 0;
  std::string text;
  if (ScanText(std::string_view(b).substr(i), "%d,%[^\n]", {&n, &text}) != 2 || n < 0) return MSG_SYNTAX_ERROR;
  // Words as arguments count them, the switch character not separating.
  std::vector<std::string_view> words;
  std::string_view t = text;
  size_t k = 0;
  while (k < t.size()) {
    while (k < t.size() && (t[k] == ' ' || t[k] == '\t' || t[k] == ',')) ++k;
    if (k >= t.size()) break;
    long end = ScanUnquoted(t.substr(k), " \t,", "`\"", true);
    // Advancing by at least one byte guarantees that the loop ends.
    size_t stop = k + static_cast<size_t>(end < 1 ? 1 : end);
    words.push_back(t.substr(k, stop - k));
    k = stop;
  }
  // Words count from 0 on both sides: of three words, "-0" gives index 2 and "-2" index 0. An
  // index outside the list yields an empty text, not an error.
  int64_t index = fromEnd ? static_cast<int64_t>(words.size()) - 1 - n : n;
  b = index >= 0 && index < static_cast<int64_t>(words.size()) ? std::string(words[static_cast<size_t>(index)])
                                                                 : std::string();
  return 0;
}

}  // namespace fn

}  // namespace qora
