#include "lists/namevalue.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace qora {
namespace {

// A block of `pages` pages of which one is committed at first.
struct Block {
  std::vector<char> bytes;
  NameValueList list;
  explicit Block(ListKind kind, size_t pages = 3)
      : bytes(pages * LIST_PAGE, '\0'),
        list(bytes.data(), LIST_PAGE, kind, [this](size_t size) { return size <= bytes.size(); }) {}

  int Set(std::string text) { return list.SetEntry(text); }
  std::string Find(std::string_view name) {
    const char* v = list.FindEntry(name);
    return v ? std::string(v) : std::string("<none>");
  }
  // The entries in list order, separated by '|'.
  std::string Entries() {
    std::string out;
    for (const char* e = list.Base(); *e; e = NameValueList::NextEntry(e)) {
      if (!out.empty()) out += '|';
      out += e;
    }
    return out;
  }
};

TEST(NameValueList, EnvironmentNamesAreUpperCasedAndMatchIgnoringCase) {
  Block b(ListKind::Environment);
  EXPECT_EQ(b.Set("path=c:\\os2"), 0);
  EXPECT_EQ(b.Entries(), "PATH=c:\\os2");
  EXPECT_EQ(b.Find("Path"), "c:\\os2");
  EXPECT_EQ(b.Find("PATH=ignored"), "c:\\os2");  // a name ends at '='
  EXPECT_EQ(b.Find("PAT"), "<none>");
  EXPECT_EQ(b.Find("PATHS"), "<none>");
  // '*' is an ordinary character in the environment.
  EXPECT_EQ(b.Set("A*B=1"), 0);
  EXPECT_EQ(b.Find("A"), "<none>");
  EXPECT_EQ(b.Find("a*b"), "1");
}

TEST(NameValueList, ReplaceKeepsPositionAndEmptyValueDeletes) {
  Block b(ListKind::Environment);
  b.Set("A=1");
  b.Set("B=22");
  b.Set("C=3");
  b.Set("b=a much longer value");
  EXPECT_EQ(b.Entries(), "A=1|B=a much longer value|C=3");
  b.Set("B=x");
  EXPECT_EQ(b.Entries(), "A=1|B=x|C=3");
  b.Set("A=");
  EXPECT_EQ(b.Entries(), "B=x|C=3");
  EXPECT_EQ(b.Set("MISSING="), 0);
  EXPECT_EQ(b.Entries(), "B=x|C=3");
  EXPECT_EQ(b.list.UsedSize(), std::string("B=x|C=3").size() + 2);
  EXPECT_NE(b.Set("=x"), 0);  // syntax error, nothing stored
  EXPECT_EQ(b.Entries(), "B=x|C=3");
}

TEST(NameValueList, AliasDefinitionForms) {
  struct Case {
    const char* text;
    const char* entry;
  } cases[] = {
      {"ls=dir /w", "ls=dir /w"},
      {"ls dir /w", "ls=dir /w"},
      {"ls = dir /w", "ls=dir /w"},
      {"ls\t \tdir /w", "ls=dir /w"},
      {"ls=`dir /w`", "ls=dir /w"},
      {"Ls=dir", "Ls=dir"},  // the case stays as typed
  };
  for (const auto& c : cases) {
    Block b(ListKind::Alias);
    EXPECT_EQ(b.Set(c.text), 0) << c.text;
    EXPECT_EQ(b.Entries(), c.entry) << c.text;
  }
}

TEST(NameValueList, AbbreviationMark) {
  Block b(ListKind::Alias);
  b.Set("d*ir=dir /p");
  for (const char* name : {"d", "di", "dir", "DI", "d*ir"}) EXPECT_EQ(b.Find(name), "dir /p") << name;
  for (const char* name : {"dirx", "x", "dr"}) EXPECT_EQ(b.Find(name), "<none>") << name;
  // An abbreviation replaces the marked entry's value; the stored name stays.
  b.Set("di=list");
  EXPECT_EQ(b.Entries(), "d*ir=list");
  b.Set("ch*ange=x");
  EXPECT_EQ(b.Find("c"), "<none>");
  EXPECT_EQ(b.Find("change"), "x");
  EXPECT_EQ(b.Find("changes"), "<none>");
  b.Set("d*ir=");
  EXPECT_EQ(b.Entries(), "ch*ange=x");
}

TEST(NameValueList, GrowsByPagesAndFailsUnchangedAtTheMaximum) {
  Block b(ListKind::Environment, 3);
  std::string value(1000, 'v');
  int stored = 0;
  for (; stored < 20; ++stored) {
    if (b.Set("V" + std::to_string(stored) + "=" + value) != 0) break;
  }
  // Three pages hold 12 entries of 1004-1005 bytes (the last 4 bytes stay free).
  EXPECT_EQ(stored, 12);
  EXPECT_EQ(b.list.Committed(), 3 * LIST_PAGE);
  const std::string before = b.list.SaveBlock();
  EXPECT_NE(b.Set("V0=" + value + value), 0);  // growing an entry in place
  EXPECT_NE(b.Set("NEW=x" + value), 0);
  EXPECT_EQ(b.list.SaveBlock(), before);
  // Shrinking and deleting still work at the maximum.
  EXPECT_EQ(b.Set("V1=short"), 0);
  EXPECT_EQ(b.Find("V1"), "short");
  EXPECT_EQ(b.Find("V11"), value);
}

TEST(NameValueList, GrowthRuleKeepsFourBytesFree) {
  // One page only: an entry is refused once end + need reaches committed - 4.
  Block b(ListKind::Environment, 1);
  std::string fill(LIST_PAGE - 10, 'x');  // the list then ends at 4089
  EXPECT_EQ(b.Set("F=" + fill), 0);
  EXPECT_EQ(b.list.UsedSize(), LIST_PAGE - 6);
  EXPECT_NE(b.Set("G=1"), 0);   // end 4089 + 4 = 4093 >= 4092
  EXPECT_EQ(b.Set("F=" + fill.substr(4)), 0);
  EXPECT_EQ(b.Set("G=1"), 0);   // end 4085 + 4 = 4089 < 4092
}

TEST(NameValueList, SaveAndReplaceBlock) {
  Block b(ListKind::Environment);
  b.Set("A=1");
  b.Set("B=2");
  std::string saved = b.list.SaveBlock();
  EXPECT_EQ(saved, std::string("A=1\0B=2\0\0", 9));
  b.Set("A=");
  b.Set("C=3");
  EXPECT_EQ(b.list.Replace(saved), 0);
  EXPECT_EQ(b.Entries(), "A=1|B=2");
  // A block without its final empty string is accepted too.
  EXPECT_EQ(b.list.Replace(std::string("X=9\0", 4)), 0);
  EXPECT_EQ(b.Entries(), "X=9");
  b.list.Clear();
  EXPECT_TRUE(b.list.Empty());
  EXPECT_EQ(b.Find("X"), "<none>");
}

// The look-up index against a plain scan of the block: after every change
// of a long mixed sequence, each name finds what the first matching entry in
// the block says.
TEST(NameValueList, IndexAgreesWithTheBlockThroughChanges) {
  for (ListKind kind : {ListKind::Environment, ListKind::Alias}) {
    Block b(kind, 16);
    auto scan = [&](std::string_view name) -> std::string {
      for (const char* e = b.list.Base(); *e; e = NameValueList::NextEntry(e)) {
        std::string_view entry(e);
        std::string_view stored = entry.substr(0, entry.find('='));
        if (platform::EqualNoCase(stored, name)) return std::string(entry.substr(entry.find('=') + 1));
      }
      return "<none>";
    };
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) names.push_back("n" + std::to_string(i));
    names.push_back("\x01" "a");  // a FOR variable
    names.push_back("\xc3\xa9t\xc3\xa9");
    unsigned seed = 7;
    for (int step = 0; step < 2000; ++step) {
      seed = seed * 1103515245 + 12345;
      const std::string& name = names[(seed >> 8) % names.size()];
      const int len = static_cast<int>((seed >> 20) % 12);  // 0 deletes
      ASSERT_EQ(b.Set(name + "=" + std::string(len, static_cast<char>('a' + step % 26))), 0);
      if (step % 97 == 0) {
        std::string saved = b.list.SaveBlock();
        b.list.Clear();
        ASSERT_EQ(b.list.Replace(saved), 0);
      }
      for (const std::string& n : {names[step % names.size()], name, std::string("N5"), std::string("nx"),
                                 std::string("\x01" "A"), std::string("\x01" "b")}) {
        ASSERT_EQ(b.Find(n), scan(n)) << "step " << step << " name " << n;
      }
    }
  }
}

// Abbreviations come first when they come first in the block, hashed or not.
// The first look-ups of a list scan its block; they answer as the index
// does, for names as the host gives them (any case, non-letters, bytes
// above ASCII, FOR-variable names).
TEST(NameValueList, LookupsBeforeTheIndexAgreeWithIt) {
  const std::string image = std::string("path=p\0_x=u\0@a=at\0HOME=h\0\xc3\xa9t\xc3\xa9=e\0", 33) +
                            std::string("\x7f=del\0\x01=f\0Home2=h2\0", 19) + '\0';
  Block scanned(ListKind::Environment), indexed(ListKind::Environment);
  ASSERT_EQ(scanned.list.Replace(image), 0);
  ASSERT_EQ(indexed.list.Replace(image), 0);
  for (int i = 0; i < 20; ++i) indexed.Find("NONE");
  const char* names[] = {"PATH", "Path", "path", "_X", "_x", "\x7f", "@A", "`a", "home", "HOME2",
                         "\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", "=x", "", "\x01", "\x02"};
  for (const char* n : names) EXPECT_EQ(scanned.Find(n), indexed.Find(n)) << n;
  EXPECT_EQ(scanned.Find("path"), "p");
  EXPECT_EQ(scanned.Find("`A"), "<none>");
}

TEST(NameValueList, IndexKeepsTheFirstMatchInBlockOrder) {
  Block b(ListKind::Alias);
  b.Set("d*ir=marked");
  b.Set("dx=plain");
  EXPECT_EQ(b.Find("dir"), "marked");
  EXPECT_EQ(b.Find("di"), "marked");
  EXPECT_EQ(b.Find("dx"), "plain");
  EXPECT_EQ(b.Find("DX"), "plain");
}

// A block another process changes: a different change count makes the list
// read the block again instead of trusting what it derived from it.
TEST(NameValueList, ChangeCountOfASharedBlockRenewsTheIndex) {
  std::vector<char> bytes(2 * LIST_PAGE, '\0');
  uint32_t count = 0;
  NameValueList list(bytes.data(), LIST_PAGE, ListKind::Alias, [&](size_t size) { return size <= bytes.size(); },
                     [&] { return count; });
  std::string text = "ll=old";
  ASSERT_EQ(list.SetEntry(text), 0);
  ASSERT_STREQ(list.FindEntry("ll"), "old");
  // Another shell rewrites the block under the semaphore.
  static const char kOther[] = "aa=1\0ll=new\0";
  std::memcpy(bytes.data(), kOther, sizeof kOther);
  count += 2;
  ASSERT_NE(list.FindEntry("ll"), nullptr);
  EXPECT_STREQ(list.FindEntry("ll"), "new");
  EXPECT_STREQ(list.FindEntry("AA"), "1");
  // Our own change under the semaphore (odd while it lasts) keeps the index.
  count += 1;
  text = "bb=2";
  ASSERT_EQ(list.SetEntry(text), 0);
  count += 1;
  EXPECT_STREQ(list.FindEntry("bb"), "2");
  EXPECT_STREQ(list.FindEntry("ll"), "new");
}

}  // namespace
}  // namespace qora
