// WINDOW MIN | MAX | RESTORE | "title": the shell's own window.
#include "core/errors.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "exec/exec.h"
#include "platform/text.h"
#include "platform/session.h"

namespace qora {

int CmdWindow(int argc, char** argv) {
  constexpr const char* usage = "MIN | MAX | RESTORE | \"title\"";
  if (argc < 2 || !platform::HasOwnWindow()) return ShowUsage(usage);
  std::string_view arg = argv[1];
  if (arg[0] == '"') {
    arg.remove_prefix(1);
    // The closing quote is optional: without it the title runs to the end of the argument. Text
    // after it is ignored.
    std::string title(arg.substr(0, arg.find('"')));
    title.resize(platform::CharOffset(title, 60));
    if (title.empty()) return 0;
    // The saved title is changed only when SetBatchWindowTitle returns false.
    if (!SetBatchWindowTitle(title)) SetSavedWindowTitle(title);
    SetWindowTitle({});
    return 0;
  }
  // Only the first three letters count, in either case, so "Restore" and "res" both match RES.
  std::string word = platform::UpperText(arg.substr(0, 3));
  if (word == "MAX") platform::WindowOperation(platform::WindowOp::Maximize);
  else if (word == "MIN") platform::WindowOperation(platform::WindowOp::Minimize);
  else if (word == "RES") platform::WindowOperation(platform::WindowOp::Restore);
  else return ShowUsage(usage);
  return 0;
}

}  // namespace qora
