// The variable functions by group; each takes the argument text and writes
// its result over it, returning 0 or the error number to report.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qora::fn {

// Splits at the first comma outside quotes; nothing when there is none.
std::optional<size_t> CommaOutsideQuotes(std::string_view text);
// The first argument as NthArg gives it (empty when there is none).
std::string FirstArgument(std::string_view text);
// A size in the unit named by `unit` (b, k, K, m, M; bytes when empty);
// `roundUp` adds unit - 1 first.
std::string SizeInUnit(uint64_t bytes, std::string_view unit, bool roundUp);
// Days since 1 January 1980 and back; the year 1980 + n is a leap year when
// n is divisible by 4.
int64_t DaysFrom1980(int64_t year, int64_t month, int64_t day);
void DateFrom1980(uint32_t days, unsigned& year, unsigned& month, unsigned& day);

uint32_t Alias(std::string& b);
uint32_t Ascii(std::string& b);
uint32_t Char(std::string& b);
uint32_t Date(std::string& b);
uint32_t Eval(std::string& b);
uint32_t Exec(std::string& b);
uint32_t Index(std::string& b);
uint32_t Int(std::string& b);
uint32_t Len(std::string& b);
uint32_t Lower(std::string& b);
uint32_t MakeDate(std::string& b);
uint32_t MakeTime(std::string& b);
uint32_t Substr(std::string& b);
uint32_t Time(std::string& b);
uint32_t Upper(std::string& b);
uint32_t Word(std::string& b);

uint32_t Attrib(std::string& b);
uint32_t Descript(std::string& b);
uint32_t Device(std::string& b);
uint32_t DiskFree(std::string& b);
uint32_t DiskTotal(std::string& b);
uint32_t DiskUsed(std::string& b);
uint32_t DosMem(std::string& b);
uint32_t Ext(std::string& b);
uint32_t ExeType(std::string& b);
uint32_t FileDate(std::string& b);
uint32_t FileSize(std::string& b);
uint32_t FileTime(std::string& b);
uint32_t FsType(std::string& b);
uint32_t Full(std::string& b);
uint32_t Label(std::string& b);
uint32_t Line(std::string& b);
uint32_t Lines(std::string& b);
uint32_t Name(std::string& b);
uint32_t Path(std::string& b);
uint32_t ReadScr(std::string& b);
uint32_t Ready(std::string& b);
uint32_t Remote(std::string& b);
uint32_t Search(std::string& b);
uint32_t Select(std::string& b);
uint32_t Unique(std::string& b);

}  // namespace qora::fn
