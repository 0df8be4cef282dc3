// HELP [topic | ON | OFF | message number]: the command reference in the
// help viewer, or the platform's HELP.CMD and HELPMSG when they are there.
#include <cctype>

#include "console/helpbook.h"
#include "console/keys.h"
#include "core/commands.h"
#include "core/config.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "exec/exec.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/process.h"
#include "platform/session.h"
#include "platform/text.h"

namespace qora {

namespace {

constexpr const char* VIEWER = "qoraview";

// The viewer beside this shell's program, else along the PATH.
std::optional<std::string> FindViewer() {
  // The program directory is a host path and has to be converted to shell form before the file
  // test and the launch use it.
  std::string beside = platform::ShellPath(platform::ProgramDirectoryHost() + "/" + VIEWER);
  if (platform::IsRegularFile(beside)) return beside;
  return FindExecutable(VIEWER);
}

bool IsMessageNumber(std::string_view arg) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // isalpha is undefined for negative values, so a plain char above ASCII must be made unsigned
  // first.
  auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  // Only the start is tested: "2" and "0002" pass by their first digit, "SYS0002" by three letters
  // and a digit. "SYS" alone is too short and stays a topic.
  if (!arg.empty() && digit(arg[0])) return true;
  return arg.size() >= 4 && letter(arg[0]) && letter(arg[1]) && letter(arg[2]) && digit(arg[3]);
}

int OpenHelpTopic(std::string_view topic) {
  auto viewer = FindViewer();
  if (!viewer) {
    ErrorBeep();
    return RESULT_ERROR;
  }
  std::string_view named = ShellConfig().String(Config().HelpBook);
  // The configured book counts only when it is set and not empty; otherwise the default applies.
  std::string book = Config().HelpBook != CONFIG_UNSET && !named.empty() ? std::string(named) : DEFAULT_HELP_BOOK;
  while (!topic.empty() && (topic.back() == '\\' || topic.back() == '/')) topic.remove_suffix(1);
  std::string inputs = "\"" + book + "\"";
  // CharOffset converts 64 characters to a byte offset, so a long topic is not cut inside a UTF-8
  // character, and a shorter one is kept whole.
  if (!topic.empty()) inputs += " \"" + std::string(topic.substr(0, platform::CharOffset(topic, 64))) + "\"";
  // A session of its own where one can be opened, else this terminal.
  if (platform::TextSessionPlace(ChildEnvironment()) != platform::SessionPlace::None) {
    SessionStart s;
    s.program = *viewer;
    s.inputs = inputs;
    s.sessionType = PROG_WINDOWCOMPAT;
    s.title = "QORA Help";
    return StartSession(s, *viewer);
  }
  std::string path = *viewer;
  // The book and topic travel as one argument string with their quotes, not as separate entries.
  // `path` and `inputs` are local strings because the array needs writable pointers.
  char* argv[] = {path.data(), inputs.data(), nullptr};
  return RunProgram(2, argv);
}

std::string Trimmed(std::string_view s) {
  size_t a = s.find_first_not_of(" \t");
  // Text of blanks alone has no first character to keep; returning here keeps npos out of the
  // substr below.
  if (a == std::string_view::npos) return std::string();
  size_t b = s.find_last_not_of(" \t");
  return std::string(s.substr(a, b - a + 1));
}

}  // namespace

// For callers that have no use for the result code; a missing viewer still beeps.
void ShowHelpTopic(std::string_view topic) { OpenHelpTopic(topic); }

// ON, OFF and message numbers go to HELP.CMD or HELPMSG if FindExecutable finds them. Otherwise
// control falls through to the viewer, which then gets the same word as its topic.
int CmdHelp(int argc, char** argv) {
  std::string arg = Trimmed(argc > 1 ? argv[1] : "");
  if (platform::EqualNoCase(arg, "ON") || platform::EqualNoCase(arg, "OFF")) {
    if (auto found = FindExecutable("HELP.CMD")) {
      std::string name = *found;
      char* batchArgv[] = {name.data(), arg.data(), nullptr};
      // `name` and `arg` must outlive this call, since the array only points into them.
      return RunBatchFile(2, batchArgv);
    }
  } else if (IsMessageNumber(arg)) {
    if (auto found = FindExecutable("HELPMSG")) {
      std::string name = *found;
      char* programArgv[] = {name.data(), arg.data(), nullptr};
      return RunProgram(2, programArgv);
    }
  }
  return OpenHelpTopic(arg);
}

}  // namespace qora
