// VOL [d: ...]: the volume label and serial number of drives.
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/types.h"
#include "platform/country.h"
#include "platform/names.h"
#include "platform/volumes.h"
#include "syscmds/syscmds.h"

namespace qora {

namespace {
// Builds and prints the volume line of a drive. QueryVolumeLine checks the drive and fetches its
// label and serial, and VolumeLineText lays them out. VolumeLine turns a failure into an empty
// string, while WriteVolumeLine reports it, and CmdVol calls the latter for each argument.
char DriveOf(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':') return static_cast<char>(platform::UpperChar(static_cast<unsigned char>(name[0])));
  return platform::CurrentDrive();
}

// 0 with the line, or the platform error.
uint32_t QueryVolumeLine(char drive, std::string& line) {
  if (!platform::DriveMapped(drive) || !platform::DriveReady(drive)) return ERROR_INVALID_DRIVE;
  platform::VolumeInfo volume = platform::DriveVolume(drive);
  line = VolumeLineText(drive, volume.label, volume.serial);
  return 0;
}
}  // namespace

std::string VolumeLineText(char drive, std::string_view label, uint32_t serial) {
  std::string shown = label.empty() ? std::string("unlabeled") : std::string(label.substr(0, 12));
  std::string line = Format(" Volume in drive %c is %-12s", {drive, shown});
  // The serial is shown as two 16-bit halves, so 0x1234ABCD reads 1234:abcd; a serial of 0 is left
  // out.
  if (serial) line += Format("   Serial number is %04lx:%04lx", {serial >> 16, serial & 0xFFFF});
  return line;
}

std::string VolumeLine(std::string_view name) {
  std::string line;
  return QueryVolumeLine(DriveOf(name), line) ? std::string() : line;
}

int WriteVolumeLine(std::string_view arg) {
  // The colon is checked here because DriveOf would quietly take a name without one as being on
  // the current drive.
  if (arg.size() < 2 || arg[1] != ':') return ReportError(ERROR_INVALID_DRIVE, arg);
  std::string line;
  if (uint32_t err = QueryVolumeLine(DriveOf(arg), line)) return ReportError(err, arg);
  WriteText(line);
  return 0;
}

int CmdVol(int argc, char** argv) {
  std::string current = Format("%c:", {platform::CurrentDrive()});
  int result = 0;
  // With no arguments the second condition lets the loop run once, for the current drive.
  for (int i = 1; i < argc || (i == 1 && argc == 1); ++i) {
    std::string_view arg = argc > 1 ? std::string_view(argv[i]) : std::string_view(current);
    // A drive that fails does not stop the ones after it, but the command still ends with an error
    // result.
    if (WriteVolumeLine(arg)) {
      result = RESULT_ERROR;
      continue;
    }
    WriteText("\n");
  }
  return result;
}

}  // namespace qora
