/*
 * Builds text from a format string and a list of values, sends it to a string or a handle, and
 * takes input apart by a similar pattern. Formatting goes through Run, which parses the
 * conversions and hands characters to a Sink; the sink appends to a string or fills blocks that
 * leave through WriteOut. WriteOut shares the file-wide batch state with StdoutBatch and
 * FlushStdout, so standard output can be held back while a batch is alive. ScanText stands apart
 * and touches neither the sink nor that state.
 */
#include "core/format.h"

#include <algorithm>

#include "platform/country.h"
#include "platform/io.h"
#include "platform/text.h"

namespace qora {

namespace {

// Standard output gathered by StdoutBatch.
std::string g_batch;
int g_batchDepth = 0;
bool g_batching = false;
constexpr size_t kBatchBlock = 65536;

// While batching, small pieces for standard output are appended and reported as written in full,
// though they may still be waiting. A piece of 65536 bytes or more, or one for another handle,
// pushes out the gathered text first and then goes directly to its handle.
long WriteOut(int handle, std::string_view data) {
  if (g_batching) {
    if (handle == 1 && data.size() < kBatchBlock) {
      g_batch.append(data);
      if (g_batch.size() >= kBatchBlock) FlushStdout();
      return static_cast<long>(data.size());
    }
    FlushStdout();
  }
  return platform::WriteHandle(handle, data);
}

// Collects output either into a string or into 256-byte blocks for a handle.
class Sink {
 public:
  explicit Sink(std::string& s) : str_(&s) {}
  explicit Sink(int handle) : handle_(handle) {}
  ~Sink() { Flush(); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  void Put(char c) {
    if (str_) {
      str_->push_back(c);
      return;
    }
    block_[used_++] = c;
    // Flushing at the moment the block fills keeps used_ below 256, so the next Put has room.
    if (used_ == sizeof block_) Flush();
  }
  void Put(std::string_view s) {
    for (char c : s) Put(c);
  }
  void Pad(char c, long n) {
    for (long i = 0; i < n; ++i) Put(c);
  }
  void Flush() {
    if (!str_ && used_) {
      long n = WriteOut(handle_, std::string_view(block_, used_));
      if (n > 0) written_ += n;
      used_ = 0;
    }
  }
  long Written() const { return written_; }

 private:
  std::string* str_ = nullptr;
  int handle_ = -1;
  char block_[256];
  size_t used_ = 0;
  long written_ = 0;
};

// Reads a width or precision: '-' (left), then '*' or digits.
long ReadCount(std::string_view f, size_t& i, const FmtArg*& arg, const FmtArg* end, bool& left,
               bool& present) {
  // `present` tells a missing count from a written 0, which Run needs for the precision. A '*'
  // counts as present even when the arguments have run out; its value is then 0.
  present = false;
  if (i < f.size() && f[i] == '-') {
    left = true;
    ++i;
  }
  if (i < f.size() && f[i] == '*') {
    ++i;
    present = true;
    long v = 0;
    if (arg != end) {
      v = arg->kind == FmtArg::Number ? static_cast<long>(arg->number) : 0;
      ++arg;
    }
    // A negative '*' value asks for left alignment: -5 gives left and a count of 5. The limit is
    // tested before negating, since the smallest long has no positive counterpart.
    if (v < 0) {
      left = true;
      v = v < -32767 ? 32767 : -v;
    }
    // The same ceiling as a width written in the format.
    return v > 32767 ? 32767 : v;
  }
  long v = 0;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    present = true;
    v = v * 10 + (f[i] - '0');
    // Clamping after each digit keeps the next step at 327679 or less, so a long row of digits
    // cannot overflow.
    if (v > 32767) v = 32767;
    ++i;
  }
  return v;
}

// `len`: the screen columns the text takes (of a number: its length).
void Emit(Sink& out, std::string_view text, long width, bool left, char pad, long len) {
  if (len < width && !left) out.Pad(pad, width - len);
  out.Put(text);
  if (len < width && left) out.Pad(' ', width - len);
}

void Run(Sink& out, std::string_view f, FmtArgs args) {
  // Conversions take the arguments in order, a '*' before the value it belongs to. Once the list
  // is used up, a conversion gets an empty text, a 0 or a NUL character.
  const FmtArg* arg = args.begin();
  const FmtArg* end = args.end();
  size_t i = 0;
  while (i < f.size()) {
    char ch = f[i++];
    if (ch != '%') {
      out.Put(ch);
      continue;
    }
    char pad = ' ';
    bool left = false, group = false, present = false;
    if (i < f.size() && f[i] == '0') {
      pad = '0';
      ++i;
    }
    long width = ReadCount(f, i, arg, end, left, present);
    long precision = 32767;
    if (i < f.size() && f[i] == '.') {
      ++i;
      bool dummyLeft = false;
      precision = ReadCount(f, i, arg, end, dummyLeft, present);
      // A lone '.' means precision 0, so "%.s" prints nothing, while without a '.' the limit stays
      // at 32767.
      if (!present) precision = 0;
    }
    while (i < f.size() && (f[i] == 'F' || f[i] == 'l' || f[i] == 'L')) {
      if (f[i] == 'L') group = true;
      ++i;
    }
    if (i >= f.size()) break;
    char conv = f[i++];
    switch (conv) {
      case 's': {
        std::string_view t;
        if (arg != end) {
          if (arg->kind == FmtArg::Text) t = arg->text;
          ++arg;
        }
        if (static_cast<long>(t.size()) > precision) t = t.substr(0, platform::CutToWidth(t, static_cast<size_t>(precision)));
        // A wide character takes two columns, a mark none.
        Emit(out, t, width, left, pad, width > 0 ? static_cast<long>(platform::DisplayWidth(t)) : 0);
        break;
      }
      case 'c': {
        char c = 0;
        if (arg != end) {
          c = arg->kind == FmtArg::Number ? static_cast<char>(arg->number & 0xFF)
                                          : (arg->text.empty() ? '\0' : arg->text[0]);
          ++arg;
        }
        out.Put(c);
        break;
      }
      case 'd':
      case 'u':
      case 'x': {
        int64_t v = 0;
        if (arg != end) {
          if (arg->kind == FmtArg::Number) v = arg->number;
          ++arg;
        }
        bool negative = false;
        uint64_t mag;
        if (conv == 'd') {
          // 'd' keeps the low 32 bits, so a caller with larger values needs 'u' or 'x', which
          // print values above 4294967295 in full. A negative value under those two wraps to 32
          // bits: -1 with 'u' prints 4294967295.
          int32_t sv = static_cast<int32_t>(v);
          negative = sv < 0;
          // Subtracting as unsigned also covers the lowest value: -2147483648 gives 2147483648,
          // which int32_t cannot hold.
          mag = negative ? 0u - static_cast<uint32_t>(sv) : static_cast<uint32_t>(sv);
        } else if (v > static_cast<int64_t>(UINT32_MAX)) {
          mag = static_cast<uint64_t>(v);  // sizes and free space beyond 4 GB
        } else {
          mag = static_cast<uint32_t>(v);
        }
        unsigned base = conv == 'x' ? 16 : 10;
        char digits[32];
        int n = 0, count = 0;
        char sep = platform::GetCountryInfo().thousandsSep;
        // Digits come out lowest first and are reversed below. With 'L' and a comma as separator,
        // 1234567 is stored as 765,432,1 and ends as 1,234,567. A pass adds at most two
        // characters, so starting one with n below 30 stays inside the 32 bytes.
        do {
          if (group && count && count % 3 == 0) digits[n++] = sep;
          digits[n++] = "0123456789ABCDEF"[mag % base];
          mag /= base;
          ++count;
        } while (mag && n < 30);
        if (negative && n < 30) digits[n++] = '-';
        std::string text(digits, digits + n);
        std::string rev(text.rbegin(), text.rend());
        if (pad == '0' && !left) {
          // Zeros go in front of the whole text, sign included.
          Emit(out, rev, width, false, '0', static_cast<long>(rev.size()));
        } else {
          Emit(out, rev, width, left, pad, static_cast<long>(rev.size()));
        }
        break;
      }
      default:
        out.Put(conv);
        break;
    }
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

int FormatText(std::string& out, std::string_view format, FmtArgs args) {
  // The arguments must not view `out`, because it is emptied before they are read.
  out.clear();
  {
    Sink sink(out);
    Run(sink, format, args);
  }
  return static_cast<int>(out.size());
}

std::string Format(std::string_view format, FmtArgs args) {
  std::string out;
  FormatText(out, format, args);
  return out;
}

int FormatToHandle(int handle, std::string_view format, FmtArgs args) {
  Sink sink(handle);
  Run(sink, format, args);
  // The last, partly filled block must go out before Written is asked, or its bytes would be
  // missing from the result.
  sink.Flush();
  return static_cast<int>(sink.Written());
}

int FormatToStdout(std::string_view format, FmtArgs args) { return FormatToHandle(1, format, args); }
int FormatToStderr(std::string_view format, FmtArgs args) { return FormatToHandle(2, format, args); }

int WriteText(std::string_view text) {
  long n = WriteOut(1, text);
  return n < 0 ? 0 : static_cast<int>(n);
}

StdoutBatch::StdoutBatch() {
  // The outermost batch alone decides whether output is gathered; nested ones change just the
  // depth, and the text waits until the outermost ends.
  if (g_batchDepth++ == 0) g_batching = !platform::IsConsole(1);
}

StdoutBatch::~StdoutBatch() {
  if (--g_batchDepth == 0) {
    FlushStdout();
    g_batching = false;
  }
}

void FlushStdout() {
  if (g_batch.empty()) return;
  // Goes straight to the platform: WriteOut, while batching, would append g_batch to itself or
  // call back here.
  platform::WriteHandle(1, g_batch);
  g_batch.clear();
}

int ScanText(std::string_view in, std::string_view p, std::initializer_list<ScanDest> dests) {
  const ScanDest* dest = dests.begin();
  const ScanDest* dend = dests.end();
  size_t i = 0, k = 0;
  int assigned = 0;
  auto skipBlanks = [&] {
    while (k < in.size() && IsBlank(in[k])) ++k;
  };
  while (i < p.size()) {
    char pc = p[i];
    if (IsBlank(pc)) {
      while (i < p.size() && IsBlank(p[i])) ++i;
      skipBlanks();
      continue;
    }
    if (pc != '%') {
      if (k >= in.size() || in[k] != pc) break;
      ++i;
      ++k;
      continue;
    }
    ++i;
    bool suppress = false;
    if (i < p.size() && p[i] == '*') {
      suppress = true;
      ++i;
    }
    size_t width = 0;
    bool widthGiven = false;
    while (i < p.size() && p[i] >= '0' && p[i] <= '9') {
      width = std::min<size_t>(width * 10 + static_cast<size_t>(p[i++] - '0'), 32767);
      widthGiven = true;
    }
    if (width == 0) width = 32767;
    while (i < p.size() && (p[i] == 'F' || p[i] == 'l')) ++i;
    if (i >= p.size()) break;
    char conv = p[i++];
    auto storeText = [&](std::string_view t) {
      if (suppress) return;
      if (dest != dend) {
        // A destination of another kind is stepped over unwritten but still counted, and so is an
        // empty match.
        if (dest->kind == ScanDest::Text) *static_cast<std::string*>(dest->target) = std::string(t);
        ++dest;
      }
      ++assigned;
    };
    auto storeNumber = [&](int64_t v, bool counts) {
      if (suppress) return;
      if (dest != dend) {
        if (dest->kind == ScanDest::Int) *static_cast<int32_t*>(dest->target) = static_cast<int32_t>(v);
        else if (dest->kind == ScanDest::UInt) *static_cast<uint32_t*>(dest->target) = static_cast<uint32_t>(v);
        ++dest;
      }
      if (counts) ++assigned;
    };
    if (conv == 's') {
      skipBlanks();
      size_t start = k;
      while (k < in.size() && !IsBlank(in[k]) && k - start < width) ++k;
      storeText(in.substr(start, k - start));
    } else if (conv == 'c') {
      size_t n = widthGiven ? width : 1;
      size_t start = k;
      while (k < in.size() && k - start < n) ++k;
      storeText(in.substr(start, k - start));
    } else if (conv == '[') {
      bool negate = false;
      if (i < p.size() && p[i] == '^') {
        negate = true;
        ++i;
      }
      size_t setStart = i;
      while (i < p.size() && p[i] != ']') ++i;
      // The set is a plain list of characters: "a-z" means 'a', '-' and 'z'. Without a ']' the
      // rest of the pattern is the set.
      std::string_view set = p.substr(setStart, i - setStart);
      if (i < p.size()) ++i;  // the ']'
      size_t start = k;
      while (k < in.size() && k - start < width && ((set.find(in[k]) != std::string_view::npos) != negate)) ++k;
      storeText(in.substr(start, k - start));
    } else if (conv == 'd' || conv == 'u') {
      skipBlanks();
      bool neg = false;
      if (k < in.size() && (in[k] == '+' || in[k] == '-')) {
        neg = in[k] == '-';
        ++k;
      }
      size_t digits = 0;
      int64_t v = 0;
      while (k < in.size() && in[k] >= '0' && in[k] <= '9' && digits < width) {
        // Keeping 40 bits prevents overflow and leaves the low 32 bits exact, so 4294967301 is
        // stored as 5.
        v = (v * 10 + (in[k] - '0')) & 0xFFFFFFFFFFLL;
        ++k;
        ++digits;
      }
      if (digits == 0) break;
      storeNumber(neg ? -v : v, true);
    } else if (conv == 'n') {
      storeNumber(static_cast<int64_t>(k), false);
    } else {
      if (k >= in.size() || in[k] != conv) break;
      ++k;
    }
  }
  return assigned;
}

}  // namespace qora
