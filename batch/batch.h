// Batch files: the per-level frames, the batch state, the line reader and
// the operations the batch commands share.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/seams.h"
#include "core/types.h"
#include "platform/country.h"
#include "platform/io.h"
#include "platform/signals.h"

namespace qora {

constexpr int MAX_BATCH_LEVEL = 9;          // ten frames, levels 0-9
constexpr int BATCH_FRAME_COUNT = MAX_BATCH_LEVEL + 1;
constexpr int32_t IMAGE_HANDLE = 0x7FFF;    // the file is held as a memory image
constexpr size_t MAX_IMAGE_SIZE = 65520;    // a .BTM image must stay below this

// CALL flags of the batch state.
constexpr uint32_t CALL_ACTIVE = 0x001;     // a CALL (or a start from the prompt) is in progress
constexpr uint32_t CALL_QUIET = 0x100;      // CALL /Q
constexpr uint32_t CALL_REXX = 0x200;       // the file is a REXX script

// Echo state of a frame.
constexpr uint32_t ECHO_ON = 0x1;
constexpr uint32_t ECHO_FORCED = 0x2;       // VERBOSE 2: ECHO OFF and CALL /Q do not stop echoing

// Sizes of the batch context a pipe child receives.
constexpr size_t BATCH_STATE_BYTES = 48;
constexpr size_t FRAME_RECORD_BYTES = 60;
constexpr size_t FRAME_TABLE_BYTES = FRAME_RECORD_BYTES * BATCH_FRAME_COUNT;
constexpr size_t BATCH_ARGS_BYTES = 512;

using platform::FileHandle;

// Holds Ctrl+C back while a multi-step change is made.
struct MustComplete {
  MustComplete() { platform::EnterMustComplete(); }
  ~MustComplete() { platform::ExitMustComplete(); }
  MustComplete(const MustComplete&) = delete;
  MustComplete& operator=(const MustComplete&) = delete;
};

// The label lines of a batch file in order, so GOTO need not read the file
// from its start: each label word as written and the offset after its line.
struct LabelIndex {
  bool valid = false;
  bool fromImage = false;
  platform::FileVersion version;        // of the disk file it was read from
  std::vector<std::pair<std::string, int32_t>> labels;
  int32_t end = 0;                      // where reading stops
};

struct BatchFrame {
  std::string fileName;                 // full name of the batch file
  std::string hostName;                 // where the program search found it; empty: looked up by name
  std::vector<std::string> args;        // [0] the command name as typed, then the tail words
  int32_t offset = 0;                   // next line; -1 when this file is finished
  FileHandle file;                      // open read handle, when not held as an image
  int32_t shift = 0;                    // SHIFT count
  int32_t gosubDepth = 0;
  uint32_t echo = 0;                    // ECHO_ON, ECHO_FORCED
  uint32_t rexx = 0;                    // the frame stands for a running REXX script
  std::optional<std::string> windowTitle;
  std::optional<std::string> savedDirectory;   // SETLOCAL
  std::optional<std::string> savedEnvironment;
  std::optional<std::string> savedAliases;
  std::optional<std::string> image;     // the whole file and a Ctrl+Z
  int8_t codePageText = -1;             // lines are code-page text (1), UTF-8 (0), not known yet (-1)
  LabelIndex labels;                    // built by the first label search

  // The 32-bit handle word: -1 closed, IMAGE_HANDLE, or the open handle.
  int32_t HandleWord() const { return image ? IMAGE_HANDLE : (file.IsOpen() ? file.Get() : -1); }
  bool Finished() const { return offset == -1; }
};

struct BatchState {
  int32_t level = -1;                   // the active frame, -1 when no batch file runs
  uint32_t callFlags = 0;
  BatchFrame frames[BATCH_FRAME_COUNT];
};

extern BatchState Batch;

// The active frame (only while a batch file runs).
inline BatchFrame& CurrentFrame() { return Batch.frames[Batch.level]; }

// The command name as the user typed it: the first word of CMDLINE when it
// names this command, else the upper-cased name the search started from.
std::string TypedCommandName(std::string_view fullName);

// Reads and executes lines of the current frame until it ends.
int BatchLoop();
// Releases the current frame and drops one level.
void EndBatchFrame();
// Re-opens the current file at its offset if needed: true when readable.
bool EnsureBatchOpen();
// Loads the current file as a memory image: 0 or an error result.
int LoadBatchImage();
// Moves the current frame's read position (the handle follows when open).
void SeekBatchFrame(int32_t offset);
// The next line of the current frame (the first-line "#!" rule applied);
// false at the end of the file.
bool ReadFrameLine(std::string& line, size_t maximum);

// One line ends in `data`: the length of the line (at most `maximum` bytes)
// and the bytes it consumes with its line end. A Ctrl+Z ends the line and is
// not consumed; CR LF, LF and CR are line ends.
struct LineScan {
  size_t length = 0;
  size_t consumed = 0;
};
LineScan ScanLine(std::string_view data, size_t maximum);

// ReadLine (core/seams.h) reads the console, the memory image
// (IMAGE_HANDLE), devices and pipes, and disk files.

// Words of the batch language are compared ignoring case (country case map).
using platform::EqualNoCase;

// The leading decimal digits of a word, as the C library's atoi reads them
// (kept below 10^9, so no count overflows).
inline int64_t LeadingDecimal(const char* text) {
  int64_t n = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p)
    if (n < 100000000) n = n * 10 + (*p - '0');
  return n;
}

// Labels: 0 found (reading continues after it), 1 no label, 2 not found
// (silent), the "Label not found" result, or RESULT_ABORT_LINE.
int FindLabel(std::string_view label, bool report);

// SETLOCAL's counterpart; also run when a frame with a saved environment ends.
int EndLocal();

// IF conditions: true/false, or nothing after the usage line was shown.
// `rest` receives the position of the text after the condition.
struct Condition {
  bool value = false;
  size_t rest = 0;
};
std::optional<Condition> EvaluateCondition(std::string_view text);
// Comparison of two operands: numeric when both begin with a digit or sign.
int CompareOperands(std::string_view a, std::string_view b);

}  // namespace qora
