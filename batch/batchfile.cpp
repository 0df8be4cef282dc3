// Running batch files: the frames, the read loop, re-opening, memory images
// and the Ctrl+C question.
#include <new>

#include "batch/batch.h"
#include "core/commands.h"
#include "core/config.h"
#include "console/keys.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/paging.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "platform/codepage.h"
#include "platform/country.h"
#include "platform/hostfiles.h"
#include "platform/keyboard.h"
#include "platform/signals.h"

namespace qora {

BatchState Batch;

namespace {

bool HasExtension(std::string_view name, std::string_view ext) {
  if (name.size() < ext.size()) return false;
  return EqualNoCase(name.substr(name.size() - ext.size()), ext);
}

uint32_t EchoFromSetting() {
  switch (Config().BatchEcho) {
    case 0: return 0;
    case 2: return ECHO_ON | ECHO_FORCED;
    default: return ECHO_ON;
  }
}

// The cancel question, asked at the keyboard even when input is redirected.
// Without a terminal nobody can answer: every batch file is cancelled.
char AskCancel(const std::string& name) {
  const int tty = platform::KeyboardHandle(true);
  if (tty < 0) return 'A';
  auto show = [tty](const std::string& text) { platform::WriteKeyboardTerminal(tty, text.c_str()); };
  // Waiting for the answer is waiting for input: a Ctrl+C meanwhile must
  // reach the reader now, not come back as a new break after the answer.
  platform::ExitAllMustComplete();
  BreakFlag = 0;
  show(Format("\nCancel batch job %s ? (Y/N/A) : ", {name}));
  for (;;) {
    KeyCode key = ReadKey(KEY_FROM_KEYBOARD | KEY_NO_ECHO | KEY_UPPER);
    if (key < 0) {
      // Another Ctrl+C while asking is only a key that is not an answer.
      if (!BreakFlag || platform::TerminationRequested()) {
        show("\n");
        return 'A';
      }
      BreakFlag = 0;
    } else if (key >= 0x20 && key <= 0xFF && key != 0x7F) {
      show(std::string(1, static_cast<char>(key)));
      if (key == 'Y' || key == 'N' || key == 'A') {
        show("\n");
        return static_cast<char>(key);
      }
      show("\b \b");
    }
    ErrorBeep();
  }
}

}  // namespace

std::string TypedCommandName(std::string_view fullName) {
  std::string cmdline;
  if (!Shell.currentProgram.empty() && GetEnvironmentValue("CMDLINE", cmdline)) {
    if (auto first = NthArg(cmdline, 0)) {
      std::string t = first->text;
      size_t cut = t.find_first_of("`+=", 1);
      if (cut != std::string::npos) t.resize(cut);
      if (platform::UpperText(RemoveDoubleQuotes(t)) == Shell.currentProgram) return t;
    }
  }
  return Shell.currentProgram.empty() ? std::string(fullName) : Shell.currentProgram;
}

void SeekBatchFrame(int32_t offset) {
  BatchFrame& f = CurrentFrame();
  f.offset = offset;
  if (f.file.IsOpen() && offset >= 0) platform::SeekHandle(f.file.Get(), offset, 0);
}

bool EnsureBatchOpen() {
  BatchFrame& f = CurrentFrame();
  if (f.file.IsOpen() || f.image || f.rexx) return true;
  for (;;) {
    uint32_t err = 0;
    // The search's own answer spares a look-up of the upper-cased name;
    // a file gone from there is looked up (and reported) by name.
    int fd = f.hostName.empty() ? -1 : platform::OpenHostFileForReading(f.hostName, err);
    if (fd < 0) fd = f.fileName.empty() ? -1 : platform::OpenFile(f.fileName, platform::OPEN_READ, err);
    if (fd >= 0) {
      f.file = FileHandle(fd);
      break;
    }
    char drive = f.fileName.empty() ? 'Z' : static_cast<char>(platform::UpperChar(static_cast<unsigned char>(f.fileName[0])));
    bool retry = drive == 'A' || drive == 'B';
    if (retry) {
      FormatToStderr("\nInsert disk with \"%s\"\n", {f.fileName});
      // At the end of input or on Ctrl+C nobody will insert it.
      retry = PauseForKey();
    }
    if (!retry) {
      ReportError(MSG_BATCH_MISSING, f.fileName);
      f.offset = -1;
      return false;
    }
  }
  if (f.offset > 0) platform::SeekHandle(f.file.Get(), f.offset, 0);
  return true;
}

int LoadBatchImage() {
  if (!EnsureBatchOpen()) return RESULT_ERROR;
  BatchFrame& f = CurrentFrame();
  if (f.image) return 0;
  int fd = f.file.Get();
  long size = platform::SeekHandle(fd, 0, 2);
  if (size < 0 || static_cast<size_t>(size) >= MAX_IMAGE_SIZE) {
    f.file.Close();
    return ReportError(ERROR_NOT_ENOUGH_MEMORY, f.fileName);
  }
  std::string image;
  try {
    image.reserve(static_cast<size_t>(size) + 512);
  } catch (const std::bad_alloc&) {
    f.file.Close();
    return ReportError(ERROR_NOT_ENOUGH_MEMORY, f.fileName);
  }
  image.resize(static_cast<size_t>(size));
  platform::SeekHandle(fd, 0, 0);
  size_t got = 0;
  while (got < image.size()) {
    long n = platform::ReadHandle(fd, image.data() + got, image.size() - got);
    if (n <= 0) {
      if (BreakFlag) {
        f.file.Close();
        return RESULT_BREAK;
      }
      if (n < 0) {
        f.file.Close();
        return ReportError(MSG_ERROR_READING, f.fileName);
      }
      break;
    }
    got += static_cast<size_t>(n);
  }
  image.resize(got);
  image += '\x1A';
  f.file.Close();
  f.image = std::move(image);
  f.labels = LabelIndex();
  return 0;
}

namespace {
// Whether the frame's file is code-page text, from its first block.
bool IsCodePageFile(BatchFrame& f) {
  if (f.codePageText < 0) {
    constexpr size_t kFirstBlock = 4096;
    std::string block;
    if (f.image) {
      block = f.image->substr(0, kFirstBlock);
    } else if (long at = platform::SeekHandle(f.file.Get(), 0, 1); at >= 0 && platform::SeekHandle(f.file.Get(), 0, 0) == 0) {
      block.resize(kFirstBlock);
      block.resize(platform::ReadFully(f.file.Get(), block.data(), block.size()));
      platform::SeekHandle(f.file.Get(), at, 0);
    }
    f.codePageText = platform::IsCodePageText(block) ? 1 : 0;
  }
  return f.codePageText == 1;
}
}  // namespace

bool ReadFrameLine(std::string& line, size_t maximum) {
  BatchFrame& f = CurrentFrame();
  bool firstLine = f.offset == 0;
  if (ReadLine(f.HandleWord(), line, maximum) <= 0) return false;
  // A first line "#!..." makes the file a Linux script too.
  if (firstLine && line.size() >= 2 && line[0] == '#' && line[1] == '!' && ReadLine(f.HandleWord(), line, maximum) <= 0)
    return false;
  // Code-page lines become UTF-8, so their names match the names on disk.
  if (IsCodePageFile(f)) line = platform::CodePageToUtf8(line);
  return true;
}

void EndBatchFrame() {
  if (Batch.level < 0) return;
  bool titled;
  {
    MustComplete hold;
    BatchFrame& f = CurrentFrame();
    if (f.savedEnvironment) EndLocal();
    titled = f.windowTitle.has_value();
    f = BatchFrame();
    --Batch.level;
  }
  // The batch file's title lasts until it ends.
  if (titled) SetWindowTitle({});
}

bool BatchWindowTitle(std::string& title) {
  for (int level = Batch.level; level >= 0; --level)
    if (Batch.frames[level].windowTitle) {
      title = *Batch.frames[level].windowTitle;
      return true;
    }
  return false;
}

bool SetBatchWindowTitle(std::string_view title) {
  if (Batch.level < 0) return false;
  CurrentFrame().windowTitle = std::string(title);
  return true;
}

int BatchLoop() {
  BreakFlag = 0;
  const int level = Batch.level;
  int result = 0;
  bool cancelled = false;
  std::string line;
  while (Batch.level == level && !CurrentFrame().Finished()) {
    if (BreakFlag) {
      char answer = AskCancel(CurrentFrame().fileName);
      BreakFlag = 0;
      if (answer == 'N') continue;
      Shell.errorLevel = RESULT_BREAK;
      if (answer == 'A')
        for (int i = 0; i < level; ++i) Batch.frames[i].offset = -1;
      result = RESULT_BREAK;
      cancelled = true;
      break;
    }
    if (!EnsureBatchOpen()) {
      result = RESULT_ERROR;
      break;
    }
    if (!ReadFrameLine(line, MAX_INPUT_LINE)) break;
    // Label and empty lines run nothing (and are never echoed): a loop
    // passes its label on every round.
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == ':') {
      result = 0;
      continue;
    }
    Shell.lineBuffer = line;
    result = ExecuteLine(Shell.lineBuffer, false, true);
    if (result == RESULT_ABORT_LINE) break;
  }
  bool interrupted = cancelled || (BreakFlag && result == RESULT_BREAK);
  if (!interrupted && Batch.level == level && CurrentFrame().Finished()) result = Shell.errorLevel;
  if (Batch.level == level) CloseBatchFile();
  return result;
}

int RunBatchFile(int argc, char** argv) {
  // A REXX program runs to its end inside the interpreter, and a REXX frame
  // is never read: neither replaces the current file, both nest.
  bool nested = (Batch.callFlags & CALL_REXX) != 0 || (Batch.level >= 0 && CurrentFrame().rexx);
  bool calling = (Batch.callFlags & CALL_ACTIVE) != 0 || Batch.level < 0 || nested;
  // Chaining replaces the current file, so only a new level can exceed the limit.
  if (calling && Batch.level >= MAX_BATCH_LEVEL) return ReportError(MSG_BATCH_NESTING);
  uint32_t echo = Batch.level >= 0 ? CurrentFrame().echo : EchoFromSetting();
  std::string typed = TypedCommandName(argv[0]);
  platform::FileVersion version;
  bool versioned = false;
  std::string host = TakeFoundProgram(argv[0], version, versioned);
  if (!(Batch.callFlags & CALL_ACTIVE)) {
    if (Batch.level >= 0 && !nested) EndBatchFrame();
    else Batch.callFlags |= CALL_ACTIVE;
  }
  {
    MustComplete hold;
    ++Batch.level;
    BatchFrame& f = CurrentFrame();
    f = BatchFrame();
    f.fileName = argv[0];
    f.hostName = std::move(host);
    f.args.reserve(static_cast<size_t>(argc));
    f.args.push_back(typed);
    for (int i = 1; i < argc; ++i) f.args.emplace_back(argv[i]);
    f.echo = echo;
  }
  const int level = Batch.level;
  if (HasExtension(argv[0], ".btm")) {
    if (int r = LoadBatchImage()) {
      if (Batch.level == level) EndBatchFrame();
      Batch.callFlags = 0;
      return BreakFlag || r == RESULT_BREAK ? RESULT_BREAK : RESULT_ERROR;
    }
  }
  uint8_t savedIff[3] = {Shell.iffState[0], Shell.iffState[1], Shell.iffState[2]};
  Shell.iffState[0] = Shell.iffState[1] = Shell.iffState[2] = 0;
  if (!calling) return RESULT_STOP_LINE;

  int result;
  if (Batch.callFlags & CALL_REXX) {
    Batch.callFlags = 0;
    result = RunRexxScript();
  } else {
    if ((Batch.callFlags & CALL_QUIET) && !(CurrentFrame().echo & ECHO_FORCED)) CurrentFrame().echo = 0;
    Batch.callFlags = 0;
    result = BatchLoop();
  }
  if (Batch.level == level) EndBatchFrame();
  for (int i = 0; i < 3; ++i) Shell.iffState[i] = savedIff[i];
  // What stops or abandons a line of the called file ends there.
  if (result == RESULT_STOP_LINE) result = 0;
  else if (result == RESULT_ABORT_LINE) result = RESULT_ERROR;
  return result;
}

// Services for the rest of the shell.

int BatchNestingLevel() { return Batch.level; }

namespace {
struct SuspendedFiles {
  int32_t level;
  uint32_t callFlags;
  std::vector<BatchFrame> frames;
};
std::vector<SuspendedFiles> Suspended;
}  // namespace

int SuspendBatchFiles() {
  MustComplete hold;
  SuspendedFiles s{Batch.level, Batch.callFlags, {}};
  for (int i = 0; i <= Batch.level; ++i) {
    s.frames.push_back(std::move(Batch.frames[i]));
    Batch.frames[i] = BatchFrame();
  }
  Batch.level = -1;
  Batch.callFlags = 0;
  Suspended.push_back(std::move(s));
  return static_cast<int>(Suspended.size());
}

void ResumeBatchFiles(int saved) {
  // Whatever the command line left running ends first.
  EndAllBatchFiles();
  if (saved <= 0 || static_cast<size_t>(saved) != Suspended.size()) return;
  MustComplete hold;
  SuspendedFiles s = std::move(Suspended.back());
  Suspended.pop_back();
  for (size_t i = 0; i < s.frames.size(); ++i) Batch.frames[i] = std::move(s.frames[i]);
  Batch.level = s.level;
  Batch.callFlags = s.callFlags;
}

bool InBatchFile() { return Batch.level >= 0; }

bool BatchFileEnded() { return Batch.level >= 0 && CurrentFrame().Finished(); }

void FinishBatchFile() {
  if (Batch.level >= 0) CurrentFrame().offset = -1;
}

void CloseBatchFile() {
  if (Batch.level >= 0) CurrentFrame().file.Close();
}

void EndAllBatchFiles() {
  while (Batch.level >= 0) EndBatchFrame();
}

// A REXX program's commands are never echoed (a pipe child sees its frame).
bool BatchEchoOn() { return Batch.level >= 0 && CurrentFrame().echo != 0 && !CurrentFrame().rexx; }

void SetBatchEcho(bool on) {
  if (Batch.level < 0) return;
  if (on) CurrentFrame().echo |= ECHO_ON;
  else CurrentFrame().echo &= ~ECHO_ON;
}

bool ReadBatchLine(std::string& line, size_t maxLength) {
  line.clear();
  if (Batch.level < 0 || CurrentFrame().Finished() || !EnsureBatchOpen()) return false;
  return ReadFrameLine(line, maxLength);
}

bool GetBatchArgument(int n, std::string& value) {
  if (Batch.level < 0 || n < 0) return false;
  const BatchFrame& f = CurrentFrame();
  size_t index = static_cast<size_t>(n) + static_cast<size_t>(f.shift);
  if (index >= f.args.size()) return false;
  value = f.args[index];
  return true;
}

int BatchArgumentCount() {
  if (Batch.level < 0) return 0;
  const BatchFrame& f = CurrentFrame();
  int count = static_cast<int>(f.args.size()) - 1 - f.shift;
  return count < 0 ? 0 : count;
}

}  // namespace qora
