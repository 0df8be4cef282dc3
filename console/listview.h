// LIST's text machinery: the sliding buffer over a file or a pipe, the
// character reader, display lines (tabs, wide characters, wrapping, the
// horizontal offset), searching and the printer copy. Positions are file
// offsets; only the part of the file near them is held in memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace qora {

class ListBuffer {
 public:
  static constexpr size_t kSize = 262144;

  // The memory is taken here; Allocated() is false when there was none.
  explicit ListBuffer(size_t size = kSize);
  bool Allocated() const { return data_ != nullptr; }

  // Starts on an open handle and loads the first buffer-full. A `stream`
  // (and anything that cannot be re-read by position) is read front to back
  // only. A break while reading throws BreakException.
  void Open(int handle, bool stream);
  // Hibit: every byte read has its bit 7 stripped.
  void SetHibit(bool on) { mask_ = on ? 0x7F : 0xFF; }
  bool Hibit() const { return mask_ != 0xFF; }

  // The byte at a file offset, or -1 past the end of the data and, for a
  // stream, before what the buffer still holds.
  int At(uint64_t offset) {
    if (offset >= base_ && offset - base_ < length_) return data_[offset - base_] & mask_;
    return Slide(offset);
  }
  // The first offset that can be read: 0 for a file, the buffer's start for
  // a stream.
  uint64_t Start() const { return seekable_ ? 0 : base_; }
  // Reads (or, on a file, seeks) to the end of the data; its offset.
  uint64_t ToEnd();
  // The size the percentage is taken of: the file's, or for a stream what
  // has been read so far.
  uint64_t Size() const { return seekable_ ? fileSize_ : base_ + length_; }
  bool Seekable() const { return seekable_; }

 private:
  int Slide(uint64_t offset);
  size_t Fill(size_t at, size_t count);  // reads into data_[at..], until full or the end
  void LoadAt(uint64_t base);            // a file: the buffer-full from `base`
  // Where a file is re-read so that `offset` lies in the buffer's second half.
  uint64_t Around(uint64_t offset) const;

  std::unique_ptr<unsigned char[]> data_;
  size_t size_, half_;
  int handle_ = -1;
  bool seekable_ = false;
  bool ended_ = false;        // the data ends at base_ + length_
  uint64_t base_ = 0;         // file offset of data_[0]
  size_t length_ = 0;
  uint64_t fileSize_ = 0;
  unsigned char mask_ = 0xFF;
};

// How display lines are laid out.
struct ListLayout {
  int hOffset = 0;      // columns hidden at the left
  int lineWidth = 512;  // a line breaks where its column passes hOffset + lineWidth
  int screenCols = 80;
};

// One character at an offset: its bytes (0 at the end), columns (a tab 0:
// the caller advances to the next multiple of 8) and glyph.
struct ListChar {
  size_t length = 0;
  int width = 0;
  char32_t glyph = U' ';
  bool tab = false;
};
ListChar CharAt(ListBuffer& buf, uint64_t offset);

// One display line from `start`: where the next one starts (after its line
// end: LF, CR LF or CR), or nothing when `start` is at the end of the data.
// With `cells`, they receive the visible part, screenCols cells in `attr`.
std::optional<uint64_t> ScanLine(ListBuffer& buf, uint64_t start, const ListLayout& layout,
                                 std::vector<platform::ScreenCell>* cells = nullptr, uint8_t attr = 7);
// The start of the display line that holds `offset`.
uint64_t LineStartOf(ListBuffer& buf, uint64_t offset, const ListLayout& layout);
// The line before the one starting at `start`; nothing at the start.
std::optional<uint64_t> PrevLine(ListBuffer& buf, uint64_t start, const ListLayout& layout);

// Searches from `from` for `text`, ignoring case, character by character
// (an attempt that fails starts again at the character after its first).
// The offset of the match's last byte, or nothing.
std::optional<uint64_t> SearchText(ListBuffer& buf, uint64_t from, std::string_view text);

// The printer copy from `from` to the end: a CR before every LF that has
// none, with `wrap` a line end where a line passes the layout's width.
// `write` takes each piece (false: stop), `stop` is asked between lines.
void CopyText(ListBuffer& buf, uint64_t from, const ListLayout& layout, bool wrap,
              const std::function<bool(std::string_view)>& write, const std::function<bool()>& stop);

// LIST's viewer on one file, its first line shown the one at `offset` (a
// line start): the help viewer's book. 0, 2 after an error message, or 3.
int ListFileAt(const std::string& fullName, uint64_t offset);

}  // namespace qora
