// IF and IFF: conditions, the ( ... ) ELSE ... form, and the IFF blocks that
// the line executor filters every command through.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "batch/batch.h"
#include "core/commands.h"
#include "core/errors.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "platform/files.h"
#include "platform/text.h"

namespace qora {

namespace {

// IFF state bytes.
uint8_t& OpenBlocks() { return Shell.iffState[0]; }
uint8_t& SkippedNesting() { return Shell.iffState[1]; }
uint8_t& BranchState() { return Shell.iffState[2]; }
constexpr uint8_t BRANCH_FALSE = 1;     // the condition was false: ELSE or ELSEIFF may start
constexpr uint8_t BRANCH_DONE = 0x80;   // a branch of this block already ran

bool IsWordDelimiter(char c) { return c == ' ' || c == '\t' || c == ','; }

// Walks the words of a condition. Quotes group; escapes were already
// processed when the arguments were built.
struct Scanner {
  std::string_view text;
  size_t pos = 0;

  void SkipDelimiters() {
    while (pos < text.size() && IsWordDelimiter(text[pos])) ++pos;
  }
  // The next word; with `stopAtEquals` it also ends before a run of '='.
  std::string_view Word(bool stopAtEquals = false) {
    SkipDelimiters();
    size_t start = pos;
    // Characters that end a word or start a quote; the others go by at once.
    static constexpr auto kSpecial = ByteSet(" \t,=\"`");
    while (pos < text.size()) {
      while (pos < text.size() && !kSpecial[static_cast<unsigned char>(text[pos])]) ++pos;
      if (pos >= text.size()) break;
      char c = text[pos];
      if (IsWordDelimiter(c) || (stopAtEquals && c == '=')) break;
      if (c == '"' || c == '`') {
        size_t close = text.find(c, pos + 1);
        pos = close == std::string_view::npos ? text.size() : close + 1;
        continue;
      }
      ++pos;
    }
    return text.substr(start, pos - start);
  }
  // The next word without moving on; asked again at the same place, the
  // word is not scanned again.
  std::string_view PeekWord() {
    if (peekedAt != pos) {
      size_t saved = pos;
      peeked = Word();
      peekedEnd = pos;
      peekedAt = pos = saved;
    }
    return peeked;
  }
  // Moves past the word PeekWord gave.
  void TakePeeked() {
    PeekWord();
    pos = peekedEnd;
  }

  size_t peekedAt = std::string_view::npos, peekedEnd = 0;
  std::string_view peeked{};
};

enum class Op { None, Eq, Ne, Lt, Le, Gt, Ge };

// An operator at the scan position ("=" runs and "!=" may touch their
// operands); Op::None leaves the position unchanged.
Op ReadOperator(Scanner& s) {
  s.SkipDelimiters();
  size_t start = s.pos;
  std::string_view t = s.text;
  if (start < t.size() && t[start] == '=') {
    while (s.pos < t.size() && t[s.pos] == '=') ++s.pos;
    return Op::Eq;
  }
  if (t.substr(start, 2) == "!=") {
    s.pos += 2;
    return Op::Ne;
  }
  std::string_view w = s.Word(true);
  static constexpr struct {
    std::string_view name;
    Op op;
  } kOps[] = {{"EQ", Op::Eq}, {"NE", Op::Ne}, {"LT", Op::Lt}, {"LE", Op::Le}, {"GT", Op::Gt}, {"GE", Op::Ge}};
  for (const auto& o : kOps)
    if (EqualNoCase(w, o.name)) return o.op;
  s.pos = start;
  return Op::None;
}

bool Holds(Op op, int cmp) {
  switch (op) {
    case Op::Eq: return cmp == 0;
    case Op::Ne: return cmp != 0;
    case Op::Lt: return cmp < 0;
    case Op::Le: return cmp <= 0;
    case Op::Gt: return cmp > 0;
    case Op::Ge: return cmp >= 0;
    default: return false;
  }
}

bool StartsNumeric(std::string_view s) {
  return !s.empty() && ((s[0] >= '0' && s[0] <= '9') || s[0] == '+' || s[0] == '-');
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Compares the signed decimal numbers at a[i] and b[j] (any length) and
// moves both past them.
int CompareNumbers(std::string_view a, size_t& i, std::string_view b, size_t& j) {
  auto read = [](std::string_view s, size_t& k, bool& negative) {
    negative = false;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) negative = s[k++] == '-';
    while (k < s.size() && s[k] == '0') ++k;
    size_t start = k;
    while (k < s.size() && IsDigit(s[k])) ++k;
    return s.substr(start, k - start);
  };
  bool na, nb;
  std::string_view da = read(a, i, na), db = read(b, j, nb);
  if (da.empty()) na = false;  // -0 is 0
  if (db.empty()) nb = false;
  if (na != nb) return na ? -1 : 1;
  int magnitude = da.size() != db.size() ? (da.size() < db.size() ? -1 : 1) : da.compare(db);
  if (magnitude > 0) magnitude = 1;
  if (magnitude < 0) magnitude = -1;
  return na ? -magnitude : magnitude;
}

std::string_view Unquoted(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

bool IsInternal(std::string_view word) {
  int index = LookupCommand(word);
  return index >= 0 && std::strlen(Commands[index].name) == word.size();
}

// ISLABEL looks without moving the read position.
bool LabelExists(std::string_view label) {
  if (Batch.level < 0) return false;
  int32_t saved = CurrentFrame().offset;
  int r = FindLabel(label, false);
  if (Batch.level >= 0 && r != RESULT_ABORT_LINE) SeekBatchFrame(saved);
  return r == 0;
}

// One test after an optional NOT; nothing after a syntax error.
std::optional<bool> Test(Scanner& s) {
  std::string_view keyword = s.PeekWord();
  static constexpr std::string_view kUnary[] = {"EXIST", "ISDIR", "DIREXIST", "ISINTERNAL", "ISALIAS", "ISLABEL"};
  // They start with E, I or D: another ASCII start is none of them.
  const unsigned char first = keyword.empty() ? 0 : static_cast<unsigned char>(keyword[0]);
  const bool maybeUnary = first >= 0x80 || (first | 0x20) == 'e' || (first | 0x20) == 'i' || (first | 0x20) == 'd';
  for (int k = 0; k < (maybeUnary ? 6 : 0); ++k) {
    if (!EqualNoCase(keyword, kUnary[k])) continue;
    s.TakePeeked();
    std::string arg(s.Word());
    if (arg.empty()) return std::nullopt;
    switch (k) {
      case 0: return AnyFileMatches(arg);
      case 1:
      case 2: return platform::IsDirectoryName(Unquoted(arg));
      case 3: return IsInternal(arg);
      case 4: {
        std::string value;
        return GetAliasValue(arg, value);
      }
      default: return LabelExists(arg);
    }
  }
  // The operands stay in the argument text, which nothing changes meanwhile.
  // A word without '=' ends where it ends with '=' stopping it too.
  std::string_view a = keyword;
  if (keyword.find('=') == std::string_view::npos) s.TakePeeked();
  else a = s.Word(true);
  if (EqualNoCase(a, "ERRORLEVEL")) {
    Op op = ReadOperator(s);
    std::string_view n = s.Word();
    if (n.empty()) return std::nullopt;
    std::string level = std::to_string(Shell.errorLevel);
    return Holds(op == Op::None ? Op::Ge : op, CompareOperands(level, n));
  }
  Op op = ReadOperator(s);
  if (op == Op::None) return std::nullopt;
  std::string_view b = s.Word();
  return Holds(op, CompareOperands(a, b));
}

}  // namespace

int CompareOperands(std::string_view a, std::string_view b) {
  // Two unsigned whole numbers, the common case, compare as their digits.
  const auto digits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return IsDigit(c); });
  };
  if (digits(a) && digits(b)) {
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  size_t i = 0, j = 0;
  bool numeric = StartsNumeric(a) && StartsNumeric(b);
  while (i < a.size() && j < b.size()) {
    if (numeric && StartsNumeric(a.substr(i)) && StartsNumeric(b.substr(j))) {
      if (int c = CompareNumbers(a, i, b, j)) return c;
      continue;
    }
    size_t la, lb;
    uint32_t ca = platform::CaseKey(a, i, la), cb = platform::CaseKey(b, j, lb);
    if (ca != cb) return ca < cb ? -1 : 1;
    i += la;
    j += lb;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::optional<Condition> EvaluateCondition(std::string_view text) {
  Scanner s{text};
  bool result = false;
  enum { NONE, AND, OR, XOR } connective = NONE;
  for (;;) {
    bool negate = false;
    if (EqualNoCase(s.PeekWord(), "NOT")) {
      s.TakePeeked();
      negate = true;
    }
    auto value = Test(s);
    if (!value) return std::nullopt;
    bool v = *value != negate;
    switch (connective) {
      case NONE: result = v; break;
      case AND: result = result && v; break;
      case OR: result = result || v; break;
      case XOR: result = result != v; break;
    }
    std::string_view next = s.PeekWord();
    if (next.empty() || next[0] != '.') break;
    if (EqualNoCase(next, ".AND.")) connective = AND;
    else if (EqualNoCase(next, ".OR.")) connective = OR;
    else if (EqualNoCase(next, ".XOR.")) connective = XOR;
    else break;
    s.TakePeeked();
  }
  s.SkipDelimiters();
  return Condition{result, s.pos};
}

int CmdIf(int argc, char** argv) {
  bool iff = Shell.currentCommand == "IFF";
  const char* usage = iff ? "[NOT] condition THEN & ... [ELSE[IFF] & ...] ENDIFF" : "[NOT] condition ...";
  if (argc < 3) return ShowUsage(usage);
  std::string_view text = argv[1];
  auto cond = EvaluateCondition(text);
  if (!cond || cond->rest >= text.size()) return ShowUsage(usage);
  bool value = cond->value;
  // The plain form runs the rest as it stands.
  if (!iff && text[cond->rest] != '(') return value ? ExecuteLine(text.substr(cond->rest), false) : 0;
  std::string command(text.substr(cond->rest));

  if (iff) {
    Scanner s{command};
    if (EqualNoCase(s.Word(), "THEN")) {
      ++OpenBlocks();
      if (!value) BranchState() = BRANCH_FALSE;
      s.SkipDelimiters();
      if (s.pos >= command.size()) return 0;
      command.erase(0, s.pos);
      // The block's own state skips a branch not taken, so the rest of the
      // line always runs: its ELSE and ENDIFF must be seen.
      return ExecuteLine(command, false);
    }
  }

  if (command[0] == '(') {
    // The opening '(' would itself be scanned as a group: find its match inside.
    long inner = ScanUnquoted(std::string_view(command).substr(1), ")", "`\"(");
    size_t close = inner < 0 ? command.size() : static_cast<size_t>(inner) + 1;
    if (inner >= 0 && close >= command.size()) {
      // The group goes on in the following lines, maybe with an ELSE group.
      if (int r = CollectGroup(command, false)) return r;
      inner = ScanUnquoted(std::string_view(command).substr(1), ")", "`\"(");
      close = inner < 0 ? command.size() : static_cast<size_t>(inner) + 1;
    }
    if (close < command.size()) {
      Scanner s{command, close + 1};
      if (EqualNoCase(s.Word(), "ELSE")) {
        if (value) {
          command.resize(close + 1);
        } else {
          s.SkipDelimiters();
          command.erase(0, s.pos);
          value = true;
        }
      }
    }
  }
  if (!value || command.empty()) return 0;
  return ExecuteLine(command, false);
}

bool IffSkipping(std::string& text) {
  if (OpenBlocks() == 0) return false;
  // The command word: up to 9 characters.
  size_t n = 0;
  const char sep = CommandSep();
  while (n < text.size() && n < 9) {
    char c = text[n];
    if (c == ' ' || c == '\t' || c == sep || c == '/' || std::strchr(".\"`\\+=:<>|", c)) break;
    ++n;
  }
  std::string_view word(text.data(), n);
  if (EqualNoCase(word, "ENDIFF")) {
    if (SkippedNesting() == 0) {
      --OpenBlocks();
      BranchState() = 0;
    } else {
      --SkippedNesting();
    }
    return true;
  }
  if (EqualNoCase(word, "IFF")) {
    if (BranchState() != 0 || SkippedNesting() != 0) {
      ++SkippedNesting();
      return true;
    }
    return false;
  }
  if (SkippedNesting() != 0) return true;
  bool isElse = EqualNoCase(word, "ELSE");
  if (isElse || EqualNoCase(word, "ELSEIFF")) {
    if (BranchState() == BRANCH_FALSE) {
      BranchState() = 0;
      text.erase(0, 4);
      if (isElse) {
        if (text.empty() || text[0] != sep) text.insert(text.begin(), sep);
      } else {
        --OpenBlocks();  // the IFF that remains opens it again
      }
      return false;
    }
    BranchState() = BRANCH_DONE;
    return true;
  }
  return BranchState() != 0;
}

}  // namespace qora
