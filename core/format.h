// The shell's own output format engine and input-pattern engine.
// These are not printf/scanf: the conversions are exactly the shell's
// ('L' groups digits, 'F' and 'l' are ignored, no floating point). Widths
// and precisions of texts count screen columns (platform/text.h), so padded
// columns line up and a cut never splits a character.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace qora {

// One value for a conversion: a number (for d, u, x, c and '*') or a text.
struct FmtArg {
  enum Kind { Number, Text } kind;
  int64_t number = 0;
  std::string_view text;

  template <typename T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
  FmtArg(T v) : kind(Number), number(static_cast<int64_t>(v)) {}
  FmtArg(const char* s) : kind(Text), text(s ? s : "(null)") {}
  FmtArg(std::string_view s) : kind(Text), text(s) {}
  FmtArg(const std::string& s) : kind(Text), text(s) {}
};

using FmtArgs = std::initializer_list<FmtArg>;

// Formats into `out` (replacing its contents); returns the length.
int FormatText(std::string& out, std::string_view format, FmtArgs args = {});
// Convenience form returning the text.
std::string Format(std::string_view format, FmtArgs args = {});
// Formats to a platform handle in 256-byte blocks; returns bytes written.
int FormatToHandle(int handle, std::string_view format, FmtArgs args = {});
int FormatToStdout(std::string_view format, FmtArgs args = {});
int FormatToStderr(std::string_view format, FmtArgs args = {});
// Writes text to standard output unchanged.
int WriteText(std::string_view text);

// While one is alive, output to a standard output that is not the console is
// gathered and written in large blocks (listings of many thousand lines);
// output to any other handle first writes what was gathered, so the order
// of the two streams stays.
class StdoutBatch {
 public:
  StdoutBatch();
  ~StdoutBatch();
  StdoutBatch(const StdoutBatch&) = delete;
  StdoutBatch& operator=(const StdoutBatch&) = delete;
};
void FlushStdout();

// A destination of ScanText: a number (d, u, n) or a text (s, c, [set]).
struct ScanDest {
  enum Kind { Int, UInt, Text } kind;
  void* target;
  ScanDest(int32_t* p) : kind(Int), target(p) {}
  ScanDest(uint32_t* p) : kind(UInt), target(p) {}
  ScanDest(std::string* p) : kind(Text), target(p) {}
};

// Scans `input` with `pattern`; returns the number of destinations assigned.
int ScanText(std::string_view input, std::string_view pattern,
             std::initializer_list<ScanDest> dests = {});

}  // namespace qora
