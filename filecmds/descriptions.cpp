#include "filecmds/descriptions.h"

#include <new>
#include <unordered_map>
#include <vector>

#include "core/errors.h"
#include "core/types.h"
#include "filecmds/dirlist.h"
#include "filecmds/find.h"
#include "core/seams.h"
#include "platform/country.h"
#include "platform/errors.h"
#include "platform/fileops.h"
#include "platform/files.h"
#include "platform/io.h"
#include "platform/signals.h"
#include "platform/text.h"

namespace qora {

namespace {

constexpr size_t kBlock = 4096;
constexpr size_t kReadMax = 79;

// Break signals wait while a description file is open.
class MustComplete {
 public:
  MustComplete() { platform::EnterMustComplete(); }
  ~MustComplete() { platform::ExitMustComplete(); }
  MustComplete(const MustComplete&) = delete;
  MustComplete& operator=(const MustComplete&) = delete;
};

using File = platform::FileHandle;

// Complete lines of a description file, read in blocks. A line without its
// line feed at the end, and anything after a NUL or Ctrl-Z that starts a
// line, is not content; the rewrite still asks for that last line
// (`withTail`) so that it keeps what another tool left unfinished.
class LineReader {
 public:
  explicit LineReader(int fd, bool withTail = false) : fd_(fd), withTail_(withTail) {}
  // The next line with its line feed (a tail has none); false at the end of
  // the content.
  bool Next(std::string_view& line, uint64_t& offset) {
    for (;;) {
      size_t lf = buf_.find('\n', pos_);
      if (pos_ < buf_.size() && (buf_[pos_] == '\0' || buf_[pos_] == '\x1a')) return false;
      if (lf != std::string::npos) {
        line = std::string_view(buf_).substr(pos_, lf + 1 - pos_);
        offset = base_ + pos_;
        pos_ = lf + 1;
        return true;
      }
      if (eof_) {
        if (!withTail_ || pos_ == buf_.size()) return false;
        line = std::string_view(buf_).substr(pos_);
        offset = base_ + pos_;
        pos_ = buf_.size();
        return true;
      }
      // Keep the incomplete line and read on.
      buf_.erase(0, pos_);
      base_ += pos_;
      pos_ = 0;
      size_t old = buf_.size();
      buf_.resize(old + kBlock);
      platform::SeekHandle(fd_, static_cast<long>(base_ + old), 0);
      long n = platform::ReadHandle(fd_, buf_.data() + old, kBlock);
      buf_.resize(old + static_cast<size_t>(n > 0 ? n : 0));
      if (n <= 0) eof_ = true;
    }
  }

 private:
  int fd_;
  std::string buf_;
  size_t pos_ = 0;
  uint64_t base_ = 0;
  bool eof_ = false;
  bool withTail_;
};

// A line split into the entry's name and what follows the separator.
struct ParsedLine {
  std::string_view name;
  std::string_view content;  // description and extra data, no line end
};

ParsedLine Parse(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  ParsedLine p;
  if (!line.empty() && line[0] == '"') {
    size_t close = line.find('"', 1);
    if (close == std::string_view::npos) {
      p.name = line.substr(1);
      return p;
    }
    p.name = line.substr(1, close - 1);
    if (close + 2 <= line.size()) p.content = line.substr(close + 2);
    return p;
  }
  size_t blank = line.find(' ');
  if (blank == std::string_view::npos) {
    p.name = line;
    return p;
  }
  p.name = line.substr(0, blank);
  p.content = line.substr(blank + 1);
  return p;
}

// The shown text: up to CR, LF, Ctrl-D or Ctrl-Z.
std::string_view DescriptionText(std::string_view content) {
  size_t end = content.find_first_of(std::string_view("\r\n\x04\x1a", 4));
  return end == std::string_view::npos ? content : content.substr(0, end);
}

std::string DirectoryOf(std::string_view name) { return PathPart(name).value_or(std::string()); }

std::string FileOf(std::string_view name) { return DirectoryOf(name) + DESCRIPTION_FILE; }

// Directories without a description file, by name, with the stamp they had
// when it was looked for; kept while a DescriptionScope lives.
struct NoFileCache {
  int scopes = 0;
  std::unordered_map<std::string, uint64_t> stamps;
};
NoFileCache& Missing() {
  static NoFileCache cache;
  return cache;
}

// A directory's key in the cache; a command over many files asks for one
// directory's again and again.
std::string KeyOf(const std::string& dir) {
  static std::string lastDir, lastKey;
  if (dir != lastDir || lastKey.empty()) {
    lastKey = platform::SortKeyNoCase(dir);
    lastDir = dir;
  }
  return lastKey;
}

// The command put a description file into `dir` (a rewrite, or a copy or
// move of a file by that name): within one tick of the file system's clock
// the directory's time need not move.
void Forget(const std::string& dir) {
  if (Missing().scopes) Missing().stamps.erase(KeyOf(dir));
}

// Reads the entry of `name` from its directory's description file.
bool FindLine(std::string_view name, std::string& content) {
  NoFileCache& cache = Missing();
  const std::string dir = DirectoryOf(name);
  uint64_t stamp = 0;
  if (cache.scopes) {
    auto it = cache.stamps.find(KeyOf(dir));
    stamp = platform::DirectoryStamp(dir.empty() ? std::string(".") : dir);
    if (stamp && it != cache.stamps.end() && it->second == stamp) return false;
  }
  uint32_t err = 0;
  File f(platform::OpenFile(dir + DESCRIPTION_FILE, platform::OPEN_READ, err));
  if (!f.IsOpen()) {
    if (stamp && (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)) cache.stamps[KeyOf(dir)] = stamp;
    return false;
  }
  if (platform::LockHandle(f.Get(), false)) return false;
  const std::string part = NamePart(name);
  LineReader reader(f.Get());
  std::string_view line;
  uint64_t offset;
  while (reader.Next(line, offset)) {
    ParsedLine p = Parse(line);
    if (platform::EqualNoCase(p.name, part)) {
      content.assign(p.content);
      return true;
    }
  }
  return false;
}

int Update(std::string_view first, std::string& second, uint32_t mode) {
  if ((mode & DESC_WRITE) && platform::EqualNoCase(NamePart(second), DESCRIPTION_FILE)) Forget(DirectoryOf(second));
  std::string found;
  bool haveLine = false;
  if ((mode & DESC_READ) && !first.empty()) {
    haveLine = FindLine(first, found);
    if (mode == DESC_READ) {
      std::string_view text = haveLine ? DescriptionText(found) : std::string_view();
      second = std::string(text.substr(0, platform::CharOffset(text, kReadMax)));
      return 0;
    }
  }
  if (!(mode & (DESC_WRITE | DESC_PRUNE))) return 0;

  std::string prefix, remainder, target;
  if (mode & DESC_NEW_TEXT) {
    if (haveLine) {
      prefix = second;
      remainder = found.substr(DescriptionText(found).size());
    } else {
      remainder = second;
    }
    target = std::string(first);
  } else {
    remainder = found;
    target = second;
  }
  const bool something = haveLine || (mode & DESC_NEW_TEXT);
  if (!something && !(mode & DESC_PRUNE)) return 0;

  const std::string fileName = FileOf(target);
  Forget(DirectoryOf(target));
  const bool existed = FileExists(fileName);
  if (!existed && !something) return 0;
  uint32_t err = 0;
  uint32_t openMode = platform::OPEN_READ | platform::OPEN_WRITE;
  if (something) openMode |= platform::OPEN_CREATE;
  File f;
  // The lock is on the file, and a rewrite puts a new file in its place: one
  // that was replaced while we waited is opened again.
  for (int attempt = 0;; ++attempt) {
    f = File(platform::OpenFile(fileName, openMode, err));
    if (!f.IsOpen()) return static_cast<int>(err);
    if (uint32_t e = platform::LockHandle(f.Get(), true)) return static_cast<int>(e);
    if (attempt == 3 || platform::HandleNamesFile(f.Get(), fileName)) break;
  }

  const std::string dir = DirectoryOf(target);
  std::string kept;
  bool removed = false;
  {
    LineReader reader(f.Get(), true);
    std::string_view line;
    uint64_t offset;
    std::string full;
    while (reader.Next(line, offset)) {
      ParsedLine p = Parse(line);
      full = dir;
      full.append(p.name.substr(0, 260));
      bool drop = platform::EqualNoCase(full, target);
      if (!drop && (mode & DESC_PRUNE)) {
        platform::FileStatus st;
        drop = platform::QueryPathInfo(full, st) == ERROR_FILE_NOT_FOUND;
      }
      if (drop) {
        removed = true;
        continue;
      }
      kept.append(line);
      if (line.back() != '\n') break;  // a last line without its line end
    }
  }

  size_t cut = remainder.find_first_of(std::string_view("\0\r\n", 3));
  if (cut != std::string::npos) remainder.resize(cut);
  const bool write = something && !(remainder.empty() && prefix.empty());
  if (write) {
    // A new line must not run on from a last line without its line end.
    if (!kept.empty() && kept.back() != '\n') {
      while (!kept.empty() && kept.back() == '\r') kept.pop_back();
      kept += "\r\n";
    }
    std::string name = NamePart(target);
    kept += target.find(' ') != std::string::npos ? "\"" + name + "\" " : name + " ";
    kept += prefix;
    kept += remainder;
    kept += "\r\n";
  }
  if (kept.empty()) {
    f.Close();
    platform::DeleteFile(fileName);
    return 0;
  }
  if (!removed && !write) return 0;
  // The old file stays whole until the new one is.
  if (uint32_t e = platform::ReplaceFileContents(fileName, kept)) {
    f.Close();
    if (!existed) platform::DeleteFile(fileName);
    return static_cast<int>(e);
  }
  f.Close();
  if (!existed) platform::SetFileMode(fileName, FILE_HIDDEN | FILE_ARCHIVED);
  return 0;
}

}  // namespace

int UpdateDescriptions(std::string_view first, std::string& second, uint32_t mode) {
  MustComplete hold;
  try {
    return Update(first, second, mode);
  } catch (const std::bad_alloc&) {
    return RESULT_ERROR;
  }
}

DescriptionScope::DescriptionScope() { ++Missing().scopes; }

DescriptionScope::~DescriptionScope() {
  if (--Missing().scopes == 0) Missing().stamps.clear();
}

int MoveDescription(std::string_view from, std::string& to, uint64_t before, uint64_t after) {
  NoFileCache& cache = Missing();
  if (cache.scopes && before && after && !platform::EqualNoCase(NamePart(from), DESCRIPTION_FILE) &&
      !platform::EqualNoCase(NamePart(to), DESCRIPTION_FILE)) {
    auto it = cache.stamps.find(KeyOf(DirectoryOf(from)));
    if (it != cache.stamps.end() && it->second == before) {
      // Nobody else changed the directory: it still has no description
      // file, as of its time after the move.
      it->second = after;
      return 0;
    }
  }
  return UpdateDescriptions(from, to, DESC_READ | DESC_WRITE);
}

bool LoadDescriptions(DirList& list, std::string_view spec) {
  uint32_t err = 0;
  File f(platform::OpenFile(FileOf(spec), platform::OPEN_READ, err));
  if (!f.IsOpen() || platform::LockHandle(f.Get(), false)) return true;
  MustComplete hold;
  const size_t limit = platform::IsConsole(1) ? static_cast<size_t>(std::max(2, ScreenColumns() - 40)) : 32767;
  try {
    // Entries by name, in list order; Linux may hold names that differ in case only.
    std::unordered_map<std::string, std::vector<uint32_t>> byName;
    byName.reserve(list.Count());
    for (uint32_t i = 0; i < list.Count(); ++i) byName[platform::SortKeyNoCase(list.Name(list.entries[i]))].push_back(i);
    LineReader reader(f.Get());
    std::string_view line;
    uint64_t offset;
    while (reader.Next(line, offset)) {
      ParsedLine p = Parse(line);
      auto it = byName.find(platform::SortKeyNoCase(p.name));
      if (it == byName.end()) continue;
      for (uint32_t index : it->second) {
        DirEntry& e = list.entries[index];
        if (e.description) continue;
        std::string_view text = DescriptionText(p.content);
        if (text.empty()) break;
        e.description = static_cast<uint32_t>(list.descriptions.size());
        if (platform::DisplayWidth(text) > limit) {
          list.descriptions.append(text.substr(0, platform::CutToWidth(text, limit - 1)));
          list.descriptions.push_back('\x10');
        } else {
          list.descriptions.append(text);
        }
        list.descriptions.push_back('\0');
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    ReportError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return true;
}

}  // namespace qora

namespace qora {
bool GetDescription(std::string_view fullName, std::string& text) {
  text.clear();
  UpdateDescriptions(fullName, text, DESC_READ);
  return !text.empty();
}
}  // namespace qora
