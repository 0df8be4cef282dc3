// TYPE [/LP] file...: shows files, with line numbers (/L) and page pauses
// (/P).
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/paging.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "core/types.h"
#include "filecmds/find.h"
#include "platform/codepage.h"
#include "platform/devices.h"
#include "platform/io.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

namespace qora {

namespace {
constexpr const char* kTypeUsage = "[/LP] ?...";
constexpr uint32_t TYPE_NUMBER = 0x1;
constexpr uint32_t TYPE_PAUSE = 0x2;
constexpr char CTRL_Z = 0x1A;
constexpr size_t kMaxLine = 511;
constexpr size_t kBlock = 2048;
constexpr size_t kTypeBlock = 128 * 1024;
constexpr size_t kPage = 4096;

struct Handle {
  int fd;
  ~Handle() { platform::CloseHandle(fd); }
};

// Lines end at CR, LF or CR LF; the first Ctrl-Z ends the text.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd), buf_(new char[kLineBlock]) {}
  bool Next(std::string& line) {
    line.clear();
    for (;;) {
      if (pos_ == len_ && !Fill()) return !line.empty();
      // A run of ordinary characters, at most up to the line's limit.
      const size_t end = std::min(len_, pos_ + (kMaxLine - line.size()));
      size_t stop = pos_;
      while (stop < end && !Special(buf_[stop])) ++stop;
      if (stop > pos_) {
        pendingCR_ = false;
        line.append(&buf_[pos_], stop - pos_);
        pos_ = stop;
        if (line.size() >= kMaxLine) return true;
        continue;
      }
      const char c = buf_[pos_];
      if (c == CTRL_Z) {
        eof_ = true;
        len_ = pos_;
        return !line.empty();
      }
      ++pos_;
      if (pendingCR_) {
        pendingCR_ = false;
        if (c == '\n') continue;
      }
      pendingCR_ = c == '\r';
      return true;
    }
  }

 private:
  static bool Special(char c) { return c == '\n' || c == '\r' || c == CTRL_Z; }
  bool Fill() {
    if (eof_) return false;
    long n = platform::ReadHandle(fd_, buf_.get(), kLineBlock);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    pos_ = 0;
    len_ = static_cast<size_t>(n);
    return true;
  }
  static constexpr size_t kLineBlock = 64 * 1024;
  int fd_;
  std::unique_ptr<char[]> buf_;
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false, pendingCR_ = false;
};

// "%4lu : " without the formatting engine (a line each).
std::string_view LineNumber(unsigned long n, char (&buf)[32]) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  const size_t len = static_cast<size_t>(end - digits);
  const size_t pad = len < 4 ? 4 - len : 0;
  std::memset(buf, ' ', pad);
  std::memcpy(buf + pad, digits, len);
  std::memcpy(buf + pad + len, " : ", 3);
  return std::string_view(buf, pad + len + 3);
}

int TypeLines(int fd, bool number, bool codePage) {
  LineReader reader(fd);
  std::string line;
  // Elsewhere than the screen a line goes out as it is: no width to fold at.
  const bool console = platform::IsConsole(1);
  char buf[32];
  for (unsigned long n = 1; reader.Next(line); ++n) {
    if (BreakFlag) return RESULT_BREAK;
    if (number) WriteText(LineNumber(n, buf));
    if (console) {
      PagedWrite(codePage ? platform::CodePageToUtf8(line) : line, number ? 7 : 0);
    } else {
      if (!line.empty()) WriteText(line);
      PagedNewline();
    }
  }
  return BreakFlag ? RESULT_BREAK : RESULT_OK;
}

// Text-mode blocks: CR LF becomes LF, a Ctrl-Z ends the file. The text
// between two CRs goes out as it is, so the cost is the copy, not a test of
// every byte.
int TypeBlocks(int fd, const std::string& name, bool codePage) {
  // Page-aligned: the kernel copies into an unaligned buffer several times slower.
  struct AlignedFree {
    void operator()(char* p) const { ::operator delete[](p, std::align_val_t(kPage)); }
  };
  std::unique_ptr<char[], AlignedFree> buf(new (std::align_val_t(kPage)) char[kTypeBlock]);
  std::string out;
  bool pendingCR = false;
  for (;;) {
    long n = platform::ReadHandle(fd, buf.get(), kTypeBlock);
    if (BreakFlag) return RESULT_BREAK;
    if (n < 0) return ReportError(0, name);
    if (n == 0) break;
    std::string_view block(buf.get(), static_cast<size_t>(n));
    const size_t eof = block.find(CTRL_Z);
    const bool end = eof != std::string_view::npos;
    if (end) block = block.substr(0, eof);
    std::string converted;
    if (codePage) block = converted = platform::CodePageToUtf8(block);
    if (!pendingCR && block.find('\r') == std::string_view::npos) {
      if (!block.empty() && WriteText(block) < 0) return ReportError(0, name);
      if (end) return RESULT_OK;
      continue;
    }
    out.clear();
    while (!block.empty()) {
      if (pendingCR) {
        pendingCR = false;
        if (block[0] != '\n') out += '\r';
      }
      const size_t cr = block.find('\r');
      out.append(block.substr(0, cr));
      if (cr == std::string_view::npos) break;
      pendingCR = true;
      block.remove_prefix(cr + 1);
    }
    if (pendingCR && end) out += '\r';
    if (!out.empty() && WriteText(out) < 0) return ReportError(0, name);
    if (end) return RESULT_OK;
  }
  if (pendingCR) WriteText("\r");
  return RESULT_OK;
}

int TypeOne(const std::string& name, uint32_t switches, bool device = false) {
  uint32_t error = 0;
  int fd = device ? platform::OpenDevice(NamePart(name), false, error)
                  : platform::OpenFile(name, platform::OPEN_READ, error);
  if (fd < 0) return ReportError(error, name);
  Handle h{fd};
  // Code-page text shows its code-page characters on the console, even where
  // two of them happen to form UTF-8; redirected output gets the bytes.
  bool codePage = false;
  if (platform::IsConsole(1) && platform::SeekHandle(fd, 0, 1) == 0) {
    std::string block(kBlock, '\0');
    block.resize(platform::ReadFully(fd, block.data(), block.size()));
    codePage = platform::IsCodePageText(block);
    platform::SeekHandle(fd, 0, 0);
  }
  if (switches & (TYPE_NUMBER | TYPE_PAUSE)) {
    // A file's lines go out in large blocks; a device's or pipe's as they come.
    std::optional<StdoutBatch> batch;
    if (!device && platform::SeekHandle(fd, 0, 1) >= 0) batch.emplace();
    return TypeLines(fd, (switches & TYPE_NUMBER) != 0, codePage);
  }
  return TypeBlocks(fd, name, codePage);
}
}  // namespace

int CmdType(int argc, char** argv) {
  std::string text = argc > 1 ? argv[1] : "";
  uint32_t switches = 0;
  if (ParseSwitches(text, "LP", switches) != 0) return ShowUsage(kTypeUsage);
  if (!NthArg(text, 0)) return ShowUsage(kTypeUsage);
  StartPaging((switches & TYPE_PAUSE) != 0);

  int result = RESULT_OK;
  for (int i = 0;; ++i) {
    auto word = NthArg(text, i);
    if (!word) break;
    std::string spec = word->text;
    if (IsDevice(spec)) {
      int r = TypeOne(spec, switches, true);
      if (r == RESULT_BREAK) return r;
      if (r) result = RESULT_ERROR;
      continue;
    }
    if (!MakeSearchName(spec)) {
      result = RESULT_ERROR;
      continue;
    }
    if (IsPipeName(spec)) {
      int r = TypeOne(spec, switches);
      if (r == RESULT_BREAK) return r;
      if (r) result = RESULT_ERROR;
      continue;
    }
    FindRecord rec;
    std::string full;
    bool any = false;
    constexpr uint32_t flags = FILE_READONLY | FILE_HIDDEN;
    for (bool ok = FindFile(FindMode::First, spec, flags, rec, &full); ok;
         ok = FindFile(FindMode::Next, spec, flags, rec, &full)) {
      any = true;
      int r = TypeOne(full, switches);
      if (r == RESULT_BREAK) return r;
      if (r) result = RESULT_ERROR;
    }
    if (BreakFlag) return RESULT_BREAK;
    if (!any) result = RESULT_ERROR;
  }
  return result;
}

}  // namespace qora
