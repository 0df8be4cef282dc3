// The shared line reader of batch files, SET /R and ALIAS /R.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "batch/batch.h"
#include "core/seams.h"
#include "platform/io.h"

namespace qora {

namespace {
constexpr char CTRL_Z = 0x1A;
}

LineScan ScanLine(std::string_view data, size_t maximum) {
  LineScan s;
  size_t i = 0;
  const size_t limit = std::min(data.size(), maximum);
  while (i < limit) {
    // Every character that ends a line sorts at or below Ctrl+Z: eight at a
    // time, a word without a byte below 0x1B goes by at once.
    constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    while (i + 8 <= limit) {
      uint64_t w;
      std::memcpy(&w, data.data() + i, 8);
      if ((w - kOnes * (CTRL_Z + 1)) & ~w & kHigh) break;
      i += 8;
    }
    while (i < limit && static_cast<unsigned char>(data[i]) > CTRL_Z) ++i;
    if (i == limit) break;
    char c = data[i];
    if (c == CTRL_Z) break;
    if (c == '\r' || c == '\n') {
      s.length = i;
      s.consumed = i + 1;
      // Only CR LF is one line end: LF LF is an empty line between two.
      if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++s.consumed;
      return s;
    }
    ++i;
  }
  s.length = i;
  s.consumed = i;
  // A line cut at the maximum still takes the line end right after it, so
  // a line of exactly the maximum length is not followed by an empty one.
  if (i == maximum && i < data.size()) {
    if (data[i] == '\n') {
      s.consumed = i + 1;
    } else if (data[i] == '\r') {
      s.consumed = i + 1;
      if (i + 1 < data.size() && data[i + 1] == '\n') ++s.consumed;
    }
  }
  return s;
}

long ReadLine(int handle, std::string& line, size_t maximum) {
  line.clear();
  if (handle == 0 && platform::IsConsole(0)) {
    if (!ReadInputLine(line, maximum)) return 0;
    return static_cast<long>(line.size()) + 1;
  }
  bool frameHandle = Batch.level >= 0 && (handle == IMAGE_HANDLE ? CurrentFrame().image.has_value()
                                                                  : CurrentFrame().file.IsOpen() &&
                                                                        CurrentFrame().file.Get() == handle);
  LineScan scan;
  if (handle == IMAGE_HANDLE) {
    if (!frameHandle) return 0;
    BatchFrame& f = CurrentFrame();
    const std::string& img = *f.image;
    size_t at = f.offset < 0 ? img.size() : std::min(static_cast<size_t>(f.offset), img.size());
    std::string_view rest = std::string_view(img).substr(at);
    scan = ScanLine(rest, maximum);
    line.assign(rest.substr(0, scan.length));
  } else if (platform::SeekHandle(handle, 0, 1) < 0) {
    // A device or pipe: one byte at a time up to a line feed. What was read
    // beyond the line (after a lone CR) is kept for the next call.
    static int pendingHandle = -1;
    static std::string pending;
    std::string got;
    if (pendingHandle == handle) got.swap(pending);
    pendingHandle = -1;
    pending.clear();
    char c = 0;
    while (got.size() < maximum + 1 && got.find('\n') == std::string::npos && got.find(CTRL_Z) == std::string::npos) {
      long n = platform::ReadHandle(handle, &c, 1);
      if (n <= 0) break;
      got += c;
    }
    scan = ScanLine(got, maximum);
    line.assign(got, 0, scan.length);
    if (scan.consumed < got.size() && got[scan.consumed] != CTRL_Z) {
      pendingHandle = handle;
      pending = got.substr(scan.consumed);
    }
  } else {
    // A disk file: read a little past the maximum to see the line end (a
    // /proc file or a network file system may give less at a time).
    std::vector<char> buf(maximum + 2);
    size_t n = platform::ReadFully(handle, buf.data(), buf.size());
    scan = ScanLine(std::string_view(buf.data(), n), maximum);
    line.assign(buf.data(), scan.length);
    if (n > scan.consumed) platform::SeekHandle(handle, -static_cast<long>(n - scan.consumed), 1);
  }
  if (scan.consumed > 0 && frameHandle && CurrentFrame().offset >= 0)
    CurrentFrame().offset += static_cast<int32_t>(scan.consumed);
  return static_cast<long>(scan.consumed);
}

}  // namespace qora
