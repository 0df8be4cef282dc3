// File matching: the shell's matcher, the platform's primary match, the
// attribute selection and full names.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/shell.h"
#include "filecmds/find.h"
#include "platform/find.h"
#include "platform/names.h"
#include "platform/resolved_file.h"
#include "platform/oserrors.h"

namespace qora {
namespace {

// Checks the name matchers, attribute parsing, path splitting, name resolution, file search and
// the yes/no prompt. The matcher table is plain data run through both matchers, whose results read
// differently: WildMatch gives 0 for a match, PrimaryMatch gives true. Tests that need a file
// system use a fixture that maps drive T: to a temporary directory and starts in T:\A\B\C, so a
// relative name has one known answer. Searches carry their state in a FindRecord from a First call
// to the Next calls. Attribute masks, the break flag and the drive map are process-wide, so tests
// set them before use.
struct MatchCase {
  const char* pattern;
  const char* name;
  int wild;     // WildMatch accepts
  int primary;  // the platform's primary match accepts (-1: sets, quotes and lists never reach it)
};

// Both matchers, as they behaved byte by byte on ASCII names; the UTF-8 rows
// follow.
const MatchCase kMatchCases[] = {
      {"*.*", "readme", 1, 1},
      {"*.*", "a.b", 1, 1},
      {"*", "a.b.c", 1, 1},
      {"*.*", ".", 1, 1},
      {"*.*", "..", 1, 1},
      {"*", "..", 1, 1},
      {".*", ".", 1, 1},
      {"[a-c]*.txt", "Apple.txt", 1, -1},
      {"[a-c]*.txt", "cat.TXT", 1, -1},
      {"[a-c]*.txt", "dog.txt", 0, -1},
      {"[!a-c]*.txt", "dog.txt", 1, -1},
      {"[!a-c]*.txt", "bat.txt", 0, -1},
      {"file[0-9].dat", "file5.dat", 1, -1},
      {"file[0-9].dat", "file10.dat", 0, -1},
      {"*.c", "a.b.c", 1, 1},
      {"*.c", "a.c.h", 0, 0},
      {"*.c", "a.c.c", 1, 1},
      {"*.c", "a.b.cc", 0, 0},
      {"*.", "readme", 1, 1},
      {"*.", "a.txt", 1, 0},
      {"file?.dat", "file.dat", 1, 1},
      {"file?.dat", "fileX.dat", 1, 1},
      {"file?.dat", "file10.dat", 0, 0},
      {"??", "a.b", 0, 0},
      {"???", "ab", 1, 1},
      {"a?c", "abc", 1, 1},
      {"a?c", "ac", 0, 0},
      {"a??.txt", "a.txt", 1, 1},
      {"a?.?", "a.b", 1, 1},
      {"a*?", "a", 1, 1},
      {"readme.txt", "README.TXT", 1, 1},
      {"foo.", "foo", 1, 1},
      {"foo.", "foo.", 1, 1},
      {"\"my file.txt\"", "my file.txt", 1, -1},
      {"*.c;*.h", "x.c", 1, -1},
      {"*.c;*.h", "x.cpp", 0, -1},
      {"*.c;*.h", "x.h", 0, -1},
      {"[a?]x", "bx", 1, -1},
      {"[ab]", "", 0, -1},
      {"*[0-9]", "abc7", 1, -1},
      {"*[0-9]", "abc", 0, -1},
      {"*[0-9]x", "a7x", 1, -1},
      {"a*b*c", "aXXbYYc", 1, 1},
      {"a*b*c", "aXXbYY", 0, 0},
      {"a*b*c", "abcabc", 1, 1},
      {"*a*", "bab", 1, 1},
      {"*ab", "aab", 1, 1},
      {"*ab", "abab", 1, 1},
      {"*.*.*", "a.b", 1, 1},
      {"*x*.dat", "xylo.dat", 1, 1},
      {"READ*", "readme.txt", 1, 1},
      {".*", ".profile", 1, 1},
      {".*", "profile", 0, 0},
      {"*a*a*a*b", "aaaaaab", 1, 1},
      {"*a*a*a*b", "aaaaaa", 0, 0},
      {"x=", "x", 1, -1},
      {"*=", "abc", 1, -1},
      {"[a-", "a", 1, -1},
      {"[a", "a", 1, -1},
      {"[]x", "x", 0, -1},
      {"[!]x", "x", 0, -1},
      {"*[b]c", "abc", 1, -1},
      {"ab*", "ab", 1, 1},
      {"*?.txt", "a.txt", 1, 1},
      {"*?.txt", ".txt", 1, 1},
      // One character is a UTF-8 sequence or else one code-page byte.
      {"caf?.txt", "café.txt", 1, 1},
      {"CAFÉ.TXT", "café.txt", 1, 1},
      {"å.txt", "ä.txt", 0, 0},
      {"\xA4.txt", "ä.txt", 0, 0},
      {"\x84.txt", "\x8E.TXT", 1, 1},
      {"??.txt", "日.txt", 1, 1},
      {"?", "\xE4", 1, 1},
      {"*é", "CAFÉ", 1, 1},
      {"*語*", "日本語.txt", 1, 1},
      {"[à-ö]*", "Émile", 1, -1},
      {"[!ä]x", "äx", 0, -1},
      {"[!ä]x", "åx", 1, -1},
      {"*[日本]", "ab本", 1, -1},
};

TEST(Matchers, Table) {
  for (const auto& c : kMatchCases) {
    // WildMatch returns 0 on acceptance, hence the comparison with 0 before it is set against the
    // column. The two matchers may differ on one row: "*." accepts "a.txt" here but not in the
    // primary match.
    EXPECT_EQ(WildMatch(c.pattern, c.name) == 0, c.wild == 1) << c.pattern << " vs " << c.name;
    if (c.primary >= 0) {
      EXPECT_EQ(platform::PrimaryMatch(c.pattern, c.name), c.primary == 1) << c.pattern << " vs " << c.name;
    }
  }
}

// Each star used to try every split of the rest: seconds for this pair.
TEST(Matchers, ManyStarsStayFast) {
  // Eight stars and a final b against 60 a's. The pattern has to fail, and trying every split
  // would mean placing seven a's among 60 positions, some 386 million ways.
  const std::string pattern = "*a*a*a*a*a*a*a*b";
  const std::string name(60, 'a');
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) {
    EXPECT_FALSE(platform::PrimaryMatch(pattern, name));
    EXPECT_NE(WildMatch(pattern, name), 0);
  }
  // The limit covers 100 rounds of both matchers together. It is wide enough for a slow machine,
  // yet far below what trying every split would take.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // With a b at the end the same pattern matches, so the quick refusals above do not come from
  // rejecting the pattern outright.
  EXPECT_TRUE(platform::PrimaryMatch(pattern, name + "b"));
}

TEST(ParseAttrSelect, MasksAndStop) {
  // Both masks are globals, so they are cleared first to keep an earlier test's selection out of
  // the checks.
  AttrRequired = AttrExcluded = 0;
  // The result is the number of characters consumed, colon and minus sign included, so the caller
  // knows where to go on: ":-d" gives 3.
  EXPECT_EQ(ParseAttrSelect(":-d"), 3u);
  EXPECT_EQ(AttrExcluded, FILE_DIRECTORY);
  EXPECT_EQ(AttrRequired, 0);
  // The masks are deliberately not reset before this call. The directory bit excluded by ":-d"
  // must leave AttrExcluded when ":d" requires it, or no entry could satisfy both masks.
  EXPECT_EQ(ParseAttrSelect(":d"), 2u);
  EXPECT_EQ(AttrRequired, FILE_DIRECTORY);
  EXPECT_EQ(AttrExcluded, 0);
  AttrRequired = AttrExcluded = 0;
  EXPECT_EQ(ParseAttrSelect(":rh"), 3u);
  EXPECT_EQ(AttrRequired, FILE_READONLY | FILE_HIDDEN);
  AttrRequired = AttrExcluded = 0;
  EXPECT_EQ(ParseAttrSelect(":HW"), 2u);  // W is the next switch
  EXPECT_EQ(AttrRequired, FILE_HIDDEN);
  // AttrRequired still holds FILE_HIDDEN from the call above. An empty selection consumes nothing
  // but must still clear both masks.
  EXPECT_EQ(ParseAttrSelect(""), 0u);     // /A alone: everything
  EXPECT_EQ(AttrRequired | AttrExcluded, 0);
}

TEST(PathParts, Pieces) {
  EXPECT_EQ(PathPart("C:\\src\\a.c").value(), "C:\\src\\");
  // A final ".." names a directory, so it belongs to the path and NamePart of the same string is
  // empty.
  EXPECT_EQ(PathPart("C:\\src\\..").value(), "C:\\src\\..");
  EXPECT_FALSE(PathPart("a.c").has_value());
  EXPECT_EQ(NamePart("C:\\src\\a.c"), "a.c");
  EXPECT_EQ(NamePart("C:\\src\\"), "");
  EXPECT_EQ(NamePart("C:\\src\\.."), "");
  // The extension is cut to the dot and three characters, so ".html" gives ".htm". The dot in the
  // directory x.y does not count, as the next check shows.
  EXPECT_EQ(ExtensionPart("C:\\x.y\\name.html").value(), ".htm");
  EXPECT_FALSE(ExtensionPart("C:\\x.y\\name").has_value());
  std::string p = "C:";
  // AppendPath changes p in place, so the order of the two calls matters. After a bare "C:" no
  // backslash is added, because that would turn a drive-relative name into one from the root;
  // after "C:a" one is needed.
  EXPECT_EQ(AppendPath(p, "a"), "C:a");
  EXPECT_EQ(AppendPath(p, "b"), "C:a\\b");
  // An attribute that is not set leaves an underscore, which keeps the letters in fixed columns.
  EXPECT_EQ(AttrLetters(FILE_READONLY | FILE_ARCHIVED | FILE_DIRECTORY), "R__AD");
  EXPECT_TRUE(IsPipeName("\\PIPE\\x"));
  EXPECT_TRUE(IsPipeName("\\\\srv\\pipe\\x"));
  EXPECT_FALSE(IsPipeName("\\pipe\\*"));
}

// A drive mapped to a private directory stands in for C:.
class FullNames : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time out of each other's
    // files.
    root_ = std::filesystem::temp_directory_path() / ("qora-find-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "A" / "B" / "C");
    std::filesystem::create_directories(root_ / "cur");
    ::setenv("QORADRIVES", ("T=" + root_.string()).c_str(), 1);
    // The drive map is built from QORADRIVES, so this has to follow the setenv, and T: can be used
    // only after it.
    platform::InitDrives();
    ASSERT_EQ(platform::SetCurrentDirectory("T:\\A\\B\\C"), 0u);
  }
  // The variable goes first and the map is rebuilt without it, so later tests do not see a T:
  // whose directory has been deleted.
  void TearDown() override {
    ::unsetenv("QORADRIVES");
    platform::InitDrives();
    std::filesystem::remove_all(root_);
  }
  // Host directory behind T:\, created by SetUp and deleted with all its contents by TearDown.
  std::filesystem::path root_;
};

// Names already in their resolved form are taken as they are; everything
// else is put into that form.
TEST_F(FullNames, ResolvedForms) {
  // Here a component of three dots is an ordinary name and stays as it is, while MakeFullName
  // climbs two levels for "T:...". A trailing backslash is dropped except in the root itself.
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"T:\\A\\B", "T:\\A\\B"},   {"t:\\A", "T:\\A"},          {"T:\\A\\", "T:\\A"},
      {"T:\\A\\.\\B", "T:\\A\\B"}, {"T:\\A\\..\\B", "T:\\B"},    {"T:\\A/B", "T:\\A\\B"},
      {"T:\\A\\\\B", "T:\\A\\B"},  {"T:\\", "T:\\"},             {"T:\\...", "T:\\..."},
      {"T:\\..x", "T:\\..x"},      {"T:x", "T:\\A\\B\\C\\x"},    {"T:.x", "T:\\A\\B\\C\\.x"},
      {"T:.", "T:\\A\\B\\C"},      {"T:..", "T:\\A\\B"},         {"T:x\\", "T:\\A\\B\\C\\x"},
  };
  for (const auto& c : cases) {
    std::string full;
    ASSERT_EQ(platform::ResolveShellName(c.in, full), 0u) << c.in;
    EXPECT_EQ(full, c.out) << c.in;
  }
  std::string full;
  EXPECT_EQ(platform::ResolveShellName("Q:\\x", full), static_cast<uint32_t>(ERROR_INVALID_DRIVE));
  // In the root the current directory already ends in a backslash, so joining x must not add a
  // second one.
  ASSERT_EQ(platform::SetCurrentDirectory("T:\\"), 0u);
  ASSERT_EQ(platform::ResolveShellName("T:x", full), 0u);
  EXPECT_EQ(full, "T:\\x");
}

// Host paths take the drive with the longest root; separators are folded.
TEST_F(FullNames, ShellFormsOfHostPaths) {
  const std::string r = root_.string();
  // The drive's root must match whole components: root_ followed by x is a sibling of root_, so it
  // falls to C: and not to T:.
  std::string beside = "C:";  // a name that only begins with a drive's root
  for (char c : r + "x") beside += c == '/' ? '\\' : c;
  const std::pair<std::string, std::string> cases[] = {
      {"/", "C:\\"},     {"//usr//bin/", "C:\\usr\\bin"}, {"/usr/bin", "C:\\usr\\bin"},     {"rel/x", "C:\\rel\\x"},
      {r, "T:\\"},       {r + "/", "T:\\"},                 {r + "/A//B/", "T:\\A\\B"}, {r + "x", beside},
  };
  for (const auto& [host, shell] : cases) EXPECT_EQ(platform::ShellPath(host), shell) << host;
  std::string list = "x;";
  // The path is added behind what the list already holds; the "x;" must survive.
  platform::AppendShellPath(list, r + "/A");
  EXPECT_EQ(list, "x;T:\\A");
}

// The current directory's host path, also past the first buffer's length.
TEST_F(FullNames, LongCurrentDirectory) {
  const std::filesystem::path before = std::filesystem::current_path();
  // The length is split over two components because common file systems limit one name to 255
  // bytes, while the whole path has to exceed 320.
  const std::filesystem::path deep = root_ / std::string(200, 'd') / std::string(120, 'e');
  std::filesystem::create_directories(deep);
  ASSERT_EQ(platform::SetCurrentDirectory("T:\\" + std::string(200, 'd') + "\\" + std::string(120, 'e')), 0u);
  // CurrentHostDirectory takes no drive, so T: is made the current one before asking.
  ASSERT_EQ(platform::SetCurrentDrive('T'), 0u);
  EXPECT_EQ(platform::CurrentHostDirectory(), deep.string());
  ASSERT_EQ(platform::SetCurrentDirectory("T:\\A"), 0u);
  EXPECT_EQ(platform::CurrentHostDirectory(), (root_ / "A").string());
  // Puts the process back where it was, so that it is not left inside root_ when TearDown deletes
  // it.
  std::filesystem::current_path(before);
}

// A name in a drive's root is found in the root's listing, with or without
// the expectation that it is new.
TEST_F(FullNames, NamesInADrivesRoot) {
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // first look-up.
  std::ofstream(root_ / "Mixed.txt") << "x";
  const std::string r = root_.string();
  const struct {
    const char* name;
    std::string host;
    bool missing;
  } cases[] = {{"T:\\mixed.TXT", r + "/Mixed.txt", false},
               {"T:\\Mixed.txt", r + "/Mixed.txt", false},
               {"T:\\new.txt", r + "/new.txt", true},
               {"T:\\a", r + "/A", false}};
  for (const auto& c : cases) {
    // The expectation may change how a name is looked up but never the answer: "T:\a" finds the
    // directory A either way, and a missing name keeps the case it was given.
    for (bool expectNew : {false, true}) {
      const platform::ResolvedFile f(c.name, expectNew);
      EXPECT_EQ(f.Host(), c.host) << c.name << expectNew;
      EXPECT_EQ(f.Missing(), c.missing) << c.name << expectNew;
    }
  }
}

// From T:\A\B\C, three dots climb two levels to T:\A and four climb three to T:\; climbing further
// stops at the root. Dots inside a name, as in "a...b", are ordinary characters. Unlike
// ResolveShellName, MakeFullName keeps a trailing backslash.
TEST_F(FullNames, Dots) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"T:...", "T:\\A"},           {"T:....", "T:\\"},
      {"T:..\\..\\..\\..", "T:\\"}, {"T:sub/dir", "T:\\A\\B\\C\\sub\\dir"},
      {"T:\\x\\.\\y", "T:\\x\\y"},  {"T:sub\\", "T:\\A\\B\\C\\sub\\"},
      {"T:\"my file\"", "T:\\A\\B\\C\\my file"}, {"T:a...b", "T:\\A\\B\\C\\a...b"},
  };
  for (const auto& c : cases) {
    // MakeFullName rewrites its argument, so each case works on a copy.
    std::string n = c.in;
    ASSERT_TRUE(MakeFullName(n)) << c.in;
    EXPECT_EQ(n, c.out) << c.in;
  }
  std::string bad = "Q:x";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(MakeFullName(bad));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("\"Q:\""), std::string::npos);
  std::string empty;
  EXPECT_FALSE(MakeFullName(empty));
}

TEST_F(FullNames, FindsIgnoringCaseAndAcrossAList) {
  std::ofstream(root_ / "cur" / "Readme.TXT") << "x";
  std::ofstream(root_ / "cur" / "a.c") << "x";
  std::ofstream(root_ / "cur" / "b.h") << "x";
  std::ofstream(root_ / "cur" / "my file.txt") << "x";
  FindRecord rec;
  std::string spec = "T:\\cur\\readme.txt", full;
  ASSERT_TRUE(FindFile(FindMode::First, spec, 0, rec, &full));
  EXPECT_EQ(full, "T:\\cur\\Readme.TXT");
  // A name without wildcards can match once, so the next call ends the search.
  EXPECT_FALSE(FindFile(FindMode::Next, spec, 0, rec, &full));

  spec = "T:\\cur\\\"my file.txt\"";
  ASSERT_TRUE(FindFile(FindMode::First, spec, FIND_OWN_HANDLE, rec, &full));
  EXPECT_EQ(full, "T:\\cur\\my file.txt");
  // This search was not run to its end, so it is closed by hand before rec is used again.
  rec.Close();

  // The first element finds nothing: reported, and the list goes on.
  spec = "T:\\cur\\*.none;*.c;*.h";
  std::vector<std::string> found;
  testing::internal::CaptureStderr();
  for (bool ok = FindFile(FindMode::First, spec, FIND_OWN_HANDLE, rec, &full); ok;
       ok = FindFile(FindMode::Next, spec, FIND_OWN_HANDLE, rec, &full))
    found.push_back(full);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("\"T:\\cur\\*.none\""), std::string::npos) << err;
  EXPECT_EQ(found, (std::vector<std::string>{"T:\\cur\\a.c", "T:\\cur\\b.h"}));

  // A later element may not bring its own path. The whole list is refused although "*.c" would
  // find a.c, and FIND_QUIET does not silence the syntax error.
  spec = "T:\\cur\\*.c;sub\\*.h";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(FindFile(FindMode::First, spec, FIND_QUIET, rec, &full));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Syntax error \"sub\\*.h\"\n");

  EXPECT_TRUE(FileExists("T:\\cur\\b.H"));
  EXPECT_FALSE(FileExists("T:\\cur"));
  EXPECT_TRUE(EntryExists("T:\\cur"));
  // A trailing backslash and a bare drive both count as directories; a pattern does not, even
  // where it would match something.
  EXPECT_TRUE(IsDirectory("T:\\cur\\"));
  EXPECT_TRUE(IsDirectory("T:"));
  EXPECT_FALSE(IsDirectory("T:\\cur\\*"));
  EXPECT_FALSE(IsDirectory("T:\\cur\\a.c"));
}

TEST_F(FullNames, APatternGivesWayToABreakAPlainNameDoesNot) {
  std::ofstream(root_ / "cur" / "a.txt") << "x";
  FindRecord rec;
  std::string spec = "T:\\cur\\*.txt", plain = "T:\\cur\\a.txt";
  // Set directly, as if a break were pending. Both results are stored so that the flag is back at
  // 0 before anything is checked.
  BreakFlag = 3;
  const bool pattern = FindFile(FindMode::First, spec, FIND_QUIET, rec);
  const bool name = FindFile(FindMode::First, plain, FIND_QUIET, rec);
  BreakFlag = 0;
  EXPECT_FALSE(pattern);
  EXPECT_TRUE(name);  // existence checks stay true answers
  // The same pattern finds the file once the flag is cleared, so the break alone made it fail
  // above.
  EXPECT_TRUE(FindFile(FindMode::First, spec, FIND_QUIET, rec));
}

}  // namespace
}  // namespace qora

namespace qora {
namespace {

// Keys come from standard input until the keyboard layer exists.
int ConfirmWithKeys(const std::string& keys, std::string& shown) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  // The few keys fit in the pipe's buffer, so writing them before anyone reads cannot block.
  // Closing the write end afterwards lets the reader see end of input after the last key instead
  // of waiting.
  EXPECT_EQ(::write(fds[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  ::close(fds[1]);
  // The real standard input is kept aside and put back after the prompt, so other tests are not
  // left reading the drained pipe.
  int saved = ::dup(0);
  ::dup2(fds[0], 0);
  ::close(fds[0]);
  testing::internal::CaptureStderr();
  int answer = ConfirmYesNo("Delete it");
  shown = testing::internal::GetCapturedStderr();
  ::dup2(saved, 0);
  ::close(saved);
  return answer;
}

TEST(ConfirmYesNo, OnlyYesOrNo) {
  std::string shown;
  EXPECT_EQ(ConfirmWithKeys("xqy", shown), 'Y');
  // A refused key is echoed in upper case and followed by a backspace, so the next key overwrites
  // it; the accepted Y ends the line.
  EXPECT_EQ(shown, "Delete it (Y/N)? X\bQ\bY\n");
  EXPECT_EQ(ConfirmWithKeys("n", shown), 'N');
  // Input runs out after the refused z, which gives -1, neither yes nor no. The line is still
  // ended.
  EXPECT_EQ(ConfirmWithKeys("z", shown), -1);
  EXPECT_EQ(shown, "Delete it (Y/N)? Z\b\n");
}

}  // namespace
}  // namespace qora
