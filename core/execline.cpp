// ExecuteLine: the per-line pipeline that cuts a line into commands and runs
// each in turn, with groups, continuation lines and conditionals.
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>

#include "core/config.h"
#include "core/commands.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/redirect.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "platform/country.h"
#include "platform/io.h"
#include "platform/signals.h"
#include "platform/stack.h"
#include "platform/text.h"

namespace qora {

namespace {

// ECHO and ECHOS write nothing but the shell's own output: a file for it
// can take that output without handle 1 being moved there and back.
bool WritesOnlyThroughShell(int index) {
  return index >= 0 && (Commands[index].handler == CmdEcho || Commands[index].handler == CmdEchos);
}

bool FirstWordIs(std::string_view text, std::string_view word) {
  // The words are ASCII: a match is word.size() bytes long.
  if (text.empty() || (text[0] | 0x20) != (word[0] | 0x20) || !platform::StartsWithNoCase(text, word)) return false;
  return text.size() == word.size() || IsDelimiter(text[word.size()]) || text[word.size()] == ';';
}

// Reads one more line for a group or a continuation: from the batch file, or
// with "More? " at the prompt. False at end of input.
bool ReadMoreLine(std::string& line, size_t room) {
  size_t max = room < MAX_INPUT_LINE ? room : MAX_INPUT_LINE;
  if (InBatchFile()) return ReadBatchLine(line, max);
  WriteText("More? ");
  if (!ReadInputLine(line, max, true)) return false;
  AddToHistory(line);
  return true;
}

// Reports "Command line too long" once the text has grown to `limit`.
bool ReachedLimit(const std::string& text, size_t limit) {
  if (text.size() < limit) return false;
  ReportError(MSG_LINE_TOO_LONG);
  return true;
}

// The characters of a set, all below 64, as bits.
constexpr uint64_t CharMask(std::string_view set) {
  uint64_t mask = 0;
  for (char c : set) mask |= uint64_t{1} << static_cast<unsigned char>(c);
  return mask;
}

constexpr uint64_t kBlanks = CharMask(" \t");
constexpr uint64_t kLineStart = CharMask(" \t,;=");
constexpr uint64_t kCommandStart = CharMask(" ,\t\n\f\r");

// Removes the leading characters of the set; returns how many went.
size_t SkipLeading(std::string& s, uint64_t set) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 64 && ((set >> static_cast<unsigned char>(s[i])) & 1)) ++i;
  if (i) s.erase(0, i);
  return i;
}

void TrimTrailing(std::string& s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
}

// The end of the command at the start of `line`: quotes, and parentheses
// in a group, hide separators. A command that takes a command (IF, FOR,
// GLOBAL, ...) gets the whole rest of the line, separators included: it
// decides itself whether that runs; ending in "(", it first collects its
// group from the following lines. Returns 0, or the error result.
int FindCommandEnd(std::string& line, uint32_t flags, size_t& end) {
  bool commandArg = (flags & CF_COMMAND_ARG) != 0;
  bool group = !line.empty() && line[0] == '(';
  if (commandArg) {
    size_t trimmed = line.find_last_not_of(" \t") + 1;  // 0 when all blank
    if (trimmed >= 2 && line[trimmed - 1] == '(' && IsDelimiter(line[trimmed - 2])) {
      line.resize(trimmed);
      if (int r = CollectGroup(line, false, line.size() - 1)) return r;
    }
  } else if (group) {
    if (int r = CollectGroup(line, false)) return r;
  }
  long pos = commandArg ? ScanUnquoted(line, "", "`\"(") : ScanUnquoted(line, nullptr, group ? "`\"(" : "`\"");
  if (pos < 0) return RESULT_ERROR;
  end = static_cast<size_t>(pos);
  return 0;
}

// Where collecting goes on once the group closed at `close` is followed by
// ELSE: at the ELSE group when it is still open (") else (echo b"), or at a
// '(' that ends the text after a delimiter (") else (", ") else if x (");
// npos when the text is complete.
size_t NextOpenGroup(const std::string& text, size_t close) {
  std::string_view t(text);
  size_t p = close + 1;
  while (p < t.size() && IsBlankOrTab(t[p])) ++p;
  if (!FirstWordIs(t.substr(p), "ELSE")) return std::string::npos;
  p += 4;
  while (p < t.size() && IsDelimiter(t[p]) && t[p] != '\0') ++p;
  if (p < t.size() && t[p] == '(' && p + static_cast<size_t>(ScanUnquoted(t.substr(p), ")", "`\"(", true)) >= t.size())
    return p;
  size_t last = t.find_last_not_of(" \t");
  if (last == std::string_view::npos || last <= close + 1 || t[last] != '(' || !IsDelimiter(t[last - 1]))
    return std::string::npos;
  // That '(' must not lie inside quotes.
  char quote = 0;
  for (size_t i = close + 1; i < last; ++i) {
    char c = t[i];
    if (c == EscapeChar()) ++i;
    else if (quote) quote = c == quote ? 0 : quote;
    else if (c == '"' || c == '`') quote = c;
  }
  return quote ? std::string::npos : last;
}

// A recursion that used up the stack (a GOSUB that never returns, a file
// that runs itself) unwinds every line of the batch level it happened at;
// the levels below go on. kNoOverflow when none is unwinding.
constexpr int kNoOverflow = -2;
int g_overflowLevel = kNoOverflow;
int g_lineDepth = 0;

struct LineDepth {
  LineDepth() { ++g_lineDepth; }
  ~LineDepth() {
    if (--g_lineDepth == 0) g_overflowLevel = kNoOverflow;
  }
  LineDepth(const LineDepth&) = delete;
  LineDepth& operator=(const LineDepth&) = delete;
};

// The text of the line each nesting depth works on: its buffer is kept, so
// a line needs no allocation of its own.
std::string& LineAtDepth(int depth) {
  static std::deque<std::string> lines;
  while (lines.size() <= static_cast<size_t>(depth)) lines.emplace_back();
  return lines[static_cast<size_t>(depth)];
}

bool Unwinding() {
  if (g_overflowLevel == kNoOverflow) return false;
  if (BatchNestingLevel() >= g_overflowLevel) return true;
  g_overflowLevel = kNoOverflow;
  return false;
}

}  // namespace

int CollectGroup(std::string& text, bool strip, size_t open) {
  // What comes before the group (a command's condition) must close its
  // quotes: a '(' inside them opens nothing.
  if (open > 0 && ScanUnquoted(std::string_view(text).substr(0, open), "", "`\"") < 0) return RESULT_ERROR;
  for (;;) {
    long match = ScanUnquoted(std::string_view(text).substr(open), ")", "`\"(");
    if (match < 0) return RESULT_ERROR;
    size_t closePos = open + static_cast<size_t>(match);
    if (closePos < text.size()) {
      if (strip) {
        text.erase(closePos, 1);
        text.erase(open, 1);
        return 0;
      }
      // ") else (" goes on with the ELSE group.
      size_t next = NextOpenGroup(text, closePos);
      if (next == std::string::npos) return 0;
      TrimTrailing(text);
      open = next;
      continue;
    }
    text += ' ';
    if (ReachedLimit(text, LINE_BUFFER_SIZE - 2)) return RESULT_ABORT_LINE;
    std::string more;
    if (!ReadMoreLine(more, LINE_BUFFER_SIZE - 2 - text.size())) {
      ReportError(MSG_UNBALANCED_PARENS, text);
      return RESULT_ABORT_LINE;
    }
    SkipLeading(more, kBlanks);
    if (more.empty() || FirstWordIs(more, "REM")) continue;
    bool opened = text.size() >= 2 && text.compare(text.size() - 2, 2, "( ") == 0;
    if (!opened && more[0] != ')') {
      text += CommandSep();
      text += ' ';
    }
    text += more;
    if (ReachedLimit(text, LINE_BUFFER_SIZE - 1)) return RESULT_ABORT_LINE;
  }
}

int JoinContinuedLines(std::string& text) {
  while (!text.empty() && text.back() == EscapeChar()) {
    // An escaped escape character at the end is literal, not a continuation.
    size_t run = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == EscapeChar(); --i) ++run;
    if (run % 2 == 0) break;
    text.back() = ' ';
    if (ReachedLimit(text, LINE_BUFFER_SIZE - 1)) return RESULT_ABORT_LINE;
    std::string more;
    if (!ReadMoreLine(more, LINE_BUFFER_SIZE - 1 - text.size())) break;
    text += more;
    if (ReachedLimit(text, LINE_BUFFER_SIZE - 1)) return RESULT_ABORT_LINE;
  }
  return 0;
}

int ExecuteLine(std::string_view lineIn, bool interactive, bool lineBufferEcho) {
  LineDepth depth;
  if (Unwinding()) return RESULT_ERROR;
  if (platform::StackNearlyExhausted()) {
    g_overflowLevel = BatchNestingLevel();
    FinishBatchFile();
    Shell.errorLevel = ReportError(MSG_STACK_OVERFLOW);
    return RESULT_ERROR;
  }
  int result = 0;
  std::string& line = LineAtDepth(g_lineDepth);
  line.assign(lineIn.data(), lineIn.size());
  bool echoOn = lineBufferEcho && (InBatchFile() ? BatchEchoOn() : Shell.interactiveEcho);
  RedirectionState redir;
  bool skipped = false;
  for (;;) {
    if (BreakFlag) {
      NoteBreak();
      result = RESULT_BREAK;
      break;
    }
    platform::ExitAllMustComplete();
    Config().switchChar = '/';
    platform::RefreshCountryInfo();
    if (result == RESULT_STOP_LINE || result == RESULT_ABORT_LINE || BatchFileEnded()) break;
    if (Unwinding()) {
      result = RESULT_ERROR;
      break;
    }
    SkipLeading(line, kLineStart);
    if (line.empty()) break;

    bool echoThis = echoOn;
    Shell.cmdlineSuppressed = false;
    if (line[0] == '@') {
      line.erase(0, 1);
      SkipLeading(line, kBlanks);
      echoThis = false;
      Shell.cmdlineSuppressed = true;
    }
    if (!line.empty() && line[0] == '`') {
      line.erase(0, 1);
      bool inDouble = false;
      for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') inDouble = !inDouble;
        else if (line[i] == '`' && !inDouble) {
          line.erase(i, 1);
          break;
        }
      }
    }
    Shell.lineBuffer = line;
    if (int r = ExpandAliases(line)) {
      result = r;
      break;
    }
    if (!line.empty() && line[0] == ':') break;
    if (FirstWordIs(line, "REM")) {
      if (echoThis) FormatToStdout("%s\n", {line});
      break;
    }
    if (IffSkipping(line)) {
      char stops[2] = {CommandSep(), '\0'};
      long end = ScanUnquoted(line, stops, "`\"(");
      if (end < 0 || static_cast<size_t>(end) >= line.size()) break;
      line.erase(0, static_cast<size_t>(end) + 1);
      continue;
    }
    // Joined first, so the continued text is expanded with the rest.
    if (int r = JoinContinuedLines(line)) {
      result = r;
      break;
    }
    int index = LookupCommand(line);
    uint32_t flags = index >= 0 ? Commands[index].flags : 0;
    if (index < 0 || (flags & CF_EXPAND_VARS)) {
      // Without a '%' the expansion leaves the line as it is. When the first
      // '%' comes after the blank that ends a first word without quotes or
      // escapes, the characters the look-up reads stay as they were.
      const size_t percent = line.find('%');
      bool sameWord = true;
      if (percent != std::string::npos) {
        sameWord = false;
        // 1: a quote or escape ends the look; 2: a blank ends the word.
        static std::array<uint8_t, 256> ends{};
        static char endsEsc = 0;
        const char esc = EscapeChar();
        if (!ends[' '] || endsEsc != esc) {
          ends.fill(0);
          ends[' '] = ends['\t'] = 2;
          ends['"'] = ends['`'] = 1;
          ends[static_cast<unsigned char>(esc)] = 1;
          endsEsc = esc;
        }
        for (size_t k = 0; k < percent; ++k) {
          const uint8_t e = ends[static_cast<unsigned char>(line[k])];
          if (e == 0) continue;
          if (e == 2) sameWord = k >= 1;
          break;
        }
        if (int r = ExpandVariables(line)) {
          result = r;
          break;
        }
      }
      const size_t before = line.size();
      SkipLeading(line, kBlanks);
      if (line.empty()) break;
      if (!sameWord || line.size() != before || index < 0) {
        index = LookupCommand(line);
        flags = index >= 0 ? Commands[index].flags : 0;
      } else if (Commands[index].flags & CF_DISABLED) {
        // A function of the expansion (@EXEC) may have run SETDOS.
        index = -1;
        flags = 0;
      }
    }
    size_t end = 0;
    if (int r = FindCommandEnd(line, flags, end)) {
      result = r;
      break;
    }
    char sepChar = end < line.size() ? line[end] : '\0';
    // A NUL ends the line, as it ends a string: it never starts a command.
    std::string rest = end < line.size() && sepChar != '\0' ? line.substr(end + 1) : std::string();
    // The command is the start of the line; the line is taken up again
    // from what the command leaves of it.
    line.resize(end);
    std::string& command = line;

    if (echoThis && !command.empty()) FormatToStdout("%s\n", {command});
    LogCommand(command);

    bool condAnd = false, condOr = false;
    if (sepChar == '|') {
      if (!rest.empty() && rest[0] == '|') {
        condOr = true;
        rest.erase(0, 1);
      } else {
        bool withStderr = !rest.empty() && rest[0] == '&';
        if (withStderr) rest.erase(0, 1);
        if (StartPipe(rest, withStderr, redir)) {
          result = RESULT_ERROR;
          break;
        }
        rest.clear();
      }
    } else if (sepChar == '&' && !rest.empty() && rest[0] == '&') {
      condAnd = true;
      rest.erase(0, 1);
    }

    const size_t cut = command.size();
    if (index < 0 || (flags & CF_REDIRECT)) {
      if (SetupRedirection(command, redir)) {
        // The command never ran: the failure is its result, as for an
        // unknown command, so a script (or a /C shell's exit code) sees it.
        result = RESULT_ERROR;
        Shell.lastResult = Shell.errorLevel = result;
        break;
      }
    }
    // A command that starts as the line did is the command looked up.
    const bool sameStart = SkipLeading(command, kCommandStart) == 0 && command.size() == cut;
    TrimTrailing(command);
    int known = sameStart ? index : kLookUp;
    if (redir.outputFile >= 0) {
      known = LookupCommand(command);
      PlaceOutputFile(redir, !command.empty() && command[0] != '(' && WritesOnlyThroughShell(known));
    }
    if (command.empty() && skipped) {
      Shell.lineBuffer = rest;
    } else {
      try {
        result = ExecuteCommand(command, rest, known);
      } catch (const BreakException&) {
        result = RESULT_BREAK;
      }
    }
    skipped = false;
    line = Shell.lineBuffer;
    if (BreakFlag) {
      NoteBreak();
      result = RESULT_BREAK;
      break;
    }
    if ((condAnd && result != 0) || (condOr && result == 0)) {
      SkipLeading(line, kBlanks);
      int next = LookupCommand(line);
      size_t skip = line.size();
      if (int r = FindCommandEnd(line, next >= 0 ? Commands[next].flags : 0, skip)) {
        result = r;
        skip = line.size();
      }
      line.erase(0, skip);
      // The separator then stands alone as an empty command, which keeps
      // this result so that a chain of conditionals is skipped as a whole.
      skipped = true;
    }
    if (Shell.parentPipe >= 0) {
      // A pipe of this command finishes first: what its child sends back
      // belongs to the rest that goes to the parent (a | b | c & d runs d
      // in the first shell).
      if (redir.pipeChild) RestoreRedirection(redir, &line);
      platform::EnterMustComplete();
      std::string reply = line.substr(0, 511);
      reply.resize(512, '\0');
      platform::WriteHandle(Shell.parentPipe, reply);
      platform::CloseHandle(Shell.parentPipe);
      Shell.parentPipe = -1;
      line.clear();
      platform::ExitMustComplete();
    }
    RestoreRedirection(redir, &line);
  }
  RestoreRedirection(redir);
  if (interactive) WriteText("\n");
  platform::EnterMustComplete();
  return result;
}

}  // namespace qora
