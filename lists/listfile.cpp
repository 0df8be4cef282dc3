#include "lists/listfile.h"

#include <string>

#include "core/errors.h"
#include "core/shell.h"
#include "core/types.h"
#include "lists/lists.h"
#include "platform/io.h"
#include "platform/names.h"

namespace qora {

namespace {

constexpr size_t kMaxEntryLine = LINE_BUFFER_SIZE - 1;  // 2047

// Lines of a text file: CR LF, LF or CR end a line, a Ctrl+Z ends the file,
// and a line longer than the maximum is cut and continued as the next.
class LineFile {
 public:
  explicit LineFile(int handle) : handle_(handle) {}
  ~LineFile() {
    if (handle_ >= 0) platform::CloseHandle(handle_);
  }
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;

  bool Read(std::string& line) {
    line.clear();
    for (;;) {
      int c = Next();
      if (c < 0 || c == 0x1A) {
        ended_ = true;
        return !line.empty();
      }
      if (c == '\n') return true;
      if (c == '\r') {
        if (Peek() == '\n') Next();
        return true;
      }
      line += static_cast<char>(c);
      if (line.size() >= kMaxEntryLine) return true;
    }
  }

 private:
  int Peek() {
    if (pos_ == used_ && !Fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  int Next() {
    int c = Peek();
    if (c >= 0) ++pos_;
    return c;
  }
  bool Fill() {
    if (ended_) return false;
    long n = platform::ReadHandle(handle_, buffer_, sizeof buffer_);
    if (n <= 0) return false;
    used_ = static_cast<size_t>(n);
    pos_ = 0;
    return true;
  }

  int handle_;
  char buffer_[4096];
  size_t used_ = 0;
  size_t pos_ = 0;
  bool ended_ = false;
};

}  // namespace

int LoadListFile(std::string_view fileName, NameValueList& list) {
  std::string full;
  if (!platform::FullShellName(fileName, full)) return ReportError(ERROR_INVALID_DRIVE, fileName);
  uint32_t error = 0;
  int handle = platform::OpenFile(full, platform::OPEN_READ, error);
  if (handle < 0) return ReportError(error, full);
  LineFile file(handle);
  std::string line;
  while (file.Read(line)) {
    if (BreakFlag) return RESULT_BREAK;
    size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    line.erase(0, start);
    if (line.empty() || line[0] == ':') continue;
    if (int r = SetListEntry(list, line)) return r;
  }
  return 0;
}

}  // namespace qora
