// Volumes: the file system that holds a name, its label, serial number and
// space.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qora::platform {

// The file-system name of the volume that holds a shell-form name: FAT,
// CDFS, NFS, CIFS, ... or the Linux type name in capitals; empty when the
// name leads nowhere.
std::string FileSystemName(std::string_view shellName);
// The volume is attached remotely (attachment type 4: NFS, CIFS, SMB, FUSE).
bool IsRemoteVolume(std::string_view shellName);

struct VolumeInfo {
  std::string label;   // empty when the file system has none
  uint32_t serial = 0;
};
uint32_t QueryVolume(std::string_view shellName, VolumeInfo& info);

// Allocation of the volume (the allocation level of the file-system query).
struct VolumeSpace {
  uint32_t bytesPerSector = 512;
  uint32_t sectorsPerUnit = 1;
  uint64_t units = 0;
  uint64_t freeUnits = 0;
  uint64_t UnitBytes() const { return uint64_t(bytesPerSector) * sectorsPerUnit; }
};
uint32_t QueryVolumeSpace(std::string_view shellName, VolumeSpace& space);

}  // namespace qora::platform
