// qoraview: the help viewer (the platform's book viewer), a program of its
// own so that HELP can open it in a session of its own.
#include "console/helpbook.h"
#include "core/config.h"
#include "core/shell.h"
#include "platform/process.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
  using namespace qora;
  platform::InitProcess(argc, argv);
  InitConfiguration(ShellConfig());
  platform::InstallBreakHandler(&BreakFlag);
  platform::ExitProcess(ViewHelpBook(argc, argv));
}
