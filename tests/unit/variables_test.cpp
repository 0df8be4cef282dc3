/*
 * Compares the shell's internal variables and variable functions with fixed expectations through
 * two wrappers, Var and Fn, which fold value and failure into one string so that a single
 * comparison covers both. Text and date functions run from tables; functions that touch files run
 * in a fixture that makes a fresh directory and knows it by a host name and a shell name. The
 * country record, the Shell record, the current directory and descriptor 0 belong to the whole
 * process, so a test that changes one affects later tests unless it is set again or put back.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/seams.h"
#include "core/shell.h"
#include "core/types.h"
#include "core/variables.h"
#include "platform/attributes.h"
#include "platform/country.h"
#include "platform/names.h"
#include "platform/process.h"

namespace qora {
namespace {

namespace fs = std::filesystem;

// Month-day-year with '-' and ':', whatever the test's locale.
void UsePlainCountry() {
  // Writes through the const reference into the record that GetCountryInfo hands out, so the
  // defaults stay in force after the calling test ends.
  const_cast<platform::CountryInfo&>(platform::GetCountryInfo()) = platform::CountryInfo{};
}

std::string Var(const char* name) {
  // The starting text shows up in a failed comparison if a lookup reports success without storing
  // a value, which an empty string would hide.
  std::string v = "unset";
  if (!GetInternalVariable(name, v)) return "<none>";
  return v;
}

// Runs a function; the result text, or "error N".
std::string Fn(const char* name, std::string args) {
  // The one string carries the arguments in and the result out, so args is taken by value and each
  // call works on its own copy.
  uint32_t e = VariableFunction(name, args);
  return e ? "error " + std::to_string(e) : args;
}

class VarsFiles : public testing::Test {
 protected:
  void SetUp() override {
    UsePlainCountry();
    // mkdtemp replaces the six X's in place, so the template must be a writable array; host_ keeps
    // its own copy after the array is gone.
    char tmpl[] = "/tmp/qora-vars-XXXXXX";
    host_ = mkdtemp(tmpl);
    shell_ = platform::ShellPath(host_);
  }
  // Runs even when an ASSERT has ended the test body early, so the directory does not outlive the
  // test.
  void TearDown() override { fs::remove_all(host_); }
  std::string Write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before its name is returned. Binary mode keeps "\r\n" and "\n" as given.
    std::ofstream(host_ + "/" + name, std::ios::binary) << text;
    return shell_ + "\\" + name;
  }
  // Two names of the same directory: host_ for the C and C++ library calls, shell_ with drive
  // letter and backslashes for the functions under test.
  std::string host_, shell_;
};

TEST(InternalVariables, ResultsAndOneCharacterNames) {
  // The two results get different values so that a mix-up between "_?" and "?" would show.
  Shell.lastResult = 2;
  Shell.errorLevel = 7;
  EXPECT_EQ(Var("_?"), "2");
  EXPECT_EQ(Var("?"), "7");
  Shell.errorLevel = -1;
  EXPECT_EQ(Var("?"), "4294967295");  // unsigned
  EXPECT_EQ(Var("="), "^");
  EXPECT_EQ(Var("+"), "&");
}

TEST(InternalVariables, NamesAndFixedValues) {
  EXPECT_EQ(Var("_qver"), "1.1");
  EXPECT_EQ(Var("_DOS"), "OS2");
  Shell.osVersionText = "2.40";
  EXPECT_EQ(Var("_dosver"), "2.40");
  EXPECT_EQ(Var("_alias"), "");
  EXPECT_EQ(Var("_env"), "");
  EXPECT_EQ(Var("_mouse"), "1");
  EXPECT_EQ(Var("_batch"), "0");
  EXPECT_EQ(Var("_transient"), "0");
  EXPECT_EQ(Var("_pid"), std::to_string(getpid()));
  EXPECT_EQ(Var("_ppid"), std::to_string(getppid()));
  EXPECT_EQ(Var("_sid"), std::to_string(getsid(0)));
  EXPECT_EQ(Var("_boot"), "C");
  // Without a terminal to ask, the cursor is at 0, 0.
  if (!isatty(0) || !isatty(1)) {
    EXPECT_EQ(Var("_row"), "0");
  }
  std::string cpu = Var("_cpu");
  EXPECT_TRUE(cpu == "486" || cpu == "386") << cpu;
  std::string ndp = Var("_ndp");
  EXPECT_TRUE(ndp == "387" || ndp == "0") << ndp;
  // Not internal variables: no underscore, unknown, empty.
  EXPECT_EQ(Var("cwd"), "<none>");
  EXPECT_EQ(Var("_nosuch"), "<none>");
  EXPECT_EQ(Var("_"), "<none>");
  EXPECT_EQ(Var(""), "<none>");
}

TEST_F(VarsFiles, CurrentDirectoryForms) {
  // The directory is saved because changing it affects the whole process; the last line of the
  // test goes back to it.
  std::string saved = platform::CurrentDirectory(platform::CurrentDrive());
  ASSERT_EQ(platform::SetCurrentDirectory(shell_), 0u);
  EXPECT_EQ(Var("_cwd"), shell_);
  EXPECT_EQ(Var("_cwds"), shell_ + "\\");
  // substr(2) drops the drive letter and colon, leaving the path from the root.
  EXPECT_EQ(Var("_cwp"), shell_.substr(2));
  EXPECT_EQ(Var("_cwps"), shell_.substr(2) + "\\");
  EXPECT_EQ(Var("_disk"), "C");
  EXPECT_EQ(Var("_lastdisk"), "C");
  platform::SetCurrentDirectory("C:\\");
  EXPECT_EQ(Var("_cwds"), "C:\\");  // a root is not doubled
  platform::SetCurrentDirectory(saved);
}

TEST(InternalVariables, DateAndTimeShapes) {
  UsePlainCountry();
  std::string date = Var("_date");
  // The value depends on the clock, so only the shape is checked: two digits, separator, two
  // digits, separator, two digits. A leading space would mean the first field was not zero-padded.
  ASSERT_EQ(date.size(), 8u) << date;
  EXPECT_EQ(date[2], '-');
  EXPECT_NE(date[0], ' ');
  std::string time = Var("_time");
  ASSERT_EQ(time.size(), 8u) << time;  // 24-hour by default: no suffix
  EXPECT_EQ(time[2], ':');
  EXPECT_NE(time[0], ' ');
  std::string dow = Var("_dow");
  EXPECT_EQ(dow.size(), 3u);
}

// One table row. The result is in Fn's form, so a row expecting a failure holds "error N" instead
// of a value.
struct FnCase {
  const char* name;
  const char* args;
  const char* result;
};

TEST(VariableFunctions, TextFunctions) {
  UsePlainCountry();
  // A negative substr length makes the start count back from the last character: in "abcdef",
  // start 1 with -2 begins at "e" and gives "ef", start 0 has only "f" left, and start 9 is held
  // at the beginning and gives "ab". For word, -0 is the last word and -1 the one before it, so
  // the sign of zero matters.
  const FnCase cases[] = {
      {"substr", "abcdef,1,3", "bcd"},
      {"substr", "abcdef,0,-2", "f"},
      {"substr", "abcdef,1,-2", "ef"},
      {"substr", "abcdef,2", "cdef"},
      {"substr", "abcdef,9,2", ""},
      {"substr", "abcdef,9,-2", "ab"},
      {"substr", "abcdef,0,0", ""},
      {"substr", "\"a,b\",1,2", "a,"},
      {"substr", "abcdef", "error 16384"},
      {"substr", "abcdef,-1,2", "error 16384"},
      {"word", "-0,a b c", "c"},
      {"word", "0,a b c", "a"},
      {"word", "1,a b c", "b"},
      {"word", "-1,a b c", "b"},
      {"word", "5,a b c", ""},
      {"word", "-5,a b c", ""},
      {"word", "1,a /b c", "/b"},       // the switch character does not separate
      {"word", "1,a \"b c\" d", "\"b c\""},
      {"word", "x,a b", "error 16384"},
      {"index", "Hello,LL", "2"},
      {"index", "Hello,x", "-1"},
      {"index", "Hello,", "0"},
      {"index", "\"a,b\",b", "3"},
      {"index", "Hello", "error 16384"},
      {"int", "12.5", "12"},
      {"int", "-3x", "-3"},
      {"int", "abc", ""},
      {"len", "abc d", "5"},
      {"len", "", "0"},
      {"upper", "aBc", "ABC"},
      {"lower", "aBc", "abc"},
      {"ascii", "A", "65"},
      {"ascii", "^t", "9"},
      {"char", "65", "A"},
      {"char", "x", "error 16384"},
      {"eval", "1+2*3", "7"},
      {"EVAL", "10/4", "2.5"},
      {"@eval", "2/3", "0.66666667"},
      {"time", "01:02:03", "3723"},
      {"time", "10", "36000"},
      {"maketime", "3723", "01:02:03"},
      {"maketime", "86399", "23:59:59"},
      {"maketime", "86400", "error 87"},
      {"date", "1-1-80", "0"},
      {"date", "3-1-80", "60"},          // 1980 is a leap year
      {"date", "1-1-81", "366"},
      {"date", "12-31-99", "7304"},
      {"date", "1-1-00", "7305"},        // a year below 80 is 20xx
      {"date", "1-1-1979", "error 87"},
      {"date", "14-1-80", "397"},         // months past 12 go on into the next years
      {"date", "0-0-80", "-1"},           // month and day are not checked
      {"date", "1-1-5000000", "1825526805"},
      {"date", "1-1-6000000", "error 87"},  // beyond a 32-bit count
      {"date", "4294967295-1-80", "error 87"},
      {"date", "1-1-4294967295", "error 87"},
      {"makedate", "0", "01-01-80"},
      {"makedate", "60", "03-01-80"},
      {"makedate", "7305", "01-01-00"},
      {"makedate", "43829", "12-31-99"},
      {"makedate", "43830", "error 87"},
      {"ems", "", "error 1"},
      {"truename", "x", "error 1"},
      {"nosuch", "x", "error 1"},
  };
  // Date rows count days from 1-1-80 as 0. Month 14 of 1980 is February 1981: 366 days of 1980
  // plus 31 of January give 397. The last makedate value is 43829 because the 120 years 1980 to
  // 2099 hold 43800 days plus 30 leap days.
  for (const auto& c : cases) EXPECT_EQ(Fn(c.name, c.args), c.result) << c.name << "[" << c.args << "]";
}

TEST(VariableFunctions, DateRoundTrips) {
  UsePlainCountry();
  // Two-digit years read back as 1980-2079, so the round trip holds there.
  for (int days : {0, 1, 59, 60, 365, 366, 1000, 7304, 7305, 20000, 36524}) {
    // 36524 is the last day that can round-trip: 1980 to 2079 hold 36525 days, so the next one
    // would print as 01-01-80 and read back as 0.
    std::string date = Fn("makedate", std::to_string(days));
    EXPECT_EQ(Fn("date", date), std::to_string(days)) << date;
  }
  // Day-month-year and year-month-day countries read and write their order.
  auto& c = const_cast<platform::CountryInfo&>(platform::GetCountryInfo());
  // c refers to the live record, so each change takes effect in the next call. Day 31 is 1
  // February 1980, whose day, month and year all differ, so a swapped order would show.
  c.dateOrder = 1;
  c.dateSep = '.';
  EXPECT_EQ(Fn("makedate", "31"), "01.02.80");
  EXPECT_EQ(Fn("date", "01.02.80"), "31");
  c.dateOrder = 2;
  EXPECT_EQ(Fn("makedate", "31"), "80.02.01");
  EXPECT_EQ(Fn("date", "80.02.01"), "31");
  // Without this the year-first order would carry over into whatever runs next in the process.
  UsePlainCountry();
}

TEST(VariableFunctions, ErrorsAreReportedWithTheReference) {
  std::string value;
  testing::internal::CaptureStderr();
  EXPECT_EQ(CallVariableFunction("@truename", "x", value), 2);
  EXPECT_EQ(CallVariableFunction("@eval", "1/0", value), 2);
  // Two failures give three lines: eval first reports its own overflow, then the caller adds the
  // reference. Fetching the text also ends the capture.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "SYS0001: Incorrect function. \"@truename[x]\"\n"
            "Overflow \"1/0\"\n"
            "Syntax error \"@eval[1/0]\"\n");
  EXPECT_EQ(CallVariableFunction("@len", "abc", value), 0);
  EXPECT_EQ(value, "3");
}

TEST_F(VarsFiles, FileNameParts) {
  // In full, three dots climb two levels, so "c:\a\b\..." is the root and "\c" follows it. The
  // name stops at the first dot, a dot in a directory name is no extension, and an extension is
  // cut to three characters.
  const FnCase cases[] = {
      {"path", "c:\\dir\\sub\\file.txt", "c:\\dir\\sub\\"},
      {"path", "file.txt", ""},
      {"path", "c:file", "c:"},
      {"name", "c:\\dir\\file.tar.gz", "file"},
      {"name", "file", "file"},
      {"ext", "c:\\dir\\file.txt", "txt"},
      {"ext", "c:\\d.ir\\file", ""},
      {"ext", "file.html", "htm"},
      {"full", "c:\\a\\b\\..\\c", "C:\\a\\c"},
      {"full", "c:\\a\\b\\...\\c", "C:\\c"},
      {"full", "\"c:\\a b\\x\"", "C:\\a b\\x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Fn(c.name, c.args), c.result) << c.name << "[" << c.args << "]";
}

TEST_F(VarsFiles, LinesOfAFile) {
  std::string three = Write("three.txt", "one\r\ntwo\nthree\n");
  std::string empty = Write("empty.txt", "");
  // The result is the number of the last line, counted from 0, so three lines give 2 and an empty
  // file gives -1. A missing file is an error instead.
  EXPECT_EQ(Fn("lines", three), "2");
  EXPECT_EQ(Fn("lines", empty), "-1");
  EXPECT_EQ(Fn("line", three + ",0"), "one");
  EXPECT_EQ(Fn("line", three + ",2"), "three");
  EXPECT_EQ(Fn("line", three + ",3"), "**EOF**");
  EXPECT_EQ(Fn("line", three + ",-1"), "error 16384");
  EXPECT_EQ(Fn("line", three), "error 16384");
  EXPECT_EQ(Fn("line", shell_ + "\\missing.txt,0"), "error 2");
  EXPECT_EQ(Fn("lines", shell_ + "\\missing.txt"), "error 2");
}

TEST_F(VarsFiles, ConReadsRedirectedInput) {
  std::string input = Write("input.txt", "first\nsecond\nthird\n");
  // Once dup2 replaces descriptor 0, this duplicate is the only way back to the original input.
  int saved = dup(0);
  FILE* f = std::fopen((host_ + "/input.txt").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  dup2(fileno(f), 0);
  EXPECT_EQ(Fn("line", "CON,1"), "second");  // reads lines 0 and 1
  EXPECT_EQ(Fn("line", "con,0"), "third");   // standard input goes on from there
  EXPECT_EQ(Fn("lines", "CON"), "-1");       // nothing left
  dup2(saved, 0);
  close(saved);
  std::fclose(f);
}

TEST_F(VarsFiles, SizesDatesAndAttributes) {
  // 1001 separates the units: k counts in thousands and rounds up to 2, while K counts in 1024s
  // and gives 1. The 1024-byte file checks that an exact multiple is not rounded up further.
  std::string f = Write("big.dat", std::string(1001, 'x'));
  std::string exact = Write("exact.dat", std::string(1024, 'x'));
  EXPECT_EQ(Fn("filesize", ""), "-1");
  EXPECT_EQ(Fn("filesize", f), "1001");
  EXPECT_EQ(Fn("filesize", f + ",b"), "1001");
  EXPECT_EQ(Fn("filesize", f + ",k"), "2");  // rounded up
  EXPECT_EQ(Fn("filesize", f + ",K"), "1");
  EXPECT_EQ(Fn("filesize", exact + ",K"), "1");
  EXPECT_EQ(Fn("filesize", f + ",m"), "1");
  EXPECT_EQ(Fn("filesize", f + ",M"), "1");
  EXPECT_EQ(Fn("filesize", shell_ + "\\missing,k"), "-1");
  EXPECT_EQ(Fn("filesize", shell_), "-1");  // directories do not count
  // 2 March 2021 13:45 local time.
  std::string host = platform::HostPath(f);
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so 121 and 2 mean March 2021.
  tm.tm_year = 121;
  tm.tm_mon = 2;
  tm.tm_mday = 2;
  tm.tm_hour = 13;
  tm.tm_min = 45;
  // A negative value lets mktime work out whether daylight saving applies, so 13:45 stays the
  // local clock time.
  tm.tm_isdst = -1;
  auto when = std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&tm)));
  fs::last_write_time(host, when);
  EXPECT_EQ(Fn("filedate", f), "03-02-21");
  EXPECT_EQ(Fn("filetime", f), "13:45");
  EXPECT_EQ(Fn("filedate", shell_ + "\\missing"), "");
  EXPECT_EQ(Fn("filetime", shell_ + "\\missing"), "");
  EXPECT_EQ(Fn("attrib", f + ",a"), "1");
  EXPECT_EQ(Fn("attrib", f + ",r"), "0");
  // Each letter asked for must be set: the file has A but not R. Once write permission is taken
  // away below, the same query gives 1.
  EXPECT_EQ(Fn("attrib", f + ",ra"), "0");
  EXPECT_EQ(Fn("attrib", shell_ + ",d"), "1");
  EXPECT_EQ(Fn("attrib", f + ",rn"), "0");   // N clears: an empty mask asks for no attributes
  EXPECT_EQ(Fn("attrib", f + ",x"), "error 87");
  EXPECT_EQ(Fn("attrib", shell_ + "\\missing,a"), "");
  fs::permissions(host, fs::perms::owner_read);
  EXPECT_EQ(Fn("attrib", f + ",ra"), "1");
}

// Hidden, system and a cleared archive bit are what ATTRIB stored, not what
// the host's mode bits say.
TEST_F(VarsFiles, AttributesAreTheStoredOnes) {
  std::string f = Write("kept.dat", "x");
  if (platform::SetFileMode(f, platform::FILE_HIDDEN | platform::FILE_SYSTEM | platform::FILE_ARCHIVED) != 0)
    GTEST_SKIP() << "no extended attributes here";
  // Attributes that are set but not asked for do not spoil the match; only an empty mask demands
  // that none be set.
  EXPECT_EQ(Fn("attrib", f + ",h"), "1");
  EXPECT_EQ(Fn("attrib", f + ",hsa"), "1");
  EXPECT_EQ(Fn("attrib", f + ",r"), "0");
  ASSERT_EQ(platform::SetFileMode(f, 0), 0u);
  EXPECT_EQ(Fn("attrib", f + ",a"), "0");
  EXPECT_EQ(Fn("attrib", f + ","), "1");  // no attributes at all
  EXPECT_EQ(Fn("filesize", f), "1");
}

TEST_F(VarsFiles, UniqueCreatesANewEmptyFile) {
  std::string a = Fn("unique", shell_);
  std::string b = Fn("unique", shell_);
  // rfind with position 0 can match only at the start, so this is a prefix test. It must hold
  // before the prefix is cut off below.
  ASSERT_EQ(a.rfind(shell_ + "\\", 0), 0u) << a;
  EXPECT_NE(a, b);
  // "%08lx.%03d": eight hex digits, a dot, three digits.
  std::string name = a.substr(shell_.size() + 1);
  EXPECT_EQ(name.size(), 12u) << name;
  EXPECT_EQ(name[8], '.');
  fs::path host = platform::HostPath(a);
  ASSERT_TRUE(fs::exists(host));
  EXPECT_EQ(fs::file_size(host), 0u);
  EXPECT_EQ(Fn("unique", shell_ + "\\nodir"), "error 3");
}

TEST_F(VarsFiles, SearchAndExec) {
  std::string prog = Write("tool", "#!/bin/sh\n");
  fs::permissions(platform::HostPath(prog), fs::perms::owner_all);
  EXPECT_EQ(Fn("search", prog), prog);
  EXPECT_EQ(Fn("search", shell_ + "\\nothing"), "");
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // The result is the command's exit code as text; what the command prints goes to the ordinary
  // streams, so both are captured.
  EXPECT_EQ(Fn("exec", "nosuchcommand"), "2");
  EXPECT_EQ(Fn("exec", "echo hi"), "0");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "hi\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown command \"NOSUCHCOMMAND\"\n");
}

TEST(VariableFunctions, DrivesAndSystem) {
  EXPECT_EQ(Fn("ready", "c:"), "1");
  EXPECT_EQ(Fn("ready", "q:"), "0");
  EXPECT_EQ(Fn("remote", "c"), "0");
  EXPECT_EQ(Fn("diskfree", "q:"), "error 15");
  EXPECT_EQ(Fn("device", "nul"), "1");
  EXPECT_EQ(Fn("device", "file.txt"), "0");
  std::string total = Fn("disktotal", "c:,k");
  std::string used = Fn("diskused", "c:,k");
  std::string free = Fn("diskfree", "c:,k");
  // stoull throws on an empty string, so the test stops here first. The figures vary by machine,
  // so only their relations are checked.
  ASSERT_FALSE(total.empty());
  EXPECT_GT(std::stoull(total), 0u);
  EXPECT_LE(std::stoull(used), std::stoull(total));
  EXPECT_GT(std::stoull(Fn("dosmem", "K")), 0u);
  EXPECT_FALSE(Fn("fstype", "c:").empty());
  // The screen without a console: 25 rows, 80 columns.
  EXPECT_EQ(Fn("readscr", "0,0,5"), "");
  EXPECT_EQ(Fn("readscr", "0,0"), "error 16384");
  // Columns run from 0 to 79, so 80 is the first one refused.
  EXPECT_EQ(Fn("readscr", "0,80,5"), "error 16384");
  EXPECT_EQ(Fn("readscr", "-1,0,5"), "error 16384");
}

}  // namespace
}  // namespace qora
