// The directive table, configuration lines and files, key names and the key map.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/config.h"
#include "tests/unit/temp_dir.h"

namespace qora {
namespace {

// A copy of a record field: the record is packed, so its later fields are
// misaligned and must not be bound to the references the checks take.
template <class T>
T Field(T value) {
  return value;
}

// Each test gets a freshly initialised configuration of its own, so changes to cfg do not reach
// other tests.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { InitConfiguration(cfg); }

  // Applies one line outside any section; returns the message ("" when none).
  std::string Apply(std::string_view line, int expected = 0) {
    // Checks the return value here, so callers look only at the message and the record. A wrong
    // result is reported with its line and the test goes on.
    std::string message;
    EXPECT_EQ(ParseConfigLine(line, cfg, false, message), expected) << line;
    return message;
  }
  // Takes the offset a string field holds and copies the text, so the copy stays valid when the
  // string area is packed later.
  std::string Str(uint32_t offset) const { return std::string(cfg.String(offset)); }

  Configuration cfg;
};

// The position in the table is part of what is tested, as the lookups below expect fixed indexes.
TEST_F(ConfigTest, DirectiveTableOrderAndNames) {
  const char* const expected[] = {
      "PauseOnError", "History", "QStartPath", "HelpBook", "BatchEcho", "EditMode", "AmPm", "LineIn",
      "CommandSep", "EscapeChar", "ParameterChar", "CursorOver", "CursorIns", "ScreenRows", "HistMin",
      "UpperCase", "NoClobber", "BeepFreq", "BeepLength", "DescriptionMax", "HistWinTop",
      "HistWinHeight", "HistWinLeft", "HistWinWidth", "StdColors", "ListColors", "HistWinColor",
      "LogName", "ColorDir", "NextINIFile", "LocalAliases", "LocalHistory", "WindowState", "WindowRow",
      "WindowCol", "WindowWidth", "WindowHeight", "Debug", "ClearKeyMap", " ", "Help", "ListFind",
      "ListHighBit", "ListNext", "ListPrint", "ListWrap", "NextFile", "PrevFile", "AddFile", "Up",
      "Down", "Left", "Right", "WordLeft", "WordRight", "BeginLine", "EndLine", "Ins", "Del",
      "Backspace", "EraseLine", "ExecLine", "DelToBeginning", "DelToEnd", "DelWordLeft",
      "DelWordRight", "PrevHistory", "NextHistory", "DelHistory", "EndHistory", "SaveHistory",
      "CommandEscape", "HistWinOpen", "HistWinBegin", "HistWinEnd", "HistWinEdit", "HistWinExec",
      "HistWinDel", "NormalKey", "NormalEditKey", "NormalListKey", "NormalHWinKey"};
  // A directive added to the table without a name here stops the build.
  static_assert(sizeof expected / sizeof expected[0] == DIRECTIVE_COUNT);
  std::set<size_t> fieldOffsets;
  for (int i = 0; i < DIRECTIVE_COUNT; ++i) {
    EXPECT_STREQ(Directives[i].name, expected[i]) << i;
    // insert reports false for an offset already present, so two settings writing to one field are
    // caught. Key and action entries are left out of this check.
    if (Directives[i].type != DT_KEY && Directives[i].type != DT_ACTION) {
      EXPECT_TRUE(fieldOffsets.insert(Directives[i].offset).second) << "shared field: " << expected[i];
    }
    // Entries 0 to 39 are settings and those from 40, "Help", on are keys. An entry put in the
    // wrong group fails here.
    EXPECT_EQ(i >= 40, Directives[i].type == DT_KEY) << expected[i];
  }
  // Names match in any case but only in full, so "Histor" finds nothing.
  EXPECT_EQ(FindDirective("history"), &Directives[1]);
  EXPECT_EQ(FindDirective("NORMALHWINKEY"), &Directives[81]);
  EXPECT_EQ(FindDirective("Histor"), nullptr);
}

TEST_F(ConfigTest, FreshRecordHasTheDefaults) {
  const ConfigRecord& r = cfg.rec;
  EXPECT_EQ(r.PauseOnError, 1);
  EXPECT_EQ(r.History, 1024u);
  EXPECT_EQ(r.BatchEcho, 1);
  EXPECT_EQ(r.EditMode, 0);
  // A choice field holds the position of the chosen word, counted from 0.
  EXPECT_EQ(r.AmPm, 2);  // "No" among Auto/Yes/No
  EXPECT_EQ(r.LineIn, 0);
  EXPECT_EQ(r.CommandSep, '&');
  EXPECT_EQ(r.EscapeChar, '^');
  EXPECT_EQ(r.ParameterChar, '$');
  EXPECT_EQ(r.CursorOver, 15u);
  EXPECT_EQ(r.CursorIns, 100u);
  EXPECT_EQ(r.ScreenRows, 0u);
  EXPECT_EQ(r.HistMin, 0u);
  EXPECT_EQ(r.UpperCase, 0);
  EXPECT_EQ(r.NoClobber, 0);
  EXPECT_EQ(r.BeepFreq, 440u);
  EXPECT_EQ(r.BeepLength, 2u);
  EXPECT_EQ(r.DescriptionMax, 40u);
  EXPECT_EQ(r.HistWinTop, 1u);
  EXPECT_EQ(r.HistWinHeight, 12u);
  EXPECT_EQ(r.HistWinLeft, 40u);
  EXPECT_EQ(r.HistWinWidth, 36u);
  EXPECT_EQ(r.StdColors, 0u);
  EXPECT_EQ(r.ListColors, 0u);
  EXPECT_EQ(r.HistWinColor, 0u);
  EXPECT_EQ(r.LocalAliases, 0);
  EXPECT_EQ(r.LocalHistory, 0);
  EXPECT_EQ(r.WindowState, 0);
  EXPECT_EQ(Field(r.WindowRow), CONFIG_UNSET);
  EXPECT_EQ(Field(r.WindowCol), CONFIG_UNSET);
  EXPECT_EQ(Field(r.WindowWidth), CONFIG_UNSET);
  EXPECT_EQ(Field(r.WindowHeight), CONFIG_UNSET);
  EXPECT_EQ(r.Debug, 0u);
  // Unset needs a value of its own, because 0 is a valid offset: the first string stored gets it.
  for (uint32_t s : {r.QStartPath, r.HelpBook, r.LogName, r.ColorDir, r.NextINIFile, r.configFileName})
    EXPECT_EQ(s, CONFIG_UNSET);
  EXPECT_EQ(r.stringCapacity, 1024u);
  EXPECT_EQ(r.stringUsed, 0u);
  EXPECT_EQ(r.keyMapCapacity, 64u);
  EXPECT_EQ(Field(r.signature), CONFIG_SIGNATURE);
  EXPECT_EQ(r.switchChar, '/');
  EXPECT_EQ(r.bootDrive, 'C');
  // The built-in substitutions.
  ASSERT_EQ(r.keyMapCount, 3u);
  // The three keys come first, then their three actions in the same order, so 127 goes with 0x212
  // and 9 with 0x543.
  const uint32_t columns[] = {127, 9, 0x10F, 0x212, 0x543, 0x542};
  EXPECT_EQ(std::memcmp(cfg.keyMap, columns, sizeof columns), 0);
  // The shell's own record is initialised too.
  EXPECT_EQ(Field(Config().signature), CONFIG_SIGNATURE);
}

TEST_F(ConfigTest, DefaultsLeaveOtherFieldsAlone) {
  // Everything starts at zero, so the signature still being 0 below shows that
  // SetDefaultConfiguration does not write it. Bookkeeping fields such as the key count belong to
  // the caller and must survive.
  ConfigRecord r{};
  r.shellNumber = 7;
  r.keyMapCount = 5;
  r.reserved3 = 9;
  SetDefaultConfiguration(r);
  EXPECT_EQ(r.shellNumber, 7u);
  EXPECT_EQ(r.keyMapCount, 5u);
  EXPECT_EQ(r.reserved3, 9u);
  EXPECT_EQ(Field(r.signature), 0u);
  EXPECT_EQ(r.History, 1024u);
  EXPECT_EQ(Field(r.HelpBook), CONFIG_UNSET);
}

// A known name without a value is accepted and ignored, not reported, and so is a line with a
// value but no name.
TEST_F(ConfigTest, CommentsBlankLinesAndEmptyValues) {
  for (const char* line : {"", "   ", "\t", "; History=100", "  ;History=100", "=History", "HelpBook=",
                           "HelpBook", "History =  ", "History\t"}) {
    Apply(line);
  }
  EXPECT_EQ(cfg.rec.History, 1024u);
  EXPECT_EQ(Field(cfg.rec.HelpBook), CONFIG_UNSET);
  EXPECT_EQ(cfg.rec.stringUsed, 0u);
}

// A blank, a tab or "=" may stand between name and value, and for numbers a ";" starts a comment.
TEST_F(ConfigTest, Numbers) {
  Apply("History 600");
  EXPECT_EQ(cfg.rec.History, 600u);
  Apply("History=700 ; comment");
  EXPECT_EQ(cfg.rec.History, 700u);
  Apply("  history\t=\t512");
  EXPECT_EQ(cfg.rec.History, 512u);
  Apply("History=8192");
  EXPECT_EQ(cfg.rec.History, 8192u);
  // 511 and 8193 lie just outside the range of History, whose ends 512 and 8192 are accepted
  // above. A sign is refused even when the number would fit, "6x0" is not read as 6, and
  // 4294967296 is one more than 32 bits hold.
  for (const char* bad : {"History=100", "History=511", "History=8193", "History=6x0", "History=-600",
                          "History=+600", "History=99999999999999999999", "DescriptionMax=19",
                          "WindowWidth=49", "Debug=4294967296", "BeepFreq=20001"}) {
    EXPECT_EQ(Apply(bad, 1), "Invalid numeric value") << bad;
  }
  EXPECT_EQ(cfg.rec.History, 8192u);  // a faulty line changes nothing
  Apply("Debug=4294967295");
  EXPECT_EQ(cfg.rec.Debug, 0xFFFFFFFFu);
  Apply("WindowWidth=50");
  EXPECT_EQ(Field(cfg.rec.WindowWidth), 50u);
  Apply("ScreenRows=0");
  EXPECT_EQ(cfg.rec.ScreenRows, 0u);
}

// The words of a choice match in any case but not shortened, so "Ins" fails where "insert" works.
// A refused word leaves the field as it was.
TEST_F(ConfigTest, ChoicesAndCharacters) {
  Apply("EditMode=insert");
  EXPECT_EQ(cfg.rec.EditMode, 1);
  EXPECT_EQ(Apply("EditMode=on", 1), "Invalid choice value");
  EXPECT_EQ(Apply("EditMode=Ins", 1), "Invalid choice value");
  EXPECT_EQ(cfg.rec.EditMode, 1);
  Apply("AmPm=AUTO");
  EXPECT_EQ(cfg.rec.AmPm, 0);
  Apply("WindowState=Minimize");
  EXPECT_EQ(cfg.rec.WindowState, 3);
  Apply("PauseOnError=No");
  EXPECT_EQ(cfg.rec.PauseOnError, 0);

  // Ctrl with a letter gives the letter's code less 64: X is 88, so 24.
  Apply("EscapeChar=Ctrl-X");
  EXPECT_EQ(cfg.rec.EscapeChar, 24);
  Apply("CommandSep=~");
  EXPECT_EQ(cfg.rec.CommandSep, '~');
  // The lower case is kept here, although ParseKeyName turns a single letter into a capital.
  Apply("ParameterChar=x");  // one character is stored as it is
  EXPECT_EQ(cfg.rec.ParameterChar, 'x');
  // More than one digit is read as a character code, and 126 is "~".
  Apply("ParameterChar=126");
  EXPECT_EQ(cfg.rec.ParameterChar, '~');
  EXPECT_EQ(Apply("EscapeChar=Ctrl-Foo", 1), "Invalid character value");
  EXPECT_EQ(cfg.rec.EscapeChar, 24);
}

// The low four bits are the text color, the next three the background, and 0x80 is blink. Bright
// white on blue is 15 + 1 * 16 = 0x1F.
TEST_F(ConfigTest, Colors) {
  Apply("StdColors=bright white on blue border black");
  EXPECT_EQ(cfg.rec.StdColors, 0x1Fu);
  // Red is 4, blink adds 0x80, and the blue border adds 0x100, which makes 0x184.
  Apply("ListColors=Blink Red On Black BORDER blue");
  EXPECT_EQ(cfg.rec.ListColors, 0x184u);
  // Bright white (15) differs from white (7), so this is allowed although white on white is
  // refused below.
  Apply("HistWinColor=bright white on white ; comment");
  EXPECT_EQ(cfg.rec.HistWinColor, 0x7Fu);
  // Three letters are enough for a color name, and the border may be left out.
  Apply("StdColors = yel on cya");
  EXPECT_EQ(cfg.rec.StdColors, 0x36u);
  for (const char* bad : {"StdColors=white on white", "StdColors=white on", "StdColors=pink on blue",
                          "StdColors=white on blue border", "StdColors=white on blue border pink",
                          "StdColors=bright"}) {
    EXPECT_EQ(Apply(bad, 1), "Invalid color") << bad;
  }
  EXPECT_EQ(cfg.rec.StdColors, 0x36u);
}

TEST_F(ConfigTest, StringsAndPaths) {
  testing::TempDir dir;
  // In a string value ";" is ordinary text, unlike in a number; a tab ends the value.
  Apply("HelpBook=my book; not a comment");
  EXPECT_EQ(Str(cfg.rec.HelpBook), "my book; not a comment");
  Apply("ColorDir=exe:bright red\tafter a tab");
  EXPECT_EQ(Str(cfg.rec.ColorDir), "exe:bright red");
  // An empty value does not clear the setting; the old string stays.
  Apply("HelpBook=");
  EXPECT_EQ(Str(cfg.rec.HelpBook), "my book; not a comment");

  // The start directory must exist when the line is read, so this is refused and the field remains
  // unset.
  EXPECT_EQ(Apply("QStartPath=C:\\no\\such\\dir\\here", 1), "Invalid path or file name");
  EXPECT_EQ(cfg.rec.QStartPath, CONFIG_UNSET);
  std::string dirName = dir.ShellName("");
  Apply("QStartPath=" + dirName);
  EXPECT_EQ(Str(cfg.rec.QStartPath), dirName);
  Apply("LogName=C:\\no\\such\\dir\\qora.log");  // no directory check
  EXPECT_EQ(Str(cfg.rec.LogName), "C:\\no\\such\\dir\\qora.log");
  // A path is cut to 261 characters; it ends at a blank.
  std::string longName = "C:\\" + std::string(300, 'x');
  // The path has 303 characters and loses the last 42 without an error.
  Apply("LogName=" + longName);
  EXPECT_EQ(Str(cfg.rec.LogName), longName.substr(0, 261));
  // A blank ends a path, whereas HelpBook above keeps its blanks.
  Apply("LogName=C:\\a b");
  EXPECT_EQ(Str(cfg.rec.LogName), "C:\\a");
}

// Strings lie one behind the other, each with a NUL. "aaa" takes bytes 0 to 3, so "bb" starts at
// 4, "c" at 7, and 9 bytes are in use.
TEST_F(ConfigTest, StringAreaCompaction) {
  ASSERT_EQ(SetConfigString(cfg, cfg.rec.QStartPath, "aaa"), 0);
  ASSERT_EQ(SetConfigString(cfg, cfg.rec.ColorDir, "bb"), 0);
  ASSERT_EQ(SetConfigString(cfg, cfg.rec.configFileName, "c"), 0);
  EXPECT_EQ(cfg.rec.QStartPath, 0u);
  EXPECT_EQ(cfg.rec.ColorDir, 4u);
  EXPECT_EQ(cfg.rec.configFileName, 7u);
  EXPECT_EQ(cfg.rec.stringUsed, 9u);
  // A new value: the old string goes, the ones behind it move down.
  ASSERT_EQ(SetConfigString(cfg, cfg.rec.QStartPath, "xxxxx"), 0);
  // Taking out the 4 bytes of "aaa" moves "bb" to 0 and "c" to 3. The new string goes to the end,
  // at 5, and its 6 bytes bring the total to 11.
  EXPECT_EQ(cfg.rec.ColorDir, 0u);
  EXPECT_EQ(cfg.rec.configFileName, 3u);
  EXPECT_EQ(cfg.rec.QStartPath, 5u);
  EXPECT_EQ(cfg.rec.stringUsed, 11u);
  // The length is given because the text has NULs inside it.
  EXPECT_EQ(std::string(cfg.strings, 11), std::string("bb\0c\0xxxxx\0", 11));
  EXPECT_EQ(Str(cfg.rec.configFileName), "c");
  EXPECT_EQ(Str(cfg.rec.QStartPath), "xxxxx");
  // Only the record's own fields can hold strings (compaction fixes them).
  uint32_t outside = CONFIG_UNSET;
  EXPECT_EQ(SetConfigString(cfg, outside, "zz"), 1);
  EXPECT_EQ(outside, CONFIG_UNSET);
  EXPECT_EQ(cfg.rec.stringUsed, 11u);
}

TEST_F(ConfigTest, StringAreaLimit) {
  // 1023 characters and the NUL fill the area exactly.
  ASSERT_EQ(SetConfigString(cfg, cfg.rec.QStartPath, std::string(1023, 'h')), 0);
  EXPECT_EQ(cfg.rec.stringUsed, 1024u);
  // The area is full, so the new string is refused and its field stays unset.
  EXPECT_EQ(SetConfigString(cfg, cfg.rec.ColorDir, "x"), 1);
  EXPECT_EQ(cfg.rec.ColorDir, CONFIG_UNSET);
  // The old string's space counts as free.
  ASSERT_EQ(SetConfigString(cfg, cfg.rec.QStartPath, std::string(1023, 'j')), 0);
  EXPECT_EQ(Str(cfg.rec.QStartPath), std::string(1023, 'j'));
  // This needs 1025 bytes and cannot fit even with the old string gone. The old value must
  // survive, so the room has to be checked before anything is removed.
  EXPECT_EQ(SetConfigString(cfg, cfg.rec.QStartPath, std::string(1024, 'k')), 1);
  EXPECT_EQ(Str(cfg.rec.QStartPath), std::string(1023, 'j'));

  InitConfiguration(cfg);
  // Two strings of 501 bytes with their NULs use 1002 of 1024 and leave 22. The 101 bytes of the
  // next one do not fit, while the 21 of the last one do.
  Apply("HelpBook=" + std::string(500, 'a'));
  Apply("ColorDir=" + std::string(500, 'b'));
  EXPECT_EQ(Apply("NextINIFile=" + std::string(100, 'c'), 1), "String area overflow");
  EXPECT_EQ(cfg.rec.NextINIFile, CONFIG_UNSET);
  Apply("NextINIFile=" + std::string(20, 'c'));
  EXPECT_EQ(Str(cfg.rec.NextINIFile), std::string(20, 'c'));
}

TEST_F(ConfigTest, Sections) {
  std::string message;
  // A heading returns its section bit negated, -0x80 for Primary and -0x40 for Secondary. These
  // are the same bits that ReadConfigFile takes as its skip value and collects in sectionsSeen.
  EXPECT_EQ(ParseConfigLine("[Primary]", cfg, false, message), -128);
  // Headings are recognised while skipping too, otherwise a skipped section would never end.
  EXPECT_EQ(ParseConfigLine("  [secondary] ; comment", cfg, true, message), -64);
  for (const char* bad : {"[Other]", "[Primary", "[]", "[", "[Primary]x"}) {
    EXPECT_EQ(Apply(bad, 1), "Invalid section name") << bad;
  }
  // While skipping, directives are neither checked nor applied.
  EXPECT_EQ(ParseConfigLine("History=2048", cfg, true, message), 0);
  // An unknown name in a skipped section is no error, though the same line is refused below.
  EXPECT_EQ(ParseConfigLine("NoSuchThing=1", cfg, true, message), 0);
  EXPECT_EQ(cfg.rec.History, 1024u);
  EXPECT_EQ(Apply("NoSuchThing=1", 1), "Invalid item name");
  EXPECT_EQ(Apply(" =x"), "");  // the blank-named entry cannot be reached
  EXPECT_EQ(cfg.rec.configFileName, CONFIG_UNSET);
}

// A code of -1 means the name is refused. 0 is a different answer, given by some recognised names
// such as Ctrl-Up.
struct KeyNameCase {
  const char* text;
  KeyCode code;
};

// "@" adds 0x100 to a number from 0 to 255, so "@59" is 0x13B, the same as F1. Two or three digits
// are a plain code, but a single digit is the character itself. Ctrl and a letter give 1 to 26,
// with a blank or "-" in between, while "CtrlA" is refused. A modifier before a punctuation
// character is dropped, and two modifiers are an error.
TEST(ParseKeyName, EveryForm) {
  const KeyNameCase cases[] = {
      {"@59", 0x13B}, {"@0", 0x100}, {"@255", 0x1FF}, {"@256", -1}, {"@", -1}, {"@x", -1},
      {"27", 27}, {"255", 255}, {"256", -1}, {"5", '5'}, {"a", 'A'}, {"Z", 'Z'}, {";", ';'},
      {"F1", 0x13B}, {"f10", 0x144}, {"F11", 0x185}, {"F12", 0x186}, {"F13", -1}, {"F0", -1},
      {"Shift-F1", 0x154}, {"Shift-F10", 0x15D}, {"Shift-F11", 0x187}, {"Shift-F12", 0x188},
      {"Ctrl-F1", 0x15E}, {"Ctrl-F10", 0x167}, {"Ctrl-F11", 0x189}, {"Ctrl-F12", 0x18A},
      {"Alt-F1", 0x168}, {"Alt-F10", 0x171}, {"Alt-F11", 0x18B}, {"Alt-F12", 0x18C},
      {"Esc", 27}, {"Ctrl-Esc", 0}, {"Alt-Esc", -1},
      {"Bksp", 8}, {"Ctrl-Bksp", 127}, {"Alt-Bksp", 0x10E}, {"Shift-Bksp", -1},
      {"Tab", 9}, {"Shift-Tab", 0x10F}, {"Ctrl-Tab", -1}, {"Alt-Tab", -1},
      {"Enter", 13}, {"Ctrl-Enter", 10}, {"Shift-Enter", -1},
      {"Up", 0x148}, {"Down", 0x150}, {"Ctrl-Up", 0}, {"Ctrl-Down", 0}, {"Shift-Up", -1},
      {"Left", 0x14B}, {"Right", 0x14D}, {"Ctrl-Left", 0x173}, {"Ctrl-Right", 0x174},
      {"PgUp", 0x149}, {"PgDn", 0x151}, {"Ctrl-PgUp", 0x184}, {"Ctrl-PgDn", 0x176},
      {"Home", 0x147}, {"End", 0x14F}, {"Ctrl-Home", 0x177}, {"Ctrl-End", 0x175},
      {"Ins", 0x152}, {"Del", 0x153}, {"Ctrl-Ins", 0x192}, {"Ctrl-Del", 0x193}, {"Alt-Del", -1},
      {"pgup", 0x149}, {"CTRL-HOME", 0x177}, {"ctrl-a", 1},
      {"Ctrl-A", 1}, {"Ctrl-Z", 26}, {"Ctrl X", 24}, {"Ctrl - X", 24}, {"Ctrl\t x", 24},
      {"Alt-A", 0x11E}, {"Alt-Q", 0x110}, {"Alt-Z", 0x12C}, {"Alt-M", 0x132}, {"Alt-p", 0x119},
      {"Shift-A", -1},
      {"Alt-1", 0x178}, {"Alt-9", 0x180}, {"Alt-0", 0x181}, {"Ctrl-1", -1}, {"Shift-1", -1},
      {"Ctrl-;", ';'}, {"Alt-[", '['}, {"Shift-/", '/'}, {"Ctrl--", '-'}, {"Ctrl -", '-'},
      {"", -1}, {"Ctrl", -1}, {"Ctrl-", -1}, {"CtrlA", -1}, {"Ctrl-Alt-A", -1}, {"Ctrl-@59", -1},
      {"Escape", -1}, {"xy", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseKeyName(c.text), c.code) << '"' << c.text << '"';
}

TEST_F(ConfigTest, KeySubstitutions) {
  // Ctrl-N is 14, and the new entry goes behind the three built-in ones.
  Apply("NextFile=Ctrl-N");
  ASSERT_EQ(cfg.rec.keyMapCount, 4u);
  EXPECT_EQ(cfg.KeyAt(3), 14u);
  EXPECT_EQ(cfg.ActionAt(3), 0x543u);
  // Two columns: all keys, then all actions.
  const uint32_t columns[] = {127, 9, 0x10F, 14, 0x212, 0x543, 0x542, 0x543};
  EXPECT_EQ(std::memcmp(cfg.keyMap, columns, sizeof columns), 0);
  // The result is the action without the bits above 0x1FF: 0x543 gives 0x143 and 0x212 gives
  // 0x012.
  EXPECT_EQ(TranslateKey(cfg, 14, KEYCTX_EDITOR), 0x143);
  EXPECT_EQ(TranslateKey(cfg, 9, KEYCTX_EDITOR), 0x143);
  EXPECT_EQ(TranslateKey(cfg, 127, KEYCTX_EDITOR), 0x012);
  EXPECT_EQ(TranslateKey(cfg, 0x10F, KEYCTX_EDITOR), 0x142);
  // Command-line actions do not apply elsewhere.
  EXPECT_EQ(TranslateKey(cfg, 9, KEYCTX_POPUP), 9);
  EXPECT_EQ(TranslateKey(cfg, 9, KEYCTX_LIST), 9);
  // A negative code is passed on unchanged, so a failed read cannot turn into a key.
  EXPECT_EQ(TranslateKey(cfg, -1, KEYCTX_EDITOR), -1);

  // Works without a value, where a setting such as HelpBook would be ignored, and any value given
  // makes no difference. The built-in entries go too, so Tab is plain again.
  Apply("ClearKeyMap");
  EXPECT_EQ(cfg.rec.keyMapCount, 0u);
  EXPECT_EQ(TranslateKey(cfg, 9, KEYCTX_EDITOR), 9);
  Apply("ClearKeyMap=whatever");
  EXPECT_EQ(cfg.rec.keyMapCount, 0u);

  EXPECT_EQ(Apply("Help=Shift-A", 1), "Invalid key substitution");
  EXPECT_EQ(Apply("Help=Ctrl-Alt-A", 1), "Invalid key substitution");
  EXPECT_EQ(cfg.rec.keyMapCount, 0u);
}

// Up applies in all four contexts and PrevHistory only in the editor, though both give 0x148. The
// context therefore has to come from the action and not from the resulting key.
TEST_F(ConfigTest, KeyContexts) {
  Apply("Up=Ctrl-P");
  for (uint32_t mask : {KEYCTX_EDITOR, KEYCTX_POPUP, KEYCTX_LIST, KEYCTX_SELECT})
    EXPECT_EQ(TranslateKey(cfg, 16, mask), 0x148) << mask;

  InitConfiguration(cfg);
  Apply("PrevHistory=Ctrl-P");
  EXPECT_EQ(TranslateKey(cfg, 16, KEYCTX_EDITOR), 0x148);
  for (uint32_t mask : {KEYCTX_POPUP, KEYCTX_LIST, KEYCTX_SELECT}) EXPECT_EQ(TranslateKey(cfg, 16, mask), 16);

  // One key holds one action: re-binding replaces it and adds no entry.
  InitConfiguration(cfg);
  Apply("ListFind=Ctrl-F");
  Apply("Help=Ctrl-F");
  // Three built-in entries and one for Ctrl-F: the second binding took over the entry of the
  // first. In the list Ctrl-F is then plain again, since Help applies in the editor.
  EXPECT_EQ(cfg.rec.keyMapCount, 4u);
  EXPECT_EQ(TranslateKey(cfg, 6, KEYCTX_EDITOR), 0x13B);
  EXPECT_EQ(TranslateKey(cfg, 6, KEYCTX_LIST), 6);

  // Letters match in either case.
  Apply("ListNext=x");
  // The key was stored as "X", so the lookup has to fold the case of the key pressed. The result
  // is "N" either way.
  EXPECT_EQ(TranslateKey(cfg, 'x', KEYCTX_LIST), 'N');
  EXPECT_EQ(TranslateKey(cfg, 'X', KEYCTX_LIST), 'N');
  EXPECT_EQ(TranslateKey(cfg, 'x', KEYCTX_EDITOR), 'x');

  // Pass-through gives the key back its plain meaning in one context.
  Apply("NormalEditKey=Tab");
  // The bit 0x8000 marks a key that was bound to its plain meaning, so a caller can tell it from a
  // Tab without a binding. Callers must expect results above the normal key codes.
  EXPECT_EQ(TranslateKey(cfg, 9, KEYCTX_EDITOR), 9 | 0x8000);
  EXPECT_EQ(TranslateKey(cfg, 9, KEYCTX_POPUP), 9);
  Apply("NormalListKey=Ctrl-F");
  // This replaces the Help binding of Ctrl-F, so in the editor the key comes back as plain 6,
  // without the mark.
  EXPECT_EQ(TranslateKey(cfg, 6, KEYCTX_LIST), 6 | 0x8000);
  EXPECT_EQ(TranslateKey(cfg, 6, KEYCTX_EDITOR), 6);
  // Ctrl-Enter is 10 and acts as Enter, 13, in the popup.
  Apply("HistWinExec=Ctrl-Enter");
  EXPECT_EQ(TranslateKey(cfg, 10, KEYCTX_POPUP), 13);
  // Alt-B is 0x130 and yields 0x173, the code of Ctrl-Left.
  Apply("WordLeft=Alt-B");
  EXPECT_EQ(TranslateKey(cfg, 0x130, KEYCTX_SELECT), 0x173);
}

TEST_F(ConfigTest, KeyMapFull) {
  // 3 built in, 61 more fill the map.
  for (int i = 100; i < 161; ++i) Apply("Help=@" + std::to_string(i));
  ASSERT_EQ(cfg.rec.keyMapCount, 64u);
  // A key not yet in the map needs a new entry, and a refused one must leave the count alone.
  EXPECT_EQ(Apply("Help=Ctrl-N", 1), "Keystroke substitution table full");
  EXPECT_EQ(cfg.rec.keyMapCount, 64u);
  // @105 is 0x169, one of the keys bound in the loop, so its entry is reused even though the map
  // is full.
  Apply("Up=@105");  // re-binding needs no room
  EXPECT_EQ(TranslateKey(cfg, 0x169, KEYCTX_SELECT), 0x148);
  // The last entry is still whole after the re-binding: Help's action and key @160, which is
  // 0x1A0.
  EXPECT_EQ(cfg.ActionAt(63), 0x53Bu);
  EXPECT_EQ(cfg.KeyAt(63), 0x1A0u);
  Apply("PrevFile=Shift-Tab");
  // Binding Shift-Tab again must not disturb the entry of Tab next to it.
  EXPECT_EQ(TranslateKey(cfg, 9, KEYCTX_EDITOR), 0x143);
}

class ConfigFileTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    // The default is 1, so a test that calls InitConfiguration again has to clear this again
    // before it reads a file with faulty lines.
    cfg.rec.PauseOnError = 0;
  }
  // Reads the file; returns what was written to standard output.
  std::string Read(std::string_view bytes, uint32_t skip = 0x40, int expected = 0) {
    // Each call overwrites the same qora.ini, and cfg keeps what earlier calls set. skip is the
    // bit of the section to pass over: 0x40 leaves out Secondary, 0x80 Primary.
    std::string name = dir.Write("qora.ini", bytes);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(ReadConfigFile(name, cfg, skip), expected);
    return ::testing::internal::GetCapturedStdout();
  }
  std::string Name() const { return dir.ShellName("qora.ini"); }

  testing::TempDir dir;
};

TEST_F(ConfigFileTest, ReportsBadLinesAndAppliesTheRest) {
  std::string out = Read(
      "; comment\r\n"
      "History=100\r\n"
      "CommandSep=~\n"
      "\n"
      "NoSuch=1\r"
      "EditMode=insert\r"
      "\r\n"
      "StdColors=white on white\n"
      "BeepFreq=0");
  EXPECT_EQ(out, "Error on line 2 of " + Name() + ":\n  Invalid numeric value\n" +
                     "Error on line 5 of " + Name() + ":\n  Invalid item name\n" +
                     "Error on line 8 of " + Name() + ":\n  Invalid color\n");
  EXPECT_EQ(cfg.rec.History, 1024u);
  EXPECT_EQ(cfg.rec.CommandSep, '~');
  EXPECT_EQ(cfg.rec.EditMode, 1);
  EXPECT_EQ(cfg.rec.BeepFreq, 0u);  // the last line needs no line end
  EXPECT_EQ(cfg.rec.sectionsSeen, 0u);
}

TEST_F(ConfigFileTest, Sections) {
  const char* file =
      "History=2048\n"
      "[Secondary]\n"
      "History=4096\n"
      "Bogus\n"
      "[Primary]\n"
      "HistMin=3\n";
  // Leftover bits, to show that reading a file replaces the field instead of adding to it.
  cfg.rec.sectionsSeen = 0x7;
  std::string out = Read(file, 0x40);  // the first shell
  // "Bogus" stands in the skipped section, so it is not reported.
  EXPECT_EQ(out, "");
  EXPECT_EQ(cfg.rec.History, 2048u);
  EXPECT_EQ(cfg.rec.HistMin, 3u);
  // Both bits, 0x80 and 0x40, are set: a heading counts as seen even when its section is skipped.
  EXPECT_EQ(cfg.rec.sectionsSeen, 0xC0u);

  InitConfiguration(cfg);
  cfg.rec.PauseOnError = 0;
  // The lines before the first heading apply to every shell, so History becomes 2048 first and the
  // Secondary section then raises it to 4096. "Bogus" is now read and reported.
  out = Read(file, 0x80);  // a secondary shell
  EXPECT_EQ(out, "Error on line 4 of " + Name() + ":\n  Invalid item name\n");
  EXPECT_EQ(cfg.rec.History, 4096u);
  EXPECT_EQ(cfg.rec.HistMin, 0u);

  InitConfiguration(cfg);
  Read("[secondary]\nHistory=4096\n", 0x40);
  EXPECT_EQ(cfg.rec.History, 1024u);
  EXPECT_EQ(cfg.rec.sectionsSeen, 0x40u);
}

// The line cut off by Ctrl+Z is still applied. Both lines behind it hold an invalid number, so the
// empty output shows that neither was read.
TEST_F(ConfigFileTest, CtrlZEndsTheFile) {
  EXPECT_EQ(Read("Debug=3\r\nHistMin=5\x1aHistory=100\nHistory=100\n"), "");
  EXPECT_EQ(cfg.rec.Debug, 3u);
  EXPECT_EQ(cfg.rec.HistMin, 5u);
}

TEST_F(ConfigFileTest, LongLinesAreCut) {
  // A line of exactly 511 characters keeps its line end.
  std::string exact = "HelpBook=" + std::string(502, 'h');
  EXPECT_EQ(Read(exact + "\r\nFoo\n"),
            "Error on line 2 of " + Name() + ":\n  Invalid item name\n");
  EXPECT_EQ(Str(cfg.rec.HelpBook).size(), 502u);
  // A longer one is cut there and the rest read as the next line.
  EXPECT_EQ(Read(exact + "xyz\nHistMin=4\n"),
            "Error on line 2 of " + Name() + ":\n  Invalid item name\n");
  EXPECT_EQ(cfg.rec.HistMin, 4u);
}

TEST_F(ConfigFileTest, UnreadableFiles) {
  // An empty file is a success with nothing to apply, unlike a missing one.
  EXPECT_EQ(Read("", 0x40, 0), "");
  EXPECT_EQ(ReadConfigFile(dir.ShellName("missing.ini"), cfg, 0x40), -1);
  // An empty name gives the directory itself, which must fail like a missing file.
  EXPECT_EQ(ReadConfigFile(dir.ShellName(""), cfg, 0x40), -1);
}

}  // namespace
}  // namespace qora
