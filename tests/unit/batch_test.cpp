/*
 * Tests batch processing from its parts up to whole files. Tables drive the line scanner, the
 * comparison and the conditions; a hand-made frame serves the argument and context tests; the rest
 * write files to a private directory and run them in this process, comparing the captured output.
 * Shell, Batch and Config() belong to the whole process, so a value that a test leaves there
 * carries over to the next one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "core/config.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "core/shell.h"
#include "platform/io.h"

using namespace qora;

namespace {

// A private directory for the files of one test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qora-batch-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in its argument, so it gets a writable copy with a NUL at the
    // end.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    path_ = mkdtemp(buf.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  // Binary mode keeps CR, LF and Ctrl+Z exactly as given. The temporary stream closes at the end
  // of its statement, so the bytes are in the file before the name is returned.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return ShellName(name);
  }
  // Turns /tmp/d/x.bat into C:\tmp\d\x.bat. The file need not exist, which the missing-file test
  // relies on.
  std::string ShellName(const std::string& name) const {
    std::string s = "C:" + (path_ / name).string();
    for (auto& c : s)
      if (c == '/') c = '\\';
    return s;
  }

 private:
  std::filesystem::path path_;
};

// Runs a batch file in this process and returns what it wrote.
std::string RunBatch(const std::string& fullName, std::vector<std::string> args = {}) {
  // The pointers borrow from fullName and args, which both outlive the call. The closing null is
  // not part of the count passed on.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(fullName.c_str()));
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Captures standard output alone; a test that wants the error text starts its own capture of
  // standard error around this call.
  testing::internal::CaptureStdout();
  RunBatchFile(static_cast<int>(argv.size()) - 1, argv.data());
  return testing::internal::GetCapturedStdout();
}

// length is the line without its end, while consumed also covers the line end and so says where
// the next line starts. The size is explicit because it cannot always be told from the text at a
// glance.
struct LineCase {
  const char* data;
  size_t size;
  size_t maximum;
  size_t length;
  size_t consumed;
};

// In "abc\r\ndef" the line has 3 bytes and 5 are consumed. With a maximum of 4, "abcdef" consumes
// 4 and leaves "ef" for the next scan, but "abcd\r\nx" consumes 6, or an empty line would seem to
// follow. Literals are split after \x1a where a hexadecimal digit comes next, which would
// otherwise join the escape.
TEST(ScanLine, LineEndsCtrlZAndTheMaximum) {
  const LineCase cases[] = {
      {"abc\r\ndef", 8, 511, 3, 5},   // CR LF is one line end
      {"abc\ndef", 7, 511, 3, 4},     // LF
      {"abc\rdef", 7, 511, 3, 4},     // CR alone
      {"abc\n\ndef", 8, 511, 3, 4},   // LF LF: an empty line follows
      {"\r\n\r\nx", 5, 511, 0, 2},    // an empty CR LF line
      {"ab\x1a" "cd", 5, 511, 2, 2},  // Ctrl+Z ends the line and stays
      {"\x1a" "abc", 4, 511, 0, 0},   // Ctrl+Z at the start: the end
      {"last", 4, 511, 4, 4},         // a last line without a line end
      {"abcdef", 6, 4, 4, 4},         // cut at the maximum
      {"abcd\r\nx", 7, 4, 4, 6},      // a line of exactly the maximum takes its end
      {"", 0, 511, 0, 0},
      // Longer lines: the ends are found past whole words of plain bytes,
      // and tabs, other control bytes and bytes above 127 stay in the line.
      {"0123456789\tab\x01" "cdefgh\r\nx", 23, 511, 20, 22},
      {"\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\n", 11, 511, 10, 11},
      {"0123456789abcdef\x1a" "gh", 19, 511, 16, 16},
      {"0123456789abcdefghij\n", 21, 12, 12, 12},
      {"0123456789ab\nx", 14, 12, 12, 13},
  };
  for (const auto& c : cases) {
    LineScan s = ScanLine(std::string_view(c.data, c.size), c.maximum);
    EXPECT_EQ(s.length, c.length) << c.data;
    // This count tells an empty line from the end: "\r\n" has length 0 but consumes 2, whereas
    // Ctrl+Z at the start consumes nothing.
    EXPECT_EQ(s.consumed, c.consumed) << c.data;
  }
}

TEST(ReadLine, DiskFileReadsEachLineAndSeeksBack) {
  TempDir dir;
  std::string name = dir.Write("lines.txt", "one\r\ntwo\nthree\rfour" + std::string(600, 'x') + "\x1a" "junk");
  uint32_t err = 0;
  int fd = platform::OpenFile(name, platform::OPEN_READ, err);
  ASSERT_GE(fd, 0);
  std::string line;
  std::vector<std::string> got;
  while (ReadLine(fd, line, MAX_INPUT_LINE) > 0) got.push_back(line);
  platform::CloseHandle(fd);
  // An assertion, since the checks below index up to element 4.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], "one");
  EXPECT_EQ(got[1], "two");
  EXPECT_EQ(got[2], "three");
  // "four" and 507 of the 600 x make 511 bytes, which leaves 93 for the last line. The "junk"
  // behind the Ctrl+Z must not appear.
  EXPECT_EQ(got[3], "four" + std::string(507, 'x'));  // split at 511 bytes
  EXPECT_EQ(got[4], std::string(93, 'x'));            // the rest, up to the Ctrl+Z
}

struct CompareCase {
  const char* a;
  const char* b;
  int expected;
};

// "9" sorts below "10" as a number, but "a9" above "a10" as text, where case is ignored. "1.10" is
// above "1.9", so the part after the point is not taken as a decimal fraction. The 20- and
// 30-digit rows would go wrong if the values were squeezed into 64 bits.
TEST(CompareOperands, NumericWhenBothStartWithADigitOrSign) {
  const CompareCase cases[] = {
      {"010", "10", 0},        {"9", "10", -1},          {"a9", "a10", 1},   // text: '9' > '1'
      {"abc", "ABC", 0},       {"-5", "3", -1},          {"+7", "7", 0},
      {"-0", "0", 0},          {"1.10", "1.9", 1},       {"2a", "2b", -1},
      {"99999999999999999999", "100000000000000000000", -1},
      {"ab", "abc", -1},       {"", "", 0},              {"10x", "9x", 1},
      // whole numbers of digits alone: leading zeros, lengths, beyond 64 bits
      {"0", "000", 0},         {"007", "7", 0},          {"123", "2000", -1},
      {"2000", "123", 1},      {"00", "0001", -1},       {"5", "", 1},
      {"", "5", -1},           {"19", "91", -1},         {"91", "19", 1},
      {"123456789012345678901234567890", "123456789012345678901234567891", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareOperands(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

// For a text that is not valid, value and rest are placeholders that the loop does not check.
struct ConditionCase {
  const char* text;
  bool valid;
  bool value;
  const char* rest;  // the command text after the condition
};

TEST(EvaluateCondition, TestsOperatorsAndConnectives) {
  // A level of 2 separates the two forms: "errorlevel 1" holds for 1 or higher, while "errorlevel
  // == 1" asks for equality and fails.
  Shell.errorLevel = 2;
  const ConditionCase cases[] = {
      {"a==a echo x", true, true, "echo x"},
      {"a == b echo x", true, false, "echo x"},
      {"a== a echo", true, true, "echo"},
      {"a ==a echo", true, true, "echo"},
      {"a=====a echo", true, true, "echo"},
      {"a EQ A echo", true, true, "echo"},
      {"a ne b echo", true, true, "echo"},
      {"a != a echo", true, false, "echo"},
      {"1 le 1 echo", true, true, "echo"},
      {"2 gt 10 echo", true, false, "echo"},
      {"2 ge 2 echo", true, true, "echo"},
      {"\"a b\"==\"a b\" echo", true, true, "echo"},
      {"/x == /x echo", true, true, "echo"},
      {"not a==a echo", true, false, "echo"},
      {"errorlevel 2 echo", true, true, "echo"},
      {"errorlevel 1 echo", true, true, "echo"},
      {"errorlevel 3 echo", true, false, "echo"},
      {"errorlevel == 1 echo", true, false, "echo"},
      {"errorlevel==2 echo", true, true, "echo"},
      // strictly left to right: (T .or. F) .and. F
      {"a==a .or. a==b .and. a==b echo", true, false, "echo"},
      // (F .and. T) .or. T
      {"a==b .and. a==a .or. a==a echo", true, true, "echo"},
      {"a==a .xor. b==b echo", true, false, "echo"},
      {"a==a .xor. not b==b echo", true, true, "echo"},
      {"isInternal dir echo", true, true, "echo"},  // the unary tests in any case
      {"dIrExIsT /no/such/dir echo", true, false, "echo"},
      {"not Exist /no/such/file echo", true, true, "echo"},
      {"a==b .OR. c==c echo yes", true, true, "echo yes"},
      {"a foo b echo", false, false, ""},
      {"exist", false, false, ""},
      {"isinternal dir echo", true, true, "echo"},
      {"isinternal dir.exe echo", true, false, "echo"},
      {"a==a (echo one) else echo two", true, true, "(echo one) else echo two"},
  };
  for (const auto& c : cases) {
    auto cond = EvaluateCondition(c.text);
    ASSERT_EQ(cond.has_value(), c.valid) << c.text;
    // Rows that are rightly refused hold no condition to look into.
    if (!cond) continue;
    EXPECT_EQ(cond->value, c.value) << c.text;
    // rest is an offset into the text: for "a==a echo x" it is 5, where "echo" begins.
    EXPECT_EQ(std::string(c.text).substr(cond->rest), c.rest) << c.text;
  }
  Shell.errorLevel = 0;
}

// A frame set up by hand, for the commands that only need its arguments.
struct FrameFixture : testing::Test {
  void SetUp() override {
    Batch.level = 0;
    // A fresh frame drops the shift, offset and echo state of earlier tests. The first argument is
    // the batch file's own name, so three parameters follow.
    CurrentFrame() = BatchFrame();
    CurrentFrame().args = {"test", "a", "b", "c"};
  }
  void TearDown() override { EndAllBatchFiles(); }
  // A null n stands for a bare SHIFT and passes a count of 1.
  static int Shift(const char* n) {
    char name[] = "SHIFT";
    char* argv[] = {name, const_cast<char*>(n), nullptr};
    return CmdShift(n ? 2 : 1, argv);
  }
  static std::string Arg(int n) {
    std::string v;
    return GetBatchArgument(n, v) ? v : "<none>";
  }
};

// Argument n is looked up at n plus the shift. After one shift Arg(1) is the third entry, "b", and
// two parameters remain.
TEST_F(FrameFixture, ShiftMovesBothWaysAndStopsAtTheEnds) {
  EXPECT_EQ(BatchArgumentCount(), 3);
  Shift(nullptr);
  EXPECT_EQ(Arg(1), "b");
  EXPECT_EQ(Arg(0), "a");
  EXPECT_EQ(BatchArgumentCount(), 2);
  Shift("-1");
  EXPECT_EQ(Arg(1), "a");
  Shift("-1");  // already at 0
  EXPECT_EQ(Arg(0), "test");
  // The shift stops at 4, one past the last entry, so even Arg(0) is empty. One step back gives 3,
  // where Arg(0) is "c" and nothing follows.
  Shift("5");   // three arguments: stops at the end of the list
  EXPECT_EQ(Arg(0), "<none>");
  EXPECT_EQ(BatchArgumentCount(), 0);
  Shift("-1");
  EXPECT_EQ(Arg(0), "c");
  EXPECT_EQ(Arg(1), "<none>");
}

TEST_F(FrameFixture, ContextHandOverCarriesStateAndArguments) {
  CurrentFrame().shift = 1;
  CurrentFrame().offset = 1234;
  CurrentFrame().echo = ECHO_ON;
  Shell.iffState[0] = 1;
  Shell.iffState[2] = 0x80;
  std::string ctx = SaveBatchContext();
  // A fixed layout: 48 bytes of header, 600 for the frames and 512 for the arguments. The offsets
  // checked below are part of the format, so both sides of a hand-over must agree on them.
  ASSERT_EQ(ctx.size(), 48u + 600u + 512u);
  EXPECT_EQ(ctx.substr(0, 4), std::string("\0\0\0\0", 4));  // level 0
  // The iffState bytes start at 44, so entry 2 is at 46.
  EXPECT_EQ(static_cast<unsigned char>(ctx[44]), 1);
  EXPECT_EQ(static_cast<unsigned char>(ctx[46]), 0x80);
  // 1234 is 0x4D2, stored with the low byte first.
  EXPECT_EQ(ctx.substr(48 + 8, 4), std::string("\xd2\x04\0\0", 4));  // read offset 1234
  // Arguments start at 48 + 600, each ended by a NUL, with one more NUL closing the list.
  EXPECT_EQ(ctx.substr(648, 13), std::string("test\0a\0b\0c\0\0", 13));

  // Clears the live state first, so that what is checked after loading can only come from ctx.
  EndAllBatchFiles();
  Shell.iffState[0] = Shell.iffState[2] = 0;
  LoadBatchContext(ctx);
  ASSERT_TRUE(InBatchFile());
  EXPECT_EQ(Arg(1), "b");
  EXPECT_EQ(BatchArgumentCount(), 2);
  EXPECT_TRUE(BatchEchoOn());
  EXPECT_EQ(Shell.iffState[2], 0x80);
  Shell.iffState[0] = Shell.iffState[2] = 0;
}

// The first file mixes CR LF, LF and a lone CR, and nothing behind its Ctrl+Z may run. In the
// second the "#!" line prints nothing, and the last command runs without a line end.
TEST(RunBatchFile, ReadsEveryKindOfLineEnd) {
  TempDir dir;
  std::string name = dir.Write("ends.bat", "@echo off\r\necho one\necho two\recho three\r\n\x1a" "echo never\r\n");
  Config().BatchEcho = 1;
  EXPECT_EQ(RunBatch(name), "one\ntwo\nthree\n");
  name = dir.Write("last.bat", "#!/usr/bin/env qora\n@echo off\necho last");
  EXPECT_EQ(RunBatch(name), "last\n");
}

TEST(RunBatchFile, VerboseTwoKeepsEchoingThroughEchoOffAndCallQuiet) {
  TempDir dir;
  std::string inner = dir.Write("inner.cmd", "echo in\n");
  std::string outer = dir.Write("outer.bat", "echo off\necho x\ncall /q " + inner + "\n");
  // At 2 each line is shown despite "echo off" and /q. At 1 the "echo off" line itself still
  // shows, because echo is on until it has run; the lines after it are silent.
  Config().BatchEcho = 2;
  EXPECT_EQ(RunBatch(outer), "echo off\necho x\nx\ncall /q " + inner + "\necho in\nin\n");
  Config().BatchEcho = 1;
  EXPECT_EQ(RunBatch(outer), "echo off\nx\nin\n");
  // Here the caller's echo is on, so the call line shows, and /q silences only the inner file.
  std::string quiet = dir.Write("quiet.bat", "call /q " + inner + "\n");
  EXPECT_EQ(RunBatch(quiet), "call /q " + inner + "\nin\n");
}

}  // namespace

namespace {

TEST(RunBatchFile, ABtmImageMustStayBelow65520Bytes) {
  TempDir dir;
  // 10 + 65520 + 12 bytes make 65542, over the limit, while the smaller file below comes to 60021.
  std::string big = dir.Write("big.btm", "@echo off\n" + std::string(65520, ' ') + "\necho never\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunBatch(big), "");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("SYS0008"), std::string::npos) << err;
  EXPECT_NE(err.find(big), std::string::npos) << err;
  // The refused file must not leave a frame behind, or later tests would start inside a batch
  // file.
  EXPECT_FALSE(InBatchFile());
  std::string small = dir.Write("small.btm", "@echo off\n" + std::string(60000, ' ') + "\necho fits\n");
  EXPECT_EQ(RunBatch(small), "fits\n");
}

// Stands for a file that vanished after its first 10 bytes were read: the frame has a name and an
// offset, but gone.cmd was never written. BatchLoop must report it and return rather than try
// again.
TEST_F(FrameFixture, AFileThatCannotBeReopenedEndsWithBatchFileMissing) {
  TempDir dir;
  CurrentFrame().fileName = dir.ShellName("gone.cmd");
  CurrentFrame().offset = 10;
  testing::internal::CaptureStderr();
  BatchLoop();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Batch file missing \"" + dir.ShellName("gone.cmd") + "\"\n");
  EXPECT_TRUE(BatchFileEnded());
}

}  // namespace
