// Named objects (lifetime, robust mutex, events, queues), the per-shell
// block's packing, the crash-safe list change and the history block.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/config.h"
#include "core/types.h"
#include "lists/history.h"
#include "lists/shared.h"
#include "platform/queue.h"
#include "platform/semaphore.h"
#include "platform/sharedmem.h"
#include "tests/unit/temp_dir.h"

namespace qora {
namespace {

// SIGKILL can't be caught, so no destructor or exit handler runs in the child: whatever it opened
// or locked is left exactly as it stood.
void Die() { raise(SIGKILL); }

using platform::EventSemaphore;
using platform::MutexSemaphore;
using platform::Queue;
using platform::SharedMemory;

// Every test gets its own runtime directory.
class SharedObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    // With no option given, permissions() replaces the whole mode, so the directory ends up as
    // 0700, with nothing for group or others.
    std::filesystem::permissions(dir_.Host(), std::filesystem::perms::owner_all);
    // Forked children inherit this setting, which is how parent and child come to the same object
    // when they use the same name.
    setenv("QORARUNTIME", dir_.Host().c_str(), 1);
  }
  // Takes the file name, not the object name. As the tests use them, "\SHAREMEM\TEST" lies in
  // "sharemem.test": no leading backslash, a dot for the inner one, and lower case.
  bool FileExists(const char* name) const { return std::filesystem::exists(dir_.Host() / name); }

  // Runs `child` in a forked process, which must end with Die() while it
  // still holds what it opened.
  template <typename F>
  void DieInChild(F child) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      child();
      // Reached only when `child` returns without calling Die(); the normal exit then fails the
      // WIFSIGNALED check below. _exit keeps the forked copy from running on into the rest of the
      // test program.
      _exit(0);
    }
    int status = 0;
    // Blocks until the child is gone, so the caller's next line can rely on its death. The ASSERT
    // lines leave only this helper when they fail; the calling test still goes on.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
  }

  // gtest builds a new fixture object for each test, so no object file carries over from one test
  // to the next.
  testing::TempDir dir_;
};

// Two handles in one process stand in for two processes. The creator closes first, which shows
// that the object belongs to whoever still holds it and not to its maker.
TEST_F(SharedObjects, SharedMemoryLivesWhileHeldAndTheLastCloserRemovesIt) {
  SharedMemory a, b;
  ASSERT_EQ(a.Create("\\SHAREMEM\\TEST", 32767, 4096), 0u);
  EXPECT_TRUE(FileExists("sharemem.test"));
  EXPECT_EQ(SharedMemory().Create("\\SHAREMEM\\TEST", 100, 100), ERROR_ALREADY_EXISTS);
  ASSERT_EQ(b.Open("\\SHAREMEM\\TEST"), 0u);
  std::strcpy(a.Base(), "seen by both");
  EXPECT_STREQ(b.Base(), "seen by both");
  EXPECT_EQ(b.Reserved(), 32767u);
  EXPECT_EQ(b.Committed(), 4096u);
  // The committed size is part of the shared object: growing it through `a` is seen at once
  // through `b`.
  EXPECT_TRUE(a.Commit(8192));
  EXPECT_EQ(b.Committed(), 8192u);
  // The 32767 bytes asked for take up eight pages of 4096, which is 32768. That size can still be
  // committed, one byte more cannot, although Reserved() reports the size as it was asked for.
  EXPECT_TRUE(b.Commit(32768));   // whole pages
  EXPECT_FALSE(b.Commit(32769));
  a.Close();
  EXPECT_TRUE(FileExists("sharemem.test"));
  b.Close();
  EXPECT_FALSE(FileExists("sharemem.test"));
  EXPECT_EQ(SharedMemory().Open("\\SHAREMEM\\TEST"), ERROR_FILE_NOT_FOUND);
}

// A file left on disk does not make an object exist; a living holder does. Open must therefore
// report it missing while the file is still there, and OpenOrCreate must start from zeroed memory
// and not show "old contents".
TEST_F(SharedObjects, AnObjectWhoseHoldersDiedIsMissingAndMadeAnew) {
  DieInChild([] {
    SharedMemory m;
    if (m.Create("\\SHAREMEM\\DEAD", 4096, 4096) == 0) std::strcpy(m.Base(), "old contents");
    Die();
  });
  EXPECT_TRUE(FileExists("sharemem.dead"));
  SharedMemory m;
  EXPECT_EQ(m.Open("\\SHAREMEM\\DEAD"), ERROR_FILE_NOT_FOUND);
  bool created = false;
  ASSERT_EQ(m.OpenOrCreate("\\SHAREMEM\\DEAD", 4096, 4096, created), 0u);
  EXPECT_TRUE(created);
  EXPECT_EQ(m.Base()[0], '\0');
}

TEST_F(SharedObjects, StaleObjectFilesAreSweptAway) {
  DieInChild([] {
    SharedMemory m;
    m.Create("\\SHAREMEM\\LEFT", 4096, 4096);
    Queue q;
    q.Create("\\QUEUES\\LEFT");
    Die();
  });
  // Held by this running process during the sweep, so it proves that only objects without a holder
  // are removed.
  SharedMemory live;
  ASSERT_EQ(live.Create("\\SHAREMEM\\LIVE", 4096, 4096), 0u);
  platform::RemoveStaleObjects();
  EXPECT_FALSE(FileExists("sharemem.left"));
  EXPECT_FALSE(FileExists("queues.left"));
  EXPECT_TRUE(FileExists("sharemem.live"));
}

TEST_F(SharedObjects, MutexOfADeadOwnerPassesOnAndABusyOneTimesOut) {
  // This handle stays open for the whole test. Without it the child would be the last holder, and
  // the Open below would find no object instead of a mutex with a dead owner.
  MutexSemaphore held;
  ASSERT_EQ(held.Create("\\SEM32\\TEST.SEM", false), 0u);
  DieInChild([] {
    MutexSemaphore m;
    if (m.Open("\\SEM32\\TEST.SEM") == 0) m.Request(1000);
    Die();
  });
  MutexSemaphore again;
  ASSERT_EQ(again.Open("\\SEM32\\TEST.SEM"), 0u);
  // This code is not zero, yet the request has succeeded: the caller owns the mutex and must
  // release it. It tells the new owner that the data under the mutex may be half changed.
  EXPECT_EQ(again.Request(2000), ERROR_SEM_OWNER_DIED);
  EXPECT_TRUE(again.Owned());

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    MutexSemaphore m;
    // The second child asks while `again` owns the mutex, so 100 ms must run out. The result
    // travels in the exit status, because a failed EXPECT in a forked child would not be counted
    // in the parent.
    _exit(m.Open("\\SEM32\\TEST.SEM") == 0 && m.Request(100) == ERROR_TIMEOUT ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(again.Release(), 0u);
  // The first Release gave up the ownership, so a second one is an error and not a silent success.
  EXPECT_EQ(again.Release(), ERROR_NOT_OWNER);
}

TEST_F(SharedObjects, EventSemaphorePostWaitAndTimeout) {
  EventSemaphore e;
  ASSERT_EQ(e.Create("\\SEM32\\EVENT"), 0u);
  EXPECT_EQ(EventSemaphore().Create("\\SEM32\\EVENT"), ERROR_DUPLICATE_NAME);
  EXPECT_EQ(EventSemaphore().Open("\\SEM32\\NONE"), ERROR_SEM_NOT_FOUND);
  EXPECT_EQ(e.Wait(50), ERROR_TIMEOUT);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    EventSemaphore p;
    // The delay makes it likely that the parent is already blocked in Wait. The test passes in the
    // other order too, since a posted event stays posted.
    usleep(50000);
    _exit(p.Open("\\SEM32\\EVENT") == 0 && p.Post() == 0 ? 0 : 1);
  }
  EXPECT_EQ(e.Wait(5000), 0u);
  EXPECT_EQ(e.Wait(0), 0u);  // stays posted
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SharedObjects, QueueIsFirstInFirstOutWithLimits) {
  Queue reader, writer;
  ASSERT_EQ(reader.Create("\\QUEUES\\QORA32\\TQ000.001"), 0u);
  EXPECT_EQ(Queue().Create("\\QUEUES\\QORA32\\TQ000.001"), ERROR_QUE_DUPLICATE);
  EXPECT_EQ(Queue().Open("\\QUEUES\\NONE"), ERROR_QUE_NAME_NOT_EXIST);
  ASSERT_EQ(writer.Open("\\QUEUES\\QORA32\\TQ000.001"), 0u);
  EXPECT_EQ(writer.OwnerPid(), getpid());
  platform::QueueElement el;
  // Without waiting, an empty queue answers at once with its own code; with waiting, the same
  // state ends in a timeout after 30 ms.
  EXPECT_EQ(reader.Read(el, false, 0), ERROR_QUE_EMPTY);
  EXPECT_EQ(reader.Read(el, true, 30), ERROR_TIMEOUT);
  EXPECT_EQ(writer.Write(1, "first"), 0u);
  // Four zero bytes must arrive as four: an element carries its length and does not end at the
  // first NUL.
  EXPECT_EQ(writer.Write(2, std::string(4, '\0')), 0u);
  // One byte above the limit is refused as a whole and not cut, so the count below stays at 2.
  EXPECT_EQ(writer.Write(3, std::string(platform::QUEUE_ELEMENT_DATA + 1, 'x')), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(reader.Count(), 2u);
  ASSERT_EQ(reader.Read(el, false, 0), 0u);
  EXPECT_EQ(el.request, 1u);
  EXPECT_EQ(el.data, "first");
  ASSERT_EQ(reader.Read(el, true, 1000), 0u);
  EXPECT_EQ(el.request, 2u);
  EXPECT_EQ(el.data.size(), 4u);
  // Both elements have been read by now, so exactly QUEUE_CAPACITY writes fit and the next one is
  // refused.
  for (size_t i = 0; i < platform::QUEUE_CAPACITY; ++i) ASSERT_EQ(writer.Write(9, "x"), 0u);
  EXPECT_EQ(writer.Write(9, "x"), ERROR_QUE_NO_MEMORY);
}

TEST_F(SharedObjects, AChangeCutShortByDeathIsRolledBackByTheNextChange) {
  SharedMemory list;
  // `list` stays open across the child's death; otherwise the object would have no holder left and
  // nothing could be rolled back.
  ASSERT_EQ(list.Create("\\SHAREMEM\\AQORA32", 32767, 4096), 0u);
  std::memcpy(list.Base(), "a=1\0b=2\0\0", 9);
  DieInChild([] {
    SharedMemory mine;
    // Returning here ends the child normally, and DieInChild reports that as a failure.
    if (mine.Open("\\SHAREMEM\\AQORA32") != 0) return;
    SharedListChange change(&mine, SharedListChange::FAIL_WITHOUT);
    // Overwrites the whole committed page, the final empty string included. Since the child dies
    // before the destructor of `change` runs, the change counts as unfinished.
    std::memset(mine.Base(), 'x', 4096);  // half-way through a move
    Die();
  });
  {
    // Constructing the next change is what restores the old bytes, so they must be right before
    // this scope ends.
    SharedListChange change(&list, SharedListChange::FAIL_WITHOUT);
    EXPECT_TRUE(change.Allowed());
    EXPECT_EQ(std::string(list.Base(), 9), std::string("a=1\0b=2\0\0", 9));
  }
  // A finished change is not undone.
  {
    SharedListChange change(&list, SharedListChange::FAIL_WITHOUT);
    // Index 2 is the value in "a=1". Leaving the scope completes the change, so the one that
    // follows must find '9' and not bring back '1'.
    list.Base()[2] = '9';
  }
  SharedListChange next(&list, SharedListChange::FAIL_WITHOUT);
  EXPECT_EQ(list.Base()[2], '9');
}

TEST(ShellBlock, PackedConfigurationComesBack) {
  Configuration cfg;
  InitConfiguration(cfg);
  cfg.rec.History = 4096;
  cfg.rec.NoClobber = 1;
  SetConfigString(cfg, cfg.rec.LogName, "C:\\TMP\\LOG");
  AddKeySubstitution(cfg, 0x10, 0x148);
  cfg.rec.shellNumber = 0;
  std::string block = PackShellConfiguration(cfg);
  // The packed size is a fixed 169 bytes, then only the string bytes in use, then 8 bytes for each
  // key with its action.
  EXPECT_EQ(block.size(), 169 + cfg.rec.stringUsed + 8 * cfg.rec.keyMapCount);

  Configuration back;
  InitConfiguration(back);
  back.rec.shellNumber = 1;
  ASSERT_TRUE(UnpackShellConfiguration(block.data(), block.size(), back));
  // The number of the receiving shell survives: the block was packed with 0, but `back` keeps the
  // 1 it had before.
  EXPECT_EQ(back.rec.shellNumber, 1u);
  EXPECT_EQ(back.rec.History, 4096u);
  EXPECT_EQ(back.rec.NoClobber, 1);
  EXPECT_EQ(back.String(back.rec.LogName), "C:\\TMP\\LOG");
  ASSERT_EQ(back.rec.keyMapCount, cfg.rec.keyMapCount);
  for (uint32_t i = 0; i < cfg.rec.keyMapCount; ++i) {
    EXPECT_EQ(back.KeyAt(i), cfg.KeyAt(i));
    EXPECT_EQ(back.ActionAt(i), cfg.ActionAt(i));
  }
}

TEST(ShellBlock, AFullConfigurationIsCutToTheKeysThatFit) {
  Configuration cfg;
  InitConfiguration(cfg);
  // Fills the string area to its limit, so that the keys compete for what is left of the block.
  cfg.rec.stringUsed = 1024;
  std::memset(cfg.strings, 'a', 1024);
  while (cfg.rec.keyMapCount < KEY_MAP_CAPACITY) AddKeySubstitution(cfg, 0x200 + cfg.rec.keyMapCount, 0x148);
  std::string block = PackShellConfiguration(cfg);
  ASSERT_LE(block.size(), SHELL_BLOCK_SIZE);
  Configuration back;
  InitConfiguration(back);
  ASSERT_TRUE(UnpackShellConfiguration(block.data(), block.size(), back));
  EXPECT_EQ(back.rec.stringUsed, 1024u);
  // Strings are kept whole and the key map is cut. The division rounds down, so no half pair is
  // stored, and the loop below checks that the first keys are the ones kept.
  EXPECT_EQ(back.rec.keyMapCount, (SHELL_BLOCK_SIZE - 169 - 1024) / 8);
  for (uint32_t i = 0; i < back.rec.keyMapCount; ++i) {
    EXPECT_EQ(back.KeyAt(i), cfg.KeyAt(i));
    EXPECT_EQ(back.ActionAt(i), cfg.ActionAt(i));
  }
}

TEST(ShellBlock, InvalidOrTruncatedBlocksAreRefused) {
  Configuration cfg;
  InitConfiguration(cfg);
  const std::string good = PackShellConfiguration(cfg);
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    size_t size;
  };
  const Case cases[] = {
      {"signature", 165, 0x4D4C, good.size()},
      {"string area over 1024", 8, 1025, good.size()},
      {"key map over 64", 20, 65, good.size()},
      {"more than the block holds", 8, 1000, good.size()},
      {"shorter than a record", 165, CONFIG_SIGNATURE, 169},
      {"cut in the key map", 165, CONFIG_SIGNATURE, good.size() - 1},
  };
  for (const Case& c : cases) {
    std::string block = good;
    // Overwrites one 32-bit field of a valid block. In the last two cases the value is the right
    // signature, so the bytes stay as they were and only the size passed is wrong.
    std::memcpy(block.data() + c.offset, &c.value, 4);
    Configuration out;
    InitConfiguration(out);
    // A marker value: a refused block must leave the target as it was, with no field copied before
    // the checks are through.
    out.rec.History = 777;
    EXPECT_FALSE(UnpackShellConfiguration(block.data(), c.size, out)) << c.what;
    EXPECT_EQ(out.rec.History, 777u) << c.what;
  }
}

// The block is a run of NUL-terminated strings, oldest first, closed by an empty one. The walk
// relies on that empty string to stop.
std::vector<std::string> Entries(const HistoryBlock& h) {
  std::vector<std::string> out;
  for (const char* e = h.Oldest(); *e; e += std::strlen(e) + 1) out.emplace_back(e);
  return out;
}

TEST(History, OldestLinesGoFirstAndTheBlockStaysTerminated) {
  // The filler is not zero, so each terminator found later must have been written by Append. Only
  // the first byte is cleared, which makes an empty list.
  std::vector<char> mem(512, '\x7f');
  mem[0] = '\0';
  HistoryBlock h(mem.data(), mem.size());
  size_t total = 0;
  for (int i = 0; total <= 1024; ++i) {
    std::string line = "line " + std::to_string(i) + std::string(40, 'x');
    total += line.size() + 1;
    ASSERT_TRUE(h.Append(line));
    // One byte must stay free behind the used part for the empty string that ends the list; the
    // two checks below look at that byte and at the NUL of the last line.
    ASSERT_LT(h.Used() + 1, mem.size());
    EXPECT_EQ(mem[h.Used()], '\0');
    EXPECT_EQ(mem[h.Used() - 1], '\0');
    EXPECT_EQ(Entries(h).back(), line);
  }
  auto e = Entries(h);
  EXPECT_EQ(e.size(), 10u);
  EXPECT_EQ(e.front().substr(0, 8), "line 12x");  // lines 12-21 of 48 bytes
}

TEST(History, ALineThatCanNeverFitKeepsTheList) {
  std::vector<char> mem(512, '\0');
  HistoryBlock h(mem.data(), mem.size());
  ASSERT_TRUE(h.Append("dir"));
  // A line needs its own NUL and the final one: 510 + 2 = 512 is not below 512, so even an empty
  // block could not take it.
  EXPECT_FALSE(h.Append(std::string(510, 'a')));
  EXPECT_TRUE(h.Append(std::string(509, 'b')));  // 509 + 2 < 512
  EXPECT_EQ(Entries(h), std::vector<std::string>{std::string(509, 'b')});
}

TEST(History, RecallWrapsAround) {
  std::vector<char> mem(512, '\0');
  HistoryBlock h(mem.data(), mem.size());
  // In an empty list both directions give the start of the block, which is an empty string and not
  // a null pointer.
  EXPECT_EQ(h.Prev(nullptr), mem.data());
  EXPECT_EQ(h.Next(nullptr), mem.data());
  h.Append("one");
  h.Append("two");
  h.Append("three");
  EXPECT_STREQ(h.Prev(nullptr), "three");
  EXPECT_STREQ(h.Prev(h.Prev(nullptr)), "two");
  EXPECT_STREQ(h.Prev(h.Oldest()), "three");
  EXPECT_STREQ(h.Next(nullptr), "one");
  EXPECT_STREQ(h.Next(h.Newest()), "one");
  EXPECT_STREQ(h.Next(h.Oldest()), "two");
  h.Delete(h.Next(h.Oldest()));
  EXPECT_EQ(Entries(h), (std::vector<std::string>{"one", "three"}));
  // Deleting "two" shrinks the used part from 14 to 10 bytes. The four bytes given up held the
  // tail of "three" and must be zeroed, not left behind.
  EXPECT_EQ(std::string(mem.data() + h.Used(), 4), std::string(4, '\0'));
  h.Clear();
  EXPECT_TRUE(h.Empty());
}

TEST(History, ADamagedBlockIsCutBackToAList) {
  std::vector<char> mem(16, 'z');
  // Only "ab" has a terminator; "cd" runs on into the filler up to the end of the memory. Without
  // Repair the walk in Entries would read past the block.
  std::memcpy(mem.data(), "ab\0cd", 5);
  HistoryBlock h(mem.data(), mem.size());
  h.Repair();
  EXPECT_EQ(Entries(h), std::vector<std::string>{"ab"});
}

}  // namespace
}  // namespace qora
