/*
 * Draws lines and boxes by describing each box character as a set of arms plus a weight for each
 * direction. A line first reads the screen around it, merges its own arms into those it finds,
 * trims its ends against the neighbouring cells and turns the result back into a character. The
 * table for that last step is the arm table inverted at compile time. A box is four such lines
 * drawn one after another, so that the later ones join the corners left by the earlier ones.
 */
#include "console/boxdraw.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "console/screen.h"
#include "platform/codepage.h"

namespace qora {

namespace {

// Characters 179-218 of code page 437.
constexpr uint8_t kArms[40] = {
    0x03, 0x0B, 0x1B, 0x2B, 0x2A, 0x1A, 0x3B, 0x23, 0x3A, 0x39,  // 179-188
    0x29, 0x19, 0x0A, 0x05, 0x0D, 0x0E, 0x07, 0x0C, 0x0F, 0x17,  // 189-198
    0x27, 0x35, 0x36, 0x3D, 0x3E, 0x37, 0x1C, 0x3F, 0x1D, 0x2D,  // 199-208
    0x1E, 0x2E, 0x25, 0x15, 0x16, 0x26, 0x2F, 0x1F, 0x09, 0x06,  // 209-218
};

constexpr std::array<uint8_t, 64> MakeReverse() {
  std::array<uint8_t, 64> rev{};
  for (int d = 0; d < 64; ++d) {
    int arms = d & 0x0F;
    // A weight bit counts only if an arm runs in its direction: 0x33 has just the up and down
    // arms, so the horizontal bit goes and 0x23 is looked up.
    int key = arms | ((arms & 0x03) ? (d & 0x20) : 0) | ((arms & 0x0C) ? (d & 0x10) : 0);
    int ch = ' ';
    if (arms == 0) ch = ' ';
    else if (arms == ARM_UP || arms == ARM_DOWN) ch = (d & 0x20) ? 186 : 179;
    else if (arms == ARM_LEFT || arms == ARM_RIGHT) ch = (d & 0x10) ? 205 : 196;
    else
      for (int i = 0; i < 40; ++i)
        if (kArms[i] == key) ch = 179 + i;
    rev[d] = static_cast<uint8_t>(ch);
  }
  return rev;
}
constexpr std::array<uint8_t, 64> kReverse = MakeReverse();

// The screen around a line, read once before it is drawn.
class Neighbourhood {
 public:
  // Holds a snapshot: DrawLine writes only after its loop, so no cell is joined to another cell of
  // the same line.
  Neighbourhood(int top, int left, int bottom, int right) : rect_(SaveRect(top, left, bottom, right)) {}
  int CharAt(int row, int col) const {
    if (rect_.cells.empty() || row < rect_.top || row > rect_.bottom || col < rect_.left || col > rect_.right)
      return 0;
    size_t width = static_cast<size_t>(rect_.right - rect_.left + 1);
    char32_t g = rect_.cells[static_cast<size_t>(row - rect_.top) * width + static_cast<size_t>(col - rect_.left)].ch;
    int b = platform::CodePageFromGlyph(g);
    return b >= 179 && b <= 218 ? b : 0;
  }
  uint8_t ArmsAt(int row, int col) const { return BoxArms(CharAt(row, col)); }

 private:
  SavedRect rect_;
};

}  // namespace

uint8_t BoxArms(int ch) { return ch >= 179 && ch <= 218 ? kArms[ch - 179] : 0; }

int BoxCharFor(uint8_t arms) { return kReverse[arms & 0x3F]; }

void DrawLine(int row, int col, int length, int style, bool vertical, ColorAttr attr, bool joinEverywhere) {
  length = std::min(length, 255);
  if (length <= 0) return;
  bool dbl = style == 2;
  int plain = vertical ? (dbl ? 186 : 179) : (dbl ? 205 : 196);
  uint8_t weightBit = vertical ? ARMS_V_DOUBLE : ARMS_H_DOUBLE;
  uint8_t ownArms = vertical ? (ARM_UP | ARM_DOWN) : (ARM_LEFT | ARM_RIGHT);
  std::string chars;
  std::optional<Neighbourhood> around;
  // One cell more on each side than the line covers, because the ends look at their neighbours.
  if (style != 0) {
    if (vertical) around.emplace(row - 1, col - 1, row + length, col + 1);
    else around.emplace(row - 1, col - 1, row + 1, col + length);
  }
  for (int i = 0; i < length; ++i) {
    int r = vertical ? row + i : row, c = vertical ? col : col + i;
    if (!IsOnScreen(r, c)) break;
    if (style == 0) {
      chars += static_cast<char>(219);
      continue;
    }
    bool first = i == 0, last = i == length - 1;
    if (!joinEverywhere && !first && !last) {
      chars += static_cast<char>(plain);
      continue;
    }
    // The line sets the weight along its own direction and leaves the crossing one alone: over
    // 0x03 a single horizontal line gives 0x0F, a double one 0x1F.
    int old = around->CharAt(r, c);
    uint8_t arms = old ? static_cast<uint8_t>((BoxArms(old) & ~weightBit) | (dbl ? weightBit : 0) | ownArms)
                       : static_cast<uint8_t>(ownArms | (dbl ? weightBit : 0));
    if (first || last) {
      // Drops an arm that the neighbour in its direction does not meet. At the top left corner of
      // a single box on a blank screen, the vertical line finds 0x0C, merges it to 0x0F, then
      // loses left and up and keeps 0x06, the corner.
      auto keep = [&](uint8_t arm, int nr, int nc, uint8_t facing) {
        if ((arms & arm) && !(around->ArmsAt(nr, nc) & facing)) arms &= static_cast<uint8_t>(~arm);
      };
      if (vertical) {
        keep(ARM_LEFT, r, c - 1, ARM_RIGHT);
        keep(ARM_RIGHT, r, c + 1, ARM_LEFT);
        if (first) keep(ARM_UP, r - 1, c, ARM_DOWN);
        if (last) keep(ARM_DOWN, r + 1, c, ARM_UP);
      } else {
        if (first) keep(ARM_LEFT, r, c - 1, ARM_RIGHT);
        if (last) keep(ARM_RIGHT, r, c + 1, ARM_LEFT);
        keep(ARM_UP, r - 1, c, ARM_DOWN);
        keep(ARM_DOWN, r + 1, c, ARM_UP);
      }
    }
    chars += static_cast<char>(BoxCharFor(arms));
  }
  if (chars.empty()) return;
  WriteCodePageAt(row, col, attr, chars, vertical);
}

void DrawBox(int top, int left, int bottom, int right, int style, ColorAttr attr, int fill, bool shadow,
             bool joinEverywhere) {
  static const int kStyles[5][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {2, 1}};
  int hStyle = 1, vStyle = 1;
  if (style >= 0 && style <= 4) hStyle = kStyles[style][0], vStyle = kStyles[style][1];
  // Filled before the border is drawn, and only if the box has an inside; the border cells are
  // left out.
  if (fill >= 0 && bottom - top >= 2 && right - left >= 2)
    ScrollRegion(top + 1, left + 1, bottom - 1, right - 1, 0, static_cast<ColorAttr>(fill));
  DrawLine(top, left, right - left + 1, hStyle, false, attr, joinEverywhere);
  DrawLine(bottom, left, right - left + 1, hStyle, false, attr, joinEverywhere);
  DrawLine(top, left, bottom - top + 1, vStyle, true, attr, joinEverywhere);
  DrawLine(top, right, bottom - top + 1, vStyle, true, attr, joinEverywhere);
  if (shadow) {
    // The shadow is cut at the screen's edge rather than wrapped onto the next row.
    int cols = ScreenColumns();
    auto run = [&](int r, int c, int count) {
      count = std::min(count, cols - c);
      if (count > 0 && r <= ScreenLastRow()) WriteAttrRun(r, c, count, 0x07);
    };
    // With left 10 and right 20 this covers columns 12 to 20; the two columns at 21 and 22 then
    // run one row below the box and close the corner.
    run(bottom + 1, left + 2, right - left - 1);
    for (int r = top + 1; r <= bottom + 1; ++r) run(r, right + 1, 2);
  }
}

}  // namespace qora
