/*
 * Runs CopyFile on real files in a temporary directory and checks its return code, its stderr text
 * and the bytes left on disk. A lowered process file-size limit stands in for a full disk. Where
 * one CopyContext serves several copies, anything an earlier copy leaves in it reaches the next.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>

#include "filecmds/copyfile.h"
#include "temp_dir.h"

using namespace qora;

namespace {

// A file-size limit makes writes past it fail as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // Exceeding the limit raises SIGXFSZ, which by default ends the process; ignored, the write
    // fails with an error instead.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit drops, so the destructor can raise it again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back first, so no write can exceed it once the old handler is active.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
};

TEST(CopyFile, AFullDiskLeavesNoPartialTarget) {
  qora::testing::TempDir dir;
  std::string source = dir.Write("big.bin", std::string(3 * COPY_BUFFER_SIZE, 'x'));
  for (uint32_t mode : {0u, CS_SRC_ASCII}) {  // the in-kernel copy and the block loop
    std::string target = dir.ShellName("out.bin");
    CopyContext ctx;
    ctx.state |= mode;
    ::testing::internal::CaptureStderr();
    int result;
    {
      // Room for one buffer plus 100 bytes of a three-buffer source, so the copy fails after data
      // could already have reached the target.
      FileSizeLimit limit(COPY_BUFFER_SIZE + 100);
      result = CopyFile(target, source, ctx);
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 3) << mode;
    EXPECT_TRUE(ctx.diskFull);
    EXPECT_EQ(err, "Insufficient disk space for \"" + target + "\"\n");
    EXPECT_FALSE(std::filesystem::exists(dir.Host() / "out.bin"));
    EXPECT_EQ(std::filesystem::file_size(dir.Host() / "big.bin"), 3 * COPY_BUFFER_SIZE);
  }
}

// One context for several sources, as a command copies them: the kernel's
// copy, its end after data, and files it reports nothing for.
TEST(CopyFile, EveryTargetGetsItsWholeSource) {
  qora::testing::TempDir dir;
  std::string large(3 * COPY_BUFFER_SIZE + 7, '\0');
  // The i / 4096 term makes neighbouring blocks differ: byte 0 is 0 and byte 4096 is 1, so a
  // repeated or skipped block shows.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4096);
  std::string proc;
  {
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    proc.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t mode;
  } cases[] = {{"empty", "", 0}, {"short", "one line\r\n\x1a after", 0}, {"large", large, 0},
               {"ascii", "text\x1a cut", CS_SRC_ASCII}, {"large again", large, 0}};
  CopyContext ctx;
  for (const Case& c : cases) {
    std::string source = dir.Write("in.bin", c.bytes);
    std::string target = dir.ShellName(std::string(c.name) + ".out");
    // Assigned, not OR-ed, so CS_SRC_ASCII does not carry over into "large again".
    ctx.state = CS_NEW_TARGET | c.mode;
    EXPECT_EQ(CopyFile(target, source, ctx), 0) << c.name;
    // The ASCII copy ends with the first 0x1A and keeps it; "short" holds one too but is copied
    // whole.
    EXPECT_EQ(dir.Read(std::string(c.name) + ".out"), c.mode ? "text\x1a" : c.bytes) << c.name;
  }
  // The kernel's files report no data to the in-kernel copy.
  ctx.state = CS_NEW_TARGET;
  ASSERT_FALSE(proc.empty());
  EXPECT_EQ(CopyFile(dir.ShellName("mounts.out"), platform::ShellPath("/proc/self/mountinfo"), ctx), 0);
  EXPECT_EQ(dir.Read("mounts.out").substr(0, 20), proc.substr(0, 20));
}

TEST(CopyFile, TheSameFileUnderAnotherNameIsNotTruncated) {
  qora::testing::TempDir dir;
  std::string source = dir.Write("a.txt", "keep");
  // Both names share one inode, so truncating the target would empty the source too.
  std::filesystem::create_hard_link(dir.Host() / "a.txt", dir.Host() / "b.txt");
  CopyContext ctx;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(CopyFile(dir.ShellName("b.txt"), source, ctx), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Can't copy file to itself \"" + source + "\"\n");
  EXPECT_EQ(dir.Read("a.txt"), "keep");
}

}  // namespace
