/*
 * Reads a file or a stream through one sliding window of memory and cuts its contents into display
 * lines. Bytes are fetched through ListBuffer::At, which falls back to Slide when the wanted one
 * is not held; CharAt makes characters of them, ScanLine lays these out, and LineStartOf and
 * PrevLine find earlier lines by going back and scanning forwards again. The functions keep no
 * position of their own: callers pass file offsets, after Open. A read cut short by a break throws
 * BreakException through them.
 */
#include "console/listview.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/shell.h"
#include "platform/codepage.h"
#include "platform/io.h"
#include "platform/text.h"

namespace qora {

namespace {

// A display line holds at most this many bytes (a run of marks of no width
// would otherwise make one line of the whole file).
constexpr uint64_t kMaxLineBytes = 16384;
// How far back the start of a line is looked for.
constexpr uint64_t kMaxBackScan = 131072;

}  // namespace

// base_ moves only in multiples of half_, so a slide back from a base above 0 cannot pass below 0.
ListBuffer::ListBuffer(size_t size) : size_(size), half_(size / 2) {
  data_.reset(new (std::nothrow) unsigned char[size]);
}

// The buffer must be allocated, as the load writes to it untested. The handle is not closed here.
void ListBuffer::Open(int handle, bool stream) {
  handle_ = handle;
  // A file that claims no size (the kernel's own files) is read as a stream.
  long end = stream ? -1 : platform::SeekHandle(handle, 0, 2);
  seekable_ = end > 0 && platform::SeekHandle(handle, 0, 0) == 0;
  fileSize_ = seekable_ ? static_cast<uint64_t>(end) : 0;
  LoadAt(0);
}

size_t ListBuffer::Fill(size_t at, size_t count) {
  // Each read positions itself, so ToEnd may move the handle's position freely.
  if (seekable_) platform::SeekHandle(handle_, static_cast<long>(base_ + at), 0);
  size_t done = 0;
  // A short read is not the end: only a read of nothing is.
  while (done < count) {
    long n = platform::ReadHandle(handle_, data_.get() + at + done, count - done);
    if (n < 0 && BreakFlag) throw BreakException{};
    if (n <= 0) {
      ended_ = true;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

void ListBuffer::LoadAt(uint64_t base) {
  base_ = base;
  length_ = 0;
  ended_ = false;
  length_ = Fill(0, size_);
  if (ended_ && seekable_) fileSize_ = base_ + length_;
}

uint64_t ListBuffer::Around(uint64_t offset) const {
  // With half_ 131072, offset 300000 rounds down to 262144 and gives 131072: the offset then has
  // more than half a buffer before it for scanning back.
  uint64_t half = offset / half_ * half_;
  return half >= half_ ? half - half_ : 0;
}

int ListBuffer::Slide(uint64_t offset) {
  if (!data_ || handle_ < 0) return -1;
  if (offset >= base_ + length_) {
    if (ended_) return -1;
    // With the default size and base_ 0, one slide reaches offsets up to 393215; from 393216 on a
    // file is loaded afresh near the offset instead of being read through.
    if (seekable_ && offset >= base_ + size_ + half_) LoadAt(Around(offset));
    while (offset >= base_ + length_ && !ended_) {
      if (length_ == size_) {
        // The newer half is kept; for a stream the dropped half is gone for good.
        std::memmove(data_.get(), data_.get() + half_, half_);
        base_ += half_;
        length_ = half_;
      }
      length_ += Fill(length_, size_ - length_);
    }
    if (seekable_) fileSize_ = std::max(fileSize_, base_ + length_);
    if (offset >= base_ + length_) return -1;
  } else {
    if (!seekable_) return -1;
    if (offset + size_ < base_) LoadAt(Around(offset));
    while (offset < base_) {
      const size_t keep = std::min(length_, half_);
      // The known end is still in the buffer only if no bytes fall off its top in the move.
      const bool endKept = ended_ && length_ <= half_;
      std::memmove(data_.get() + half_, data_.get(), keep);
      base_ -= half_;
      ended_ = false;
      size_t got = Fill(0, half_);
      // A file that shrank meanwhile ends where the reading did.
      length_ = got < half_ ? got : half_ + keep;
      ended_ = got < half_ || endKept;
    }
  }
  return data_[offset - base_] & mask_;
}

uint64_t ListBuffer::ToEnd() {
  if (!data_ || handle_ < 0) return 0;
  if (seekable_) {
    long end = platform::SeekHandle(handle_, 0, 2);
    if (end > 0 && static_cast<uint64_t>(end) > base_ + size_) LoadAt(Around(static_cast<uint64_t>(end) - 1));
  }
  while (At(base_ + length_) >= 0) {
  }
  return base_ + length_;
}

ListChar CharAt(ListBuffer& buf, uint64_t offset) {
  ListChar c;
  int b = buf.At(offset);
  if (b < 0) return c;
  c.length = 1;
  if (b == '\t') {
    c.tab = true;
    return c;
  }
  c.width = 1;
  if (b < 0x80) {
    c.glyph = b < 32 || b == 127 ? platform::CodePageGlyph(static_cast<unsigned char>(b)) : static_cast<char32_t>(b);
    return c;
  }
  char bytes[4] = {static_cast<char>(b)};
  size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1, n = 1;
  for (; n < need; ++n) {
    int next = buf.At(offset + n);
    if (next < 0 || (next & 0xC0) != 0x80) break;
    bytes[n] = static_cast<char>(next);
  }
  std::string_view s(bytes, n);
  char32_t cp = 0;
  // Bytes that form no whole UTF-8 character become one code-page character each: C3 followed by
  // 'A' gives length 1. The length is at least 1 wherever there is data, which the callers' loops
  // rely on to move on.
  if (platform::CharLength(s, 0) > 1 && platform::DecodeUtf8(s, 0, cp) > 1) {
    c.length = platform::CharLength(s, 0);
    c.width = platform::CharWidth(s, 0);
    // C1 controls would be read by the terminal, not shown.
    c.glyph = cp < 0xA0 ? U'\uFFFD' : cp;
    return c;
  }
  c.glyph = platform::CodePageGlyph(static_cast<unsigned char>(b));
  return c;
}

std::optional<uint64_t> ScanLine(ListBuffer& buf, uint64_t start, const ListLayout& layout,
                                 std::vector<platform::ScreenCell>* cells, uint8_t attr) {
  if (cells) cells->assign(static_cast<size_t>(std::max(layout.screenCols, 0)), platform::ScreenCell{U' ', attr});
  if (buf.At(start) < 0) return std::nullopt;
  const int limit = layout.hOffset + layout.lineWidth;
  const int shownEnd = layout.hOffset + layout.screenCols;
  int col = 0;
  uint64_t pos = start;
  for (;;) {
    int b = buf.At(pos);
    if (b < 0) return pos;
    // Line ends are tested before the width, so a line that fills the width exactly takes its line
    // end along and leaves no empty line behind.
    if (b == '\n') return pos + 1;
    if (b == '\r') return buf.At(pos + 1) == '\n' ? pos + 2 : pos + 1;
    if (col >= limit || pos - start >= kMaxLineBytes) return pos;
    ListChar c = CharAt(buf, pos);
    int w = c.width;
    if (c.tab) {
      // At column 5 a tab takes 3 columns, up to 8; at the limit it is cut.
      w = std::min(8 - col % 8, limit - col);
    } else if (col + w > limit && col > 0) {
      return pos;  // a wide character goes whole to the next line
    }
    if (cells && w > 0 && col + w > layout.hOffset && col < shownEnd) {
      auto& out = *cells;
      if (!c.tab && col >= layout.hOffset && col + w <= shownEnd) {
        out[static_cast<size_t>(col - layout.hOffset)].ch = c.glyph;
        for (int k = 1; k < w; ++k) out[static_cast<size_t>(col - layout.hOffset + k)].ch = 0;
      }
      // A tab, or a character cut by an edge, shows as blanks.
    }
    col += w;
    pos += c.length;
  }
}

// Wrapping depends on what comes before, so this goes back to a line end, or to the scan limit,
// then steps through display lines until one passes the offset. hOffset + lineWidth must be above
// 0, or ScanLine would not advance and the loop would not end.
uint64_t LineStartOf(ListBuffer& buf, uint64_t offset, const ListLayout& layout) {
  const uint64_t floor = std::max(buf.Start(), offset > kMaxBackScan ? offset - kMaxBackScan : 0);
  uint64_t t = offset;
  while (t > floor) {
    int p = buf.At(t - 1);
    // A CR before an LF is no stop: an offset on that LF belongs to the line the pair ends.
    if (p < 0 || p == '\n' || (p == '\r' && buf.At(t) != '\n')) break;
    --t;
  }
  for (uint64_t s = t;;) {
    auto next = ScanLine(buf, s, layout);
    if (!next || *next > offset) return s;
    s = *next;
  }
}

std::optional<uint64_t> PrevLine(ListBuffer& buf, uint64_t start, const ListLayout& layout) {
  // In "ab", CR, LF, "cd", the line at 4 asks for offset 3, the LF, whose line starts at 0.
  if (start <= buf.Start() || buf.At(start - 1) < 0) return std::nullopt;
  return LineStartOf(buf, start - 1, layout);
}

namespace {

// The case-folded value of the character at an offset; len 0 at the end.
uint32_t KeyAt(ListBuffer& buf, uint64_t offset, size_t& len) {
  char bytes[4];
  size_t n = 0;
  for (; n < 4; ++n) {
    int b = buf.At(offset + n);
    if (b < 0) break;
    bytes[n] = static_cast<char>(b);
    if (n == 0 && b < 0x80) {
      n = 1;
      break;
    }
  }
  if (n == 0) {
    len = 0;
    return 0;
  }
  return platform::CaseKey(std::string_view(bytes, n), 0, len);
}

}  // namespace

std::optional<uint64_t> SearchText(ListBuffer& buf, uint64_t from, std::string_view text) {
  std::vector<uint32_t> keys;
  for (size_t i = 0, len = 0; i < text.size(); i += len) keys.push_back(platform::CaseKey(text, i, len));
  if (keys.empty()) return std::nullopt;
  uint32_t steps = 0;
  for (uint64_t s = from;;) {
    // Bytes already in memory are searched without a read, so a break is looked for here too.
    if (++steps % 65536 == 0 && BreakFlag) throw BreakException{};
    size_t len;
    uint32_t k = KeyAt(buf, s, len);
    if (len == 0) return std::nullopt;
    if (k == keys[0]) {
      uint64_t p = s + len;
      size_t j = 1;
      for (size_t l2; j < keys.size(); ++j, p += l2)
        if (KeyAt(buf, p, l2) != keys[j] || l2 == 0) break;
      // Searching "ab" in "xAB" matches at 1, leaves p at 3 and returns 2.
      if (j == keys.size()) return p - 1;
    }
    s += len;
  }
}

void CopyText(ListBuffer& buf, uint64_t from, const ListLayout& layout, bool wrap,
              const std::function<bool(std::string_view)>& write, const std::function<bool()>& stop) {
  std::string out;
  int col = 0, prev = -1;
  for (uint64_t pos = from;;) {
    int b = buf.At(pos);
    if (b < 0) break;
    if (b == '\n' || b == '\r') {
      // prev keeps a CR LF pair from getting a second CR; a CR alone passes unchanged.
      if (b == '\n' && prev != '\r') out += '\r';
      out += static_cast<char>(b);
      col = 0;
      ++pos;
      prev = b;
    } else {
      ListChar c = CharAt(buf, pos);
      int w = c.tab ? 8 - col % 8 : c.width;
      if (wrap && col > 0 && col + w > layout.lineWidth) {
        out += "\r\n";
        col = 0;
      }
      for (size_t k = 0; k < c.length; ++k) out += static_cast<char>(buf.At(pos + k));
      col += w;
      pos += c.length;
      prev = static_cast<unsigned char>(out.back());
    }
    // Pieces go out at 4096 bytes or more, and stop is asked only after one of these was taken.
    if (out.size() >= 4096) {
      if (!write(out)) return;
      out.clear();
      if (stop()) return;
    }
  }
  if (!out.empty()) write(out);
}

}  // namespace qora
