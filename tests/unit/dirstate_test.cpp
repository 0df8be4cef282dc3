/*
 * Checks that DirNameList keeps names oldest first in one bounded block of NUL-ended strings, with
 * an empty string closing the block.
 */
#include <gtest/gtest.h>

#include "filecmds/dirstate.h"

using namespace qora;

namespace {

TEST(DirNameList, KeepsOldestFirstAndForgetsTheOldestWhenFull) {
  DirNameList list;
  EXPECT_TRUE(list.Empty());
  std::vector<std::string> pushed;
  for (int i = 0; i < 10; ++i) {
    pushed.push_back("C:\\" + std::string(40, static_cast<char>('a' + i)));
    list.Push(pushed.back());
    EXPECT_LT(list.Block().size(), DirNameList::CAPACITY);
  }
  // 44 bytes per entry: five fit with the terminating empty string.
  auto entries = list.Entries();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries.front(), pushed[5]);
  EXPECT_EQ(list.Newest(), pushed[9]);
  EXPECT_EQ(list.Block().back(), '\0');
  EXPECT_EQ(list.Block()[list.Block().size() - 2], '\0');
}

TEST(DirNameList, DropNewestAndClear) {
  DirNameList list;
  list.Push("C:\\a");
  list.Push("D:\\b");
  list.DropNewest();
  EXPECT_EQ(list.Entries(), std::vector<std::string>{"C:\\a"});
  // Four characters, their NUL and the closing empty string make six bytes; the length is given
  // because the literal would otherwise end at the first NUL.
  EXPECT_EQ(list.Block(), std::string("C:\\a\0\0", 6));
  list.DropNewest();
  EXPECT_TRUE(list.Empty());
  list.Push("C:\\a");
  list.Clear();
  EXPECT_TRUE(list.Empty());
}

TEST(DirNameList, ANameTooLongForTheListIsNotKept) {
  DirNameList list;
  list.Push("C:\\a");
  // 255 characters need 257 bytes with both NULs; the push is dropped without pushing out the
  // older entry.
  list.Push("C:\\" + std::string(252, 'x'));
  EXPECT_EQ(list.Entries(), std::vector<std::string>{"C:\\a"});
}

}  // namespace
