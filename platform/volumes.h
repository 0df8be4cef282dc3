// Volumes behind the drive letters: space, label, file-system name, remote
// and ready tests.
#pragma once
#include <cstdint>
#include <string>

#include "platform/volume.h"

namespace qora::platform {

// Free and total bytes of the drive's volume; 0 or ERROR_INVALID_DRIVE.
uint32_t DiskSpace(char drive, uint64_t& freeBytes, uint64_t& totalBytes);
// The label and the serial number (from the file-system id) in one query;
// empty and 0 when they cannot be read.
VolumeInfo DriveVolume(char drive);
// The volume label, empty when the file system has none Linux exposes.
std::string VolumeLabel(char drive);
// The file-system name (FAT, CDFS, EXT4, TMPFS, ...), empty for an unmapped drive.
std::string FileSystemName(char drive);
// The drive's file system is a network one (NFS, CIFS/SMB, sshfs).
bool IsRemoteDrive(char drive);
// The drive is mapped and its root can be entered.
bool DriveReady(char drive);

}  // namespace qora::platform
