// The DESCRIPT.ION format: CR LF lines, quoted names, the Ctrl-D extra data,
// hidden and archive on creation, deletion when empty, complete lines only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

#include "filecmds/descriptions.h"
#include "filecmds/dirlist.h"
#include "platform/attributes.h"
#include "platform/fileops.h"
#include "platform/names.h"

namespace qora {
namespace {

class Descriptions : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("qora-desc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "with blank");
    for (const char* f : {"x.txt", "y.txt", "with blank/z.txt"}) std::ofstream(dir_ / f) << "x";
    shell_ = platform::ShellPath(dir_.string()) + "\\";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Read(const std::string& rel = "DESCRIPT.ION") {
    std::ifstream in(dir_ / rel, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Write(const std::string& text) { std::ofstream(dir_ / "DESCRIPT.ION", std::ios::binary) << text; }
  int Describe(const std::string& name, std::string text) {
    return UpdateDescriptions(shell_ + name, text, DESC_READ | DESC_WRITE | DESC_NEW_TEXT | DESC_PRUNE);
  }
  std::string Get(const std::string& name) {
    std::string out = "unset";
    UpdateDescriptions(shell_ + name, out, DESC_READ);
    return out;
  }
  std::filesystem::path dir_;
  std::string shell_;
};

TEST_F(Descriptions, CreateChangeAndDelete) {
  ASSERT_EQ(Describe("x.txt", "a text"), 0);
  EXPECT_EQ(Read(), "x.txt a text\r\n");
  uint32_t attributes = 0;
  ASSERT_EQ(platform::QueryFileMode(shell_ + "DESCRIPT.ION", attributes), 0u);
  EXPECT_EQ(attributes, platform::FILE_HIDDEN | platform::FILE_ARCHIVED);
  EXPECT_EQ(Get("X.TXT"), "a text");

  ASSERT_EQ(Describe("y.txt", "other"), 0);
  ASSERT_EQ(Describe("x.txt", "changed"), 0);  // the old line goes, the new one is appended
  EXPECT_EQ(Read(), "y.txt other\r\nx.txt changed\r\n");

  ASSERT_EQ(Describe("y.txt", ""), 0);
  ASSERT_EQ(Describe("x.txt", ""), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "DESCRIPT.ION"));
  EXPECT_EQ(Get("x.txt"), "");
}

TEST_F(Descriptions, ExtraDataQuotesAndIncompleteLines) {
  Write("\"x.txt\" old\x04" "extra\r\ny.txt kept");
  EXPECT_EQ(Get("x.txt"), "old");
  EXPECT_EQ(Get("y.txt"), "");  // no line feed: not a line
  ASSERT_EQ(Describe("x.txt", "new"), 0);
  // The rewrite keeps the unfinished line and ends it before the new one.
  EXPECT_EQ(Read(), "y.txt kept\r\nx.txt new\x04" "extra\r\n");

  ASSERT_EQ(Describe("with blank\\z.txt", "in a blank directory"), 0);
  EXPECT_EQ(Read("with blank/DESCRIPT.ION"), "\"z.txt\" in a blank directory\r\n");
  EXPECT_EQ(Get("with blank\\z.txt"), "in a blank directory");
}

TEST_F(Descriptions, CopyAndPrune) {
  ASSERT_EQ(Describe("x.txt", "travels"), 0);
  std::string target = shell_ + "with blank\\z.txt";
  ASSERT_EQ(UpdateDescriptions(shell_ + "x.txt", target, DESC_READ | DESC_WRITE), 0);
  EXPECT_EQ(Read("with blank/DESCRIPT.ION"), "\"z.txt\" travels\r\n");

  Write("gone.txt was here\r\nx.txt stays\r\n");
  std::string dir = shell_;
  ASSERT_EQ(UpdateDescriptions("", dir, DESC_PRUNE), 0);
  EXPECT_EQ(Read(), "x.txt stays\r\n");
  std::filesystem::remove(dir_ / "x.txt");
  ASSERT_EQ(UpdateDescriptions("", dir, DESC_PRUNE), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "DESCRIPT.ION"));
}

// Within one command a directory known to have no description file is not
// looked at again, yet a file the command itself puts there is found.
TEST_F(Descriptions, ACommandSeesTheDescriptionFilesItCreates) {
  DescriptionScope scope;
  EXPECT_EQ(Get("x.txt"), "");
  ASSERT_EQ(Describe("x.txt", "written midway"), 0);
  EXPECT_EQ(Get("x.txt"), "written midway");
  EXPECT_EQ(Get("with blank\\z.txt"), "");
  // A description file copied in: the copy's description upkeep names it.
  std::filesystem::copy_file(dir_ / "DESCRIPT.ION", dir_ / "with blank" / "descript.ion");
  std::ofstream(dir_ / "with blank" / "descript.ion", std::ios::app) << "z.txt copied in\r\n";
  std::string target = shell_ + "with blank\\descript.ion";
  ASSERT_EQ(UpdateDescriptions(shell_ + "DESCRIPT.ION", target, DESC_READ | DESC_WRITE), 0);
  EXPECT_EQ(Get("with blank\\z.txt"), "copied in");
}

// A move out of a directory known to have no description file takes up the
// directory's new time only when nobody else changed it before the move.
TEST_F(Descriptions, AMoveAfterSomeoneElsesDescriptionFileStillFindsIt) {
  DescriptionScope scope;
  EXPECT_EQ(Get("x.txt"), "");
  for (const char* mover : {"x.txt", "y.txt"}) {
    Write(std::string(mover) + " written by another program\r\n");
    // A time of its own, so a coarse clock does not hide the change.
    struct timespec times[2] = {{1000000000 + (mover[0] == 'x' ? 0 : 10), 0}, {1000000000 + (mover[0] == 'x' ? 0 : 10), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir_.c_str(), times, 0), 0);
    platform::MoveStamps stamps;
    const std::string from = shell_ + mover;
    std::string to = shell_ + "with blank\\" + mover;
    ASSERT_EQ(platform::MoveEntry(from, to, &stamps), 0u);
    EXPECT_NE(stamps.before, stamps.after);
    ASSERT_EQ(MoveDescription(from, to, stamps.before, stamps.after), 0);
    EXPECT_EQ(Get(std::string("with blank\\") + mover), "written by another program") << mover;
    std::filesystem::remove(dir_ / "DESCRIPT.ION");
    ASSERT_EQ(::utimensat(AT_FDCWD, dir_.c_str(), times, 0), 0);
    EXPECT_EQ(Get("z.txt"), "");
  }
}

TEST_F(Descriptions, AFullDiskLeavesTheOldFileWhole) {
  std::string old;
  for (int i = 0; i < 200; ++i) old += "file" + std::to_string(i) + ".txt a description of some length\r\n";
  old = "x.txt first\r\n" + old;
  Write(old);
  ASSERT_EQ(platform::SetFileMode(shell_ + "DESCRIPT.ION", platform::FILE_HIDDEN | platform::FILE_ARCHIVED), 0u);
  // A file size limit below the file's size: every write past it fails as
  // on a full disk.
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string text = "changed", target = shell_ + "y.txt";
  const int describe = UpdateDescriptions(shell_ + "x.txt", text, DESC_READ | DESC_WRITE | DESC_NEW_TEXT);
  const int copy = UpdateDescriptions(shell_ + "x.txt", target, DESC_READ | DESC_WRITE);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(describe, 112);  // disk full
  EXPECT_EQ(copy, 112);
  EXPECT_EQ(Read(), old);
  uint32_t attributes = 0;
  ASSERT_EQ(platform::QueryFileMode(shell_ + "DESCRIPT.ION", attributes), 0u);
  EXPECT_EQ(attributes, platform::FILE_HIDDEN | platform::FILE_ARCHIVED);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 4);  // no new file left behind
}

TEST_F(Descriptions, LoadCutsOnlyOnTheScreen) {
  std::string longText(100, 'd');
  Write("X.TXT " + longText + "\x04hidden\r\ny.txt short\r\n");
  DirList list;
  ResetListing();
  Listing.flags |= DIRF_HPFS;
  ASSERT_EQ(BuildDirList(0x10, shell_ + "*.txt", list), 0);
  ASSERT_TRUE(LoadDescriptions(list, shell_ + "*.txt"));
  int seen = 0;
  for (const auto& e : list.entries) {
    std::string name = list.Name(e);
    if (name == "x.txt") {
      EXPECT_EQ(list.Description(e), longText);  // not a console: in full
      ++seen;
    }
    if (name == "y.txt") {
      EXPECT_STREQ(list.Description(e), "short");
      ++seen;
    }
  }
  EXPECT_EQ(seen, 2);
}

}  // namespace
}  // namespace qora
