// QueryProgramType: what kind of program a file is, from its first bytes.
#include <cstring>
#include <map>

#include "core/types.h"
#include "exec/exec.h"
#include "platform/files.h"
#include "platform/hostfiles.h"
#include "platform/io.h"

namespace qora {

namespace {

// Builds the number most significant byte first: big-endian fields are walked forwards,
// little-endian ones backwards. The bytes 34 12 at width 2 give 0x1234 when big is false and
// 0x3412 when it is true. Nothing here checks the range, so callers test the string's size before
// they ask.
uint64_t Get(const std::string& b, size_t at, size_t width, bool big) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) {
    uint8_t c = static_cast<uint8_t>(b[at + (big ? i : width - 1 - i)]);
    v = (v << 8) | c;
  }
  return v;
}

// GUI toolkits whose use makes an ELF program a windowed (Presentation
// Manager) one. X11 and Wayland client libraries alone do not: xauth, xclip
// and xrandr are text programs.
bool WindowingLibrary(std::string_view name) {
  // Compared as case-sensitive prefixes, so the version after the name is free: "libgtk-3.so.0"
  // matches "libgtk-". The closing dot or dash keeps longer names of other libraries from
  // matching.
  static const char* const kPrefixes[] = {"libgtk-", "libgdk-", "libQtGui.", "libQt5Gui.", "libQt6Gui.",
                                          "libQt5Widgets.", "libQt6Widgets.", "libwx_", "libfltk.", "libtk8."};
  for (const char* p : kPrefixes)
    if (name.substr(0, std::strlen(p)) == p) return true;
  return false;
}

// 2 for a text program, 3 for one that links a windowing library, or
// -ERROR_BAD_EXE_FORMAT for a header that does not hold together.
int ElfType(ProgramImage& img) {
  // 64 bytes hold the larger, 64-bit header; a 32-bit one needs only 52, hence the second size
  // test once the class is known.
  std::string h = img.Read(0, 64);
  if (h.size() < 52) return -static_cast<int>(ERROR_BAD_EXE_FORMAT);
  int cls = h[4], data = h[5];
  if ((cls != 1 && cls != 2) || (data != 1 && data != 2) || h[6] != 1) return -static_cast<int>(ERROR_BAD_EXE_FORMAT);
  bool is64 = cls == 2, big = data == 2;
  if (is64 && h.size() < 64) return -static_cast<int>(ERROR_BAD_EXE_FORMAT);
  uint64_t type = Get(h, 0x10, 2, big);
  // Only fixed-address executables (2) and shared objects (3) pass; position-independent programs
  // carry type 3. Object files and core dumps are refused.
  if (type != 2 && type != 3) return -static_cast<int>(ERROR_BAD_EXE_FORMAT);
  uint64_t phoff = is64 ? Get(h, 0x20, 8, big) : Get(h, 0x1C, 4, big);
  uint64_t phentsize = Get(h, is64 ? 0x36 : 0x2A, 2, big);
  uint64_t phnum = Get(h, is64 ? 0x38 : 0x2C, 2, big);
  size_t want = is64 ? 56 : 32;
  // The entry size must be the exact one for the class, since the field offsets below rely on it.
  // The cap on the count bounds the next read to 4096 * 56 = 229376 bytes.
  if (phnum == 0 || phentsize != want || phnum > 4096) return -static_cast<int>(ERROR_BAD_EXE_FORMAT);
  std::string ph = img.Read(phoff, phnum * phentsize);
  if (ph.size() != phnum * phentsize) return -static_cast<int>(ERROR_BAD_EXE_FORMAT);

  struct Load {
    uint64_t vaddr, offset, size;
  };
  std::vector<Load> loads;
  uint64_t dynOff = 0, dynSize = 0;
  for (uint64_t i = 0; i < phnum; ++i) {
    size_t e = static_cast<size_t>(i * phentsize);
    uint64_t ptype = Get(ph, e, 4, big);
    uint64_t off = is64 ? Get(ph, e + 8, 8, big) : Get(ph, e + 4, 4, big);
    uint64_t vaddr = is64 ? Get(ph, e + 16, 8, big) : Get(ph, e + 8, 4, big);
    uint64_t filesz = is64 ? Get(ph, e + 32, 8, big) : Get(ph, e + 16, 4, big);
    // Loadable segments are kept because the dynamic section gives its string table as a memory
    // address, which only they can turn into a file offset.
    if (ptype == 1) loads.push_back({vaddr, off, filesz});
    if (ptype == 2) {
      dynOff = off;
      dynSize = filesz;
    }
  }
  if (!dynSize) return PROG_WINDOWCOMPAT;  // statically linked
  // A read cut short by the cap or the end of the file is harmless: the loop below takes whole
  // entries only.
  std::string dyn = img.Read(dynOff, static_cast<size_t>(std::min<uint64_t>(dynSize, 65536)));
  size_t entry = is64 ? 16 : 8, word = is64 ? 8 : 4;
  uint64_t strtab = 0;
  std::vector<uint64_t> needed;
  for (size_t at = 0; at + entry <= dyn.size(); at += entry) {
    uint64_t tag = Get(dyn, at, word, big), val = Get(dyn, at + word, word, big);
    if (tag == 0) break;
    // Only an offset into the string table, whose address (tag 5) may come later in the list, so
    // names are looked up after the loop.
    if (tag == 1) needed.push_back(val);
    if (tag == 5) strtab = val;
  }
  uint64_t strOff = 0;
  bool mapped = false;
  for (const auto& l : loads)
    if (strtab >= l.vaddr && strtab < l.vaddr + l.size) {
      // With a segment at address 0x3000 stored at offset 0x2000, a table at 0x3100 lies at file
      // offset 0x2100.
      strOff = strtab - l.vaddr + l.offset;
      mapped = true;
    }
  if (!mapped) return PROG_WINDOWCOMPAT;
  for (uint64_t n : needed) {
    std::string name = img.Read(strOff + n, 64);
    // Without a NUL in the 64 bytes, find gives npos and the whole piece stays, which is enough
    // for a prefix test.
    name = name.substr(0, name.find('\0'));
    if (WindowingLibrary(name)) return PROG_PM;
  }
  return PROG_WINDOWCOMPAT;
}

// New-style executables behind an MZ stub: Windows (PE), OS/2 (LX, or NE
// with its application type), or a plain DOS program.
int MzType(ProgramImage& img) {
  std::string mz = img.Read(0, 64);
  if (mz.size() < 0x40) return PROG_DOS;
  // The stub's field at 0x3C holds the file offset of the newer header. If nothing recognisable is
  // there, the file counts as plain DOS.
  uint64_t ne = Get(mz, 0x3C, 4, false);
  std::string h = img.Read(ne, 64);
  if (h.size() >= 4 && h.compare(0, 4, std::string("PE\0\0", 4)) == 0) return PROG_WINDOWS;
  if (h.size() >= 0x14 && h.compare(0, 2, "LX") == 0) {
    // The application type sits in bits 8 to 10 of the module flags: 0x300 >> 8 & 7 gives 3.
    int t = static_cast<int>((Get(h, 0x10, 4, false) >> 8) & 7);
    return t >= 1 && t <= 3 ? t : PROG_UNSPECIFIED;
  }
  if (h.size() < 0x40 || h.compare(0, 2, "NE") != 0) return PROG_DOS;
  int app = h[0x0D] & 7;
  if (app >= 1 && app <= 3) return app;
  // Unmarked: a Presentation Manager program is one that imports PMWIN.
  uint64_t count = Get(h, 0x1E, 2, false);
  // Both tables are located relative to the NE header. Each two-byte module reference is in turn
  // an offset into the imported names.
  uint64_t modTable = ne + Get(h, 0x28, 2, false);
  uint64_t names = ne + Get(h, 0x2A, 2, false);
  std::string refs = img.Read(modTable, static_cast<size_t>(count * 2));
  for (size_t i = 0; i + 2 <= refs.size(); i += 2) {
    std::string name = img.Read(names + Get(refs, i, 2, false), 6);
    // Imported names start with their length, so comparing six bytes with the 5 in front matches
    // PMWIN exactly, not a longer name beginning with it.
    if (name == std::string("\x05PMWIN", 6)) return PROG_PM;
  }
  if (h[0x36] == 2) return PROG_WINDOWS;
  return PROG_UNSPECIFIED;
}

// The file's first kilobyte is read at once: it holds the "#!" line and,
// for most programs, the headers the type is decided by.
class FileImage : public ProgramImage {
 public:
  // Takes over the handle; the destructor closes it.
  explicit FileImage(int fd) : fd_(fd) { head_ = ReadAt(0, 1024); }
  ~FileImage() override { platform::CloseHandle(fd_); }
  std::string Read(uint64_t offset, size_t size) override {
    if (offset + size <= head_.size()) return head_.substr(static_cast<size_t>(offset), size);
    return ReadAt(offset, size);
  }
  const std::string& Head() const { return head_; }

 private:
  std::string ReadAt(uint64_t offset, size_t size) {
    std::string out(size, '\0');
    size_t done = 0;
    // One read may return less than asked. End of file or an error ends the loop, and callers
    // notice only through a shorter string.
    while (done < size) {
      long n = platform::ReadHandleAt(fd_, out.data() + done, size - done, static_cast<long>(offset + done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    out.resize(done);
    return out;
  }

  int fd_;
  std::string head_;
};

// Only s is folded, so the suffix must be passed in lower case.
bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
  return true;
}

}  // namespace

int ProgramTypeOfImage(ProgramImage& img, bool executable) {
  std::string head = img.Read(0, 4);
  int type;
  if (head.size() >= 4 && head.compare(0, 4, "\x7f" "ELF") == 0) {
    type = ElfType(img);
    if (type >= 0 && !executable) return -static_cast<int>(ERROR_ACCESS_DENIED);
  } else if (head.size() >= 2 && head.compare(0, 2, "#!") == 0) {
    if (!executable) return -static_cast<int>(ERROR_ACCESS_DENIED);
    type = PROG_WINDOWCOMPAT;
  } else if (head.size() >= 2 && head.compare(0, 2, "MZ") == 0) {
    type = MzType(img);
  } else {
    return -static_cast<int>(ERROR_BAD_EXE_FORMAT);
  }
  // Negative values are error codes and bypass the mask, which would garble them.
  return type < 0 ? type : (type & 0x423);
}

int QueryProgramType(std::string_view path) {
  // Decided by name before the file is opened, so even a missing .bat gets this answer.
  if (EndsWithNoCase(path, ".bat")) return PROG_DOS;
  uint32_t err = 0;
  int fd = platform::OpenFile(path, platform::OPEN_READ, err);
  if (fd < 0) return -static_cast<int>(err ? err : ERROR_FILE_NOT_FOUND);
  FileImage img(fd);
  return ProgramTypeOfImage(img, platform::IsExecutableFile(path));
}

int QueryHostProgramType(const std::string& hostPath, bool& shellScript, const platform::FileVersion* runnable) {
  // A program run again (a batch file's loop) is known while its file is
  // the same: same identity, size and times, and still runnable.
  struct Known {
    platform::FileVersion version;
    bool executable;
    int type;
    bool shellScript;
  };
  static std::map<std::string, Known> known;
  platform::FileVersion version;
  bool executable = runnable != nullptr;
  if (runnable) version = *runnable;
  // A version handed in by the caller also vouches that the file is runnable, and saves asking the
  // disk again.
  const bool versioned = runnable || platform::HostFileVersion(hostPath, version, executable);
  if (versioned) {
    auto it = known.find(hostPath);
    // The executable flag must match too, because a refusal for lack of it is remembered like any
    // other answer.
    if (it != known.end() && it->second.version == version && it->second.executable == executable) {
      shellScript = it->second.shellScript;
      return it->second.type;
    }
  }
  shellScript = false;
  uint32_t err = 0;
  int fd = platform::OpenHostFileForReading(hostPath, err);
  if (fd < 0) return EndsWithNoCase(hostPath, ".bat") ? PROG_DOS : -static_cast<int>(err ? err : ERROR_FILE_NOT_FOUND);
  FileImage img(fd);
  int type;
  shellScript = platform::IsShellScriptStart(img.Head());
  // The script test comes first, so it wins over a .bat name and skips the executable check.
  if (shellScript) type = PROG_WINDOWCOMPAT;
  else if (EndsWithNoCase(hostPath, ".bat")) type = PROG_DOS;
  else type = ProgramTypeOfImage(img, versioned ? executable : platform::IsExecutableHostFile(hostPath));
  if (versioned) {
    // Emptying the whole map keeps it to 64 entries; a dropped program is merely read again.
    if (known.size() >= 64) known.clear();
    known[hostPath] = Known{version, executable, type, shellScript};
  }
  return type;
}

}  // namespace qora
