#include "core/startup.h"
#include "platform/session_host.h"

int main(int argc, char** argv) {
  qora::platform::StartSessionHost();
  qora::RunShell(argc, argv);
}
