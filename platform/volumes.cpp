#include "platform/volumes.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/types.h"
#include "platform/names.h"

namespace qora::platform {

namespace {

std::string RealRoot(char drive) {
  std::string root = DriveRoot(static_cast<char>(std::toupper(static_cast<unsigned char>(drive))));
  if (root.empty()) return root;
  char buf[PATH_MAX];
  if (::realpath(root.c_str(), buf)) return buf;
  return root;
}

// Undoes the octal escapes of /proc/self/mounts and the \xNN escapes of
// /dev/disk/by-label.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    bool escape = s[i] == '\\' && i + 3 < s.size();
    if (escape && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      out += static_cast<char>(std::strtol(s.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else if (escape && s[i + 1] >= '0' && s[i + 1] <= '3') {
      out += static_cast<char>(std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The host file-system type of the mount that holds `path` (longest mount
// point that is a prefix of it).
std::string MountType(const std::string& path) {
  std::ifstream in("/proc/self/mounts");
  std::string line, best, bestType;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string dev, dir, type;
    if (!(s >> dev >> dir >> type)) continue;
    dir = Unescape(dir);
    bool prefix = path == dir || dir == "/" ||
                  (path.compare(0, dir.size(), dir) == 0 && path.size() > dir.size() && path[dir.size()] == '/');
    if (prefix && dir.size() >= best.size()) {
      best = dir;
      bestType = type;
    }
  }
  return bestType;
}

bool IsRemoteType(const std::string& type) {
  return type.rfind("nfs", 0) == 0 || type == "cifs" || type.rfind("smb", 0) == 0 || type == "fuse.sshfs" ||
         type == "sshfs";
}

}  // namespace

uint32_t DiskSpace(char drive, uint64_t& freeBytes, uint64_t& totalBytes) {
  std::string root = RealRoot(drive);
  struct statvfs sv {};
  if (root.empty() || ::statvfs(root.c_str(), &sv) != 0) return ERROR_INVALID_DRIVE;
  freeBytes = static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
  totalBytes = static_cast<uint64_t>(sv.f_blocks) * sv.f_frsize;
  return 0;
}

uint32_t VolumeSerial(char drive) {
  std::string root = RealRoot(drive);
  struct statvfs sv {};
  if (root.empty() || ::statvfs(root.c_str(), &sv) != 0) return 0;
  uint64_t id = sv.f_fsid;
  return static_cast<uint32_t>(id ^ (id >> 32));
}

std::string VolumeLabel(char drive) {
  std::string root = RealRoot(drive);
  struct stat st {};
  if (root.empty() || ::stat(root.c_str(), &st) != 0) return std::string();
  DIR* d = ::opendir("/dev/disk/by-label");
  if (!d) return std::string();
  std::string label;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string link = std::string("/dev/disk/by-label/") + e->d_name;
    struct stat dev {};
    if (::stat(link.c_str(), &dev) == 0 && S_ISBLK(dev.st_mode) && dev.st_rdev == st.st_dev) {
      label = Unescape(e->d_name);
      break;
    }
  }
  ::closedir(d);
  return label;
}

std::string FileSystemName(char drive) {
  std::string root = RealRoot(drive);
  if (root.empty()) return std::string();
  std::string type = MountType(root);
  if (type == "vfat" || type == "msdos") return "FAT";
  if (type == "iso9660") return "CDFS";
  for (auto& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return type;
}

bool IsRemoteDrive(char drive) {
  std::string root = RealRoot(drive);
  return !root.empty() && IsRemoteType(MountType(root));
}

bool DriveReady(char drive) {
  std::string root = RealRoot(drive);
  return !root.empty() && ::access(root.c_str(), X_OK) == 0;
}

}  // namespace qora::platform
