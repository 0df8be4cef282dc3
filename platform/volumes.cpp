// The drive-letter forms of the volume queries of platform/volume.h.
#include "platform/volumes.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/oserrors.h"
#include "platform/names.h"
#include "platform/volume.h"

namespace qora::platform {

namespace {
// The backslash makes this the root: "C:" alone would conventionally mean the drive's current
// directory.
std::string RootOf(char drive) { return std::string(1, drive) + ":\\"; }
}  // namespace

uint32_t DiskSpace(char drive, uint64_t& freeBytes, uint64_t& totalBytes) {
  // The volume query falls back to a parent directory that exists, so an unmapped letter has to be
  // refused before it gets that far.
  if (!DriveMapped(drive)) return ERROR_INVALID_DRIVE;
  VolumeSpace space;
  // Whatever the cause, failure is reported as an invalid drive, and both outputs keep the
  // caller's values.
  if (QueryVolumeSpace(RootOf(drive), space)) return ERROR_INVALID_DRIVE;
  freeBytes = space.freeUnits * space.UnitBytes();
  totalBytes = space.units * space.UnitBytes();
  return 0;
}

VolumeInfo DriveVolume(char drive) {
  VolumeInfo info;
  // The error code can be dropped because a failed query leaves `info` at its defaults.
  if (DriveMapped(drive)) QueryVolume(RootOf(drive), info);
  return info;
}

std::string VolumeLabel(char drive) { return DriveVolume(drive).label; }

std::string FileSystemName(char drive) {
  // The view refers to a temporary string, which lives until the call has returned.
  return DriveMapped(drive) ? FileSystemName(std::string_view(RootOf(drive))) : std::string();
}

bool IsRemoteDrive(char drive) { return DriveMapped(drive) && IsRemoteVolume(RootOf(drive)); }

bool DriveReady(char drive) {
  if (!DriveMapped(drive)) return false;
  std::string root = DriveRoot(drive);
  struct stat st;
  // For a directory, X_OK asks for the right to enter it, which stat alone does not tell.
  return ::stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(root.c_str(), X_OK) == 0;
}

}  // namespace qora::platform
