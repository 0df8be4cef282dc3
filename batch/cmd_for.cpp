// FOR [/A[:-rhsda]] %var IN (set) [DO] command: the command once per word of
// the set, per file of a pattern, or per line of an @file.
#include "batch/batch.h"
#include "batch/sets.h"
#include "core/errors.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "filecmds/find.h"
#include "platform/io.h"

namespace qora {

namespace {

constexpr const char* kUsage = "[/A[:-rhsda]] %var IN (set) DO ... [args]";
// Passed to ReadLine as the limit for one line of an @file.
constexpr size_t kListLine = 512;

size_t SkipDelimiters(std::string_view text, size_t pos) {
  while (pos < text.size() && (IsBlankOrTab(text[pos]) || text[pos] == ',')) ++pos;
  return pos;
}

size_t WordEnd(std::string_view text, size_t pos) {
  while (pos < text.size() && !(IsBlankOrTab(text[pos]) || text[pos] == ',')) ++pos;
  return pos;
}

// Batch files write %%a for the variable %a.
std::string HalvePercents(std::string_view text) {
  // The first percent sign is copied and its twin skipped, so "%%a" gives "%a" and "%%%%" gives
  // "%%". Between back quotes both stay; the quotes themselves are copied too.
  std::string out;
  bool inBack = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '`') inBack = !inBack;
    out += c;
    if (c == '%' && !inBack && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
  return out;
}

class ForLoop {
 public:
  ForLoop(std::string name, std::string command) : name_(std::move(name)), command_(std::move(command)) {
    // One letter lives under 0x01 + letter, clear of ordinary variables.
    stored_ = name_.size() == 1 ? std::string("\x01") + name_ : name_;
  }
  // Runs on every way out of CmdFor once the loop object exists, so the variable does not outlive
  // the loop.
  ~ForLoop() { RemoveEnvironmentValue(stored_); }
  ForLoop(const ForLoop&) = delete;
  ForLoop& operator=(const ForLoop&) = delete;

  // Runs the command with the variable set; false when the loop must stop.
  bool Run(std::string_view value) {
    if (int r = SetEnvironmentValue(stored_, value)) {
      result_ = r;
      return false;
    }
    // An ordinary non-zero result does not stop the loop; the next value overwrites it.
    result_ = ExecuteLine(command_, false);
    if (BreakFlag) {
      result_ = RESULT_BREAK;
      return false;
    }
    // A batch file started without CALL replaces the current one and returns RESULT_STOP_LINE. The
    // remaining values belong to the replaced file's line, so they must not run.
    return result_ != RESULT_STOP_LINE && !BatchFileEnded();
  }
  void Fail(int result) { result_ = result; }
  int Result() const { return result_; }

 private:
  std::string name_, stored_, command_;
  int result_ = 0;
};

bool ForPattern(ForLoop& loop, const std::string& word, bool attrSelect) {
  const uint32_t flags = FIND_QUIET | FIND_OWN_HANDLE | (attrSelect ? FIND_ATTR_LISTING : 0);
  AttrSelection selection;
  std::string spec = word, full;
  FindRecord rec;
  // The command runs between two searches and may itself be a FOR, which zeroes AttrRequired and
  // AttrExcluded. Hence Apply comes before each Next, also after a skipped dot entry.
  for (bool ok = FindFile(FindMode::First, spec, flags, rec, &full); ok;
       ok = (selection.Apply(), FindFile(FindMode::Next, spec, flags, rec, &full))) {
    // "." and ".." as values would let the command act on the parent.
    if (IsDotEntry(rec)) continue;
    if (!loop.Run(full)) return false;
  }
  // A pattern without matches runs nothing and lets CmdFor go on to the next word; Ctrl+C during
  // the search ends the loop.
  return !BreakFlag;
}

bool ForListFile(ForLoop& loop, const std::string& word) {
  std::string name = word.substr(1);
  if (!MakeFullName(name)) {
    loop.Fail(RESULT_ERROR);
    return false;
  }
  uint32_t err = 0;
  int fd = platform::OpenFile(name, platform::OPEN_READ, err);
  if (fd < 0) {
    // The error becomes the loop's result, and returning false also drops the words still to come
    // in the set.
    loop.Fail(ReportError(err, name));
    return false;
  }
  FileHandle file(fd);
  std::string line;
  while (ReadLine(file.Get(), line, kListLine) > 0)
    if (!loop.Run(line)) return false;
  return !BreakFlag;
}

}  // namespace

int CmdFor(int argc, char** argv) {
  std::string text = argc > 1 ? argv[1] : "";
  // These outlive the call, so a selection from an earlier command must not carry over into this
  // one.
  AttrRequired = AttrExcluded = 0;
  bool attrSelect = false;
  size_t pos = SkipDelimiters(text, 0);
  while (pos < text.size() && text[pos] == SwitchChar()) {
    size_t end = WordEnd(text, pos);
    std::string_view sw = std::string_view(text).substr(pos + 1, end - pos - 1);
    if (sw.empty() || (sw[0] != 'a' && sw[0] != 'A')) return ShowUsage(kUsage);
    // For "/A:-r" the parser gets ":-r" and must consume all of it; any remainder shows the usage
    // line.
    sw.remove_prefix(1);
    if (ParseAttrSelect(sw) != sw.size()) return ShowUsage(kUsage);
    attrSelect = true;
    pos = SkipDelimiters(text, end);
  }

  size_t varEnd = WordEnd(text, pos);
  std::string name = text.substr(pos, varEnd - pos);
  // Strips every leading percent sign: "%a" and "%%a" both become "a". A name of percent signs
  // alone becomes empty and is rejected below.
  name.erase(0, name.find_first_not_of('%') == std::string::npos ? name.size() : name.find_first_not_of('%'));
  size_t inPos = SkipDelimiters(text, varEnd);
  size_t inEnd = WordEnd(text, inPos);
  size_t open = SkipDelimiters(text, inEnd);
  // IN must stand as its own word: in "%a in(x y)" the word read is "in(x", which shows the usage
  // line.
  if (name.empty() || !EqualNoCase(std::string_view(text).substr(inPos, inEnd - inPos), "in") ||
      open >= text.size() || text[open] != '(')
    return ShowUsage(kUsage);
  // The first closing parenthesis ends the set, so no word in it can contain one.
  size_t close = text.find(')', open);
  if (close == std::string::npos) return ShowUsage(kUsage);
  std::string set = text.substr(open + 1, close - open - 1);

  size_t cmd = close + 1;
  while (cmd < text.size() && IsBlankOrTab(text[cmd])) ++cmd;
  size_t doEnd = WordEnd(text, cmd);
  // DO is optional and must be a whole word; otherwise the command starts right here.
  if (EqualNoCase(std::string_view(text).substr(cmd, doEnd - cmd), "do")) {
    cmd = doEnd;
    while (cmd < text.size() && IsBlankOrTab(text[cmd])) ++cmd;
  }
  if (cmd >= text.size()) return ShowUsage(kUsage);
  std::string command = HalvePercents(std::string_view(text).substr(cmd));

  // Expanded only after the command was split off, so a parenthesis that comes out of the
  // expansion cannot move the end of the set.
  if (int r = ExpandSetText(set)) return r;

  ForLoop loop(name, command);
  for (const std::string& word : SetWords(set)) {
    bool goOn;
    if (IsPatternWord(word)) {
      // "@list" is read line by line only if "list" exists and no file is named "@list" itself;
      // otherwise the word is used as plain text.
      goOn = ForPattern(loop, word, attrSelect);
    } else if (word.size() > 1 && word[0] == '@' && FileExists(std::string_view(word).substr(1)) &&
               !FileExists(word)) {
      goOn = ForListFile(loop, word);
    } else {
      goOn = loop.Run(word);
    }
    if (!goOn) break;
  }
  if (BreakFlag) return RESULT_BREAK;
  return loop.Result();
}

}  // namespace qora
