// START ["title"] [switches] [program [arguments]]: a new session.
#include "core/commands.h"
#include "core/errors.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "exec/exec.h"
#include "platform/text.h"
#include "platform/io.h"
#include "platform/names.h"
#include "platform/session.h"

namespace qora {

namespace {

// A half-open range of offsets into the tail, quotes included. CmdStart relies on the offsets to
// take everything from a word onwards as well as the word itself.
struct Word {
  size_t start = 0, end = 0;
};

// The next word: blanks and tabs separate, double quotes group (commas are
// part of a word, as in /POS=x,y,w,h).
bool NextWord(std::string_view text, size_t& pos, Word& w) {
  while (pos < text.size() && IsBlankOrTab(text[pos])) ++pos;
  // At the end of the text `w` keeps the previous word; CmdStart reads it afterwards only when
  // haveProgram is set.
  if (pos >= text.size()) return false;
  w.start = pos;
  bool quoted = false;
  while (pos < text.size() && (quoted || !IsBlankOrTab(text[pos]))) {
    // A quote may open anywhere in a word, so /DOS="my file" is one word. Without a closing quote
    // the word runs to the end of the text.
    if (text[pos] == '"') quoted = !quoted;
    ++pos;
  }
  w.end = pos;
  return true;
}

std::string Unquoted(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '"') out += c;
  return out;
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  // The length is tested first because the subtraction would wrap around for a text shorter than
  // the suffix.
  return s.size() >= suffix.size() && platform::EqualNoCase(s.substr(s.size() - suffix.size()), suffix);
}

// x,y,w,h: four decimal numbers.
bool ValidPosition(std::string_view v) {
  int numbers = 0;
  size_t i = 0;
  // The bound includes v.size() so that a trailing comma is caught: after "1,2,3," one more pass
  // finds no digits and fails. An empty text fails the same way, and "10,20,300,200" passes with
  // four numbers.
  while (i <= v.size()) {
    size_t digits = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i, ++digits;
    if (!digits) return false;
    ++numbers;
    if (i == v.size()) break;
    if (v[i] != ',') return false;
    ++i;
  }
  return numbers == 4;
}

// A /DOS= settings file: one setting a line, as SET /R reads them.
int ReadDosSettings(const std::string& name, std::vector<std::string>& settings) {
  uint32_t err = 0;
  platform::FileHandle file(platform::OpenFile(name, platform::OPEN_READ, err));
  if (!file.IsOpen()) return ReportError(err, name);
  // The total starts at 1 and grows by each setting's length plus one, so "A=1" brings it to 5.
  // Exactly 4096 is still accepted; beyond that the file is refused, and CmdStart returns before
  // starting a session.
  size_t used = 1;
  std::string line;
  while (ReadLine(file.Get(), line, MAX_INPUT_LINE) > 0) {
    size_t lead = line.find_first_not_of(" \t");
    if (lead == std::string::npos || line[lead] == ':') continue;
    line.erase(0, lead);
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      // Without "=" the first blank separates name and value: "NAME  20" becomes "NAME=20", and a
      // name followed only by blanks becomes "NAME=". A name with nothing after it is skipped.
      size_t blank = line.find_first_of(" \t");
      if (blank == std::string::npos) continue;
      size_t value = line.find_first_not_of(" \t", blank);
      line = line.substr(0, blank) + "=" + (value == std::string::npos ? "" : line.substr(value));
    }
    used += line.size() + 1;
    if (used > 4096) return ReportError(MSG_OUT_OF_ENV);
    settings.push_back(line);
  }
  return 0;
}

}  // namespace

int CmdStart(int argc, char** argv) {
  std::string_view tail = argc > 1 ? argv[1] : "";
  SessionStart s;
  bool background = false, foreground = false, transientShell = false, dos = false, noShell = false;
  bool wait = false, pm = false, local = false, localAliases = false, localHistory = false;
  int chosenType = 0;
  std::string dosFile;
  size_t pos = 0;
  Word w;
  bool haveProgram = false, forced = false;
  while (NextWord(tail, pos, w)) {
    std::string_view word = tail.substr(w.start, w.end - w.start);
    // The first word that is neither quoted nor a switch ends the loop, and `w` then marks the
    // program. After /PGM the next word is the program whatever it starts with, which is how a
    // quoted program name is told from a title.
    if (forced || (word[0] != '"' && word[0] != SwitchChar())) {
      haveProgram = true;
      break;
    }
    if (word[0] == '"') {
      s.title = Unquoted(word);
      continue;
    }
    std::string u = platform::UpperText(word.substr(1));
    if (u == "B" || u == "BG") background = true;
    else if (u == "F" || u == "FG") foreground = true;
    else if (u == "C") transientShell = true;
    else if (u == "K") transientShell = false;
    else if (u == "DOS") dos = foreground = true;
    else if (u.compare(0, 4, "DOS=") == 0) {
      dos = foreground = true;
      // Taken from `word` rather than the uppercased `u`, so the file name keeps its case; 5 skips
      // the switch character and "DOS=".
      dosFile = Unquoted(word.substr(5));
    } else if (u == "FS") chosenType = 1, foreground = true;
    else if (u == "WIN") chosenType = 2, foreground = true;
    else if (u == "PM") chosenType = 3, pm = foreground = true;
    else if (u == "I") s.defaultEnvironment = true;
    else if (u.compare(0, 5, "ICON=") == 0 || u == "INV" || u == "MAX" || u == "MIN") {
      // A terminal window or a tmux window has no icon or start-up state to give.
    } else if (u.compare(0, 4, "POS=") == 0) {
      // The position is only checked; nothing of it is passed on to the session.
      if (!ValidPosition(u.substr(4))) return ReportError(ERROR_INVALID_PARAMETER, word);
    } else if (u == "N") noShell = true;
    else if (u == "PGM") forced = true;
    else if (u == "L") local = true;
    else if (u == "LA") localAliases = true;
    else if (u == "LH") localHistory = true;
    else if (u == "WAIT") wait = foreground = true;
    else return ReportError(ERROR_INVALID_PARAMETER, word);
  }
  // A session starts in the background unless a switch such as /F, /FS or /WAIT asked for the
  // foreground; /B wins over all of these.
  s.background = background || !foreground;
  s.related = wait;
  s.keep = !transientShell;

  // This still includes the program word, as needed when it is an internal command or alias:
  // `path` then stays empty and a command processor gets the whole text. Only the branch for
  // program files cuts the word off.
  std::string arguments(haveProgram ? tail.substr(w.start) : std::string_view());
  std::string path;
  int type = 0;
  if (haveProgram) {
    std::string word = Unquoted(tail.substr(w.start, w.end - w.start));
    std::string alias;
    if (forced || (LookupCommand(word) < 0 && !GetAliasValue(word, alias))) {
      size_t rest = tail.find_first_not_of(" \t", w.end);
      arguments = rest == std::string_view::npos ? std::string() : std::string(tail.substr(rest));
      auto found = FindExecutable(word);
      if (!found) return ReportError(ERROR_FILE_NOT_FOUND, word);
      std::string full = *found;
      platform::FullShellName(*found, full);
      path = platform::UpperText(full);
      // Batch files are recognised by name, before any look at their contents. The uppercased path
      // is no obstacle, since the comparison ignores case.
      if (EndsWithNoCase(path, ".cmd") || EndsWithNoCase(path, ".btm")) {
        type = PROG_WINDOWCOMPAT;
      } else {
        type = QueryProgramType(path);
        if (type < 0) type = PROG_FULLSCREEN;
      }
      // A DOS or Windows program selects a DOS session even without /DOS. The low two bits are
      // then kept as the type: 0x22 becomes 2.
      if (type & (PROG_DOS | PROG_WINDOWS)) {
        dos = true;
        s.windows = (type & PROG_WINDOWS) != 0;
        type &= 3;
      }
      // A GUI program opens windows of its own only on a display.
      if ((type & 3) == PROG_PM && !platform::DisplayAvailable(ChildEnvironment())) type = PROG_WINDOWCOMPAT;
      // The program's own type decides unless /FS or /WIN was given. A PM program overrides even
      // those, and /PM yields to the type found, so /PM with a text program of type 2 ends as 2.
      if (chosenType == 0 || pm || (type & 3) == PROG_PM) chosenType = type & 3;
    }
  }

  if (dos) {
    // Only full screen, asked for or found in the file, gives 4; every other choice gives 7.
    s.sessionType = chosenType == 1 ? 4 : 7;
    s.program = path;
    s.inputs = arguments;
    if (!dosFile.empty())
      if (int rc = ReadDosSettings(dosFile, s.dosSettings)) return rc;
  } else {
    s.sessionType = chosenType == 0 ? PROG_WINDOWCOMPAT : chosenType;
    // /N and PM programs run directly. Everything else goes to a command processor as a command in
    // `inputs`, and s.program stays empty.
    if (!path.empty() && (noShell || s.sessionType == PROG_PM)) {
      s.program = path;
      s.inputs = arguments;
    } else {
      if (local) s.shellOptions.push_back("/L");
      else if (localAliases) s.shellOptions.push_back("/LA");
      else if (localHistory) s.shellOptions.push_back("/LH");
      if (!path.empty()) {
        // Blanks, tabs and commas delimit words in the shell's syntax, so a path holding one is
        // quoted: C:\MY APPS\X.CMD with the argument a becomes "C:\MY APPS\X.CMD" a.
        std::string quoted = path.find_first_of(" \t,") != std::string::npos ? "\"" + path + "\"" : path;
        s.inputs = arguments.empty() ? quoted : quoted + " " + arguments;
      } else {
        s.inputs = arguments;
      }
      // With no command to run, the command processor stays even after /C.
      if (!haveProgram) s.keep = true;
    }
  }
  int result = StartSession(s, path);
  // Only a session that was waited for has an exit code to record; otherwise errorLevel keeps its
  // value.
  if (wait) Shell.errorLevel = result;
  return result;
}

}  // namespace qora
