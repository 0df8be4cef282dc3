// DETACH command: the command runs in a copy of the shell without the
// terminal, in a session of its own, and outlives this shell.
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "exec/exec.h"
#include "platform/spawn.h"

namespace qora {

int CmdDetach(int argc, char** argv) {
  if (argc < 2) return ShowUsage("command");
  std::string command = argv[1];
  SaveShellBlock();
  platform::SpawnRequest req;
  req.hostPath = ShellHostPath();
  size_t room = req.hostPath.size() < 512 ? 512 - req.hostPath.size() : 0;
  if (command.size() > room) command.resize(room);
  req.argv = {req.hostPath, "/c", command};
  req.env = ChildEnvironment();
  req.detached = true;
  platform::ReapEndedChildren();
  uint32_t err = 0;
  int pid = platform::SpawnProgram(req, err);
  if (pid < 0) return ReportError(err, command);
  FormatToStdout("The process ID is %d\n", {pid});
  return 0;
}

}  // namespace qora
