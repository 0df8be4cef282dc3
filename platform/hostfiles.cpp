/*
 * Looks up, reads and writes files given by host path, and gives the shell form of host paths and
 * configuration directories. The look-ups go through stat, so a symbolic link counts as what it
 * points to. The script test cuts the interpreter out of the first bytes word by word and compares
 * its file name with the program's own. Between calls this code keeps just a small table of
 * answers about execute permission, held in HostFileVersion; everything else is asked of the
 * system anew.
 */
#include "platform/hostfiles.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/io.h"
#include "platform/layout.h"
#include "platform/names.h"
#include "platform/process.h"
#include "platform/resolved_file.h"

namespace qora::platform {

namespace {

bool IsRegularHostFile(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// One exact look: a shell that starts for every pipe must not search
// directories that mostly do not exist, ignoring case.
bool IsHostDirectory(const std::string& host) {
  struct stat st;
  return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A path without a slash comes back whole; one that ends in a slash gives an empty name.
std::string_view BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The next blank-separated word of a "#!" line.
std::string_view NextWord(std::string_view& line) {
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  size_t end = line.find_first_of(" \t", start);
  if (end == std::string_view::npos) end = line.size();
  std::string_view word = line.substr(start, end - start);
  // What is left starts with the blank that ended this word; the next call skips it. An exhausted
  // line gives an empty word, which ends the caller's loop.
  line.remove_prefix(end);
  return word;
}

std::string UserConfigHost() {
  // An XDG directory must be absolute; anything else is ignored.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') return std::string(x) + "/qora";
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    // An unset or empty HOME falls back to the password entry of the real user; without that
    // either, the result is empty.
    const passwd* pw = ::getpwuid(::getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || !*home) return std::string();
  std::string h = home;
  // One trailing slash goes, so "/home/u/" gives "/home/u/.config/qora"; a home of "/" gives
  // "/.config/qora", with no double slash.
  if (h.size() > 1 && h.back() == '/') h.pop_back();
  return (h == "/" ? std::string() : h) + "/.config/qora";
}

}  // namespace

bool IsHostPathForm(std::string_view text) {
  return text.substr(0, 1) == "/" || text.substr(0, 2) == "./" || text.substr(0, 3) == "../";
}

bool IsHostFile(std::string_view hostPath) { return IsRegularHostFile(std::string(hostPath)); }

// Each call runs stat, so the version is fresh; only the access call is saved. On false, both
// outputs keep their old values.
bool HostFileVersion(const std::string& hostPath, FileVersion& v, bool& executable) {
  struct stat st;
  if (::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  v = VersionOf(st);
  // The answer holds while the file keeps its version: a change of its
  // permissions, owner or ACL changes its status time.
  struct Answer {
    std::string path;
    FileVersion version;
    bool executable = false;
  };
  QORA_LARGE_BUFFER static Answer answers[8];
  static size_t next = 0;
  for (const Answer& a : answers) {
    // The path must match too: the same file reached by another name is asked about anew.
    if (a.version == v && a.path == hostPath) {
      executable = a.executable;
      return true;
    }
  }
  // Without an execute bit in the mode, the access call is not made.
  executable = (st.st_mode & 0111) && ::access(hostPath.c_str(), X_OK) == 0;
  answers[next] = {hostPath, v, executable};
  // The slots are filled in turn, so the ninth answer replaces the first, however often that one
  // was used.
  next = (next + 1) % std::size(answers);
  return true;
}

bool IsExecutableHostFile(const std::string& hostPath) {
  struct stat st;
  return ::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) &&
         ::access(hostPath.c_str(), X_OK) == 0;
}

// With the current directory "/home/u", "../x/./f" becomes "/home/u/../x/./f", then the parts
// home, x, f, and so "/home/x/f". Links are not followed.
std::string HostPathShellName(std::string_view hostPath) {
  std::string full;
  if (hostPath.empty() || hostPath[0] != '/') {
    char cwd[4096];
    // If getcwd fails the path stays relative, and its leading ".." parts are kept.
    if (::getcwd(cwd, sizeof cwd)) full.append(cwd).append("/");
  }
  full += hostPath;
  // Lexically: empty and "." parts go, and ".." takes the part before it
  // away (at the root it stays there; leading ones of a relative path stay).
  const bool absolute = !full.empty() && full[0] == '/';
  // These views point into full, which must stay unchanged until normal is built.
  std::vector<std::string_view> parts;
  std::string_view rest = full;
  bool trailing = false;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    trailing = part.empty() || part == "." || part == "..";
    if (part.empty() || part == ".") continue;
    if (part == ".." && !parts.empty() && parts.back() != "..") parts.pop_back();
    else if (part != ".." || !absolute) parts.push_back(part);
  }
  std::string normal = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) normal += '/';
    normal += parts[i];
  }
  if (trailing && !parts.empty()) normal += '/';
  if (normal.empty()) normal = ".";
  return ShellPath(normal);
}

bool ReadHostFile(const char* hostPath, std::string& text) {
  FileHandle fd(::open(hostPath, O_RDONLY | O_CLOEXEC));
  if (!fd.IsOpen()) return false;
  // ReadToEnd appends, so old text must go first. If the open fails, the caller's text is
  // untouched; if a read fails, it holds what came before the failure.
  text.clear();
  return ReadToEnd(fd.Get(), text);
}

bool WriteHostFile(const char* hostPath, std::string_view text) {
  FileHandle fd(::open(hostPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  // A partial write counts as failure, though opening has already emptied the old file. Empty text
  // succeeds and leaves an empty file.
  return fd.IsOpen() && WriteBytes(fd.Get(), text) == static_cast<long>(text.size());
}

// "#!/usr/bin/env -u HOME A=1 qora -x" gives "qora": env is recognised by its file name, -u takes
// HOME with it, A=1 is passed over. The result is a view into firstLine and lives no longer than
// that text.
std::string_view ScriptInterpreterName(std::string_view firstLine) {
  if (firstLine.substr(0, 2) != "#!") return {};
  std::string_view line = firstLine.substr(2);
  line = line.substr(0, line.find_first_of("\r\n"));
  std::string_view interpreter = NextWord(line);
  if (BaseName(interpreter) == "env") {
    // env's options (-S, -i, -u NAME) and NAME=value settings come first.
    for (interpreter = NextWord(line); !interpreter.empty(); interpreter = NextWord(line)) {
      // The name after -u is a word of its own and would otherwise be taken for the interpreter.
      if (interpreter == "-u") NextWord(line);
      else if (interpreter[0] != '-' && interpreter.find('=') == std::string_view::npos) break;
    }
  }
  return BaseName(interpreter);
}

bool IsShellScriptStart(std::string_view firstBytes) {
  std::string_view name = ScriptInterpreterName(firstBytes.substr(0, 256));
  // Only file names are compared, case included, so the directories may differ. The test for empty
  // keeps text without a "#!" line from ever matching.
  return !name.empty() && name == BaseName(ProgramHostPath());
}

// On success the caller owns the descriptor and must close it.
int OpenHostFileForReading(const std::string& hostPath, uint32_t& error) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  error = fd < 0 ? OsErrorFromErrno(errno) : 0;
  return fd;
}

std::string UserConfigDirectory() {
  std::string host = UserConfigHost();
  return IsHostDirectory(host) ? ShellPath(host) : std::string();
}

std::string SystemConfigDirectory() { return IsHostDirectory("/etc/qora") ? ShellPath("/etc/qora") : std::string(); }

std::string FindDataFile(std::string_view name) {
  std::string dir = ProgramDirectoryHost();
  // The order decides: a file beside the program hides the one in the data directory. The ".."
  // stays in the returned path for the kernel to resolve.
  for (const std::string& at : {dir + "/", dir + "/../share/qora/"}) {
    std::string host = at + std::string(name);
    if (IsRegularHostFile(host)) return host;
  }
  return std::string();
}

}  // namespace qora::platform
