#include "platform/runtime_dir.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/oserrors.h"
#include "platform/errors.h"

namespace qora::platform {

namespace {
// Both asked at once: every shell needs both.
struct UserIds {
  uid_t real = 0, effective = 0, saved = 0;
  UserIds() { ::getresuid(&real, &effective, &saved); }
};
const UserIds& Ids() {
  static const UserIds ids;
  return ids;
}
}  // namespace

unsigned RealUserId() { return Ids().real; }

unsigned EffectiveUserId() { return Ids().effective; }

namespace {

std::string ChooseDirectory() {
  if (const char* r = std::getenv("QORARUNTIME"); r && *r) return r;
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) return std::string(x) + "/qora";
  // Asked for every named object: the user does not change.
  static const std::string& fallback = *new std::string("/tmp/qora-" + std::to_string(RealUserId()));
  return fallback;
}

}  // namespace

uint32_t RuntimeDirectory(std::string& hostDir) {
  hostDir = ChooseDirectory();
  // Once checked, a directory of ours with no access for others stays ours:
  // no other user can replace it, so the check is not repeated per object.
  // Never destroyed: objects released at exit still ask for the directory.
  static std::string& checked = *new std::string;
  if (!checked.empty() && checked == hostDir) return 0;
  // lstat: a symbolic link planted in a shared /tmp must not be followed.
  // It is there for every shell but the first.
  struct stat st;
  if (::lstat(hostDir.c_str(), &st) != 0) {
    if (::mkdir(hostDir.c_str(), 0700) != 0 && errno != EEXIST) return OsErrorFromErrno(errno);
    if (::lstat(hostDir.c_str(), &st) != 0) return OsErrorFromErrno(errno);
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != RealUserId() || (st.st_mode & 077) != 0) return ERROR_ACCESS_DENIED;
  checked = hostDir;
  return 0;
}

std::string NamedObjectFileName(std::string_view os2Name) {
  while (!os2Name.empty() && (os2Name.front() == '\\' || os2Name.front() == '/')) os2Name.remove_prefix(1);
  std::string name;
  for (char c : os2Name) {
    if (c == '\\' || c == '/') name += '.';
    else name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return name;
}

uint32_t NamedObjectPath(std::string_view os2Name, std::string& hostPath) {
  std::string dir;
  if (uint32_t err = RuntimeDirectory(dir)) return err;
  hostPath = dir + "/" + NamedObjectFileName(os2Name);
  return 0;
}

}  // namespace qora::platform
