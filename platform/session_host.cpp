/*
 * Splits a shell started on a terminal into two processes: the child returns to its caller on a
 * pseudo-terminal, while the parent stays as host and relays bytes until the child ends.
 * StartSessionHost takes a session number, prepares the shared screen buffer and forks; RunHost
 * then loops over keyboard, pseudo-terminal and signal flags. Shell output goes through
 * OutputPump, which writes it to the real terminal and queues it for ModelWorker, whose thread
 * feeds Model. Model keeps the screen in its own grids and copies it to shared memory when a
 * marker or a resize asks for it. The order matters: number and buffer before the fork, threads
 * and handlers after it, and the worker stopped before its model is read.
 */
#include "platform/session_host.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/runtime_dir.h"
#include "platform/session_screen.h"
#include "platform/signals.h"

#ifdef QORA_HAVE_VTERM
#include <dlfcn.h>
#include <vterm.h>
#endif

namespace qora::platform {

std::string SessionScreenPath(int session) {
  std::string dir;
  // An empty result means there is no runtime directory; callers test for it before opening
  // anything.
  if (RuntimeDirectory(dir) != 0) return std::string();
  // Formatted by hand: the C library's printf costs a shell start-up several
  // pages of code.
  // ("%03d": three places, the sign counted.)
  const bool negative = session < 0;
  // Widened to long before the sign is turned, since negating the smallest int would overflow.
  std::string digits = std::to_string(negative ? -static_cast<long>(session) : static_cast<long>(session));
  const size_t width = negative ? 2 : 3;
  // 7 gives "007" and -5 gives "-05"; 1000 is already wider than the field and keeps its four
  // digits.
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  if (negative) digits.insert(0, 1, '-');
  return dir + "/session." + digits + ".screen";
}

#ifndef QORA_HAVE_VTERM

// Built without the library, the call does nothing and the shell stays on the terminal it was
// given.
void StartSessionHost() {}

#else

namespace {

// libvterm, loaded by the host alone: a shell that hosts nothing (every /C,
// every pipe child) does not pay the loader's work for it.
#define QORA_VTERM_FUNCTIONS(X)                                                                   \
  X(vterm_new) X(vterm_set_utf8) X(vterm_output_set_callback) X(vterm_obtain_state)               \
  X(vterm_state_set_callbacks) X(vterm_state_reset) X(vterm_free) X(vterm_input_write) X(vterm_set_size) \
  X(vterm_state_get_cursorpos) X(vterm_state_convert_color_to_rgb)

// One pointer for each function in the list above, typed from the header's own declaration. Adding
// a name to the list both declares and binds it; no pointer may be called before Load has returned
// true.
struct VtermLibrary {
#define QORA_VTERM_POINTER(f) decltype(&::f) f = nullptr;
  QORA_VTERM_FUNCTIONS(QORA_VTERM_POINTER)
#undef QORA_VTERM_POINTER
  bool loaded = false;

  bool Load() {
    if (loaded) return true;
    // RTLD_NOW makes an unresolvable symbol fail here, where the shell can still go on without a
    // host, and not at a first call in the middle of a session.
    void* lib = ::dlopen("libvterm.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    bool ok = true;
// The && chain stops looking at the first name that is missing, so one absent function makes the
// whole load fail.
#define QORA_VTERM_BIND(f) ok = ok && (f = reinterpret_cast<decltype(f)>(::dlsym(lib, #f))) != nullptr;
    QORA_VTERM_FUNCTIONS(QORA_VTERM_BIND)
#undef QORA_VTERM_BIND
    loaded = ok;
    return ok;
  }
};

VtermLibrary& Vt() {
  static VtermLibrary library;
  return library;
}

// The handler does no more than set these; RunHost acts on them at the top of its loop. g_term
// keeps the signal's number, but the loop tests it only for being nonzero.
volatile sig_atomic_t g_winch = 0, g_child = 0, g_term = 0;

void OnHostSignal(int sig) {
  if (sig == SIGWINCH) g_winch = 1;
  else if (sig == SIGCHLD) g_child = 1;
  else g_term = sig;
}

// A plain global copy, because a signal handler cannot reach the TerminalModes object. It has to
// be filled before the crash handlers are installed.
termios g_crashModes{};

// A host that crashes still gives the terminal back in its normal modes.
void OnHostCrash(int sig) {
  ::tcsetattr(0, TCSANOW, &g_crashModes);
  ::raise(sig);
}

// Writes may be partial, so it goes on until nothing is left. A full non-blocking descriptor is
// waited for, a second at a time and without a limit on the tries; any other error returns false,
// possibly with part of the data already written.
bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd pfd{fd, POLLOUT, 0};
        ::poll(&pfd, 1, 1000);
        continue;
      }
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Nearest of the 16 PC colours for an RGB value.
int NearestPcColor(uint8_t r, uint8_t g, uint8_t b) {
  // The index is the PC colour number: bit 0 blue, bit 1 green, bit 2 red, plus 8 for the bright
  // half.
  static const uint8_t kPalette[16][3] = {
      {0, 0, 0},       {0, 0, 205},     {0, 205, 0},     {0, 205, 205},   {205, 0, 0},     {205, 0, 205},
      {205, 205, 0},   {229, 229, 229}, {127, 127, 127}, {92, 92, 255},   {0, 255, 0},     {0, 255, 255},
      {255, 0, 0},     {255, 0, 255},   {255, 255, 0},   {255, 255, 255}};
  int best = 0;
  long bestDist = -1;
  for (int i = 0; i < 16; ++i) {
    long dr = r - kPalette[i][0], dg = g - kPalette[i][1], db = b - kPalette[i][2];
    long d = dr * dr + dg * dg + db * db;
    // Squared distance; on a tie the lower index stays. (200, 10, 10) is 225 away from entry 4 and
    // 3225 from entry 12, so it becomes 4.
    if (bestDist < 0 || d < bestDist) bestDist = d, best = i;
  }
  return best;
}

// The screen model: libvterm's parser and terminal state, with a buffer of
// our own (rows are moved by reference when the screen scrolls, so long
// listings cost no more than the terminal itself).
class Model {
 public:
  Model(int rows, int cols, SharedScreen* shared) : shared_(shared) {
    vt_ = Vt().vterm_new(rows, cols);
    // Always UTF-8: an 8-bit terminal's bytes come in as private-use glyphs.
    Vt().vterm_set_utf8(vt_, 1);
    // Answers to queries come from the real terminal, not from the model.
    Vt().vterm_output_set_callback(vt_, [](const char*, size_t, void*) {}, nullptr);
    state_ = Vt().vterm_obtain_state(vt_);
    // Both grids get their size before the callbacks are registered, so callbacks made during the
    // reset below find cells to work on.
    main_.Resize(rows, cols);
    alt_.Resize(rows, cols);
    // Positional, in the order of libvterm's struct; the null places are the bell and line
    // information. It is static because libvterm keeps the pointer and not a copy.
    static const VTermStateCallbacks callbacks = {
        &Model::PutGlyph, &Model::MoveCursor, &Model::ScrollRect, &Model::MoveRect, &Model::Erase,
        &Model::InitPen, &Model::SetPenAttr, &Model::SetTermProp, nullptr, &Model::OnResize, nullptr};
    Vt().vterm_state_set_callbacks(state_, &callbacks, this);
    Vt().vterm_state_reset(state_, 1);
  }
  ~Model() { Vt().vterm_free(vt_); }
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  void Feed(const char* p, size_t n) {
    if (!n) return;
    if (utf8_) {
      Vt().vterm_input_write(vt_, p, n);
      return;
    }
    // Bytes from 0x80 up become the code point SCREEN_BYTE_GLYPHS plus the byte, so 0xE4 arrives
    // as SCREEN_BYTE_GLYPHS + 0xE4 and the parser cannot take it for part of a UTF-8 sequence.
    bytes_.clear();
    for (size_t i = 0; i < n; ++i) {
      unsigned char b = static_cast<unsigned char>(p[i]);
      if (b < 0x80) bytes_ += static_cast<char>(b);
      else AppendUtf8(bytes_, SCREEN_BYTE_GLYPHS + b);
    }
    Vt().vterm_input_write(vt_, bytes_.data(), bytes_.size());
  }
  // The grids are not touched here: libvterm calls OnResize back, and that resizes them.
  void Resize(int rows, int cols) { Vt().vterm_set_size(vt_, rows, cols); }
  bool CursorVisible() const { return cursorVisible_; }

  // Copies the model into the shared buffer and answers a marker's ticket.
  void Publish(uint64_t ticket) {
    LockShared(&shared_->mutex);
    const Grid& g = *grid_;
    // A terminal larger than the shared buffer is published cut to its top left part.
    int rows = std::min(g.rows, SCREEN_MAX_ROWS), cols = std::min(g.cols, SCREEN_MAX_COLS);
    VTermPos pos;
    Vt().vterm_state_get_cursorpos(state_, &pos);
    shared_->rows = rows;
    shared_->cols = cols;
    // The cursor may stand outside the part that was cut out above, so it is moved to the nearest
    // published cell.
    shared_->cursorRow = std::clamp(pos.row, 0, rows - 1);
    shared_->cursorCol = std::clamp(pos.col, 0, cols - 1);
    shared_->cursorVisible = cursorVisible_;
    // Rows in the shared buffer are SCREEN_MAX_COLS apart whatever the width: row 2 starts at cell
    // 2 * SCREEN_MAX_COLS on an 80-column screen too. Readers must use the same stride.
    for (int r = 0; r < rows; ++r)
      std::memcpy(&shared_->cells[static_cast<size_t>(r) * SCREEN_MAX_COLS], g.Row(r), sizeof(SharedCell) * static_cast<size_t>(cols));
    // Ticket 0 means nobody asked. The ticket is stored under the same lock as the cells, so a
    // reader that finds it there also finds a screen that includes everything before its marker.
    // doneCount keeps growing, and after SYNC_RING answers the oldest slot is written over.
    if (ticket) {
      shared_->done[shared_->doneCount % SYNC_RING] = ticket;
      ++shared_->doneCount;
    }
    // Broadcast, since several processes can be waiting, each for a ticket of its own.
    pthread_cond_broadcast(&shared_->changed);
    pthread_mutex_unlock(&shared_->mutex);
  }

 private:
  // Rows are reached through map, so a scroll exchanges indices and leaves the cells where they
  // are. map must stay a permutation of the physical rows; used is indexed by physical row and
  // therefore travels with its row.
  struct Grid {
    int rows = 0, cols = 0;
    std::vector<SharedCell> cells;  // physical rows
    std::vector<int> map;           // screen row -> physical row
    // Per physical row: cells from here on all hold the same blank.
    std::vector<int> used;
    SharedCell* Row(int r) { return &cells[static_cast<size_t>(map[static_cast<size_t>(r)]) * static_cast<size_t>(cols)]; }
    const SharedCell* Row(int r) const {
      return &cells[static_cast<size_t>(map[static_cast<size_t>(r)]) * static_cast<size_t>(cols)];
    }
    // Starts from blank cells and copies back the part that old and new size share, beginning
    // dropTop rows down. The copy goes through Row on both sides, so the new grid is in plain
    // order again.
    void Resize(int newRows, int newCols, int dropTop = 0) {
      Grid old = std::move(*this);
      rows = newRows;
      cols = newCols;
      cells.assign(static_cast<size_t>(rows) * static_cast<size_t>(cols), SharedCell{U' ', 7, CELL_DEFAULT_FG | CELL_DEFAULT_BG, {}});
      // Set to the full width because the copied cells may hold anything; a smaller value would
      // let Fill skip cells that are not blank.
      used.assign(static_cast<size_t>(rows), cols);
      map.resize(static_cast<size_t>(rows));
      for (int r = 0; r < rows; ++r) map[static_cast<size_t>(r)] = r;
      for (int r = 0; r < rows && r + dropTop < old.rows; ++r)
        std::memcpy(Row(r), old.Row(r + dropTop), sizeof(SharedCell) * static_cast<size_t>(std::min(cols, old.cols)));
    }
    void Fill(int top, int bottom, int left, int right, SharedCell blank) {
      left = std::max(left, 0);
      right = std::min(right, cols);
      for (int r = std::max(top, 0); r < std::min(bottom, rows); ++r) {
        SharedCell* row = Row(r);
        int& u = used[static_cast<size_t>(map[static_cast<size_t>(r)])];
        // A whole blank row of the same kind needs only its written part cleared.
        int end = right;
        // With 80 columns and used at 12, columns 12 to 79 already hold the blank, so 12 cells are
        // written instead of 80. The last column stands for that tail, which is only valid while
        // used is below the width; otherwise the whole row is written.
        if (left == 0 && right == cols) {
          bool same = row[cols - 1].ch == blank.ch && row[cols - 1].attr == blank.attr &&
                    row[cols - 1].defaults == blank.defaults && u < cols;
          if (same) end = u;
          u = 0;
        } else {
          // A partial fill may use another blank than the row's tail, so its range counts as
          // written. Without this a later whole-row Fill could leave those cells behind.
          u = std::max(u, right);
        }
        for (int c = left; c < end; ++c) row[c] = blank;
      }
    }
    // Has to follow each write to a cell made outside Fill; it only ever raises the mark.
    void Touch(int r, int c) {
      int& u = used[static_cast<size_t>(map[static_cast<size_t>(r)])];
      if (c >= u) u = c + 1;
    }
  };

  static Model& Self(void* user) { return *static_cast<Model*>(user); }

  static int PutGlyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    Model& m = Self(user);
    Grid& g = *m.grid_;
    if (pos.row < 0 || pos.row >= g.rows || pos.col < 0 || pos.col >= g.cols) return 1;
    SharedCell* row = g.Row(pos.row);
    // Only the first code point of a glyph is kept, so combining marks are not stored. An empty
    // glyph becomes a space.
    uint32_t ch = info->chars[0] ? info->chars[0] : U' ';
    row[pos.col] = SharedCell{ch, m.penAttr_, m.penDefaults_, {}};
    int last = pos.col;
    // The second half of a wide glyph is a cell with ch 0, which tells it from a real space. In
    // the last column there is no room for it and it is left out.
    if (info->width > 1 && pos.col + 1 < g.cols) row[++last] = SharedCell{0, m.penAttr_, m.penDefaults_, {}};
    g.Touch(pos.row, last);
    return 1;
  }
  // The position is ignored here, as Publish asks libvterm for it.
  static int MoveCursor(VTermPos, VTermPos, int visible, void* user) {
    Self(user).cursorVisible_ = visible;
    return 1;
  }
  static int ScrollRect(VTermRect rect, int downward, int rightward, void* user) {
    Model& m = Self(user);
    Grid& g = *m.grid_;
    // Rotating map moves entire rows, so it fits only vertical scrolls over the full width.
    // Returning 0 makes libvterm do the work through MoveRect and Erase.
    if (rightward != 0 || rect.start_col != 0 || rect.end_col != g.cols) return 0;  // cells are moved instead
    int top = std::max(rect.start_row, 0), bottom = std::min(rect.end_row, g.rows);
    int height = bottom - top;
    if (height <= 0) return 1;
    int n = std::min(std::abs(downward), height);
    auto first = g.map.begin() + top, last = g.map.begin() + bottom;
    // Scrolling rows 0 to 24 by 3 moves rows 3 to 24 up to 0 to 21; the physical rows of the old
    // top three come round to 22 to 24 and are blanked below. A scroll by more than the height was
    // cut to the height, which blanks the region.
    if (downward > 0) std::rotate(first, first + n, last);
    else std::rotate(first, last - n, last);
    SharedCell blank{U' ', m.EraseAttr(), m.penDefaults_, {}};
    if (downward > 0) g.Fill(bottom - n, bottom, 0, g.cols, blank);
    else g.Fill(top, top + n, 0, g.cols, blank);
    return 1;
  }
  static int MoveRect(VTermRect dest, VTermRect src, void* user) {
    Grid& g = *Self(user).grid_;
    int h = src.end_row - src.start_row, w = src.end_col - src.start_col;
    // Source and destination may overlap, so the cells go through a copy; writing directly could
    // overwrite cells that are still to be read.
    std::vector<SharedCell> tmp(static_cast<size_t>(std::max(h, 0)) * static_cast<size_t>(std::max(w, 0)));
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        int sr = src.start_row + r, sc = src.start_col + c;
        if (sr >= 0 && sr < g.rows && sc >= 0 && sc < g.cols) tmp[static_cast<size_t>(r * w + c)] = g.Row(sr)[sc];
      }
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        int dr = dest.start_row + r, dc = dest.start_col + c;
        if (dr >= 0 && dr < g.rows && dc >= 0 && dc < g.cols) {
          g.Row(dr)[dc] = tmp[static_cast<size_t>(r * w + c)];
          g.Touch(dr, dc);
        }
      }
    return 1;
  }
  static int Erase(VTermRect rect, int, void* user) {
    Model& m = Self(user);
    m.grid_->Fill(rect.start_row, rect.end_row, rect.start_col, rect.end_col, SharedCell{U' ', m.EraseAttr(), m.penDefaults_, {}});
    return 1;
  }
  static int InitPen(void* user) {
    Model& m = Self(user);
    // Indexed colours 7 and 0 with the default flag added: Color and UpdatePen can then tell "no
    // colour chosen" from a program that picked white or black itself.
    vterm_color_indexed(&m.fg_, 7);
    m.fg_.type |= VTERM_COLOR_DEFAULT_FG;
    vterm_color_indexed(&m.bg_, 0);
    m.bg_.type |= VTERM_COLOR_DEFAULT_BG;
    m.bold_ = m.blink_ = m.reverse_ = false;
    m.UpdatePen();
    return 1;
  }
  static int SetPenAttr(VTermAttr attr, VTermValue* val, void* user) {
    Model& m = Self(user);
    switch (attr) {
      case VTERM_ATTR_BOLD: m.bold_ = val->boolean; break;
      case VTERM_ATTR_BLINK: m.blink_ = val->boolean; break;
      case VTERM_ATTR_REVERSE: m.reverse_ = val->boolean; break;
      case VTERM_ATTR_FOREGROUND: m.fg_ = val->color; break;
      case VTERM_ATTR_BACKGROUND: m.bg_ = val->color; break;
      // Attributes without a place in the PC attribute byte are accepted and dropped.
      default: return 1;
    }
    m.UpdatePen();
    return 1;
  }
  static int SetTermProp(VTermProp prop, VTermValue* val, void* user) {
    Model& m = Self(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) m.cursorVisible_ = val->boolean;
    if (prop == VTERM_PROP_ALTSCREEN) {
      Grid* want = val->boolean ? &m.alt_ : &m.main_;
      // The alternate screen is blanked on entry only; asking for it again while it is shown
      // leaves it alone. The main grid keeps its cells for the return.
      if (want != m.grid_ && want == &m.alt_) m.alt_.Fill(0, m.alt_.rows, 0, m.alt_.cols, SharedCell{U' ', 7, CELL_DEFAULT_FG | CELL_DEFAULT_BG, {}});
      m.grid_ = want;
    }
    return 1;
  }
  static int OnResize(int rows, int cols, VTermPos* delta, void* user) {
    Model& m = Self(user);
    VTermPos pos;
    Vt().vterm_state_get_cursorpos(m.state_, &pos);
    // Shrinking keeps the cursor's line: the top lines go.
    int drop = pos.row >= rows ? pos.row - rows + 1 : 0;
    // libvterm adds delta to the cursor's row. With the cursor on row 24 and 20 rows left, drop is
    // 5 and the cursor ends on row 19, the new last row.
    if (delta) delta->row -= drop;
    // Rows go from the top only in the grid on show, since the cursor position belongs to it; the
    // other one keeps its top rows.
    m.main_.Resize(rows, cols, m.grid_ == &m.main_ ? drop : 0);
    m.alt_.Resize(rows, cols, m.grid_ == &m.alt_ ? drop : 0);
    return 1;
  }

  int Color(VTermColor c, bool foreground) const {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return foreground ? 7 : 0;
    if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16) {
      // ANSI counts red as bit 0 and blue as bit 2, the PC the other way round. ANSI 1 becomes 4,
      // and its bright form 9 becomes 12.
      static const int kFromAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
      return kFromAnsi[c.indexed.idx & 7] | (c.indexed.idx >= 8 ? 8 : 0);
    }
    // Colours beyond the first 16 are converted in place; c is a by-value copy, so the pen keeps
    // its original colour.
    Vt().vterm_state_convert_color_to_rgb(state_, &c);
    return NearestPcColor(c.rgb.red, c.rgb.green, c.rgb.blue);
  }
  void UpdatePen() {
    int fg = Color(fg_, true), bg = Color(bg_, false);
    // Swapped before bold is applied, so bold brightens the colour that ends up as the foreground.
    if (reverse_) std::swap(fg, bg);
    if (bold_) fg |= 8;
    // Foreground in bits 0 to 3, background in 4 to 6, blink in bit 7; a bright background
    // therefore loses its brightness. Bold ANSI 3 on ANSI 4 gives foreground 14 and background 1,
    // so 0x1E.
    int attr = (fg & 15) | ((bg & 7) << 4);
    if (blink_) attr |= 0x80;
    penAttr_ = static_cast<uint8_t>(attr);
    // Reverse video shows the defaults swapped, which no cell colour can say.
    bool defaultFg = !reverse_ && VTERM_COLOR_IS_DEFAULT_FG(&fg_), defaultBg = !reverse_ && VTERM_COLOR_IS_DEFAULT_BG(&bg_);
    penDefaults_ = static_cast<uint8_t>((defaultFg ? CELL_DEFAULT_FG : 0) | (defaultBg ? CELL_DEFAULT_BG : 0));
  }
  // Erased cells take the pen's attribute, as the console's ANSI clear does.
  uint8_t EraseAttr() const { return penAttr_; }

  VTerm* vt_;
  VTermState* state_;
  SharedScreen* shared_;
  Grid main_, alt_;
  // Points into this same object, at main_ or alt_; a copied Model would still point at the grids
  // of the first one.
  Grid* grid_ = &main_;
  VTermColor fg_{}, bg_{};
  bool bold_ = false, blink_ = false, reverse_ = false;
  uint8_t penAttr_ = 7;
  uint8_t penDefaults_ = CELL_DEFAULT_FG | CELL_DEFAULT_BG;
  bool cursorVisible_ = true;
  const bool utf8_ = TerminalIsUtf8();
  std::string bytes_;  // an 8-bit terminal's input as UTF-8
};

// The model runs on a thread of its own, so the shell's output reaches the
// terminal without waiting for the model; a marker is answered once the
// model has taken everything before it.
class ModelWorker {
 public:
  ModelWorker(int rows, int cols, SharedScreen* shared) : model_(rows, cols, shared), thread_([this] { Run(); }) {}
  ~ModelWorker() { Stop(); }
  ModelWorker(const ModelWorker&) = delete;
  ModelWorker& operator=(const ModelWorker&) = delete;

  void Feed(const char* p, size_t n) {
    if (!n) return;
    std::unique_lock lock(mutex_);
    // A model far behind holds the output back rather than growing without bound.
    room_.wait(lock, [&] { return backlog_ < kMaxBacklog || stopping_; });
    // Consecutive output is joined into one job while that is below 256 KiB. Only the last job is
    // extended, so data never passes a marker or a resize queued before it.
    if (!jobs_.empty() && jobs_.back().kind == Job::Data && jobs_.back().data.size() < (1u << 18))
      jobs_.back().data.append(p, n);
    else
      jobs_.push_back(Job{Job::Data, std::string(p, n), 0, 0, 0});
    backlog_ += n;
    work_.notify_one();
  }
  // Markers and resizes do not wait for room; they add nothing to the backlog count.
  void Publish(uint64_t ticket) { Push(Job{Job::Publish, {}, ticket, 0, 0}); }
  void Resize(int rows, int cols) { Push(Job{Job::Resize, {}, 0, rows, cols}); }
  // After Stop only.
  bool CursorVisible() const { return model_.CursorVisible(); }
  // Jobs already queued are still carried out, because Run leaves only when the queue is empty.
  // After the join no other thread uses the model. A second call, such as the destructor's,
  // returns at once.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    work_.notify_one();
    room_.notify_all();
    thread_.join();
  }

 private:
  struct Job {
    enum Kind { Data, Publish, Resize } kind;
    std::string data;
    uint64_t ticket;
    int rows, cols;
  };
  static constexpr size_t kMaxBacklog = 8u << 20;

  void Push(Job job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    work_.notify_one();
  }
  void Run() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
        if (jobs_.empty()) return;
        // The job is moved out and the lock given up before the model works on it, so the relay
        // loop can queue more output meanwhile.
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      if (job.kind == Job::Data) {
        model_.Feed(job.data.data(), job.data.size());
        std::lock_guard lock(mutex_);
        // Taken off only after parsing, so backlog_ also covers the job in hand and the limit
        // holds for all unparsed bytes.
        backlog_ -= job.data.size();
        room_.notify_all();
      } else if (job.kind == Job::Publish) {
        model_.Publish(job.ticket);
      } else {
        model_.Resize(job.rows, job.cols);
        // Ticket 0: readers see the new size without having sent a marker.
        model_.Publish(0);
      }
    }
  }

  Model model_;
  std::mutex mutex_;
  std::condition_variable work_, room_;
  std::deque<Job> jobs_;
  size_t backlog_ = 0;
  bool stopping_ = false;
  // Declared last so that it starts last: Run uses the model, the mutex and the queue from its
  // first moment.
  std::thread thread_;
};

// Output of the shell on its way to the terminal: markers are cut out and
// answered, everything else is passed on and fed to the model.
class OutputPump {
 public:
  OutputPump(int out, ModelWorker& model) : out_(out), model_(model) {}

  bool Process(const char* data, size_t n) {
    if (!carry_.empty()) {
      carry_.append(data, n);
      std::string joined;
      // The held bytes are moved to a local string first, as Scan may assign carry_ anew while it
      // still reads its input.
      joined.swap(carry_);
      return Scan(joined.data(), joined.size());
    }
    return Scan(data, n);
  }

 private:
  bool Emit(const char* p, size_t n) {
    if (!n) return true;
    bool ok = WriteAll(out_, p, n);
    // The model is fed even when the write failed, so a ticket still answers for everything the
    // shell has sent.
    model_.Feed(p, n);
    return ok;
  }

  bool Scan(const char* data, size_t n) {
    static constexpr size_t kPrefix = sizeof(SYNC_MARKER_PREFIX) - 1;
    // start is the first byte not yet emitted and pos is where the search goes on. An escape that
    // proves not to be a marker moves pos alone, so its bytes go out later with the text around
    // them.
    size_t start = 0, pos = 0;
    bool ok = true;
    while (pos < n) {
      const void* hit = std::memchr(data + pos, '\033', n - pos);
      if (!hit) break;
      size_t e = static_cast<size_t>(static_cast<const char*>(hit) - data);
      size_t avail = n - e;
      // Compares as much of the prefix as has arrived, so a marker split between two reads is
      // still recognized.
      size_t cmp = std::min(avail, kPrefix);
      if (std::memcmp(data + e, SYNC_MARKER_PREFIX, cmp) != 0) {
        pos = e + 1;
        continue;
      }
      if (avail < kPrefix) {  // perhaps a marker, cut by the read
        ok &= Emit(data + start, e - start);
        carry_.assign(data + e, avail);
        return ok;
      }
      size_t k = e + kPrefix;
      uint64_t ticket = 0;
      while (k < n && k - e < 40 && data[k] >= '0' && data[k] <= '9') ticket = ticket * 10 + static_cast<uint64_t>(data[k++] - '0');
      // The read ended within the number. The bytes wait in carry_, since "12" may yet go on as
      // "123"; the text before them is emitted now.
      if (k >= n && k - e < 40) {
        ok &= Emit(data + start, e - start);
        carry_.assign(data + e, n - e);
        return ok;
      }
      if (data[k] != '\a') {
        pos = e + 1;
        continue;
      }
      // The text before the marker is queued first, so the published screen contains it. start
      // then skips the closing BEL, and the marker reaches neither the terminal nor the model.
      ok &= Emit(data + start, e - start);
      model_.Publish(ticket);
      start = pos = k + 1;
    }
    ok &= Emit(data + start, n - start);
    return ok;
  }

  int out_;
  ModelWorker& model_;
  std::string carry_;
};

// Restores the real terminal's modes however the host ends.
class TerminalModes {
 public:
  // If the modes cannot be read, as when fd is no terminal, saved_ stays false and neither MakeRaw
  // nor Restore changes anything.
  explicit TerminalModes(int fd) : fd_(fd) { saved_ = ::tcgetattr(fd, &modes_) == 0; }
  ~TerminalModes() { Restore(); }
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;
  bool MakeRaw() {
    if (!saved_) return false;
    termios raw = modes_;
    cfmakeraw(&raw);
    return ::tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
  // May be called more than once. RunHost calls it directly because it ends in _exit, which runs
  // no destructors.
  void Restore() {
    if (saved_) ::tcsetattr(fd_, TCSANOW, &modes_);
  }
  void Disarm() { saved_ = false; }
  const termios& Saved() const { return modes_; }

 private:
  int fd_;
  termios modes_{};
  bool saved_;
};

// Takes a free session number: the first whose buffer file no live host
// holds and that no session without a host holds.
int CreateSessionScreen(SharedScreen*& shared, std::string& path) {
  // Returns the number, or 0 when none can be had; shared and path are set on success only. A
  // number that fails at any step is passed over for the next.
  for (int n = 1; n <= 999; ++n) {
    std::string p = SessionScreenPath(n);
    if (p.empty()) return 0;
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) continue;
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    // The host's own lock comes before the look at the hostless shells. This kind of lock belongs
    // to the process: the forked shell does not inherit it, and closing any other descriptor of
    // the same file in the host would drop it.
    if (::fcntl(fd, F_SETLK, &lk) != 0 || HostlessSessionHolds(n)) {
      ::close(fd);
      continue;
    }
    struct stat st;
    // Done only under the lock, so a live host's buffer is never cut. Going through length 0
    // discards an earlier session's content, and the file then reads as zeros until InitShared
    // fills it.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || ::fchmod(fd, 0600) != 0 ||
        ::ftruncate(fd, 0) != 0 || ::ftruncate(fd, sizeof(SharedScreen)) != 0) {
      ::close(fd);
      continue;
    }
    void* m = ::mmap(nullptr, sizeof(SharedScreen), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
      ::close(fd);
      continue;
    }
    // The descriptor stays open for the lock: the session number is ours while we live.
    shared = static_cast<SharedScreen*>(m);
    path = p;
    return n;
  }
  return 0;
}

void InitShared(SharedScreen* sh, int session, uint64_t ttyDevice, int rows, int cols) {
  pthread_mutexattr_t ma;
  pthread_mutexattr_init(&ma);
  pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
  // Robust, so when a process dies holding the mutex the next locker is told so and does not wait
  // forever.
  pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&sh->mutex, &ma);
  pthread_mutexattr_destroy(&ma);
  pthread_condattr_t ca;
  pthread_condattr_init(&ca);
  pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
  // Timed waits on this condition must give their deadline in CLOCK_MONOTONIC; setting the
  // system's clock then has no effect on them.
  pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
  pthread_cond_init(&sh->changed, &ca);
  pthread_condattr_destroy(&ca);
  sh->version = SCREEN_VERSION;
  sh->ttyDevice = ttyDevice;
  sh->hostPid = static_cast<int32_t>(::getpid());
  sh->session = session;
  sh->rows = rows;
  sh->cols = cols;
  sh->cursorVisible = 1;
  for (int r = 0; r < std::min(rows, SCREEN_MAX_ROWS); ++r)
    for (int c = 0; c < std::min(cols, SCREEN_MAX_COLS); ++c)
      sh->cells[static_cast<size_t>(r) * SCREEN_MAX_COLS + static_cast<size_t>(c)] = SharedCell{U' ', 7, CELL_DEFAULT_FG | CELL_DEFAULT_BG, {}};
  // Stored last and with release order: a process that loads the magic with acquire order and
  // finds it set also sees the fields and the initialized mutex.
  __atomic_store_n(&sh->magic, SCREEN_MAGIC, __ATOMIC_RELEASE);
}

// The model starts where the real cursor is (what the screen held before
// the session cannot be read). Keys typed meanwhile are kept for the shell.
std::string AskCursorPosition(ModelWorker& model) {
  std::string typed;
  if (!WriteAll(1, "\033[6n", 4)) return typed;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    // Half a second in total, not per read; a terminal that never answers delays the start by that
    // much, and what was typed is still returned.
    if (waited >= 500) return typed;
    pollfd pfd{0, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(500 - waited)) <= 0) continue;
    char in[256];
    ssize_t n = ::read(0, in, sizeof in);
    if (n <= 0) return typed;
    typed.append(in, static_cast<size_t>(n));
    // The whole text is searched again after each read, as the answer may come in pieces or behind
    // typed keys. "ls" followed by ESC[12;5R leaves "ls" and moves the model to row 12, column 5.
    // An arrow key, ESC[A, has no ';' and stays in the text.
    for (size_t esc = typed.find("\033["); esc != std::string::npos; esc = typed.find("\033[", esc + 1)) {
      size_t k = esc + 2;
      int row = 0, col = 0;
      while (k < typed.size() && std::isdigit(static_cast<unsigned char>(typed[k]))) row = row * 10 + (typed[k++] - '0');
      if (k >= typed.size() || typed[k] != ';') continue;
      ++k;
      while (k < typed.size() && std::isdigit(static_cast<unsigned char>(typed[k]))) col = col * 10 + (typed[k++] - '0');
      if (k >= typed.size() || typed[k] != 'R' || row == 0 || col == 0) continue;
      typed.erase(esc, k + 1 - esc);
      std::string move = "\033[" + std::to_string(row) + ";" + std::to_string(col) + "H";
      // Goes to the model alone; the real cursor is already there.
      model.Feed(move.data(), move.size());
      return typed;
    }
  }
}

[[noreturn]] void RunHost(pid_t child, int master, TerminalModes& modes, SharedScreen* shared, const std::string& path,
                          int rows, int cols) {
  // Created after the fork, so the worker thread exists in the host alone.
  ModelWorker model(rows, cols, shared);
  OutputPump pump(1, model);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  std::string input = AskCursorPosition(model);  // typed ahead, not yet taken by the pseudo-terminal
  std::vector<char> buf(1 << 16);
  bool inputOpen = true, childDone = false;
  int status = 0;
  // The mask for ppoll. The signals are blocked elsewhere in the loop, so one that arrives between
  // the flag tests and the wait stays pending and interrupts ppoll; with plain poll it could be
  // missed until the next event.
  sigset_t none;
  sigemptyset(&none);
  for (;;) {
    if (g_winch) {
      g_winch = 0;
      winsize ws{};
      if (::ioctl(0, TIOCGWINSZ, &ws) == 0 && ws.ws_row && ws.ws_col) {
        ::ioctl(master, TIOCSWINSZ, &ws);
        model.Resize(ws.ws_row, ws.ws_col);
      }
    }
    if (g_child && !childDone) {
      g_child = 0;
      // The shell's end does not leave the loop yet, as its last output may still be waiting in
      // the pseudo-terminal.
      if (::waitpid(child, &status, WNOHANG) == child) childDone = true;
    }
    if (g_term || !inputOpen) {
      // The terminal is gone or the host was told to end: hang the session up.
      ::close(master);
      // Closing the master hangs up the pseudo-terminal. The shell then gets 40 waits of 50 ms,
      // two seconds, to end before it is killed.
      for (int i = 0; i < 40 && !childDone; ++i) {
        if (::waitpid(child, &status, WNOHANG) == child) childDone = true;
        else ::usleep(50 * 1000);
      }
      if (!childDone) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        childDone = true;
      }
      break;
    }
    // Writability is asked for only while input is left over; otherwise an idle pseudo-terminal
    // would wake the loop without pause.
    pollfd fds[2] = {{master, static_cast<short>(POLLIN | (input.empty() ? 0 : POLLOUT)), 0},
                     {0, static_cast<short>(!childDone ? POLLIN : 0), 0}};
    // Background programs can keep the pseudo-terminal open after the shell has ended, so no end
    // of file may come. From then on 200 ms without an event counts as drained.
    timespec tick{0, 200 * 1000 * 1000};
    int r = ::ppoll(fds, 2, childDone ? &tick : nullptr, &none);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::read(master, buf.data(), buf.size());
      if (n > 0) {
        pump.Process(buf.data(), static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        if (!childDone) continue;
      }
      // Every holder of the pseudo-terminal has gone (or the shell has ended
      // and nothing more is waiting).
      if (childDone || n == 0 || errno == EIO) {
        if (!childDone && ::waitpid(child, &status, 0) == child) childDone = true;
        break;
      }
    } else if (childDone && r == 0) {
      break;  // the shell ended and its output is drained
    }
    if (fds[0].revents & POLLOUT && !input.empty()) {
      ssize_t w = ::write(master, input.data(), input.size());
      if (w > 0) input.erase(0, static_cast<size_t>(w));
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      char in[4096];
      ssize_t n = ::read(0, in, sizeof in);
      if (n > 0) {
        // Added behind what is still unsent, so keys stay in order; whatever the write does not
        // take waits for POLLOUT.
        input.append(in, static_cast<size_t>(n));
        ssize_t w = ::write(master, input.data(), input.size());
        if (w > 0) input.erase(0, static_cast<size_t>(w));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        inputOpen = false;
      }
    }
  }
  // Reached with the shell still running when ppoll failed; its status is needed for the exit
  // code.
  if (!childDone) ::waitpid(child, &status, 0);
  // Must precede CursorVisible, which reads the model without a lock.
  model.Stop();
  if (!model.CursorVisible()) WriteAll(1, "\033[?25h", 6);
  modes.Restore();
  ::unlink(path.c_str());
  // The host ends as the shell did: exit code 3 stays 3, and an end by signal 9 becomes 137.
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0;
  ::_exit(code);
}

}  // namespace

// Returns in the shell, whether it now runs on the pseudo-terminal or no host could be started. In
// the host process it does not return: RunHost ends it.
void StartSessionHost() {
  if (const char* sess = std::getenv("QORASESSION")) {
    int n;
    if (!ParseSessionNumber(sess, n)) return;  // a session of its own, without a screen
    int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return;
    // The variable can be inherited on another terminal. Only a screen that attaches for this
    // terminal counts; otherwise a new session is set up below.
    SharedScreen* sh = AttachSessionScreen(n, tty);
    ::close(tty);
    if (sh) {
      ::munmap(sh, sizeof(SharedScreen));
      return;  // already inside this terminal's session
    }
  }
  if (!::isatty(0) || !::isatty(1)) return;
  // Without the screen model's library the shell runs without a host.
  if (!Vt().Load()) return;
  winsize ws{};
  // A terminal that reports no size is taken as 25 rows by 80 columns, since the grids need at
  // least one cell.
  if (::ioctl(0, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) ws = winsize{25, 80, 0, 0};

  SharedScreen* shared = nullptr;
  std::string path;
  int session = CreateSessionScreen(shared, path);
  if (!session) return;

  TerminalModes modes(0);
  int master = -1, slave = -1;
  // The pseudo-terminal starts with the user's own modes, read before the real terminal goes raw;
  // line editing and Ctrl+C are then handled on the shell's side.
  termios tio = modes.Saved();
  if (::openpty(&master, &slave, nullptr, &tio, &ws) != 0) {
    ::munmap(shared, sizeof(SharedScreen));
    ::unlink(path.c_str());
    return;
  }
  unsigned int dev = 0;
  ::ioctl(slave, TIOCGDEV, &dev);
  // Filled before the fork, so the shell finds a complete screen as soon as it runs.
  InitShared(shared, session, static_cast<uint64_t>(dev), ws.ws_row, ws.ws_col);

  // Signals reach the loop only while it waits.
  sigset_t block;
  sigemptyset(&block);
  for (int s : {SIGWINCH, SIGCHLD, SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&block, s);
  sigset_t oldMask;
  // Blocked before the fork: a shell that ends at once leaves SIGCHLD pending until the host's
  // first ppoll. The child puts the old mask back.
  sigprocmask(SIG_BLOCK, &block, &oldMask);

  bool stderrIsTty = ::isatty(2);
  pid_t child = ::fork();
  if (child < 0) {
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    ::close(master);
    ::close(slave);
    ::unlink(path.c_str());
    return;
  }
  // setsid has to come before TIOCSCTTY, because only a session leader without a controlling
  // terminal can take one.
  if (child == 0) {
    // The shell: a new session on the pseudo-terminal.
    modes.Disarm();  // the host restores the terminal, not the shell
    ::close(master);
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    if (stderrIsTty) ::dup2(slave, 2);  // a redirected standard error stays redirected
    // With standard error closed at the start, openpty may have handed out descriptor 2 itself,
    // which must then stay open.
    if (slave > 2) ::close(slave);
    ::munmap(shared, sizeof(SharedScreen));
    ::setenv("QORASESSION", std::to_string(session).c_str(), 1);
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    return;
  }
  ::close(slave);
  // Installed after the fork, so the shell keeps the signal handling it had.
  struct sigaction sa {};
  sa.sa_handler = OnHostSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGWINCH, SIGCHLD, SIGTERM, SIGHUP}) SetSignalAction(s, &sa);
  // In raw mode Ctrl+C arrives as a byte and is passed on, so these signals are not meant for the
  // host. With SIGPIPE ignored, a failed write returns an error and the host lives to restore the
  // terminal.
  sa.sa_handler = SIG_IGN;
  for (int s : {SIGPIPE, SIGINT, SIGQUIT}) SetSignalAction(s, &sa);
  g_crashModes = modes.Saved();
  struct sigaction crash {};
  crash.sa_handler = OnHostCrash;
  // The handler is reset on entry, so the signal raised again inside it meets the default action
  // and the host still ends by that signal.
  crash.sa_flags = SA_RESETHAND;
  for (int s : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) SetSignalAction(s, &crash);
  modes.MakeRaw();
  RunHost(child, master, modes, shared, path, ws.ws_row, ws.ws_col);
}

#endif

}  // namespace qora::platform
