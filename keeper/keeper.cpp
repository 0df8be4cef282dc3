// QORAKEEP: keeps the global alias and history lists alive after the last
// shell has ended. Loaded, it leaves a detached copy of itself that holds
// both lists open until QORAKEEP /U tells it to let go.
//
// It shares nothing with the shell but the named objects: the lists, which
// the shell creates and lays out, and its own two event semaphores.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/oserrors.h"
#include "platform/detach.h"
#include "platform/semaphore.h"
#include "platform/sharedmem.h"

namespace {

using qora::platform::EventSemaphore;
using qora::platform::SharedMemory;

constexpr const char* kAliasList = "\\SHAREMEM\\AQORA32";
constexpr const char* kHistoryList = "\\SHAREMEM\\HQORA32";
constexpr const char* kLaunch = "\\SEM32\\QORAKEEP\\LAUNCH";
constexpr const char* kSentinel = "\\SEM32\\QORAKEEP\\SENTINEL";
constexpr uint32_t kLaunchWait = 10000;  // milliseconds

constexpr int EXIT_ALREADY_LOADED = 255;
constexpr int EXIT_LOAD_FAILED = 8;
constexpr int EXIT_NO_LISTS = 3;
constexpr int EXIT_NO_SENTINEL = 4;

void Say(std::string_view text) {
  std::string line = "QORAKEEP ";
  line += text;
  line += "\r\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

bool IsUnload(const char* arg) {
  return arg && arg[0] == '/' && (arg[1] == 'u' || arg[1] == 'U') && arg[2] == '\0';
}

bool ListExists(const char* name) {
  SharedMemory list;
  return list.Open(name) == 0;
}

// The detached copy: holds the lists until SENTINEL is posted.
int HoldLists(EventSemaphore& launch) {
  SharedMemory alias, history;
  const bool haveAlias = alias.Open(kAliasList) == 0;
  const bool haveHistory = history.Open(kHistoryList) == 0;
  if (!haveAlias && !haveHistory) return EXIT_NO_LISTS;
  // SENTINEL before the confirmation: once the loader says "loaded", an
  // unload finds it.
  EventSemaphore sentinel;
  if (sentinel.Create(kSentinel) != 0) return EXIT_NO_SENTINEL;
  launch.Post();
  launch.Close();
  sentinel.Wait(qora::platform::SEM_INDEFINITE_WAIT);
  sentinel.Close();
  return 2 * (haveAlias ? 0 : 1) + (haveHistory ? 0 : 1);
}

int Load(const std::string& self) {
  EventSemaphore launch;
  if (launch.Open(kLaunch) == 0) return HoldLists(launch);

  if (!ListExists(kAliasList) && !ListExists(kHistoryList)) {
    Say("- no shared lists found");
    Say("load failed");
    return EXIT_LOAD_FAILED;
  }
  uint32_t error = 0;
  if (self.empty() || launch.Create(kLaunch) != 0 || qora::platform::StartDetachedProcess(self, error) < 0) {
    Say("load failed");
    return EXIT_LOAD_FAILED;
  }
  const bool confirmed = launch.Wait(kLaunchWait) == 0;
  launch.Close();
  Say(confirmed ? "loaded" : "load failed");
  return confirmed ? 0 : EXIT_LOAD_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = qora::platform::OwnProgramFile();
  Say("Version 1.0");
  EventSemaphore sentinel;
  const bool loaded = sentinel.Open(kSentinel) == 0;

  if (argc > 1 && IsUnload(argv[1])) {
    if (loaded) {
      sentinel.Post();
      sentinel.Close();
      Say("unloaded");
    } else {
      Say("not loaded");
    }
    return 0;
  }
  if (loaded) {
    sentinel.Close();
    Say("already loaded");
    return EXIT_ALREADY_LOADED;
  }
  return Load(self);
}
