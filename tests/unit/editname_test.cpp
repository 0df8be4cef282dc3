#include <gtest/gtest.h>

#include "platform/editname.h"

using namespace qora::platform;

namespace {

struct EditCase {
  const char* source;
  const char* pattern;
  const char* expected;
};

TEST(EditName, WildcardEditRule) {
  const EditCase cases[] = {
      {"LETTER.TXT", "*.BAK", "LETTER.BAK"},
      {"letter.txt", "*.*", "letter.txt"},
      {"letter", "*.*", "letter."},           // TargetName drops the single dot
      {"letter", "*.bak", "letter.bak"},
      {"my.long.name.txt", "*.bak", "my.long.name.bak"},  // star stops at the last dot
      {"my.long.name.txt", "*.*", "my.long.name.txt"},
      {".profile", "*.*", ".profile"},
      {"a..b", "*.*", "a..b"},
      {"ends.", "*.*", "ends."},
      {"two.dots.", "*.*", "two.dots."},
      {"abc.txt", "?.doc", "a.doc"},          // the dot skips the rest of the base name
      {"abc.txt", "???.?", "abc.t"},
      {"ab.txt", "????.???", "ab.txt"},       // '?' copies nothing at the dot
      {"abc.txt", "x?c.txt", "xbc.txt"},      // a literal takes one source character's place
      {"abc.txt", "x*.txt", "xbc.txt"},
      {"report.txt", "*", "report.txt"},
      {"report.txt", "new.txt", "new.txt"},
      {"report.txt", "*x", "report.tx"},      // up to the next x, then the x itself
      {"report.txt", "old_*", "old_rt.txt"},  // each literal takes one source character
      {"report.txt", "", "report.txt"},
      {"a.b", "**.c", "a.c"},
      // A UTF-8 sequence is one character.
      {"café.txt", "????.bak", "café.bak"},
      {"日本語.txt", "?x*", "日x語.txt"},
      {"Ärger.txt", "*G", "ÄrG"},
      {"abc.txt", "é?c.txt", "ébc.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(EditName(c.source, c.pattern), c.expected) << c.source << " / " << c.pattern;
}

TEST(TargetName, DirectoryOfTheTargetAndNameOfTheSource) {
  const EditCase cases[] = {
      {"C:\\SRC\\LETTER.TXT", "D:\\X\\*.BAK", "D:\\X\\LETTER.BAK"},
      {"C:\\SRC\\letter.txt", "D:\\X\\*.*", "D:\\X\\letter.txt"},
      {"C:\\SRC\\README", "D:\\X\\*.*", "D:\\X\\README"},      // the lone dot goes
      {"C:\\SRC\\a.txt", "b.txt", "b.txt"},                     // no directory part
      {"C:\\SRC\\a.txt", "D:*.old", "D:a.old"},
      {"C:\\SRC\\a.txt", "D:\\X\\new..", "D:\\X\\new.."},       // ".." is all directory
      {"C:\\SRC\\a.txt", "D:\\X\\b..z", "D:\\X\\b..z"},
  };
  for (const auto& c : cases) EXPECT_EQ(TargetName(c.pattern, c.source), c.expected) << c.source << " / " << c.pattern;
}

TEST(TargetName, NameCutToTheRoomLeft) {
  std::string dir = "D:\\" + std::string(250, 'd') + "\\";
  std::string target = TargetName(dir + "*", "C:\\" + std::string(40, 'n'));
  EXPECT_EQ(target.size(), 261u);
  EXPECT_EQ(target.substr(0, dir.size()), dir);
  // Never half a character: 日 takes three bytes, seven are left.
  target = TargetName(dir + "*", "C:\\日本語日本語");
  EXPECT_EQ(target, dir + "日本");
}

}  // namespace
