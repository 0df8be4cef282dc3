#include "core/startup.h"
#include "platform/process.h"
#include "platform/session.h"
#include "platform/session_host.h"

int main(int argc, char** argv) {
  qora::platform::RunSessionIfAsked();
  // A tool's "$SHELL -c" command runs on the tool's terminal, as sh's would.
  if (!qora::platform::IsDashCommand(argc, argv)) qora::platform::StartSessionHost();
  qora::RunShell(argc, argv);
}
