// Dispatch of one simple command: groups, drive changes, internal commands,
// and files found on disk.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <type_traits>
#include <vector>

#include "core/commands.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "platform/country.h"
#include "platform/dircache.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/hostfiles.h"
#include "platform/layout.h"
#include "platform/names.h"
#include "platform/text.h"

namespace qora {

namespace {

using platform::EqualNoCase;

// The executable-extension table, in search order.
constexpr const char* kExecutableExtensions[] = {".com", ".exe", ".btm", ".cmd", ".bat"};

bool FileExists(const std::string& shellName) {
  return platform::IsRegularFile(shellName);
}

// The order in which a candidate's names are tried: a name with an
// extension as it is; otherwise the executable extensions, those the
// environment defines (".ext=..."), then the name itself as an executable
// file, which is all there is to try when no name has an extension
// (`withExtension` false). `regular(ext)` tries the candidate with `ext`
// as a file, `executable()` the candidate as an extension-less program.
template <class Regular, class Executable>
std::optional<std::string> InSearchOrder(bool hasExt, bool withExtension, Regular&& regular, Executable&& executable) {
  if (hasExt) return regular(std::string_view());
  if (!withExtension) return executable();
  for (const char* ext : kExecutableExtensions)
    if (auto f = regular(std::string_view(ext))) return f;
  struct Ctx {
    std::remove_reference_t<Regular>* regular;
    std::optional<std::string> found;
  } ctx{&regular, std::nullopt};
  ForEachEnvironmentEntry(
      [](std::string_view e, void* p) {
        auto* c = static_cast<Ctx*>(p);
        if (e.empty() || e[0] != '.') return true;
        c->found = (*c->regular)(e.substr(0, std::min<size_t>(e.find('='), 13)));
        return !c->found;
      },
      &ctx);
  if (ctx.found) return ctx.found;
  return executable();
}

// Tries one candidate (a full or relative shell-form name).
std::optional<std::string> TryCandidate(const std::string& cand, bool hasExt) {
  return InSearchOrder(
      hasExt, hasExt || platform::AnyFileWithPrefix(cand + "."),
      [&](std::string_view ext) -> std::optional<std::string> {
        std::string c = cand + std::string(ext);
        if (FileExists(c)) return c;
        return std::nullopt;
      },
      [&]() -> std::optional<std::string> {
        if (platform::IsExecutableFile(cand)) return cand;
        return std::nullopt;
      });
}

// What the last search found: its shell-form name and host path, and the
// file's version when the search read it (a runnable file).
struct FoundProgram {
  std::string shellName, hostPath;
  bool versioned = false;
  platform::FileVersion version;
};
FoundProgram& LastFound() {
  static FoundProgram found;
  return found;
}

// "X:\..." names the same place wherever the shell stands.
bool IsFullDirectory(const std::string& shellDir) {
  return shellDir.size() >= 3 && shellDir[1] == ':' && (shellDir[2] == '\\' || shellDir[2] == '/');
}

// The directories a search along `path` looks in, in order: the current
// directory first unless a "." element moves it to its place, then PATH's,
// a directory named twice once.
const std::vector<std::string>& SearchDirectories(const std::string& path) {
  static std::string keptPath;
  static std::vector<std::string> kept;
  static bool known = false;
  if (known && keptPath == path) return kept;
  known = true;
  keptPath = path;
  kept.clear();
  bool dotInPath = false;
  for (size_t i = 0; (i = path.find(';', i)) != std::string::npos; ++i) {
    if (i + 1 < path.size() && path[i + 1] == '.' && (i + 2 == path.size() || path[i + 2] == ';')) {
      dotInPath = true;
      break;
    }
  }
  if (path == "." || path.rfind(".;", 0) == 0) dotInPath = true;
  if (!dotInPath) kept.emplace_back(".");
  const size_t own = kept.size();
  size_t i = 0;
  for (;;) {
    while (i < path.size() && (path[i] == ' ' || path[i] == '\t' || path[i] == ';' || path[i] == ',' || path[i] == '='))
      ++i;
    if (i >= path.size()) return kept;
    size_t j = i;
    while (j < path.size() && j - i < 255 && !(path[j] == ';' || path[j] == ' ' || path[j] == '\t' || path[j] == '=' || path[j] == ','))
      ++j;
    std::string dir = path.substr(i, j - i);
    i = j;
    if (std::find(kept.begin() + static_cast<std::ptrdiff_t>(own), kept.end(), dir) == kept.end()) kept.push_back(std::move(dir));
  }
}

// What searches went past: for a name along a PATH, the directories from the
// first on that held nothing of the name's stem, each with the path to ask
// its status at and the status its listing was read at. A few names are kept.
struct PassedDirectories {
  std::string name, path;
  bool hasExt = false;
  std::vector<std::pair<std::string, platform::DirectoryState>> dirs;
  // The program found in the directory after them, a plain name that no
  // name with an extension there could come before: found again while that
  // directory keeps its identity and time, and the file stays runnable.
  bool found = false;
  std::string foundDir, foundShellName, foundHost;
  platform::DirectoryState foundState;
};
PassedDirectories& PassedFor(const std::string& name, const std::string& path, bool hasExt) {
  QORA_LARGE_BUFFER static std::array<PassedDirectories, 8> kept;
  static size_t next = 0;
  for (auto& p : kept)
    if (p.hasExt == hasExt && p.name == name && p.path == path) return p;
  PassedDirectories& p = kept[next];
  next = (next + 1) % kept.size();
  p.name = name;
  p.path = path;
  p.hasExt = hasExt;
  p.dirs.clear();
  p.found = false;
  return p;
}

// A directory's host form as written; the full names of the search's
// directories are kept, as they name the same place every time.
std::string DirectoryAsWritten(const std::string& shellDir) {
  if (!IsFullDirectory(shellDir)) return platform::HostPathAsWritten(shellDir);
  static std::map<std::string, std::string> known;
  auto it = known.find(shellDir);
  if (it != known.end()) return it->second;
  std::string host = platform::HostPathAsWritten(shellDir);
  if (known.size() >= 64) known.clear();
  known.emplace(shellDir, host);
  return host;
}

// Directories not there as written, as found ignoring case from their
// parents' listings: the answer holds while the directories above the one
// found keep their identity and time, from the deepest one the name as
// written shares (their settled listings gave it, and the name as written
// could only appear by a change in one of them).
struct ResolvedDirectory {
  std::string asWritten, resolved;
  std::vector<std::pair<std::string, platform::DirectoryState>> above;
};
std::array<ResolvedDirectory, 8>& ResolvedDirectories() {
  QORA_LARGE_BUFFER static std::array<ResolvedDirectory, 8> kept;
  return kept;
}

// The kept answer for `hostDir`, or null.
const std::string* KnownResolution(const std::string& hostDir) {
  for (ResolvedDirectory& r : ResolvedDirectories()) {
    if (r.resolved.empty() || r.asWritten != hostDir) continue;
    for (const auto& [dir, state] : r.above) {
      if (!platform::DirectoryUnchanged(dir.c_str(), state)) {
        r.resolved.clear();
        return nullptr;
      }
    }
    return &r.resolved;
  }
  return nullptr;
}

std::string ResolveDirectory(const std::string& shellDir, const std::string& hostDir) {
  std::string resolved = platform::ResolvedFile(shellDir, true).Host();
  if (resolved == hostDir || resolved.empty() || resolved[0] != '/') return resolved;
  // Where the two part: the last separator up to which they agree.
  size_t shared = 0;
  for (size_t i = 0; i < resolved.size() && i < hostDir.size() && resolved[i] == hostDir[i]; ++i)
    if (resolved[i] == '/') shared = i;
  ResolvedDirectory r{hostDir, resolved, {}};
  for (size_t slash = shared; (slash = resolved.find('/', slash)) != std::string::npos; ++slash) {
    std::string dir = slash == 0 ? std::string("/") : resolved.substr(0, slash);
    platform::DirectoryState state;
    if (!platform::SettledDirectoryState(dir.c_str(), state)) return resolved;
    r.above.emplace_back(std::move(dir), state);
  }
  static size_t next = 0;
  ResolvedDirectories()[next] = std::move(r);
  next = (next + 1) % ResolvedDirectories().size();
  return resolved;
}

// The same as TryCandidate for the file `names.stem` (no directory part) in
// the directory `shellDir` of the search, in the same order of names, from
// one look at the directory's listing instead of a look-up of every name.
// `passed`, when given, gets the path to ask the directory's status at when
// it holds no name for the stem in a listing that serves while the directory
// keeps its time (`names.directory`): the current directory or a full one,
// looked at as written. It stays empty otherwise. `foundAt`, when given,
// gets that path when the directory's listing serves the same way and the
// answer is the plain name as a program, no name with an extension there
// coming before it.
std::optional<std::string> TryInDirectory(const std::string& shellDir, platform::StemNames& names, bool hasExt,
                                          const std::string& cand, std::string* passed = nullptr,
                                          std::string* foundAt = nullptr) {
  const std::string& n = names.stem;
  // "b." names "b": the general look-up knows that rule.
  if (n.empty() || n.back() == '.') return TryCandidate(cand, hasExt);
  std::string hostDir = DirectoryAsWritten(shellDir);
  if (hostDir.empty()) return TryCandidate(cand, hasExt);
  // The path to ask the directory's status at while its listing serves.
  std::string statusPath;
  if (const std::string* known = KnownResolution(hostDir)) {
    if (!platform::NamesWithStem(*known, names)) return std::nullopt;
    hostDir = *known;
  } else if (!platform::NamesWithStem(hostDir, names)) {
    // Not there as written: a directory that differs in case, found from
    // its parent's listing (the name as written is known to be missing).
    std::string resolved = ResolveDirectory(shellDir, hostDir);
    if (resolved == hostDir || !platform::NamesWithStem(resolved, names)) return std::nullopt;
    hostDir = resolved;
  } else if (names.settled) {
    if (shellDir == ".") statusPath = ".";
    else if (IsFullDirectory(shellDir)) statusPath = hostDir;
    if (passed && names.entries.empty()) {
      // Nothing of the stem's: no file of it needs a look.
      *passed = std::move(statusPath);
      return std::nullopt;
    }
  }
  auto hostOf = [&](const std::string& name) {
    std::string entry = names.Find(name);
    if (entry.empty()) return entry;
    return hostDir == "/" ? "/" + entry : hostDir + "/" + entry;
  };
  auto found = [&](const std::string& shellName, std::string host) {
    LastFound() = {shellName, std::move(host), false, {}};
    return std::optional<std::string>(shellName);
  };
  auto regular = [&](const std::string& shellName, const std::string& name) -> std::optional<std::string> {
    if (name.back() == '.') {
      if (FileExists(shellName)) return shellName;
      return std::nullopt;
    }
    std::string host = hostOf(name);
    if (!host.empty() && platform::IsHostFile(host)) return found(shellName, std::move(host));
    return std::nullopt;
  };
  auto executable = [&]() -> std::optional<std::string> {
    std::string host = hostOf(n);
    platform::FileVersion version;
    bool runnable = false;
    if (host.empty() || !platform::HostFileVersion(host, version, runnable) || !runnable) return std::nullopt;
    auto f = found(cand, std::move(host));
    LastFound().versioned = true;
    LastFound().version = version;
    if (foundAt && !hasExt && !names.withExtension) *foundAt = statusPath;
    return f;
  };
  return InSearchOrder(
      hasExt, names.withExtension,
      [&](std::string_view ext) { return regular(cand + std::string(ext), n + std::string(ext)); }, executable);
}

// The program name of a command line from `at` (the first argument): it ends
// before a back-quote, '+' or '=' after its first character outside double
// quotes; escapes outside quotes are processed and the quotes removed, so a
// quoted name is one name. `at` moves to where the arguments start; `wild`
// tells whether the name holds wildcard characters.
std::string ProgramName(std::string_view line, size_t& at, bool& wild) {
  std::string name;
  const char esc = EscapeChar();
  const char sw = SwitchChar();
  bool quoted = false;
  wild = false;
  size_t i = at;
  for (; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted) {
      if (c == ' ' || c == '\t' || c == ',' || (c == sw && i > at && !IsDelimiter(i + 1 < line.size() ? line[i + 1] : '\0'))) break;
      if (i > at && (c == '`' || c == '+' || c == '=')) break;
      if (c == esc && i + 1 < line.size()) {
        std::string pair(line.substr(i, 2));
        ProcessEscape(pair, 0);
        name += pair;
        ++i;
        continue;
      }
      // Inside quotes brackets are ordinary characters.
      if (c == '[' && !(name.empty() && line.substr(i, 2) == "[:")) wild = true;
    }
    if (c == '?' || c == '*') wild = true;
    name += c;
  }
  at = i;
  return name;
}

// An argument past the few kept on the stack: the list moves to the heap.
[[gnu::noinline]] char** PushOnHeap(std::vector<char*>& large, char* const* small, size_t argc, char* arg) {
  if (large.empty()) {
    large.assign(small, small + argc);
    large.reserve(MAX_ARGS + 1);
  }
  large.push_back(arg);
  return large.data();
}

}  // namespace

int LookupCommand(std::string_view text, bool countDisabled) {
  // The characters that end the word (':' only when the word is not "::"),
  // for the separator and switch characters they were made for.
  static std::array<bool, 256> ends{};
  static char endsSep = 0, endsSw = 0;
  const char sep = CommandSep();
  const char sw = SwitchChar();
  if (!ends[0] || endsSep != sep || endsSw != sw) {
    ends.fill(false);
    for (unsigned char c : std::string_view("\0 \t;,.\"`\\+=<>|]:", 16)) ends[c] = true;
    ends[static_cast<unsigned char>(sep)] = ends[static_cast<unsigned char>(sw)] = true;
    endsSep = sep;
    endsSw = sw;
  }
  const bool colons = text.size() > 1 && text[1] == ':';
  size_t n = 0;
  while (n < text.size() && n < 9) {
    char c = text[n];
    if (ends[static_cast<unsigned char>(c)] && !(c == ':' && colons)) break;
    ++n;
  }
  if (n == 0) return -1;
  std::string_view word = text.substr(0, n);
  auto enabled = [countDisabled](int index) {
    return index >= 0 && (Commands[index].flags & CF_DISABLED) && !countDisabled ? -1 : index;
  };
  // A command is looked up several times on its way (before and after
  // expansion, at dispatch), and a loop runs the same few commands: the
  // answers for ASCII words are kept, a few at a time.
  struct Remembered {
    char word[9];
    uint8_t length = 0;
    int index = -1;
  };
  static Remembered remembered[16];
  Remembered& slot = remembered[(n * 7 + static_cast<unsigned char>(word[0]) + static_cast<unsigned char>(word[n - 1])) & 15];
  if (slot.length == n && std::memcmp(slot.word, word.data(), n) == 0) return enabled(slot.index);
  char upper[16];
  bool ascii = true;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(word[i]);
    if (c >= 0x80) ascii = false;
    upper[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  auto remember = [&](int index) {
    if (!ascii) return enabled(index);
    std::memcpy(slot.word, word.data(), n);
    slot.length = static_cast<uint8_t>(n);
    slot.index = index;
    return enabled(index);
  };
  static const auto names = [] {
    std::array<std::string_view, COMMAND_COUNT> v;
    for (int i = 0; i < COMMAND_COUNT; ++i) v[i] = Commands[i].name;
    return v;
  }();
  std::string_view key = ascii ? std::string_view(upper, n) : word;
  int low = 0, high = COMMAND_COUNT - 1;
  while (low <= high) {
    int mid = (low + high) / 2;
    int cmp = ascii ? key.compare(names[mid]) : platform::CompareNoCase(key, names[mid]);
    if (cmp < 0) high = mid - 1;
    else if (cmp > 0) low = mid + 1;
    else {
      return remember(mid);
    }
  }
  return remember(-1);
}

int HelpMessageNumber(int index) {
  if (index == 82) return 83;  // WINDOW
  if (index == 83) return 82;  // Y
  return index;
}

int CallHandler(const char* argv0, char* args, CommandHandler handler, uint32_t flags) {
  if (flags & CF_CLOSE_BATCH) CloseBatchFile();
  // Most commands have few arguments: those stay off the heap.
  char* small[24];
  std::vector<char*> large;
  char** argv = small;
  size_t argc = 0;
  auto push = [&](char* arg) {
    if (argc < std::size(small)) {
      small[argc++] = arg;
      return;
    }
    argv = PushOnHeap(large, small, argc++, arg);
  };
  push(const_cast<char*>(argv0));
  char* p = args;
  while (*p == ' ' || *p == '\t') ++p;
  const char esc = EscapeChar();
  // The characters an argument's scan must stop at (the end, separators,
  // quotes and the escape character); the others go by at once.
  static std::array<bool, 256> stop{};
  static char stopEsc = 0;
  if (!stop[0] || stopEsc != esc) {
    stop.fill(false);
    for (unsigned char c : std::string_view("\0 \t,`\"", 6)) stop[c] = true;
    stop[static_cast<unsigned char>(esc)] = true;
    stopEsc = esc;
  }
  while (*p && static_cast<int>(argc) < MAX_ARGS) {
    char* start = p;
    while (*p && !(*p == ' ' || *p == '\t' || *p == ',')) {
      while (!stop[static_cast<unsigned char>(*p)]) ++p;
      if (!*p || *p == ' ' || *p == '\t' || *p == ',') break;
      if (*p == '`' || *p == '"') {
        char q = *p;
        if (q == '`' && (flags & CF_STRIP_BACKQUOTES)) {
          std::memmove(p, p + 1, std::strlen(p + 1) + 1);
        } else {
          ++p;
        }
        while (*p && *p != q) {
          if (q == '`' && *p == esc) ProcessEscape(p);
          if (*p) ++p;
        }
        if (*p == q) {
          if (q == '`' && (flags & CF_STRIP_BACKQUOTES)) std::memmove(p, p + 1, std::strlen(p + 1) + 1);
          else ++p;
        }
        continue;
      }
      if (*p == esc) ProcessEscape(p);
      if (*p) ++p;
    }
    push(start);
    if (*p && (flags & CF_SPLIT_ARGS)) {
      *p++ = '\0';
    }
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
  }
  push(nullptr);
  if (!handler) return 0;
  return handler(static_cast<int>(argc) - 1, argv);
}

bool IsProgramName(std::string_view fullName) {
  size_t part = fullName.find_last_of("\\/:");
  std::string_view file = fullName.substr(part == std::string_view::npos ? 0 : part + 1);
  size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return platform::IsExecutableFile(fullName);
  std::string_view ext = file.substr(dot);
  for (const char* known : kExecutableExtensions)
    if (EqualNoCase(ext, known)) return true;
  std::string value;
  return GetEnvironmentValue(ext, value);
}

std::optional<std::string> FindExecutable(std::string_view name) {
  LastFound() = {};
  std::string n = RemoveDoubleQuotes(name);
  if (n.empty()) return std::nullopt;
  size_t filePart = n.find_last_of("\\/:");
  filePart = filePart == std::string::npos ? 0 : filePart + 1;
  size_t lastDot = n.rfind('.');
  bool hasExt = lastDot != std::string::npos && lastDot >= filePart && n.size() - lastDot > 1 &&
                n.substr(filePart) != "." && n.substr(filePart) != "..";
  if (filePart > 0) {
    std::string full = platform::ExpandDots(n);
    size_t at = full.find_last_of("\\/:");
    std::string file = at == std::string::npos ? full : full.substr(at + 1);
    if (at == std::string::npos || file.empty() || file == "." || file == "..") return TryCandidate(full, hasExt);
    platform::StemNames names(file);
    return TryInDirectory(full.substr(0, at + 1), names, hasExt, full);
  }
  std::string path;
  GetEnvironmentValue("PATH", path);
  const std::vector<std::string>& dirs = SearchDirectories(path);
  // The directories the last search for the name went past are gone past
  // again while each keeps its time; the search goes on from the first
  // that changed.
  PassedDirectories& passed = PassedFor(n, path, hasExt);
  size_t from = 0;
  while (from < passed.dirs.size() && platform::DirectoryUnchanged(passed.dirs[from].first.c_str(), passed.dirs[from].second))
    ++from;
  if (from == passed.dirs.size() && passed.found &&
      platform::DirectoryUnchanged(passed.foundDir.c_str(), passed.foundState)) {
    platform::FileVersion version;
    bool runnable = false;
    if (platform::HostFileVersion(passed.foundHost, version, runnable) && runnable) {
      LastFound() = {passed.foundShellName, passed.foundHost, true, version};
      return passed.foundShellName;
    }
  }
  passed.found = false;
  passed.dirs.resize(from);
  platform::StemNames names(n);
  bool recording = true;
  for (size_t d = from; d < dirs.size(); ++d) {
    const std::string& dir = dirs[d];
    std::string cand = dir == "." ? n : dir + (dir.back() == '\\' || dir.back() == '/' || dir.back() == ':' ? "" : "\\") + n;
    std::string statusPath, foundAt;
    if (auto f = TryInDirectory(dir, names, hasExt, cand, recording ? &statusPath : nullptr, recording ? &foundAt : nullptr)) {
      if (!foundAt.empty()) {
        passed.found = true;
        passed.foundDir = std::move(foundAt);
        passed.foundState = names.directory;
        passed.foundShellName = *f;
        passed.foundHost = LastFound().hostPath;
      }
      return f;
    }
    recording = recording && !statusPath.empty();
    if (recording) passed.dirs.emplace_back(std::move(statusPath), names.directory);
  }
  return std::nullopt;
}

std::string TakeFoundProgram(std::string_view fullName, platform::FileVersion& version, bool& versioned) {
  FoundProgram f = std::move(LastFound());
  LastFound() = {};
  versioned = false;
  std::string full;
  // The search's own name, as the caller made it full, needs no second look.
  if (f.hostPath.empty() ||
      (!EqualNoCase(f.shellName, fullName) && (!platform::FullShellName(f.shellName, full) || !EqualNoCase(full, fullName))))
    return {};
  versioned = f.versioned;
  version = f.version;
  return f.hostPath;
}

int ExecuteCommand(std::string& command, const std::string& rest, int knownIndex) {
  // `rest` is the line executor's own: no command reaches it.
  int result = 0;
  auto finish = [&](int r) {
    Shell.lineBuffer = rest;
    return r;
  };
  if (command.empty()) return finish(0);

  if (command[0] == '(') {
    std::string group = command;
    int r = CollectGroup(group, true);
    if (r) return finish(r);
    int savedPipe = Shell.parentPipe;
    Shell.parentPipe = -1;
    result = ExecuteLine(group, false);
    Shell.parentPipe = savedPipe;
    return finish(result);
  }

  if (command.size() >= 2 && command[1] == ':' && (command.size() == 2 || IsDelimiter(command[2]) )) {
    return finish(ChangeDriveAndDirectory(command.substr(0, 2)));
  }

  // An association's command line replaces the command's own.
  std::string associated;
  for (std::string_view line = command;;) {
    int index = knownIndex == kLookUp ? LookupCommand(line) : knownIndex;
    knownIndex = kLookUp;
    if (index >= 0) {
      const CommandEntry& e = Commands[index];
      // A loop runs the same commands: the name is mostly there already.
      const size_t nameLen = std::strlen(e.name);
      std::string& current = Shell.currentCommand;
      if (current.size() != nameLen || std::memcmp(current.data(), e.name, nameLen) != 0) current.assign(e.name, nameLen);
      size_t wordLen = std::min(line.size(), nameLen);
      std::string_view args = std::string_view(line).substr(wordLen);
      auto first = args.find("/?") == std::string_view::npos ? std::nullopt : NthArgSpan(args, 0);
      if (first && args.substr(first->start, first->end - first->start) == "/?") {
        std::string text;
        if (platform::ReadHelpMessage(HelpMessageNumber(index), text)) FormatToStdout("%Fs", {text});
        result = 0;
      } else if ((e.flags & CF_BATCH_ONLY) && !InBatchFile()) {
        result = 1;
      } else {
        // One buffer: argv[0] sees the arguments as CallHandler leaves them.
        char local[256];
        std::vector<char> heap;
        char* text = local;
        if (line.size() >= sizeof local) {
          heap.resize(line.size() + 1);
          text = heap.data();
        }
        std::memcpy(text, line.data(), line.size());
        text[line.size()] = '\0';
        result = CallHandler(text, text + wordLen, e.handler, e.flags);
      }
      Shell.lastResult = result;
      if ((e.flags & CF_SET_ERRORLEVEL) && result != RESULT_STOP_LINE) Shell.errorLevel = result;
      return finish(result);
    }

    // A directory or a file.
    auto first = NthArg(line, 0);
    std::string typed = first ? first->text : std::string();
    if (!typed.empty() && (typed.back() == '\\' || typed.back() == '/'))
      return finish(ChangeDriveAndDirectory(typed));
    size_t nameEnd = first ? first->start : 0;
    bool wild = false;
    std::string name = ProgramName(line, nameEnd, wild);
    if (!name.empty() && (name.back() == '\\' || name.back() == '/'))
      return finish(ChangeDriveAndDirectory(name));
    name = platform::UpperText(name);
    Shell.currentProgram = name;
    std::optional<std::string> found;
    if (!wild) found = FindExecutable(name);
    if (!found) {
      result = ReportError(MSG_UNKNOWN_COMMAND, name);
      Shell.errorLevel = result;
      Shell.lastResult = result;
      return finish(result);
    }
    if (Shell.cmdlineSuppressed) RemoveEnvironmentValue("CMDLINE");
    else SetEnvironmentValue("CMDLINE", line);
    std::string args(line.substr(nameEnd));
    std::string full;
    platform::FullShellName(*found, full);
    full = platform::UpperText(full);
    std::string ext;
    {
      size_t fp = full.find_last_of("\\/:");
      size_t dot = full.rfind('.');
      if (dot != std::string::npos && (fp == std::string::npos || dot > fp)) ext = full.substr(dot);
    }
    std::vector<char> argText(args.begin(), args.end());
    argText.push_back('\0');
    if (EqualNoCase(ext, ".com") || EqualNoCase(ext, ".exe") || EqualNoCase(ext, ".bat")) {
      result = CallHandler(full.c_str(), argText.data(), RunProgram, CF_STRIP_BACKQUOTES | CF_CLOSE_BATCH);
    } else if (EqualNoCase(ext, ".cmd")) {
      result = RunCmdScript(full, args);
    } else if (EqualNoCase(ext, ".btm")) {
      result = CallHandler(full.c_str(), argText.data(), RunBatchFile,
                           CF_STRIP_BACKQUOTES | CF_SPLIT_ARGS | CF_CLOSE_BATCH);
    } else {
      std::string assoc;
      if (!ext.empty() && GetEnvironmentValue(ext, assoc) && !assoc.empty()) {
        if (assoc.size() + 1 + full.size() + args.size() >= MAX_INPUT_LINE) {
          result = ReportError(MSG_LINE_TOO_LONG);
          return finish(result);
        }
        associated = Format("%Fs %s%s", {assoc, full, args});
        line = associated;
        continue;
      }
      result = CallHandler(full.c_str(), argText.data(), RunProgram, CF_STRIP_BACKQUOTES | CF_CLOSE_BATCH);
    }
    return finish(result);
  }
}

}  // namespace qora
