/*
 * Draws on the session's terminal by position and reads back what stands there. Writes go out as
 * escape sequences on /dev/tty; reads come from a SharedScreen, a buffer in shared memory tied to
 * that terminal and its host process. Init picks terminal and buffer once and stores them in
 * State(); a memory console, when switched on, takes the place of both. A read goes through
 * SyncedScreen, which waits two seconds at most for a numbered ticket to be reported done and
 * holds the buffer's lock until the cells are copied. ConsoleWriteBatch gathers output in g_batch
 * meanwhile.
 */
#include "platform/console.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "platform/codepage.h"
#include "platform/io.h"
#include "platform/session_screen.h"

namespace qora::platform {

namespace {

// A memRows above 0 puts the in-process screen ahead of the terminal. Otherwise tty >= 0 means the
// shell can write and a non-null shared that it can read too; session counts only with shared.
struct ConsoleState {
  bool initialised = false;
  int tty = -1;                  // the terminal, for writing escape sequences
  SharedScreen* shared = nullptr;
  int session = 0;
  // The in-process screen of the tests.
  int memRows = 0, memCols = 0, memRow = 0, memCol = 0;
  std::vector<ScreenCell> mem;
};

ConsoleState& State() {
  static ConsoleState s;
  return s;
}

void Init() {
  ConsoleState& s = State();
  if (s.initialised) return;
  // Set before the attempts, so a failure is final and later calls don't try again. Without
  // QORASESSION the terminal is used with no buffer; with it, a buffer that can't be attached
  // leaves tty at -1 too.
  s.initialised = true;
  const char* sess = std::getenv("QORASESSION");
  int n = 0;
  if (sess && !ParseSessionNumber(sess, n)) return;  // a session without a screen
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  if (!::isatty(fd)) {
    ::close(fd);
    return;
  }
  if (sess) {
    s.shared = AttachSessionScreen(n, fd);
    if (!s.shared) {
      ::close(fd);
      return;
    }
    s.session = n;
  }
  s.tty = fd;
}

bool Memory() { return State().memRows > 0; }

// Positional output held back by a ConsoleWriteBatch.
std::string g_batch;
// Counts nested batches; the text goes out when the outermost one ends, or earlier when
// SyncedScreen flushes it.
int g_batchDepth = 0;

void FlushBatch() {
  if (!g_batch.empty() && State().tty >= 0) WriteBytes(State().tty, g_batch);
  g_batch.clear();
}

void WriteTty(std::string_view bytes) {
  if (State().tty < 0) return;
  if (g_batchDepth > 0) {
    g_batch.append(bytes);
    return;
  }
  WriteBytes(State().tty, bytes);
}

bool TicketDone(const SharedScreen* sh, uint64_t ticket) {
  for (int i = 0; i < SYNC_RING; ++i)
    if (sh->done[i] == ticket) return true;
  return false;
}

// Holds the buffer's lock once everything written before has reached it.
class SyncedScreen {
 public:
  SyncedScreen() {
    Init();
    SharedScreen* sh = State().shared;
    if (!sh) return;
    uint64_t ticket = __atomic_add_fetch(&sh->nextTicket, 1, __ATOMIC_SEQ_CST);
    std::string marker = SYNC_MARKER_PREFIX + std::to_string(ticket) + "\a";
    FlushBatch();
    WriteTty(marker);
    LockShared(&sh->mutex);
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // An absolute time, so repeated wake-ups don't lengthen the wait. sh->changed must be set up
    // for the monotonic clock as well, or the deadline means nothing.
    deadline.tv_sec += 2;
    while (!TicketDone(sh, ticket)) {
      int r = pthread_cond_timedwait(&sh->changed, &sh->mutex, &deadline);
      // A process died holding the lock. This one holds it now and must mark it consistent, or the
      // unlock would make it unusable for good.
      if (r == EOWNERDEAD) pthread_mutex_consistent(&sh->mutex);
      if (r == ETIMEDOUT) {
        // A host that is gone leaves the shell without a buffer.
        if (::kill(sh->hostPid, 0) != 0 && errno == ESRCH) {
          pthread_mutex_unlock(&sh->mutex);
          State().shared = nullptr;
          return;
        }
        // The host still runs but the ticket wasn't reported in time: the buffer is used as it
        // stands, with the lock held.
        break;
      }
    }
    screen_ = sh;
  }
  ~SyncedScreen() {
    if (screen_) pthread_mutex_unlock(&screen_->mutex);
  }
  SyncedScreen(const SyncedScreen&) = delete;
  SyncedScreen& operator=(const SyncedScreen&) = delete;
  SharedScreen* get() const { return screen_; }

 private:
  SharedScreen* screen_ = nullptr;
};

// A model cell as the shell sees it: a byte shown in the terminal's 8-bit
// character set is that code-page character.
ScreenCell FromShared(const SharedCell& c) {
  // The glyph is chosen with the code page active at the time of the read, not of the write.
  if (c.ch >= SCREEN_BYTE_GLYPHS + 0x80 && c.ch <= SCREEN_BYTE_GLYPHS + 0xFF)
    return ScreenCell{CodePageGlyph(static_cast<unsigned char>(c.ch - SCREEN_BYTE_GLYPHS)), c.attr, c.defaults};
  return ScreenCell{c.ch, c.attr, c.defaults};
}

void AppendGlyph(std::string& out, char32_t ch) {
  if (TerminalIsUtf8()) {
    AppendUtf8(out, ch < 32 ? U' ' : ch);
    return;
  }
  int b = CodePageFromGlyph(ch);
  // Without a code-page byte a character from 32 to 255 goes out under its own number (Ø as 216 in
  // page 437) and any other as '?'.
  if (b < 0) b = ch < 256 && ch >= 32 ? static_cast<int>(ch) : '?';
  // Glyphs of control codes, such as ► at 16, become blanks, since the raw byte would act on the
  // terminal.
  if (b < 32) b = ' ';
  out += static_cast<char>(b);
}

}  // namespace

bool ParseSessionNumber(const char* text, int& n) {
  if (!text || !*text) return false;
  n = 0;
  for (const char* p = text; *p; ++p) {
    // The limit is tested before the multiplication, so n reaches 1000009 at most and can't
    // overflow.
    if (*p < '0' || *p > '9' || n > 100000) return false;
    n = n * 10 + (*p - '0');
  }
  return n > 0;
}

SharedScreen* AttachSessionScreen(int session, int ttyFd) {
  std::string path = SessionScreenPath(session);
  if (path.empty()) return nullptr;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  struct stat st;
  // The file must belong to this user, be closed to everyone else and cover the whole structure:
  // touching a mapping past the file's end raises SIGBUS.
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) ||
      st.st_size < static_cast<off_t>(sizeof(SharedScreen))) {
    ::close(fd);
    return nullptr;
  }
  void* p = ::mmap(nullptr, sizeof(SharedScreen), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return nullptr;
  auto* sh = static_cast<SharedScreen*>(p);
  // The buffer belongs to this terminal only (not to a terminal opened inside it).
  unsigned int dev = 0;
  // magic is loaded first, with acquire order, so the other fields are read after it. EPERM from
  // kill still means that the host process exists.
  bool ok = __atomic_load_n(&sh->magic, __ATOMIC_ACQUIRE) == SCREEN_MAGIC && sh->version == SCREEN_VERSION &&
            ::ioctl(ttyFd, TIOCGDEV, &dev) == 0 && static_cast<uint64_t>(dev) == sh->ttyDevice &&
            (::kill(sh->hostPid, 0) == 0 || errno == EPERM);
  if (!ok) {
    ::munmap(p, sizeof(SharedScreen));
    return nullptr;
  }
  return sh;
}

bool ConsolePresent() {
  Init();
  return Memory() || State().tty >= 0;
}

bool ConsoleReadable() {
  Init();
  return Memory() || State().shared != nullptr;
}

namespace {
struct SessionAnswer {
  int number = 0;
  bool hostless = false;
};

// Decided once: a host that goes away later does not change the number.
const SessionAnswer& Session() {
  static const SessionAnswer answer = [] {
    SessionAnswer a;
    Init();
    a.number = State().shared ? State().session : HostlessSessionNumber(a.hostless);
    return a;
  }();
  return answer;
}
}  // namespace

int SessionNumber() { return Session().number; }

bool SessionWithoutHost() { return Session().hostless; }

int ConsoleRows() {
  Init();
  if (Memory()) return State().memRows;
  winsize ws{};
  if (State().tty >= 0 && ::ioctl(State().tty, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0)
    return std::min<int>(ws.ws_row, SCREEN_MAX_ROWS);
  return 25;
}

int ConsoleColumns() {
  Init();
  if (Memory()) return State().memCols;
  winsize ws{};
  if (State().tty >= 0 && ::ioctl(State().tty, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
    return std::min<int>(ws.ws_col, SCREEN_MAX_COLS);
  return 80;
}

bool ConsoleGetCursor(int& row, int& col) {
  row = col = 0;
  Init();
  ConsoleState& s = State();
  if (Memory()) {
    row = s.memRow;
    col = s.memCol;
    return true;
  }
  SyncedScreen view;
  if (!view.get()) return false;
  row = view.get()->cursorRow;
  col = view.get()->cursorCol;
  return true;
}

void ConsoleSetCursor(int row, int col) {
  Init();
  if (row < 0 || col < 0) return;
  if (Memory()) {
    State().memRow = row;
    State().memCol = col;
    return;
  }
  WriteTty("\033[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H");
}

void ConsoleSetCursorShape(int percent) {
  Init();
  if (Memory()) return;
  // 0 or less hides the cursor, 1 to 49 gives a blinking underline and 50 or more a blinking
  // block.
  if (percent <= 0) WriteTty("\033[?25l");
  else WriteTty(percent < 50 ? "\033[?25h\033[3 q" : "\033[?25h\033[1 q");
}

std::string SgrForAttribute(uint8_t attr, uint8_t defaults) {
  // PC colours have blue as 1 and red as 4, ANSI the reverse, so the table reorders them.
  // Attribute 0x1E gives 0;1;33;44: bold, yellow on blue.
  static const int kAnsi[8] = {30, 34, 32, 36, 31, 35, 33, 37};
  std::string s = "\033[0;";
  if (attr & 0x08) s += "1;";
  if (attr & 0x80) s += "5;";
  s += (defaults & CELL_DEFAULT_FG) ? std::string("39") : std::to_string(kAnsi[attr & 7]);
  s += ';';
  s += (defaults & CELL_DEFAULT_BG) ? std::string("49") : std::to_string(kAnsi[(attr >> 4) & 7] + 10);
  s += 'm';
  return s;
}

void ConsoleWriteCells(int row, int col, const ScreenCell* cells, size_t count) {
  Init();
  int rows = ConsoleRows(), cols = ConsoleColumns();
  if (row < 0 || col < 0 || row >= rows || col >= cols || count == 0) return;
  count = std::min<size_t>(count, static_cast<size_t>(cols - col));
  ConsoleState& s = State();
  if (Memory()) {
    for (size_t i = 0; i < count; ++i) s.mem[static_cast<size_t>(row * s.memCols + col) + i] = cells[i];
    return;
  }
  if (s.tty < 0) return;
  // ESC 7 and the closing ESC 8 save and restore the cursor, so drawing doesn't move it.
  std::string out = "\0337\033[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
  // No look is negative, so the first cell drawn always sends its colours.
  int current = -1;
  for (size_t i = 0; i < count; ++i) {
    if (cells[i].ch == 0) continue;  // covered by the wide glyph before it
    int look = cells[i].attr | (cells[i].defaults << 8);
    if (look != current) {
      current = look;
      out += SgrForAttribute(cells[i].attr, cells[i].defaults);
    }
    AppendGlyph(out, cells[i].ch);
  }
  out += "\0338";
  WriteTty(out);
}

bool ConsoleReadCells(int row, int col, ScreenCell* cells, size_t count) {
  Init();
  ConsoleState& s = State();
  // Filled first, so cells off the screen, and all of them on failure, read as blanks.
  for (size_t i = 0; i < count; ++i) cells[i] = ScreenCell{U' ', 7};
  if (Memory()) {
    if (row < 0 || row >= s.memRows || col < 0) return false;
    for (size_t i = 0; i < count && col + static_cast<int>(i) < s.memCols; ++i)
      cells[i] = s.mem[static_cast<size_t>(row * s.memCols + col) + i];
    return true;
  }
  SyncedScreen view;
  SharedScreen* sh = view.get();
  if (!sh) return false;
  if (row < 0 || row >= sh->rows || col < 0) return false;
  for (size_t i = 0; i < count && col + static_cast<int>(i) < sh->cols; ++i) {
    // Rows in the shared buffer lie SCREEN_MAX_COLS cells apart, whatever the current width.
    const SharedCell& c = sh->cells[static_cast<size_t>(row) * SCREEN_MAX_COLS + static_cast<size_t>(col) + i];
    cells[i] = FromShared(c);
  }
  return true;
}

// Takes position and cell under one lock, so they belong together, which two separate calls
// couldn't promise.
bool ConsoleReadCursorCell(int& row, int& col, ScreenCell& cell) {
  row = col = 0;
  cell = ScreenCell{U' ', 7};
  Init();
  ConsoleState& s = State();
  if (Memory()) {
    row = s.memRow;
    col = s.memCol;
    if (row < s.memRows && col < s.memCols) cell = s.mem[static_cast<size_t>(row * s.memCols + col)];
    return true;
  }
  SyncedScreen view;
  SharedScreen* sh = view.get();
  if (!sh) return false;
  row = sh->cursorRow;
  col = sh->cursorCol;
  const SharedCell& c = sh->cells[static_cast<size_t>(row) * SCREEN_MAX_COLS + static_cast<size_t>(col)];
  cell = FromShared(c);
  return true;
}

// Both corners are included, and cells must hold width times height entries. An empty rectangle
// succeeds and leaves cells alone.
bool ConsoleReadRect(int top, int left, int bottom, int right, ScreenCell* cells) {
  Init();
  if (bottom < top || right < left) return true;
  size_t width = static_cast<size_t>(right - left + 1);
  size_t total = width * static_cast<size_t>(bottom - top + 1);
  for (size_t i = 0; i < total; ++i) cells[i] = ScreenCell{U' ', 7};
  ConsoleState& s = State();
  SharedScreen* sh = nullptr;
  int rows, cols;
  std::optional<SyncedScreen> view;
  if (Memory()) {
    rows = s.memRows;
    cols = s.memCols;
  } else {
    view.emplace();
    sh = view->get();
    if (!sh) return false;
    rows = sh->rows;
    cols = sh->cols;
  }
  for (int r = std::max(top, 0); r <= std::min(bottom, rows - 1); ++r)
    for (int c = std::max(left, 0); c <= std::min(right, cols - 1); ++c) {
      // Indexed from the requested corner, so clipped parts stay blank: with top -1, left 0 and
      // width 80, screen row 0 starts at cells[80].
      ScreenCell& out = cells[static_cast<size_t>(r - top) * width + static_cast<size_t>(c - left)];
      if (sh) {
        const SharedCell& in = sh->cells[static_cast<size_t>(r) * SCREEN_MAX_COLS + static_cast<size_t>(c)];
        out = FromShared(in);
      } else {
        out = s.mem[static_cast<size_t>(r * s.memCols + c)];
      }
    }
  return true;
}

void ConsoleWriteRaw(std::string_view bytes) {
  Init();
  if (!Memory()) WriteTty(bytes);
}

ConsoleWriteBatch::ConsoleWriteBatch() { ++g_batchDepth; }

ConsoleWriteBatch::~ConsoleWriteBatch() {
  if (--g_batchDepth == 0) FlushBatch();
}

// With rows 0 the memory screen is off again and whatever terminal Init found is back in use.
void UseMemoryConsole(int rows, int cols) {
  Init();
  ConsoleState& s = State();
  s.memRows = rows;
  s.memCols = cols;
  s.memRow = s.memCol = 0;
  s.mem.assign(static_cast<size_t>(rows > 0 ? rows * cols : 0), ScreenCell{U' ', 7});
}

}  // namespace qora::platform
