#include "platform/names.h"

#include "platform/dircache.h"
#include "platform/resolved_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/oserrors.h"
#include "platform/errors.h"

namespace qora::platform {

namespace {
std::string g_roots[26];      // host directory of each drive root, no trailing '/' except "/"
std::string g_curdirs[26];    // shell-form current directory of the drives not current
char g_current = 'C';
bool g_init = false;
bool g_onlyDriveC = true;     // no drive but C: every host path is C:'s

char Up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
// A drive letter (the C locale's letters, without its table).
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void EnsureInit() {
  if (!g_init) InitDrives();
}

std::string StripSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Empty when the directory was removed under the shell: it must never
// become another one.
std::string HostCwd() {
  // A short buffer first: the long one reaches stack pages not otherwise used.
  char shortBuf[256];
  if (::getcwd(shortBuf, sizeof shortBuf)) return shortBuf;
  if (errno != ERANGE) return {};
  char buf[4096];
  if (::getcwd(buf, sizeof buf)) return buf;
  return {};
}

// A name with a letter may exist under another case; a pattern is matched
// by the directory search, not looked up.
bool MayDifferInCase(std::string_view name) {
  bool letter = false;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '*' || c == '?') return false;
    if (u >= 0x80 || static_cast<unsigned>((u | 0x20) - 'a') < 26u) letter = true;
  }
  return letter;
}

// "X:\" or "X:\a\b" with an upper-case drive letter and nothing to
// resolve: no '/', no empty, "." or ".." component, no trailing '\'.
bool IsResolvedName(std::string_view s) {
  if (s.size() < 3 || s[0] < 'A' || s[0] > 'Z' || s[1] != ':' || s[2] != '\\') return false;
  const size_t n = s.size();
  if (n == 3) return true;
  for (size_t start = 3, i = 3;; ++i) {
    if (i == n || s[i] == '\\') {
      const size_t len = i - start;
      if (len == 0 || (s[start] == '.' && (len == 1 || (len == 2 && s[start + 1] == '.')))) return false;
      if (i == n) return true;
      start = i + 1;
    } else if (s[i] == '/') {
      return false;
    }
  }
}

// One component that names itself: no separator, not "." or "..".
bool IsPlainComponent(std::string_view s) {
  if (s.empty() || s == "." || s == "..") return false;
  for (char c : s)
    if (c == '\\' || c == '/') return false;
  return true;
}

bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

void InitDrives() {
  for (auto& r : g_roots) r.clear();
  for (auto& c : g_curdirs) c.clear();
  g_roots['C' - 'A'].assign(1, '/');
  if (const char* spec = std::getenv("QORADRIVES")) {
    std::string_view s(spec);
    while (!s.empty()) {
      size_t semi = s.find(';');
      std::string_view item = s.substr(0, semi);
      s = semi == std::string_view::npos ? std::string_view() : s.substr(semi + 1);
      if (item.size() >= 3 && item[1] == '=' && IsLetter(item[0])) {
        char letter = Up(item[0]);
        std::string root = StripSlash(std::string(item.substr(2)));
        if (letter != 'C' && !root.empty() && root[0] == '/') g_roots[letter - 'A'] = root;
      }
    }
  }
  g_onlyDriveC = std::all_of(g_roots, g_roots + 26, [](const std::string& r) { return r.empty() || &r == &g_roots['C' - 'A']; });
  g_init = true;
  // With C: alone, every directory is on C: (no need to ask which).
  std::string host = g_onlyDriveC ? std::string() : HostCwd();
  g_current = host.empty() ? 'C' : ShellPath(host)[0];
}

std::string CurrentHostDirectory() { return HostCwd(); }

uint32_t LogicalDriveMap() {
  EnsureInit();
  uint32_t map = 0;
  for (int i = 0; i < 26; ++i)
    if (!g_roots[i].empty()) map |= 1u << i;
  return map;
}

bool DriveMapped(char letter) {
  EnsureInit();
  letter = Up(letter);
  return letter >= 'A' && letter <= 'Z' && !g_roots[letter - 'A'].empty();
}

std::string DriveRoot(char letter) {
  if (!DriveMapped(letter)) return {};
  return g_roots[Up(letter) - 'A'];
}

char BootDriveLetter() { return 'C'; }

char CurrentDrive() {
  EnsureInit();
  return g_current;
}

uint32_t QueryCurrentDirectory(char drive, std::string& dir) {
  EnsureInit();
  dir.clear();
  drive = Up(drive);
  if (!DriveMapped(drive)) return ERROR_INVALID_DRIVE;
  if (drive == g_current) {
    // No answer when the directory was removed under the shell: it must
    // never become another one.
    char host[4096];
    if (!::getcwd(host, sizeof host)) return ERROR_PATH_NOT_FOUND;
    // Asked before every relative name: the same directory maps the same way.
    static std::string lastHost, lastShell;
    if (lastHost != host) {
      lastShell = ShellPath(host);
      lastHost = host;
    }
    dir = lastShell;
    if (dir[0] != drive) dir = std::string(1, drive) + ":\\";
    return 0;
  }
  std::string& c = g_curdirs[drive - 'A'];
  if (c.empty()) c = std::string(1, drive) + ":\\";
  dir = c;
  return 0;
}

std::string CurrentDirectory(char drive) {
  std::string dir;
  QueryCurrentDirectory(drive, dir);
  return dir;
}

uint32_t SetCurrentDirectory(std::string_view shellDir) {
  std::string full;
  if (uint32_t err = ResolveShellName(shellDir, full)) return err;
  std::string host = HostPath(full);
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return OsErrorFromErrno(errno) == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : OsErrorFromErrno(errno);
  if (!S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  char drive = full[0];
  if (drive == CurrentDrive()) {
    if (::chdir(host.c_str()) != 0) return OsErrorFromErrno(errno);
  } else {
    if (::access(host.c_str(), X_OK) != 0) return OsErrorFromErrno(errno);
    g_curdirs[drive - 'A'] = ShellPath(host);
  }
  return 0;
}

uint32_t SetCurrentDrive(char drive) {
  drive = Up(drive);
  if (!DriveMapped(drive)) return ERROR_INVALID_DRIVE;
  if (drive == CurrentDrive()) return 0;
  std::string leaving = CurrentDirectory(g_current);
  std::string host = HostPath(CurrentDirectory(drive));
  if (::chdir(host.c_str()) != 0) {
    // The remembered directory went away: fall back to the drive's root.
    host = DriveRoot(drive);
    if (::chdir(host.c_str()) != 0) return OsErrorFromErrno(errno);
  }
  g_curdirs[g_current - 'A'] = leaving;
  g_current = drive;
  return 0;
}

bool FullShellName(std::string_view name, std::string& full) { return ResolveShellName(name, full) == 0; }

uint32_t ResolveShellName(std::string_view name, std::string& full) {
  EnsureInit();
  // Names resolved already (every file command resolves its names again)
  // are their own result.
  if (IsResolvedName(name) && DriveMapped(name[0])) {
    full.assign(name.data(), name.size());
    return 0;
  }
  char drive = CurrentDrive();
  if (name.size() >= 2 && name[1] == ':' && IsLetter(name[0])) {
    drive = Up(name[0]);
    name.remove_prefix(2);
  }
  if (!DriveMapped(drive)) return ERROR_INVALID_DRIVE;
  if (IsPlainComponent(name)) {
    std::string cur;
    cur.reserve(256);
    if (uint32_t err = QueryCurrentDirectory(drive, cur)) return err;
    if (IsResolvedName(cur)) {
      if (cur.size() > 3) cur += '\\';
      cur += name;
      full = std::move(cur);
      return 0;
    }
  }
  // Built apart: the name may be the caller's `full` itself.
  std::string out(1, drive);
  out += ":";
  // Each component is kept as "\name"; ".." takes the last one off again.
  auto add = [&out](std::string_view p) {
    size_t i = 0;
    while (i <= p.size()) {
      size_t j = i;
      while (j < p.size() && p[j] != '\\' && p[j] != '/') ++j;
      std::string_view comp = p.substr(i, j - i);
      if (comp.empty() || comp == ".") {
      } else if (comp == "..") {
        if (out.size() > 2) out.resize(out.rfind('\\'));
      } else {
        out += '\\';
        out += comp;
      }
      i = j + 1;
    }
  };
  if (name.empty() || (name[0] != '\\' && name[0] != '/')) {
    std::string cur;
    if (uint32_t err = QueryCurrentDirectory(drive, cur)) return err;
    add(std::string_view(cur).substr(2));
  }
  add(name);
  if (out.size() == 2) out += "\\";
  full = std::move(out);
  return 0;
}

namespace {
// The host path of a full shell name taken exactly as written; `root` gets
// its drive's root ("" for "/").
std::string ExactPath(std::string_view full, std::string& root) {
  const std::string& driveRoot = g_roots[Up(full[0]) - 'A'];
  if (driveRoot == "/") root.clear();
  else root = driveRoot;
  std::string exact;
  exact.reserve(root.size() + full.size());
  exact = root;
  exact.append(full.substr(2));
  std::replace(exact.begin() + static_cast<std::ptrdiff_t>(root.size()), exact.end(), '\\', '/');
  while (exact.size() > 1 && exact.back() == '/') exact.pop_back();
  if (exact.empty()) exact = "/";
  return exact;
}
}  // namespace

bool IsNameInCurrentDirectory(std::string_view shellName) {
  EnsureInit();
  return g_onlyDriveC && IsPlainComponent(shellName) &&
         !(shellName.size() >= 2 && shellName[1] == ':' && IsLetter(shellName[0]));
}

std::string HostPathAsWritten(std::string_view shellName) {
  std::string root;
  // A resolved name (what redirection and the file commands pass) needs no copy.
  if (IsResolvedName(shellName) && DriveMapped(shellName[0])) return ExactPath(shellName, root);
  std::string full;
  return FullShellName(shellName, full) ? ExactPath(full, root) : std::string();
}

namespace {
// The host path of a shell name, and what was learned on the way.
std::string Lookup(std::string_view shellName, ResolvedFile::Found& found, bool expectNew = false) {
  std::string& full = found.full;
  if (!FullShellName(shellName, full)) {
    full.clear();
    return std::string(shellName);
  }
  std::string host;
  // The exact name, or the exact directory with only the last component in
  // question, settles most lookups with one or two stats: an exact match
  // always wins over a case-insensitive one.
  std::string exact = ExactPath(full, host);
  std::string_view rest = std::string_view(full).substr(2);
  if (exact == "/") return exact;
  if (expectNew) {
    // The listing of the exact directory tells a missing name without a
    // search of the directory for it (an exact match still wins).
    const size_t slash = exact.rfind('/');
    const std::string_view comp = std::string_view(exact).substr(slash + 1);
    if (slash != std::string::npos && slash >= host.size() && MayDifferInCase(comp) &&
        WithoutTrailingDot(comp).size() == comp.size()) {
      const std::string parent = slash == 0 ? std::string("/") : exact.substr(0, slash);
      if (::lstat(parent.c_str(), &found.dir) == 0 && S_ISDIR(found.dir.st_mode)) {
        found.dirKnown = true;
        const std::string name(comp);
        const std::string alt = FindNameIgnoringCase(parent, name, &found.dir, true);
        if (alt.empty()) {
          found.missing = true;
          return exact;
        }
        if (alt != name) return exact.substr(0, slash + 1) + alt;
        found.known = ::lstat(exact.c_str(), &found.status) == 0;
        return exact;
      }
    }
  }
  if (::lstat(exact.c_str(), &found.status) == 0) {
    found.known = true;
    return exact;
  }
  size_t i = 0;
  // The exact full name is known to be missing: when only the last component
  // is in question, it is not looked at again.
  std::string_view knownMissing;
  if (size_t slash = exact.rfind('/'); slash != std::string::npos && slash > host.size()) {
    std::string parent = exact.substr(0, slash);
    if (::lstat(parent.c_str(), &found.dir) == 0) {
      // A real directory's own status serves its listing's check.
      found.dirKnown = S_ISDIR(found.dir.st_mode);
      host = parent;
      i = rest.rfind('\\');
      knownMissing = std::string_view(exact).substr(slash + 1);
    }
  } else if (slash != std::string::npos && slash == host.size()) {
    knownMissing = std::string_view(exact).substr(slash + 1);  // a name in the drive's root
  }
  const struct stat* dirStatus = found.dirKnown ? &found.dir : nullptr;
  bool missing = false;
  while (i < rest.size()) {
    while (i < rest.size() && rest[i] == '\\') ++i;
    size_t j = i;
    while (j < rest.size() && rest[j] != '\\') ++j;
    if (j > i) {
      std::string comp(rest.substr(i, j - i));
      std::string candidate = host + "/" + comp;
      missing = (!knownMissing.empty() && j == rest.size() && comp == knownMissing) || !Exists(candidate);
      if (missing && MayDifferInCase(comp)) {
        static const std::string root("/");
        const std::string& dir = host.empty() ? root : host;
        std::string alt = FindNameIgnoringCase(dir, comp, dirStatus);
        if (alt.empty()) {
          // "b." is "b", unless a name with the dot is really there.
          std::string bare(WithoutTrailingDot(comp));
          if (bare.size() != comp.size()) {
            candidate = host + "/" + bare;
            if (Exists(candidate)) missing = false;
            else alt = FindNameIgnoringCase(dir, bare, dirStatus);
          }
        }
        if (!alt.empty()) {
          candidate = host + "/" + alt;
          missing = false;
        }
      }
      host = candidate;
      dirStatus = nullptr;
    }
    i = j;
  }
  found.missing = missing;
  return host.empty() ? "/" : host;
}
}  // namespace

ResolvedFile::ResolvedFile(std::string_view shellName, bool expectNew) : found_(std::make_unique<Found>()) {
  host_ = Lookup(shellName, *found_, expectNew);
}

ResolvedFile::~ResolvedFile() = default;

bool ResolvedFile::Missing() const { return found_->missing; }

std::string HostPath(std::string_view shellName) {
  ResolvedFile::Found found;
  return Lookup(shellName, found);
}

std::string HostPath(std::string_view shellName, struct ::stat& status, bool& haveStatus) {
  ResolvedFile::Found found;
  std::string host = Lookup(shellName, found);
  haveStatus = found.known;
  if (haveStatus) status = found.status;
  return host;
}

std::string_view WithoutTrailingDot(std::string_view component) {
  if (component.size() >= 2 && component.back() == '.' && component[component.size() - 2] != '.')
    component.remove_suffix(1);
  return component;
}

void AppendShellPath(std::string& out, std::string_view hostPath) {
  EnsureInit();
  int best = 'C' - 'A';
  size_t bestLen = 0;
  if (!g_onlyDriveC) {
    for (int i = 0; i < 26; ++i) {
      const std::string& r = g_roots[i];
      if (r.size() <= bestLen || r == "/") continue;
      if (hostPath.substr(0, r.size()) == r && (hostPath.size() == r.size() || hostPath[r.size()] == '/')) {
        best = i;
        bestLen = r.size();
      }
    }
  }
  const size_t start = out.size();
  out.reserve(start + hostPath.size() - bestLen + 3);
  out += static_cast<char>('A' + best);
  out += ":\\";
  // Separators become '\\', doubled ones one; a trailing one goes.
  for (char c : hostPath.substr(bestLen)) {
    if (c == '/') c = '\\';
    if (c != '\\' || out.back() != '\\') out += c;
  }
  if (out.size() > start + 3 && out.back() == '\\') out.pop_back();
}

std::string ShellPath(std::string_view hostPath) {
  std::string out;
  AppendShellPath(out, hostPath);
  return out;
}

bool IsReadOnlyFile(const std::string& hostPath) {
  struct stat st;
  return ::stat(hostPath.c_str(), &st) == 0 && IsReadOnlyStatus(st);
}

}  // namespace qora::platform
