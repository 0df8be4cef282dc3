#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>

#include "core/handlers.h"
#include "platform/attributes.h"
#include "platform/fileops.h"
#include "platform/names.h"
#include "temp_dir.h"

using namespace qora;
namespace fs = std::filesystem;

namespace {

// A second file system: a private directory in /dev/shm (tmpfs), mapped as
// drive D:, removed afterwards.
class CrossDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    std::error_code ec;
    for (int i = 0; i < 100 && other_.empty(); ++i) {
      fs::path p = fs::path("/dev/shm") / ("qora-move-" + std::to_string(rd()));
      if (fs::create_directory(p, ec)) other_ = p;
    }
    struct stat a {}, b {};
    if (other_.empty() || ::stat(other_.c_str(), &a) != 0 || ::stat(work_.Host().c_str(), &b) != 0 ||
        a.st_dev == b.st_dev)
      GTEST_SKIP() << "no second file system in /dev/shm";
    ::setenv("QORADRIVES", ("D=" + other_.string()).c_str(), 1);
    platform::InitDrives();
  }
  void TearDown() override {
    ::unsetenv("QORADRIVES");
    platform::InitDrives();
    std::error_code ec;
    if (!other_.empty()) fs::remove_all(other_, ec);
  }
  // Runs MOVE with an argument text; returns its result, standard output in `out`.
  int Move(const std::string& args, std::string& out) {
    std::string word = "MOVE", text = args;
    char* argv[] = {word.data(), text.data(), nullptr};
    ::testing::internal::CaptureStdout();
    int r = CmdMove(2, argv);
    out = ::testing::internal::GetCapturedStdout();
    return r;
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  qora::testing::TempDir work_;
  fs::path other_;
};

TEST_F(CrossDevice, CopiesThenDeletesKeepingTimesAttributesAndTheDescription) {
  std::string ro = work_.Write("ro.txt", "read only");
  work_.Write("DESCRIPT.ION", "ro.txt kept text\r\n");
  fs::path host = work_.Host() / "ro.txt";
  fs::last_write_time(host, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  ASSERT_EQ(platform::SetFileMode(ro, 0x23), 0u);  // read-only, hidden, archive
  auto when = fs::last_write_time(host);

  std::string out;
  EXPECT_EQ(Move("/h " + ro + " D:\\", out), 0);
  EXPECT_EQ(out, ro + " -> D:\\ro.txt\n     1 file(s) moved\n");
  EXPECT_FALSE(fs::exists(host));
  fs::path moved = other_ / "ro.txt";
  EXPECT_EQ(Read(moved), "read only");
  EXPECT_EQ(fs::last_write_time(moved), when);
  uint32_t attributes = 0;
  ASSERT_EQ(platform::QueryFileMode("D:\\ro.txt", attributes), 0u);
  EXPECT_EQ(attributes & 0x37, 0x23u);
  EXPECT_EQ(Read(other_ / "DESCRIPT.ION"), "ro.txt kept text\r\n");
  // The only entry left the source directory, and its description file with it.
  EXPECT_FALSE(fs::exists(work_.Host() / "DESCRIPT.ION"));
}

TEST_F(CrossDevice, MovesATreeAndRemovesTheEmptiedSourceDirectories) {
  fs::create_directories(work_.Host() / "src" / "sub" / "empty");
  work_.Write("src/a.txt", "a");
  work_.Write("src/sub/b.txt", "b");
  std::string out;
  EXPECT_EQ(Move("/q /s " + work_.ShellName("src") + " D:\\dst", out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(Read(other_ / "dst" / "a.txt"), "a");
  EXPECT_EQ(Read(other_ / "dst" / "sub" / "b.txt"), "b");
  EXPECT_TRUE(fs::is_directory(other_ / "dst" / "sub" / "empty"));
  EXPECT_FALSE(fs::exists(work_.Host() / "src"));
}

// Renames within one file system: names found ignoring case on either side,
// and the errors of each way a rename can fail.
TEST(MoveEntry, NamesAndErrors) {
  qora::testing::TempDir dir;
  fs::create_directories(dir.Host() / "Sub" / "inner");
  const struct {
    const char* from;
    const char* to;
    uint32_t result;
    const char* arrives;  // where the file is afterwards (relative), or null
  } cases[] = {
      {"sub\\a.txt", "b.txt", 0, "b.txt"},                 // the directory in another case
      {"B.TXT", "sub\\c.txt", 0, "Sub/c.txt"},             // the name in another case
      {"Sub\\c.txt", "Sub\\C.TXT", 0, "Sub/C.TXT"},        // a change of case alone
      {"gone.txt", "x.txt", 2, nullptr},                   // no such file
      {"none\\gone.txt", "x.txt", 3, nullptr},             // no such directory
      {"Sub\\C.TXT", "none\\x.txt", 3, "Sub/C.TXT"},       // the target's directory is missing
      {"Sub\\C.TXT", "taken.txt", 5, "Sub/C.TXT"},         // the target exists
      {"Sub", "Sub\\inner\\Sub", 5, nullptr},              // a directory into itself
  };
  dir.Write("Sub/a.txt", "moved");
  dir.Write("taken.txt", "kept");
  for (const auto& c : cases) {
    EXPECT_EQ(platform::MoveEntry(dir.ShellName(c.from), dir.ShellName(c.to)), c.result) << c.from;
    if (c.arrives) {
      EXPECT_EQ(dir.Read(c.arrives), "moved") << c.from;
    }
  }
  EXPECT_EQ(dir.Read("taken.txt"), "kept");
  EXPECT_TRUE(fs::is_directory(dir.Host() / "Sub" / "inner"));
}

}  // namespace
