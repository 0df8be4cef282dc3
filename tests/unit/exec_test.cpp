#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/types.h"
#include "exec/exec.h"
#include "platform/dircache.h"
#include "platform/fileops.h"
#include "platform/files.h"
#include "platform/io.h"
#include "platform/names.h"
#include "platform/runtime_dir.h"
#include "temp_dir.h"

using namespace qora;

namespace {

struct Image : ProgramImage {
  std::string bytes;
  std::string Read(uint64_t offset, size_t size) override {
    if (offset >= bytes.size()) return std::string();
    return bytes.substr(offset, size);
  }
  void Put(size_t at, uint64_t v, size_t width) {
    if (bytes.size() < at + width) bytes.resize(at + width, '\0');
    for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void PutText(size_t at, std::string_view s) {
    if (bytes.size() < at + s.size()) bytes.resize(at + s.size(), '\0');
    std::memcpy(bytes.data() + at, s.data(), s.size());
  }
};

// A little-endian ELF64 executable: one PT_LOAD over the whole file and a
// PT_DYNAMIC naming `needed` (empty: statically linked).
Image Elf64(std::string_view needed) {
  Image img;
  img.PutText(0, std::string_view("\x7f" "ELF\x02\x01\x01", 7));
  img.Put(0x10, 2, 2);     // ET_EXEC
  img.Put(0x20, 64, 8);    // e_phoff
  img.Put(0x36, 56, 2);    // e_phentsize
  img.Put(0x38, needed.empty() ? 1 : 2, 2);
  img.Put(64, 1, 4);       // PT_LOAD: vaddr 0x1000 is file offset 0
  img.Put(64 + 16, 0x1000, 8);
  img.Put(64 + 32, 0x400, 8);
  img.Put(0x3FF, 0, 1);
  if (!needed.empty()) {
    size_t dyn = 0x100, str = 0x200;
    img.Put(120, 2, 4);    // PT_DYNAMIC
    img.Put(120 + 8, dyn, 8);
    img.Put(120 + 32, 48, 8);
    img.Put(dyn, 1, 8);    // DT_NEEDED, name at 1
    img.Put(dyn + 8, 1, 8);
    img.Put(dyn + 16, 5, 8);  // DT_STRTAB
    img.Put(dyn + 24, 0x1000 + str, 8);
    img.PutText(str + 1, needed);
  }
  return img;
}

// An MZ stub with a new header of the given signature at 0x80.
Image Mz(std::string_view sig) {
  Image img;
  img.PutText(0, "MZ");
  img.Put(0x3C, sig.empty() ? 0 : 0x80, 4);
  img.Put(0x7F, 0, 1);
  if (!sig.empty()) {
    img.PutText(0x80, sig);
    img.Put(0x80 + 0x60, 0, 1);
  }
  return img;
}

constexpr int Failed(uint32_t err) { return -static_cast<int>(err); }

}  // namespace

TEST(SplitTail, CRuntimeRules) {
  struct Case {
    const char* tail;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"  a\tb  ", {"a", "b"}},
      {"\"a b\" c", {"a b", "c"}},
      {"x\"y z\"w", {"xy zw"}},
      {"\"\" a", {"", "a"}},
      {"\\\"q\\\"", {"\"q\""}},
      {"a\\b c\\", {"a\\b", "c\\"}},
      {"\"open to the end", {"open to the end"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitTail(c.tail), c.args) << c.tail;
}

TEST(ProgramType, ElfScriptsAndOtherFiles) {
  Image stat = Elf64("");
  EXPECT_EQ(ProgramTypeOfImage(stat, true), PROG_WINDOWCOMPAT);
  EXPECT_EQ(ProgramTypeOfImage(stat, false), Failed(ERROR_ACCESS_DENIED));
  Image libc = Elf64("libc.so.6");
  EXPECT_EQ(ProgramTypeOfImage(libc, true), PROG_WINDOWCOMPAT);
  // X11 and Wayland clients are text programs; a GUI toolkit makes a
  // windowed one.
  for (const char* lib : {"libX11.so.6", "libxcb.so.1", "libXrandr.so.2", "libwayland-client.so.0"}) {
    Image img = Elf64(lib);
    EXPECT_EQ(ProgramTypeOfImage(img, true), PROG_WINDOWCOMPAT) << lib;
  }
  for (const char* lib : {"libgtk-3.so.0", "libQt5Widgets.so.5", "libQt6Gui.so.6", "libwx_gtk3u_core-3.2.so.0",
                          "libfltk.so.1.3", "libtk8.6.so"}) {
    Image img = Elf64(lib);
    EXPECT_EQ(ProgramTypeOfImage(img, true), PROG_PM) << lib;
  }

  Image script;
  script.PutText(0, "#!/bin/sh\n");
  EXPECT_EQ(ProgramTypeOfImage(script, true), PROG_WINDOWCOMPAT);
  EXPECT_EQ(ProgramTypeOfImage(script, false), Failed(ERROR_ACCESS_DENIED));
  Image text;
  text.PutText(0, "hello\n");
  EXPECT_EQ(ProgramTypeOfImage(text, true), Failed(ERROR_BAD_EXE_FORMAT));
}

TEST(ProgramType, BadElfHeaders) {
  Image truncated;
  truncated.PutText(0, std::string_view("\x7f" "ELF\x02\x01\x01", 7));
  EXPECT_EQ(ProgramTypeOfImage(truncated, true), Failed(ERROR_BAD_EXE_FORMAT));
  Image badClass = Elf64("");
  badClass.Put(4, 9, 1);
  EXPECT_EQ(ProgramTypeOfImage(badClass, true), Failed(ERROR_BAD_EXE_FORMAT));
  Image phOutside = Elf64("");
  phOutside.Put(0x20, 0x100000, 8);
  EXPECT_EQ(ProgramTypeOfImage(phOutside, true), Failed(ERROR_BAD_EXE_FORMAT));
}

TEST(ProgramType, MzFamily) {
  Image dos = Mz("");
  EXPECT_EQ(ProgramTypeOfImage(dos, false), PROG_DOS);
  Image pe = Mz(std::string_view("PE\0\0", 4));
  EXPECT_EQ(ProgramTypeOfImage(pe, false), PROG_WINDOWS);

  Image lx = Mz("LX");
  lx.Put(0x80 + 0x10, 0x200, 4);  // window-compatible
  EXPECT_EQ(ProgramTypeOfImage(lx, false), PROG_WINDOWCOMPAT);

  // An unmarked NE file that imports PMWIN is a Presentation Manager program.
  Image ne = Mz("NE");
  ne.Put(0x80 + 0x1E, 2, 2);     // two module references
  ne.Put(0x80 + 0x28, 0x40, 2);  // module reference table
  ne.Put(0x80 + 0x2A, 0x50, 2);  // imported names
  ne.Put(0x80 + 0x40, 1, 2);
  ne.Put(0x80 + 0x42, 5, 2);
  ne.PutText(0x80 + 0x51, "\x03" "DOS\x05PMWIN");
  EXPECT_EQ(ProgramTypeOfImage(ne, false), PROG_PM);
  ne.PutText(0x80 + 0x55, "\x05PMXXX");
  EXPECT_EQ(ProgramTypeOfImage(ne, false), PROG_UNSPECIFIED);
  ne.Put(0x80 + 0x36, 2, 1);     // target system: Windows
  EXPECT_EQ(ProgramTypeOfImage(ne, false), PROG_WINDOWS);
}

TEST(NamedObjects, FileNameRule) {
  EXPECT_EQ(platform::NamedObjectFileName("\\SHAREMEM\\AQORA32"), "sharemem.aqora32");
  EXPECT_EQ(platform::NamedObjectFileName("\\PIPE\\PQORA32.01A"), "pipe.pqora32.01a");
}

// Program search looks names up ignoring case in directories of any size.
TEST(DirectoryCache, NamesIgnoringCase) {
  qora::testing::TempDir dir;
  for (const char* n : {"Makefile", "notes.TXT", "notes", "zz", "a"}) dir.Write(n, "");
  std::string host = dir.Host().string();
  EXPECT_EQ(platform::FindNameIgnoringCase(host, "MAKEFILE"), "Makefile");
  EXPECT_EQ(platform::FindNameIgnoringCase(host, "notes.txt"), "notes.TXT");
  EXPECT_EQ(platform::FindNameIgnoringCase(host, "NOTES"), "notes");
  EXPECT_EQ(platform::FindNameIgnoringCase(host, "note"), "");
  EXPECT_TRUE(platform::AnyNameWithPrefixIgnoringCase(host, "NOTES."));
  EXPECT_TRUE(platform::AnyNameWithPrefixIgnoringCase(host, "Z"));
  EXPECT_FALSE(platform::AnyNameWithPrefixIgnoringCase(host, "MAKEFILE."));
  EXPECT_FALSE(platform::AnyNameWithPrefixIgnoringCase(host, "zzz"));
  EXPECT_EQ(platform::FindNameIgnoringCase(host + "/missing", "a"), "");
}

// A name about to be made is looked up in its directory's listing first; the
// answer is the one the name itself gives: an exact match wins, another case
// is found, a name without letters or with a trailing dot still resolves.
TEST(DirectoryCache, NewNamesResolveAsAnyName) {
  qora::testing::TempDir dir;
  for (const char* n : {"Mixed.txt", "same.txt", "SAME.txt", "b", "123"}) dir.Write(n, "");
  const std::string host = dir.Host().string();
  const struct {
    const char* name;
    const char* host;  // relative to the directory
    bool missing;
  } cases[] = {{"mixed.TXT", "Mixed.txt", false}, {"same.txt", "same.txt", false}, {"SAME.txt", "SAME.txt", false},
               {"Same.Txt", nullptr, false},       {"new.txt", "new.txt", true},      {"123", "123", false},
               {"456", "456", true},               {"b.", "b", false},                {"none\\x.txt", "none/x.txt", true}};
  for (const auto& c : cases) {
    for (bool expectNew : {false, true}) {
      const platform::ResolvedFile f(dir.ShellName(c.name), expectNew);
      if (c.host) EXPECT_EQ(f.Host(), host + "/" + c.host) << c.name << expectNew;
      else EXPECT_TRUE(f.Host() == host + "/same.txt" || f.Host() == host + "/SAME.txt") << f.Host();
      EXPECT_EQ(f.Missing(), c.missing) << c.name << expectNew;
    }
  }
}

// The shell's own creations, renames and deletions keep a listing current
// without reading the directory again; a change by someone else still shows.
TEST(DirectoryCache, FollowsOwnChangesAndSeesOthers) {
  qora::testing::TempDir dir;
  dir.Write("old.txt", "");
  const std::string host = dir.Host().string();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a settled listing
  EXPECT_EQ(platform::FindNameIgnoringCase(host, "OLD.TXT"), "old.txt");

  uint32_t err = 0;
  int fd = platform::OpenFile(dir.ShellName("Made.Txt"), platform::OPEN_WRITE | platform::OPEN_CREATE, err);
  ASSERT_GE(fd, 0);
  platform::CloseHandle(fd);
  EXPECT_EQ(platform::FindNameIgnoringCase(host, "made.txt"), "Made.Txt");
  EXPECT_EQ(platform::MoveEntry(dir.ShellName("old.txt"), dir.ShellName("Renamed.txt")), 0u);
  EXPECT_EQ(platform::FindNameIgnoringCase(host, "old.txt"), "");
  EXPECT_EQ(platform::FindNameIgnoringCase(host, "RENAMED.TXT"), "Renamed.txt");
  EXPECT_EQ(platform::DeleteFile(dir.ShellName("Made.Txt")), 0u);
  EXPECT_EQ(platform::FindNameIgnoringCase(host, "made.txt"), "");
  EXPECT_EQ(platform::CreateDir(dir.ShellName("Sub")), 0u);
  EXPECT_EQ(platform::FindNameIgnoringCase(host, "SUB"), "Sub");

  // Someone else's file, once the clock has moved on from our last change.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  dir.Write("Foreign.TXT", "");
  EXPECT_EQ(platform::FindNameIgnoringCase(host, "foreign.txt"), "Foreign.TXT");
  std::filesystem::remove(dir.Host() / "Sub");
  EXPECT_EQ(platform::FindNameIgnoringCase(host, "sub"), "");
}

// Names a search found are deleted by its status, relative to their
// directory, one directory after another; what needs the look-up still gets
// it, and the kept listing follows every deletion.
TEST(DirectoryCache, DeletingFoundFiles) {
  qora::testing::TempDir dir;
  std::filesystem::create_directory(dir.Host() / "a");
  std::filesystem::create_directory(dir.Host() / "b");
  for (const char* f : {"a/One.txt", "b/Two.txt", "a/Three.txt", "a/ro.txt", "a/Four.txt", "a/Gone.txt",
                        "a/Two.txt", "b/Three.txt"})  // the last two: namesakes in the other directory
    dir.Write(f, "");
  std::filesystem::permissions(dir.Host() / "a/ro.txt", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  const std::string a = (dir.Host() / "a").string();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a settled listing
  EXPECT_EQ(platform::FindNameIgnoringCase(a, "ONE.TXT"), "One.txt");

  const struct {
    const char* name;  // as the search gives it
    uint32_t result;
    bool gone;
  } cases[] = {
      {"a/One.txt", 0, true},
      {"b/Two.txt", 0, true},
      {"a/Three.txt", 0, true},
      {"a/ro.txt", ERROR_ACCESS_DENIED, false},
      {"A/Four.txt", 0, true},  // the directory under another case
      {"a/Gone.txt", ERROR_FILE_NOT_FOUND, true},
  };
  platform::FileDeleter deleter;
  for (const auto& c : cases) {
    const std::string name = dir.ShellName(c.name);
    platform::FileStatus found;
    ASSERT_EQ(platform::QueryPathInfo(name, found), 0u) << c.name;
    if (c.result == ERROR_FILE_NOT_FOUND) std::filesystem::remove(dir.Host() / "a/Gone.txt");
    EXPECT_EQ(deleter.DeleteFile(name, found), c.result) << c.name;
    std::string host = c.name;
    host[0] = static_cast<char>(std::tolower(host[0]));
    EXPECT_EQ(std::filesystem::exists(dir.Host() / host), !c.gone) << c.name;
  }
  EXPECT_EQ(platform::FindNameIgnoringCase(a, "one.txt"), "");
  EXPECT_EQ(platform::FindNameIgnoringCase(a, "four.txt"), "");
  EXPECT_EQ(platform::FindNameIgnoringCase(a, "RO.TXT"), "ro.txt");
  EXPECT_TRUE(std::filesystem::exists(dir.Host() / "a/Two.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir.Host() / "b/Three.txt"));
}

// A large directory's listing is saved for the next process; a saved listing
// that no longer fits the directory is not used, and the shell's own changes
// are saved on top of it.
TEST(DirectoryCache, SavedListingsOfLargeDirectories) {
  qora::testing::TempDir dir;
  for (int i = 0; i < 1500; ++i) dir.Write("File" + std::to_string(i) + ".txt", "");
  const std::string host = dir.Host().string();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(platform::FindNameIgnoringCase(host, "FILE7.TXT"), "File7.txt");
  std::string run;
  ASSERT_EQ(platform::RuntimeDirectory(run), 0u);
  bool saved = false;
  for (const auto& e : std::filesystem::directory_iterator(run))
    saved = saved || e.path().filename().string().rfind("dircache.", 0) == 0;
  EXPECT_TRUE(saved);

  // Our own changes, then a fresh process's view (the kept listing dropped
  // by a foreign change that is then undone is not possible here, so the
  // saved file is checked by looking up names it must and must not hold).
  uint32_t err = 0;
  int fd = platform::OpenFile(dir.ShellName("Added.TXT"), platform::OPEN_WRITE | platform::OPEN_CREATE, err);
  ASSERT_GE(fd, 0);
  platform::CloseHandle(fd);
  EXPECT_EQ(platform::DeleteFile(dir.ShellName("File9.txt")), 0u);
  EXPECT_EQ(platform::FindNameIgnoringCase(host, "added.txt"), "Added.TXT");
  EXPECT_EQ(platform::FindNameIgnoringCase(host, "file9.txt"), "");
  EXPECT_TRUE(platform::AnyNameWithPrefixIgnoringCase(host, "file14"));

  // Someone else's change makes the saved listing stale: the directory is
  // read again.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  dir.Write("Other.txt", "");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(platform::FindNameIgnoringCase(host, "OTHER.TXT"), "Other.txt");
}
