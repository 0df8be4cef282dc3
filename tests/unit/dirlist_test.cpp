// The listing's compare, sort keys and ColorDir rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/shell.h"
#include "filecmds/dirlist.h"

namespace qora {
namespace {

// A run of digits compares as one number, so "file2" comes before "file10"; with the third
// argument true the characters decide and '2' comes after '1'.
TEST(NaturalCompare, NumbersByValue) {
  EXPECT_LT(NaturalCompare("file2", "file10", false), 0);
  EXPECT_GT(NaturalCompare("file2", "file10", true), 0);  // ASCII order
  EXPECT_EQ(NaturalCompare("ABC", "abc", false), 0);
  EXPECT_LT(NaturalCompare("a", "ab", false), 0);
  EXPECT_LT(NaturalCompare("v99999999999", "v100000000000", false), 0);  // beyond 32 bits
  // Leading zeros carry no weight, so two different names can compare as equal and a sort has to
  // settle such ties itself.
  EXPECT_EQ(NaturalCompare("x007", "x7", false), 0);
}

// Builds a list by hand: the names lie end to end in one string, each closed by a NUL, and an
// entry holds only the offset of its name. A size of all ones marks a directory and is not stored
// as a size.
DirList Make(std::initializer_list<std::pair<const char*, uint64_t>> items) {
  DirList l;
  for (auto [name, size] : items) {
    DirEntry e;
    // Taken before the append, so it is where this name begins: "b" then "a" gives offsets 0 and
    // 2.
    e.longName = static_cast<uint32_t>(l.names.size());
    l.names.append(name);
    l.names.push_back('\0');
    if (size == ~0ull) e.attributes = 0x10;
    else e.size = size;
    l.entries.push_back(e);
  }
  return l;
}

// Sorts the list in place and returns the names, each followed by a blank. Listing is global and
// is reset first, so the keys of an earlier call cannot leak in.
std::string Order(DirList& l, const char* keys) {
  Listing = ListingState{};
  Listing.flags = DIRF_HPFS;
  Listing.sortKeys = keys;
  SortDirList(l);
  std::string out;
  for (const auto& e : l.entries) out += std::string(l.Name(e)) + " ";
  return out;
}

TEST(SortDirList, ABreakEndsTheSort) {
  auto l = Make({{"b", 1}, {"a", 2}, {"c", 3}});
  Listing = ListingState{};
  BreakFlag = 3;
  EXPECT_THROW(SortDirList(l), BreakException);
  // The flag is global; cleared here, it cannot stop a sort in a later test.
  BreakFlag = 0;
  EXPECT_EQ(l.entries.size(), 3u);
}

TEST(SortDirList, Keys) {
  auto l = Make({{"file10", 5}, {"b.txt", 300}, {"sub", ~0ull}, {"file2", 40}, {"A.c", 7}});
  EXPECT_EQ(Order(l, ""), "sub A.c b.txt file2 file10 ");
  // Sizes descending are 300, 40, 7 and 5, with the directory last. The plain "r" below turns the
  // whole default order round, directory included, while "-g" moves only the directory and keeps
  // the names ascending.
  EXPECT_EQ(Order(l, "-s"), "b.txt file2 A.c file10 sub ");
  EXPECT_EQ(Order(l, "r"), "file10 file2 b.txt A.c sub ");
  EXPECT_EQ(Order(l, "e"), "sub file2 file10 A.c b.txt ");
  EXPECT_EQ(Order(l, "-g"), "A.c b.txt file2 file10 sub ");
  // A large list comes out in order too.
  DirList big;
  // 5003 is prime and does not divide 7919, so the 5000 products leave 5000 different remainders:
  // the names are distinct and start out scrambled.
  for (int i = 5000; i > 0; --i) {
    DirEntry e;
    e.longName = static_cast<uint32_t>(big.names.size());
    big.names += "f" + std::to_string(i * 7919 % 5003);
    big.names.push_back('\0');
    big.entries.push_back(e);
  }
  Order(big, "");
  for (size_t i = 1; i < big.entries.size(); ++i)
    ASSERT_LE(CompareDirEntries(big, big.entries[i - 1], big.entries[i]), 0) << i;
}

// The sort must give exactly the order of CompareDirEntries, for every
// kind of key, on names that differ in case, digit runs, leading zeros,
// extensions and characters outside ASCII (valid or not).
TEST(SortDirList, SameOrderAsTheComparison) {
  const char* pieces[] = {"a", "B", "b", "0", "00", "7", "07", "10", "999999999999", ".", ".txt", "_", "~",
                          "\xC3\xA9", "\xC3\x89", "\xE2\x82\xAC", "\xFF", "\x80", " ", "Z", "9"};
  uint32_t seed = 12345;
  // Unsigned overflow wraps, so the fixed seed repeats its sequence; the upper bits are used
  // because the low bits of such a generator repeat after short periods.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  DirList base;
  for (int i = 0; i < 600; ++i) {
    std::string name;
    for (int n = 1 + next() % 5; n > 0; --n) name += pieces[next() % std::size(pieces)];
    DirEntry e;
    e.attributes = next() % 5 == 0 ? 0x10 : 0x20;
    // Few distinct sizes, dates and times make many ties, which the later keys and finally the
    // original order must settle.
    e.size = e.IsDirectory() ? 0 : next() % 4 * 1000;
    e.date = static_cast<uint16_t>(next() % 3 + 0x3000);
    e.time = static_cast<uint16_t>(next() % 3 << 11 | next() % 2);
    e.ampm = " ap"[next() % 3];
    e.longName = static_cast<uint32_t>(base.names.size());
    base.names += name;
    base.names.push_back('\0');
    // The limit is one less than the field, leaving room for a closing NUL that the copy itself
    // does not write.
    std::string shortName = FatFormName(name, sizeof e.shortName - 1);
    std::memcpy(e.shortName, shortName.data(), shortName.size());
    if (next() % 2) {
      e.description = static_cast<uint32_t>(base.descriptions.size());
      base.descriptions += pieces[next() % std::size(pieces)];
      base.descriptions += pieces[next() % std::size(pieces)];
      base.descriptions.push_back('\0');
    }
    base.entries.push_back(e);
  }
  for (const char* keys : {"", "n", "r", "a", "an", "na", "e", "ae", "i", "ai", "d", "-d", "t", "s", "-s", "z", "g",
                           "-g", "gn", "-gr", "sd", "-sn", "ds-ga", "ei", "rn", "u", "-", "--s", "-a", "-an", "-n", "-e", "-i"}) {
    for (uint32_t flags : {DIRF_HPFS, 0u}) {
      Listing = ListingState{};
      Listing.flags = flags;
      Listing.sortKeys = keys;
      // Both copies start in the same order. stable_sort leaves tied entries in that order, so
      // SortDirList must do so as well to match.
      DirList got = base, want = base;
      SortDirList(got);
      std::stable_sort(want.entries.begin(), want.entries.end(),
                       [&want](const DirEntry& x, const DirEntry& y) { return CompareDirEntries(want, x, y) < 0; });
      ASSERT_EQ(got.entries.size(), want.entries.size());
      for (size_t i = 0; i < got.entries.size(); ++i)
        ASSERT_STREQ(got.Name(got.entries[i]), want.Name(want.entries[i])) << "keys \"" << keys << "\" flags " << flags << " at " << i;
    }
  }
}

TEST(ColorDir, Rules) {
  // Words that share a color become separate rules, which makes four. The background is the high
  // half of the byte: blue (1) on white (7) is 0x71, and bright adds 8 to red's 4.
  auto rules = ParseColorDir("EXE COM:bright red;TXT:green;dirs:blu on whi", 7, 0);
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[0].word, "EXE");
  EXPECT_EQ(rules[0].color, 0x0C);
  EXPECT_EQ(rules[1].color, 0x0C);
  EXPECT_EQ(rules[2].color, 0x02);
  EXPECT_EQ(rules[3].color, 0x71);
  // Extensions match in either case, "dirs" matches through the attribute 0x10, and an entry
  // without a matching rule gives -1.
  EXPECT_EQ(ColorForEntry(rules, "prog.exe", 0x20), 0x0C);
  EXPECT_EQ(ColorForEntry(rules, "notes.TXT", 0x20), 0x02);
  EXPECT_EQ(ColorForEntry(rules, "src", 0x10), 0x71);
  EXPECT_EQ(ColorForEntry(rules, "a.c", 0x20), -1);
}

}  // namespace
}  // namespace qora
