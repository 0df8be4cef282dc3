// REBOOT [/V]: restarts the machine through the DOS$ device.
#include "core/errors.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "core/syntax.h"
#include "platform/io.h"
#include "platform/machine.h"

namespace qora {

int CmdReboot(int argc, char** argv) {
  std::string args = argc > 1 ? argv[1] : "";
  uint32_t mask = 0;
  if (ParseSwitches(args, "V", mask)) return ShowUsage("[/V]");
  if ((mask & 1) && ConfirmYesNo("Confirm system reboot") != 'Y') return 0;
  uint32_t err = 0;
  int device = platform::OpenRestartDevice(err);
  // The device's driver is the one missing.
  if (device < 0) return ReportError(err, "DOS.SYS");
  // No platform provides the device today; should one ever, it is closed
  // unused rather than restarting the machine from a shell command.
  platform::CloseHandle(device);
  return 0;
}

}  // namespace qora
