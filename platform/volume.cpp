/*
 * Finds the type, label, serial number and space of the volume behind a shell-form name. Each
 * query first lets ExistingHostDir turn the name into a host directory that can be examined.
 * statfs then supplies the type number and file-system id, statvfs the block counts, and stat the
 * device number that LabelOf looks up. The two Query functions return an error code and fill their
 * result only on success, while the name and remote tests turn failure into an empty string or
 * false.
 */
#include "platform/volume.h"

#include <cerrno>
#include <dirent.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include "platform/oserrors.h"
#include "platform/errors.h"
#include "platform/names.h"

namespace qora::platform {

namespace {
// The host path of a name, cut back to its nearest existing directory (the
// name itself may not exist yet, or hold wildcards).
std::string ExistingHostDir(std::string_view shellName) {
  std::string host = HostPath(shellName);
  struct stat st;
  while (!host.empty()) {
    if (::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return host;
    size_t slash = host.rfind('/');
    if (slash == std::string::npos) break;
    // A slash at index 0 is kept, since cutting there would leave an empty path instead of the
    // root.
    host.resize(slash ? slash : 1);
    if (host == "/") return host;
  }
  return "/";
}

constexpr unsigned long kCifs = 0xFF534D42, kSmb2 = 0xFE534D42, kFuse = 0x65735546;

std::string TypeName(unsigned long magic) {
  switch (magic) {
    case MSDOS_SUPER_MAGIC: return "FAT";
    case ISOFS_SUPER_MAGIC: return "CDFS";
    case NFS_SUPER_MAGIC: return "NFS";
    case kCifs: return "CIFS";
    case kSmb2: return "SMB2";
    case SMB_SUPER_MAGIC: return "SMB";
    case kFuse: return "FUSE";
    case EXT4_SUPER_MAGIC: return "EXT4";  // ext2 and ext3 share the number
    case TMPFS_MAGIC: return "TMPFS";
    case BTRFS_SUPER_MAGIC: return "BTRFS";
    case XFS_SUPER_MAGIC: return "XFS";
    case 0x2011BAB0: return "EXFAT";
    case 0x5346544E: return "NTFS";
    case 0x794C7630: return "OVERLAY";
    case SQUASHFS_MAGIC: return "SQUASHFS";
    case PROC_SUPER_MAGIC: return "PROC";
    case SYSFS_MAGIC: return "SYSFS";
    case ZONEFS_MAGIC: return "ZONEFS";
    case 0x2FC12FC1: return "ZFS";
    case F2FS_SUPER_MAGIC: return "F2FS";
    // An unlisted type still gets a name, which leaves the empty string to mean that statfs
    // failed.
    default: return "UNKNOWN";
  }
}

bool Remote(unsigned long magic) {
  return magic == NFS_SUPER_MAGIC || magic == kCifs || magic == kSmb2 || magic == SMB_SUPER_MAGIC || magic == kFuse;
}

// The label: a /dev/disk/by-label entry that leads to the volume's device.
std::string LabelOf(dev_t dev) {
  DIR* d = ::opendir("/dev/disk/by-label");
  if (!d) return {};
  std::string label;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string p = std::string("/dev/disk/by-label/") + e->d_name;
    struct stat st;
    // stat follows the link to the device node, so `st_rdev` is the number of the device itself.
    // It is compared with the `st_dev` of a directory on the volume.
    if (::stat(p.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == dev) {
      // udev writes blanks and other bytes as \xNN.
      std::string raw = e->d_name;
      for (size_t i = 0; i < raw.size(); ++i) {
        // "My\x20Disk" gives "My Disk". Two digits must follow the x, and adding 3 here plus the
        // loop's own step passes the four characters.
        if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x') {
          label += static_cast<char>(std::stoi(raw.substr(i + 2, 2), nullptr, 16));
          i += 3;
        } else {
          label += raw[i];
        }
      }
      break;
    }
  }
  ::closedir(d);
  return label;
}
}  // namespace

std::string FileSystemName(std::string_view shellName) {
  struct statfs fs;
  if (::statfs(ExistingHostDir(shellName).c_str(), &fs) != 0) return {};
  // The cast makes type numbers with the top bit of 32 set, such as kCifs, match even where
  // `f_type` is a signed 32-bit field.
  return TypeName(static_cast<unsigned long>(fs.f_type));
}

bool IsRemoteVolume(std::string_view shellName) {
  struct statfs fs;
  return ::statfs(ExistingHostDir(shellName).c_str(), &fs) == 0 && Remote(static_cast<unsigned long>(fs.f_type));
}

uint32_t QueryVolume(std::string_view shellName, VolumeInfo& info) {
  std::string dir = ExistingHostDir(shellName);
  struct statfs fs;
  struct stat st;
  // The second call is skipped when the first fails, so errno belongs to the call that failed.
  if (::statfs(dir.c_str(), &fs) != 0 || ::stat(dir.c_str(), &st) != 0) return OsErrorFromErrno(errno);
  info = VolumeInfo{};
  int v[2];
  static_assert(sizeof v == sizeof fs.f_fsid);
  // The id is copied as raw bytes because its member names differ between C libraries; the
  // assertion guards the size.
  __builtin_memcpy(v, &fs.f_fsid, sizeof v);
  info.serial = static_cast<uint32_t>(v[0]) ^ static_cast<uint32_t>(v[1]);
  info.label = LabelOf(st.st_dev);
  return 0;
}

uint32_t QueryVolumeSpace(std::string_view shellName, VolumeSpace& space) {
  struct statvfs vs;
  if (::statvfs(ExistingHostDir(shellName).c_str(), &vs) != 0) return OsErrorFromErrno(errno);
  space = VolumeSpace{};
  // `f_blocks` and `f_bavail` count in units of `f_frsize`; the block size stands in only when
  // that is 0.
  uint64_t unit = vs.f_frsize ? vs.f_frsize : vs.f_bsize;
  // A unit of 4096 is reported as 8 sectors of 512. Other sizes become one sector per unit, with 1
  // in place of 0, so UnitBytes still gives the unit size.
  if (unit >= 512 && unit % 512 == 0) {
    space.bytesPerSector = 512;
    space.sectorsPerUnit = static_cast<uint32_t>(unit / 512);
  } else {
    space.bytesPerSector = static_cast<uint32_t>(unit ? unit : 1);
    space.sectorsPerUnit = 1;
  }
  space.units = vs.f_blocks;
  // Blocks available to ordinary users, so space reserved for root is not counted as free.
  space.freeUnits = vs.f_bavail;
  return 0;
}

}  // namespace qora::platform
