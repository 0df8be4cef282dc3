// FREE [d: ...]: total, used and free space of drives.
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/types.h"
#include "platform/country.h"
#include "platform/names.h"
#include "platform/volumes.h"
#include "syscmds/syscmds.h"

namespace qora {

std::string FreeSpaceText(uint64_t totalBytes, uint64_t freeBytes) {
  // Guards the unsigned subtraction: free space above the total would otherwise wrap to a huge
  // number.
  uint64_t used = totalBytes > freeBytes ? totalBytes - freeBytes : 0;
  return Format("%12s bytes total disk space\n%12s bytes used\n", {GroupedSize(totalBytes), GroupedSize(used)}) +
         Format("%12s bytes free\n", {GroupedSize(freeBytes)});
}

int CmdFree(int argc, char** argv) {
  std::string current = Format("%c:", {platform::CurrentDrive()});
  int result = 0;
  // Without arguments the second half of the condition allows exactly one round, for the current
  // drive.
  for (int i = 1; i < argc || (i == 1 && argc == 1); ++i) {
    std::string_view arg = argc > 1 ? std::string_view(argv[i]) : std::string_view(current);
    WriteText("\n");
    if (WriteVolumeLine(arg)) {
      // A drive that fails does not end the command. The remaining ones are still shown, and a
      // later success does not reset `result`.
      result = RESULT_ERROR;
      continue;
    }
    WriteText("\n");
    uint64_t freeBytes = 0, totalBytes = 0;
    char drive = static_cast<char>(platform::UpperChar(static_cast<unsigned char>(arg[0])));
    // DiskSpace sets both counts only on success, so the text is written only past this check.
    if (uint32_t err = platform::DiskSpace(drive, freeBytes, totalBytes)) {
      result = ReportError(err, arg);
      continue;
    }
    WriteText(FreeSpaceText(totalBytes, freeBytes));
  }
  return result;
}

}  // namespace qora
