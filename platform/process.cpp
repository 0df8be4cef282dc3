#include "platform/process.h"

#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <string_view>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "platform/detach.h"
#include "platform/io.h"
#include "platform/names.h"
#include "platform/spawn.h"

extern char** environ;
// The program's own ELF header, where the linker put the start of its image.
extern "C" const ElfW(Ehdr) __ehdr_start;

namespace qora::platform {

namespace {
std::string g_tail;
std::string g_programPath;
std::string g_programDir;
std::string g_programHost;
}  // namespace

std::string JoinArguments(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    std::string_view a(argv[i]);
    if (i > 1) tail += ' ';
    if (a.find_first_of(" \t") != std::string_view::npos) {
      tail += '"';
      tail += a;
      tail += '"';
    } else {
      tail += a;
    }
  }
  return tail;
}

bool IsDashCommand(int argc, char** argv) { return argc >= 2 && std::string_view(argv[1]) == "-c"; }

namespace {
// How many leading bytes of the program file carry its build ID: the ELF
// header, the program headers and the notes up to the build ID's. Zero when
// the image has no build ID in its first mapped part.
size_t BuildIdSpan() {
  const auto* image = reinterpret_cast<const unsigned char*>(&__ehdr_start);
  const auto* headers = reinterpret_cast<const ElfW(Phdr)*>(image + __ehdr_start.e_phoff);
  size_t mapped = 0;
  for (int i = 0; i < __ehdr_start.e_phnum; ++i)
    if (headers[i].p_type == PT_LOAD && headers[i].p_offset == 0) mapped = headers[i].p_filesz;
  for (int i = 0; i < __ehdr_start.e_phnum; ++i) {
    const ElfW(Phdr)& h = headers[i];
    if (h.p_type != PT_NOTE || h.p_offset + h.p_filesz > mapped) continue;
    for (size_t at = h.p_offset; at + sizeof(ElfW(Nhdr)) <= h.p_offset + h.p_filesz;) {
      const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(image + at);
      size_t end = at + sizeof(ElfW(Nhdr)) + ((note->n_namesz + 3) & ~3u) + ((note->n_descsz + 3) & ~3u);
      if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
          std::memcmp(note + 1, "GNU", 4) == 0)
        return end <= mapped ? end : 0;
      at = end;
    }
  }
  return 0;
}

// Whether the absolute, plain path the program was started by names this
// very build and not a link to it: the file's first bytes, build ID
// included, are the ones mapped.
bool StartedByOwnFile(const char* path) {
  std::string_view name(path);
  if (name.empty() || name[0] != '/') return false;
  for (std::string_view rest = name.substr(1);;) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  size_t span = BuildIdSpan();
  if (span == 0 || span > 4096) return false;
  FileHandle fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.IsOpen()) return false;
  unsigned char head[4096];
  return ::pread(fd.Get(), head, span, 0) == static_cast<ssize_t>(span) &&
         std::memcmp(head, &__ehdr_start, span) == 0;
}

// The program file's path; empty when unknown. The name the kernel started
// it by serves when it is this file itself: a new process's first look at
// /proc/self costs as much as a score of other system calls.
std::string OwnExecutable() {
  const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (started && StartedByOwnFile(started)) return started;
  return OwnProgramFile();
}
}  // namespace

void InitProcess(int argc, char** argv) {
  // "-c TEXT" (sh's form, which tools use through $SHELL) is "/C TEXT", the
  // text taken as it is; what follows it is not part of the command.
  if (IsDashCommand(argc, argv)) g_tail = argc > 2 ? std::string("/C ") + argv[2] : std::string("/C");
  else g_tail = JoinArguments(argc, argv);
  std::string host = OwnExecutable();
  if (host.empty()) host = argv[0];
  g_programHost = host;
  size_t slash = host.rfind('/');
  g_programDir = slash == std::string::npos ? "." : host.substr(0, slash);
  if (g_programDir.empty()) g_programDir = "/";
  InitDrives();
  g_programPath = ShellPath(host);
}

bool BecomeSubreaper() {
  static int state = -1;
  if (state < 0) state = ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
  return state == 1;
}

int ProcessId() { return static_cast<int>(::getpid()); }
int ParentProcessId() { return static_cast<int>(::getppid()); }
const std::string& CommandTail() { return g_tail; }
const std::string& ProgramPath() { return g_programPath; }
std::string ProgramDirectoryHost() { return g_programDir; }
const std::string& ProgramHostPath() { return g_programHost; }

std::string ShellPathList(std::string_view hostList) {
  std::string out;
  size_t i = 0;
  while (i <= hostList.size()) {
    size_t j = hostList.find(':', i);
    if (j == std::string_view::npos) j = hostList.size();
    std::string_view dir = hostList.substr(i, j - i);
    if (!out.empty() || i > 0) out += ';';
    if (dir.empty() || dir == ".") out += '.';
    else if (dir[0] == '/') AppendShellPath(out, dir);
    else {
      for (char c : dir) out += c == '/' ? '\\' : c;
    }
    i = j + 1;
  }
  return out;
}

namespace {
// The host PATH the shell was given and the shell form it became: while
// PATH is still that, Linux programs get the text the shell got.
struct StartPath {
  std::string host, shell;
  bool absolute = false;
};
StartPath& StartingPath() {
  static StartPath p;
  return p;
}
}  // namespace

std::string HostPathList(std::string_view shellList) {
  if (const StartPath& start = StartingPath(); start.absolute && shellList == start.shell) return start.host;
  std::string out;
  size_t i = 0;
  bool first = true;
  while (i <= shellList.size()) {
    size_t j = shellList.find(';', i);
    if (j == std::string_view::npos) j = shellList.size();
    std::string_view dir = shellList.substr(i, j - i);
    if (!first) out += ':';
    first = false;
    if (dir == ".") out += '.';
    else if (!dir.empty()) out += HostPath(dir);
    i = j + 1;
  }
  return out;
}

namespace {
// PATH's value in shell form; the host text is kept for Linux programs.
std::string StartingShellPath(std::string_view host) {
  StartPath& start = StartingPath();
  start.host = host;
  start.shell = ShellPathList(start.host);
  // Relative directories mean another place once the shell has moved.
  start.absolute = true;
  for (size_t i = 0;;) {
    size_t j = start.host.find(':', i);
    if (j == i || start.host[i] != '/') start.absolute = false;
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return start.shell;
}
}  // namespace

std::string HostEnvironmentBlock() {
  size_t size = 1;
  for (char** e = environ; e && *e; ++e) size += std::strlen(*e) + 1;
  std::string block;
  block.reserve(size + 256);  // PATH's shell form is a little longer
  for (char** e = environ; e && *e; ++e) {
    std::string_view s(*e);
    if (s.empty() || s[0] == '=' || s.find('=') == std::string_view::npos) continue;
    if (s.substr(0, 5) == "PATH=") block.append("PATH=").append(StartingShellPath(s.substr(5)));
    else block.append(s);
    block += '\0';
  }
  block += '\0';
  return block;
}

std::vector<std::string> HostEnvironment() {
  const std::string block = HostEnvironmentBlock();
  std::vector<std::string> env;
  for (size_t i = 0, end; i < block.size() && block[i] && (end = block.find('\0', i)) != std::string::npos; i = end + 1)
    env.emplace_back(block, i, end - i);
  return env;
}

void ExitProcess(int code) { std::exit(code & 0xFF); }

}  // namespace qora::platform
