// Alias expansion of a command's first word and variable expansion of the
// current command.
#include "lists/expand.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/config.h"
#include "core/errors.h"
#include "core/seams.h"
#include "core/syntax.h"
#include "core/types.h"
#include "lists/lists.h"
#include "platform/text.h"

namespace qora {

namespace {

constexpr size_t kLineLimit = LINE_BUFFER_SIZE - 1;  // 2047
constexpr size_t kBufferLimit = MAX_INPUT_LINE;      // 511
constexpr int kMaxAliasExpansions = 11;
constexpr int kMaxRepeats = 8;
constexpr int kMaxFunctionNesting = 8;
constexpr size_t kMaxValue = 510;
constexpr size_t kMaxName = 80;
constexpr size_t kMaxFunctionName = 10;

// Variable functions whose arguments hold variables, nested.
int g_functionNesting = 0;

char ParameterChar() { return static_cast<char>(Config().ParameterChar); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Bytes of the name character at `pos` (letters, UTF-8 letters included,
// digits, '_' and '$'), or 0.
size_t NameCharLength(std::string_view text, size_t pos) {
  if (pos >= text.size()) return 0;
  char c = text[pos];
  if (IsDigit(c) || c == '_' || c == '$') return 1;
  if (static_cast<unsigned char>(c) < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? 1 : 0;
  return platform::IsLetter(text, pos) ? platform::CharLength(text, pos) : 0;
}

// End of the current command of `text`.
size_t CommandEnd(std::string_view text, std::string_view quotes) {
  long end = ScanUnquoted(text, nullptr, quotes, true);
  return end < 0 ? text.size() : static_cast<size_t>(end);
}

// The number in `digits` (all digits), kept within int range.
int ParseNumber(std::string_view digits) {
  long n = 0;
  for (char c : digits) {
    n = n * 10 + (c - '0');
    if (n > 100000) n = 100000;
  }
  return static_cast<int>(n);
}

// Argument n of a command (0 = its first word), square brackets grouping.
std::optional<ArgRef> Argument(std::string_view command, int n) { return NthArg(command, n == 0 ? 0 : -n); }

// The next '%' at or after `from` and before `end` that back-quotes (and,
// in a group, parentheses) do not protect.
size_t NextPercent(std::string_view text, size_t from, size_t end, bool group) {
  const char esc = EscapeChar();
  // The characters the scan acts on; the others go by at once.
  static std::array<bool, 256> acts{};
  static char actsEsc = 0;
  if (!acts['%'] || actsEsc != esc) {
    acts.fill(false);
    for (unsigned char c : {'%', '`', '"', '(', ')'}) acts[c] = true;
    acts[static_cast<unsigned char>(esc)] = true;
    actsEsc = esc;
  }
  bool inBack = false, inDouble = false;
  int depth = 0;
  for (size_t i = 0; i < end; ++i) {
    while (i < end && !acts[static_cast<unsigned char>(text[i])]) ++i;
    if (i >= end) break;
    char c = text[i];
    if (c == esc && i + 1 < end && text[i + 1] != '%') {
      ++i;
      continue;
    }
    if (c == '`' && !inDouble) inBack = !inBack;
    else if (c == '"' && !inBack) inDouble = !inDouble;
    else if (group && !inBack && !inDouble && c == '(') ++depth;
    else if (group && !inBack && !inDouble && c == ')' && depth > 0) --depth;
    else if (c == '%' && i >= from && !inBack && depth == 0) return i;
  }
  return std::string::npos;
}

// The matching ']' for the '[' at `open`, or npos.
size_t MatchingBracket(std::string_view text, size_t open) {
  static constexpr auto kActs = ByteSet("`[]");
  int depth = 0;
  bool inBack = false;
  for (size_t i = open; i < text.size(); ++i) {
    while (i < text.size() && !kActs[static_cast<unsigned char>(text[i])]) ++i;
    if (i >= text.size()) break;
    char c = text[i];
    if (c == '`') inBack = !inBack;
    if (inBack) continue;
    if (c == '[') ++depth;
    else if (c == ']' && --depth == 0) return i;
  }
  return std::string::npos;
}

// The value of a variable name (batch parameter, environment variable,
// internal variable). Returns 0 with `value` set (empty when none), or the
// error result.
int LookUpName(const std::string& name, std::string& value) {
  value.clear();
  const char pc = ParameterChar();
  if (InBatchFile() && !name.empty() && (IsDigit(name[0]) || name[0] == pc)) {
    size_t k = 0;
    while (k < name.size() && IsDigit(name[k])) ++k;
    int n = k ? ParseNumber(std::string_view(name).substr(0, k)) : 1;
    bool rest = name.back() == pc;
    std::string arg;
    if (rest) {
      if (GetBatchArgument(n, arg)) {
        value = arg;
        for (int i = n + 1; GetBatchArgument(i, arg); ++i) {
          value += ' ';
          value += arg;
          if (value.size() > kMaxValue) return ReportError(MSG_LINE_TOO_LONG);
        }
        return 0;
      }
    } else if (GetBatchArgument(n, arg)) {
      value = arg;
      return 0;
    }
  }
  if (InBatchFile() && name == "#") {
    int count = BatchArgumentCount();
    value = std::to_string(count < 0 ? 0 : count);
    return 0;
  }
  if (GetEnvironmentValue(name, value)) {
    if (value.size() > kMaxValue) return ReportError(MSG_LINE_TOO_LONG);
    return 0;
  }
  if (GetInternalVariable(name, value)) return 0;
  value.clear();
  return 0;
}

}  // namespace

int ExpandAliases(std::string& line) {
  const char sep = CommandSep();
  const char pc = ParameterChar();
  for (int count = 0;; ++count) {
    // Where the first word starts is all that matters without aliases.
    size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t' || line[start] == ',')) ++start;
    if (start == line.size() || line[start] == '\0') return RESULT_ERROR;
    if (line[start] == '*') {
      line.erase(start, 1);
      return 0;
    }
    if (AliasList().Empty()) return 0;
    auto first = NthArgSpan(line, 0);
    std::string_view name = std::string_view(line).substr(first->start, std::min<size_t>(first->end - first->start, MAX_INPUT_LINE));
    for (size_t i = 0; i < name.size(); ++i) {
      char c = name[i];
      if (c == sep || c == '<' || c == '>' || c == '=' || c == '+' || c == '|') {
        name = name.substr(0, i);
        break;
      }
    }
    if (name.empty()) return 0;
    const char* found = AliasList().FindEntry(name);
    if (!found) return 0;
    const std::string typedName(name);
    if (count >= kMaxAliasExpansions) return ReportError(MSG_ALIAS_LOOP);
    std::string value(std::string_view(found).substr(0, MAX_INPUT_LINE));

    const size_t commandEnd = CommandEnd(line, "`\"");
    const std::string_view command(line.data(), commandEnd);
    int highest = -1;
    bool tail = false;
    std::string out;
    bool inBack = false;
    for (size_t i = 0; i < value.size();) {
      char c = value[i];
      char next = i + 1 < value.size() ? value[i + 1] : '\0';
      if (c == '`') inBack = !inBack;
      if (c != '%' || inBack) {
        out += c;
        ++i;
      } else if (next == '#') {
        int args = 0;
        while (Argument(command, args + 1)) ++args;
        out += std::to_string(args);
        i += 2;
      } else if (IsDigit(next) || next == pc) {
        size_t k = i + 1;
        while (k < value.size() && IsDigit(value[k])) ++k;
        int n = k > i + 1 ? ParseNumber(std::string_view(value).substr(i + 1, k - i - 1)) : 1;
        bool rest = k < value.size() && value[k] == pc;
        if (rest) ++k;
        auto arg = Argument(command, n);
        if (rest) {
          tail = true;
          if (arg) out += command.substr(arg->start);
        } else {
          if (n > highest) highest = n;
          if (arg) out += n == 0 ? typedName : arg->text;
        }
        i = k;
      } else if (next == '%') {
        // Left for variable expansion, which makes it one '%'.
        out += "%%";
        i += 2;
      } else {
        out += c;
        ++i;
      }
      if (out.size() >= kLineLimit) return ReportError(MSG_LINE_TOO_LONG);
    }

    size_t keepFrom;
    if (tail) {
      keepFrom = commandEnd;
    } else if (highest >= 1) {
      auto arg = Argument(command, highest);
      keepFrom = arg ? arg->end : commandEnd;
    } else {
      keepFrom = first->start + typedName.size();
    }
    out += std::string_view(line).substr(keepFrom);
    if (out.size() >= kLineLimit) return ReportError(MSG_LINE_TOO_LONG);
    line = std::move(out);
  }
}

int ExpandVariablesIn(std::string& text, bool nested, size_t limit, bool realias) {
  if (!nested) g_functionNesting = 0;
  const char pc = ParameterChar();
  size_t scan = 0;
  size_t lastPos = std::string::npos;
  int repeats = 0;
  for (;;) {
    // Most commands hold no variable at all, and most expansions leave none.
    if (text.find('%', scan) == std::string::npos) return 0;
    const bool group = !nested && !text.empty() && text[0] == '(';
    size_t end = CommandEnd(text, group ? "`\"(" : "`\"");
    size_t pos = NextPercent(text, scan, end, group);
    if (pos == std::string::npos) return 0;
    if (pos == lastPos) {
      if (++repeats > kMaxRepeats) return ReportError(MSG_VARIABLE_LOOP, std::string_view(text).substr(pos));
    } else {
      lastPos = pos;
      repeats = 0;
    }
    bool inFirstWord = false;
    if (!nested && realias) {
      // Only the text up to the '%' decides whether it ends the first word.
      const std::string_view upTo = std::string_view(text).substr(0, pos + 1);
      ArgSpan firstWord;
      const int plain = PlainFirstWord(upTo, firstWord);
      if (plain > 0) {
        inFirstWord = pos < firstWord.end;
      } else if (plain < 0) {
        auto word = NthArgSpan(upTo, 0);
        inFirstWord = word && pos < word->end;
      }
    }

    // The '%' stays until its reference is replaced, or found to be none.
    const size_t percent = pos++;
    if (pos >= end) {
      text.erase(percent, 1);
      return 0;
    }
    const char c = text[pos];
    if (c == '%') {
      text.erase(percent, 1);
      scan = percent + 1;
      continue;
    }

    std::string value;
    std::string name;
    bool haveValue = false;
    size_t refLength = 0;
    if (c == '@' || c == '[') {
      // The function's name runs from after the '@' to the '['.
      const size_t nameStart = c == '@' ? pos + 1 : pos;
      size_t open = nameStart;
      while (open < text.size() && open - nameStart <= kMaxFunctionName && text[open] != '[' &&
             !IsDelimiter(text[open]))
        ++open;
      size_t close = open < text.size() && text[open] == '[' && open - nameStart <= kMaxFunctionName
                         ? MatchingBracket(text, open)
                         : std::string::npos;
      if (close == std::string::npos)
        return ReportError(MSG_SYNTAX_ERROR, "%" + text.substr(pos, end - pos));
      std::string args = text.substr(open + 1, close - open - 1);
      if (args.size() >= kBufferLimit) return ReportError(MSG_LINE_TOO_LONG);
      if (args.find('%') != std::string::npos) {
        if (++g_functionNesting > kMaxFunctionNesting) {
          g_functionNesting = 0;
          return ReportError(MSG_VARIABLE_LOOP, "%" + text.substr(pos, end - pos));
        }
        int r = ExpandVariablesIn(args, true, kBufferLimit, false);
        --g_functionNesting;
        if (r) return r;
      }
      if (c == '@') {
        if (int r = CallVariableFunction(std::string_view(text).substr(nameStart, open - nameStart), args, value))
          return r;
        haveValue = true;
      } else {
        name = args;
      }
      refLength = close + 1 - pos;
    } else {
      const char forVariable[2] = {'\x01', c};
      if (GetEnvironmentValue(std::string_view(forVariable, 2), value)) {
        haveValue = true;
        refLength = 1;
      } else if (InBatchFile() && (IsDigit(c) || c == pc)) {
        size_t k = pos;
        while (k < end && IsDigit(text[k])) ++k;
        if (k < end && text[k] == pc) ++k;
        refLength = k - pos;
      } else if (c == '#' || c == '?' || c == '=' || c == '+') {
        refLength = 1;
      } else if (c == '_' && pos + 1 < end && text[pos + 1] == '?') {
        refLength = 2;
      } else if (NameCharLength(text, pos)) {
        size_t k = pos;
        while (size_t n = k < end ? NameCharLength(text, k) : 0) {
          if (k + n - pos > kMaxName) break;
          k += n;
        }
        refLength = k - pos;
      } else {
        text.erase(percent, 1);
        scan = percent;
        continue;
      }
      if (!haveValue) {
        name = text.substr(pos, refLength);
        // The closing '%' of a name is optional.
        if (NameCharLength(text, pos) && !(InBatchFile() && (IsDigit(c) || c == pc)) && pos + refLength < end &&
            text[pos + refLength] == '%')
          ++refLength;
      }
    }
    std::string_view inserted = value;
    if (!haveValue) {
      // A variable's value goes in from the environment block as it stands;
      // batch parameters and internal variables are looked up as ever.
      const char* found = nullptr;
      if (!(InBatchFile() && !name.empty() && (IsDigit(name[0]) || name[0] == pc || name == "#"))) {
        found = Environment().FindEntry(name);
        if (!found && !GetInternalVariable(name, value)) value.clear();
      } else if (int r = LookUpName(name, value)) {
        return r;
      }
      inserted = found ? std::string_view(found) : std::string_view(value);
    }
    // A value ends at a NUL (a file's NUL byte, %@char[0]): inserted, it
    // would end the line there and start a new command after it.
    inserted = inserted.substr(0, inserted.find('\0'));
    if (inserted.size() > kMaxValue) return ReportError(MSG_LINE_TOO_LONG);
    if (text.size() - 1 - refLength + inserted.size() >= limit) return ReportError(MSG_LINE_TOO_LONG);
    text.replace(percent, 1 + refLength, inserted);
    scan = percent;

    if (inFirstWord && NthArgSpan(text, 0)) {
      std::string before = text;
      if (ExpandAliases(text)) return RESULT_ERROR;
      if (text != before) scan = 0;
    }
  }
}

int ExpandVariables(std::string& command) { return ExpandVariablesIn(command, false, kLineLimit, true); }

}  // namespace qora
