// The attribute mapping: the write bit, user.DOSATTRIB, dot names and the
// archive-bit rule.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/attributes.h"
#include "platform/names.h"

namespace qora::platform {
namespace {

// Each row names only the members that differ from the defaults; the first row shows that a
// default state is a writable plain file.
TEST(MapAttributes, Table) {
  // Stored 0x27 is 1 + 2 + 4 + 0x20, and the result loses the 1 because the owner may write. In
  // the last two rows a modify time equal to the archive time (5 and 5) leaves the archive bit
  // off, while 9 against 5 turns it on.
  struct {
    HostAttrState s;
    uint8_t want;
  } cases[] = {
      {{}, FILE_ARCHIVED},                                                   // a plain file
      {{.isDirectory = true}, FILE_DIRECTORY},                               // no archive on directories
      {{.ownerWritable = false}, FILE_READONLY | FILE_ARCHIVED},
      {{.dotName = true}, FILE_HIDDEN | FILE_ARCHIVED},                      // dot files are hidden
      {{.dotName = true, .hasStored = true, .stored = 0}, 0},                // unless stored says otherwise
      {{.hasStored = true, .stored = 0x27}, FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED},  // R comes from the mode
      {{.hasStored = true, .stored = 0, .hasArchiveTime = true, .archiveTime = 5, .modifyTime = 5}, 0},
      {{.hasStored = true, .stored = 0, .hasArchiveTime = true, .archiveTime = 5, .modifyTime = 9}, FILE_ARCHIVED},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) EXPECT_EQ(MapAttributes(cases[i].s), cases[i].want) << i;
}

// The text is hexadecimal without padding, and the parser insists on the 0x prefix, so "22" is
// refused.
TEST(DosAttrib, Text) {
  EXPECT_EQ(DosAttribText(0x22), "0x22");
  EXPECT_EQ(DosAttribText(0x2), "0x2");
  uint8_t a = 0;
  EXPECT_TRUE(ParseDosAttrib("0x26", a));
  EXPECT_EQ(a, 0x26);
  // The explicit length of 7 keeps the bytes behind the NUL in the view; a plain literal would end
  // at "0x20" and test nothing more.
  EXPECT_TRUE(ParseDosAttrib(std::string_view("0x20\0\x03\x00", 7), a));  // Samba's record after the text
  EXPECT_EQ(a, 0x20);
  EXPECT_FALSE(ParseDosAttrib("22", a));
}

// Works on real files, so the temporary directory must support user extended attributes. The
// process id keeps test processes running side by side apart.
class OnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("qora-attr-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "f.txt") << "x";
    std::ofstream(dir_ / ".dot") << "x";
    name_ = ShellPath((dir_ / "f.txt").string());
  }
  void TearDown() override {
    // Undoes a read-only setting a test left behind. This overload throws when f.txt is missing,
    // so tests must not delete it.
    std::filesystem::permissions(dir_ / "f.txt", std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    std::filesystem::remove_all(dir_);
  }
  // Reads the attribute directly, without the code under test. A missing attribute and a value
  // over 32 bytes both give an empty string.
  std::string Stored() {
    char buf[32];
    ssize_t n = ::getxattr((dir_ / "f.txt").c_str(), "user.DOSATTRIB", buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
  }
  std::filesystem::path dir_;
  std::string name_;
};

TEST_F(OnDisk, RoundTrip) {
  uint32_t a = 0;
  ASSERT_EQ(QueryFileMode(name_, a), 0u);
  EXPECT_EQ(a, FILE_ARCHIVED);
  ASSERT_EQ(QueryFileMode(ShellPath((dir_ / ".dot").string()), a), 0u);
  EXPECT_EQ(a, FILE_HIDDEN | FILE_ARCHIVED);

  ASSERT_EQ(SetFileMode(name_, FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED), 0u);
  // The text records the read-only bit too (1 + 2 + 4 + 0x20), although a query takes that bit
  // from the file's mode.
  EXPECT_EQ(Stored(), "0x27");
  auto perms = std::filesystem::status(dir_ / "f.txt").permissions();
  EXPECT_EQ(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
  ASSERT_EQ(QueryFileMode(name_, a), 0u);
  EXPECT_EQ(a, FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED);

  // Leaving out FILE_READONLY has to give the owner's write bit back.
  ASSERT_EQ(SetFileMode(name_, FILE_HIDDEN), 0u);
  ASSERT_EQ(QueryFileMode(name_, a), 0u);
  EXPECT_EQ(a, FILE_HIDDEN);
  EXPECT_NE(std::filesystem::status(dir_ / "f.txt").permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none);
}

TEST_F(OnDisk, ArchiveComesBackAfterAChange) {
  ASSERT_EQ(SetFileMode(name_, 0), 0u);
  // Starts at 1 so that the 0 checked below must come from the query.
  uint32_t a = 1;
  ASSERT_EQ(QueryFileMode(name_, a), 0u);
  EXPECT_EQ(a, 0u);
  // Another program writes the file.
  auto t = std::filesystem::last_write_time(dir_ / "f.txt");
  // Moves the modify time past the one noted when the archive bit was cleared, without waiting for
  // the clock.
  std::filesystem::last_write_time(dir_ / "f.txt", t + std::chrono::seconds(3));
  ASSERT_EQ(QueryFileMode(name_, a), 0u);
  EXPECT_EQ(a, FILE_ARCHIVED);
}

// A file just made and still open gets what the name-based setting gives a
// new file, without that setting's look-ups.
TEST_F(OnDisk, ANewFileGetsWhatSetFileModeGives) {
  // Gives "-" for a missing attribute, so that it differs from an empty one.
  auto xattr = [](const std::filesystem::path& p, const char* name) {
    char buf[64];
    ssize_t n = ::getxattr(p.c_str(), name, buf, sizeof buf);
    return n < 0 ? std::string("-") : std::string(buf, static_cast<size_t>(n));
  };
  std::filesystem::create_directories(dir_ / "byname");
  std::filesystem::create_directories(dir_ / "open");
  const uint32_t values[] = {FILE_ARCHIVED, FILE_HIDDEN | FILE_ARCHIVED, FILE_SYSTEM | FILE_ARCHIVED,
                             FILE_READONLY | FILE_ARCHIVED, FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED,
                             0, FILE_HIDDEN, FILE_READONLY};
  // Runs through 0 to 15, two base names by eight values, so no file is used twice.
  int n = 0;
  for (const char* base : {"n.txt", ".n"}) {
    for (uint32_t want : values) {
      const std::string file = base + std::to_string(n++);
      const auto byName = dir_ / "byname" / file, open = dir_ / "open" / file;
      std::ofstream(byName) << "x";
      ASSERT_EQ(SetFileMode(ShellPath(byName.string()), want), 0u) << file;
      // Mode 0666 less the umask is also what the stream above creates, so the permissions
      // compared later start out equal.
      int fd = ::open(open.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, "x", 1), 1);
      // Comes after the write, because a later write would move the modify time again and could
      // bring the archive bit back.
      EXPECT_EQ(SetNewFileMode(fd, ShellPath(open.string()), want), 0u) << file;
      ::close(fd);
      uint32_t a = 0, b = 0;
      ASSERT_EQ(QueryFileMode(ShellPath(byName.string()), a), 0u);
      ASSERT_EQ(QueryFileMode(ShellPath(open.string()), b), 0u);
      EXPECT_EQ(a, b) << file;
      EXPECT_EQ(xattr(byName, "user.DOSATTRIB"), xattr(open, "user.DOSATTRIB")) << file;
      // Compares only whether the attribute exists, since the two files were written at different
      // moments.
      EXPECT_EQ(xattr(byName, "user.QORA.ARCHIVED") == "-", xattr(open, "user.QORA.ARCHIVED") == "-") << file;
      EXPECT_EQ(std::filesystem::status(byName).permissions(), std::filesystem::status(open).permissions()) << file;
      for (const auto& p : {byName, open})
        std::filesystem::permissions(p, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    }
  }
}

// The date holds the day, the month from bit 5 and the years since 1980 from bit 9 (1993 gives
// 13). The time counts seconds in pairs, so 30 becomes 15. TZ is fixed because the result depends
// on the local zone.
TEST(PackDateTime, Words) {
  uint16_t d, t;
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  PackDateTime(734156730, d, t);  // 1993-04-07 04:25:30 UTC
  EXPECT_EQ(d, (7 | (4 << 5) | (13 << 9)));
  EXPECT_EQ(t, (15 | (25 << 5) | (4 << 11)));
  PackDateTime(0, d, t);  // before 1980: none
  EXPECT_EQ(d | t, 0);
}

}  // namespace
}  // namespace qora::platform
