#include "lists/shared.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/errors.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/types.h"
#include "lists/lists.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/runtime_dir.h"
#include "platform/semaphore.h"
#include "platform/signals.h"

namespace qora {

namespace {

struct SharedObjects {
  platform::SharedMemory shellBlock;
  platform::SharedMemory alias;
  platform::SharedMemory history;
  std::unique_ptr<NameValueList> aliasList;
  platform::Queue terminationQueue;
  std::string terminationQueueName;
  platform::MutexSemaphore aliasSemaphore;
  int semaphoreDepth = 0;
  // Attached when first used: set by AttachSharedLists.
  bool listsAttached = false;
  std::string historyName;
  size_t historySize = 0;
  bool queueTried = false;
  // The first shell of a session of its own is number 0, with no block
  // before its own. One that runs one command makes its block when it first
  // starts a child (nothing else reads it); one that keeps running makes it
  // as it attaches its lists.
  bool blockDeferred = false;
  // A shell that runs one command opens the alias list if it exists and
  // creates it only for a change; while there is none it looks again when
  // another process has created an object since it last looked.
  std::string aliasName;
  bool aliasAbsent = false;
  uint32_t creationsSeen = 0;

  ~SharedObjects() {
    if (!shellBlock.IsOpen() && !alias.IsOpen() && !history.IsOpen() && !aliasSemaphore.IsOpen() &&
        !terminationQueue.IsOpen())
      return;
    // One lock for letting them all go.
    platform::NamedObjectLock hold;
    aliasSemaphore.Close();
    terminationQueue.Close();
    aliasList.reset();
    history.LetGoAtExit();
    alias.LetGoAtExit();
    shellBlock.LetGoAtExit();
  }
};

SharedObjects& Objects() {
  static SharedObjects objects;
  return objects;
}

std::string Number3(long n) {
  std::string s = std::to_string(n);
  return s.size() < 3 ? std::string(3 - s.size(), '0') + s : s;
}

std::string ShellBlockName(int session, int n) {
  return "\\SHAREMEM\\QORA32\\SHELL" + Number3(session) + "." + Number3(n);
}

// The platform's reason when there is one (a runtime directory refused for
// its owner or mode is "access denied", not a lack of memory).
[[noreturn]] void ListFailure(uint32_t err, const std::string& name) {
  if (err == 0 || err == ERROR_FILE_NOT_FOUND || err == ERROR_ALREADY_EXISTS) err = ERROR_NOT_ENOUGH_MEMORY;
  ReportError(err, name);
  platform::ExitProcess(2);
}

// Opens the list, or creates it zero-filled. Ends the process when neither
// works.
void AttachList(platform::SharedMemory& memory, const std::string& name, size_t reserved, size_t committed) {
  uint32_t err = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    bool created = false;
    err = memory.OpenOrCreate(name, reserved, committed, created);
    if (err == 0 && memory.Reserved() >= 2) return;
    memory.Close();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_ALREADY_EXISTS) break;
  }
  ListFailure(err, name);
}

// A shell that died in the middle of a change left its copy behind; the
// semaphore is only taken to put it back.
void PutBackUnfinishedChange(platform::SharedMemory& list) {
  if (list.ChangeUnfinished()) SharedListChange change(&list, SharedListChange::FAIL_WITHOUT);
}

// Builds the list over the attached alias memory.
void UseAliasMemory(SharedObjects& o) {
  o.aliasAbsent = false;
  o.aliasList = std::make_unique<NameValueList>(o.alias.Base(), std::max<size_t>(o.alias.Committed(), 8),
                                                ListKind::Alias,
                                                [&mem = o.alias](size_t size) { return mem.Commit(size); },
                                                [&mem = o.alias] { return mem.ChangeCount(); });
  PutBackUnfinishedChange(o.alias);
}

// Opens an existing alias list; false when there is none. At start-up any
// other failure, or no count to see a missing list appear by, attaches the
// list as a shell that keeps running does (reporting what fails).
bool OpenExistingAliasList(SharedObjects& o, bool atStart) {
  const std::atomic<uint32_t>* count = platform::ObjectCreations();
  uint32_t err = ERROR_ACCESS_DENIED;
  if (count) {
    o.creationsSeen = count->load();
    err = o.alias.Open(o.aliasName);
    if (err == 0) return true;
  }
  if (!atStart) return false;
  if (err != ERROR_FILE_NOT_FOUND) AttachList(o.alias, o.aliasName, ALIAS_LIST_RESERVED, LIST_PAGE);
  return err != ERROR_FILE_NOT_FOUND;
}

}  // namespace

int SessionNumberForNames() {
  int n = platform::SessionNumber();
  return n >= 0 ? n : 0;
}

std::string PackShellConfiguration(const Configuration& cfg) {
  ConfigRecord rec = cfg.rec;
  const uint32_t used = std::min(rec.stringUsed, STRING_AREA_SIZE);
  const uint32_t count = std::min(rec.keyMapCount, KEY_MAP_CAPACITY);
  const size_t room = (SHELL_BLOCK_SIZE - CONFIG_RECORD_SIZE - used) / 8;
  const uint32_t stored = static_cast<uint32_t>(std::min<size_t>(count, room));
  rec.stringUsed = used;
  rec.keyMapCount = stored;
  rec.signature = CONFIG_SIGNATURE;

  std::string block(reinterpret_cast<const char*>(&rec), CONFIG_RECORD_SIZE);
  block.append(cfg.strings, used);
  block.append(reinterpret_cast<const char*>(cfg.keyMap), stored * 4);
  block.append(reinterpret_cast<const char*>(cfg.keyMap + count), stored * 4);
  return block;
}

bool UnpackShellConfiguration(const char* block, size_t size, Configuration& cfg) {
  size = std::min(size, SHELL_BLOCK_SIZE);
  if (size < CONFIG_RECORD_SIZE + 1) return false;
  ConfigRecord rec;
  std::memcpy(&rec, block, CONFIG_RECORD_SIZE);
  if (rec.signature != CONFIG_SIGNATURE || rec.stringUsed > STRING_AREA_SIZE || rec.keyMapCount > KEY_MAP_CAPACITY)
    return false;
  if (CONFIG_RECORD_SIZE + rec.stringUsed + 8 * size_t{rec.keyMapCount} > size) return false;

  const uint32_t shellNumber = cfg.rec.shellNumber;
  cfg.rec = rec;
  cfg.rec.shellNumber = shellNumber;
  cfg.rec.stringCapacity = STRING_AREA_SIZE;
  cfg.rec.keyMapCapacity = KEY_MAP_CAPACITY;
  std::memset(cfg.strings, 0, sizeof cfg.strings);
  std::memset(cfg.keyMap, 0, sizeof cfg.keyMap);
  const char* p = block + CONFIG_RECORD_SIZE;
  std::memcpy(cfg.strings, p, rec.stringUsed);
  p += rec.stringUsed;
  std::memcpy(cfg.keyMap, p, 8 * size_t{rec.keyMapCount});
  return true;
}

// Takes the first free shell block number of the session, under the lock;
// `previous` gets the block before it.
static int TakeShellBlock(SharedObjects& o, platform::SharedMemory& previous) {
  const int session = SessionNumberForNames();
  int n = 0;
  int races = 0;
  // An unusable runtime directory fails every number alike: the lists'
  // attach reports it.
  std::string runtime;
  const int last = platform::RuntimeDirectory(runtime) == 0 ? 100000 : 0;
  for (; n < last; ++n) {
    const std::string name = ShellBlockName(session, n);
    platform::SharedMemory block;
    uint32_t err = block.Open(name);
    if (err == 0) {
      previous = std::move(block);
      continue;
    }
    if (err != ERROR_FILE_NOT_FOUND) continue;  // not usable: it is not ours to take
    err = block.Create(name, SHELL_BLOCK_SIZE, SHELL_BLOCK_SIZE);
    if (err == ERROR_ALREADY_EXISTS && ++races < 10) {
      --n;  // a shell starting at the same moment took it: look again
      continue;
    }
    if (err == 0) o.shellBlock = std::move(block);
    break;  // without a block nothing is saved for children
  }
  return n;
}

// The block put off at start-up, taken now (under the lock).
static void TakeDeferredShellBlock(SharedObjects& o) {
  if (!o.blockDeferred) return;
  o.blockDeferred = false;
  platform::SharedMemory previous;
  ShellConfig().rec.shellNumber = static_cast<uint32_t>(TakeShellBlock(o, previous));
}

void AttachShellBlock() {
  SharedObjects& o = Objects();
  platform::SharedMemory previous;
  int n = 0;
  {
    platform::NamedObjectLock hold;
    // What killed shells left behind goes first, so it is not taken for
    // a running shell's.
    platform::RemoveStaleObjects();
    SessionNumberForNames();
    if (platform::SessionClaimedNew()) o.blockDeferred = true;  // number 0, nothing before it
    else n = TakeShellBlock(o, previous);
    // The count of created objects, mapped while the lock is held, lets a
    // shell that runs one command look for its alias list without it.
    platform::ObjectCreations();
  }
  Configuration& cfg = ShellConfig();
  cfg.rec.shellNumber = static_cast<uint32_t>(n);
  if (n > 0 && previous.IsOpen() &&
      UnpackShellConfiguration(previous.Base(), std::min(previous.Committed(), previous.Reserved()), cfg)) {
    // The configuration is known: the default file is not read again.
    Shell.configLoaded = true;
    LoadSecondaryConfiguration();
  }
  cfg.rec.signature = CONFIG_SIGNATURE;
}

void SaveShellConfiguration() {
  SharedObjects& o = Objects();
  if (!o.shellBlock.IsOpen()) return;
  const std::string block = PackShellConfiguration(ShellConfig());
  // Signature last: a shell starting meanwhile sees an invalid block, not a
  // half-written one.
  char* base = o.shellBlock.Base();
  std::memset(base + 165, 0, 4);
  std::memcpy(base + CONFIG_RECORD_SIZE, block.data() + CONFIG_RECORD_SIZE, block.size() - CONFIG_RECORD_SIZE);
  std::memcpy(base, block.data(), 165);
  std::memcpy(base + 165, block.data() + 165, 4);
}

void SaveShellBlock() {
  SharedObjects& o = Objects();
  // A child may be a shell that changes the lists: they are held from now
  // on, so they outlive it as they would had this shell held them from the
  // start. One lock for all that is still to be made.
  if (o.blockDeferred || (o.listsAttached && (o.aliasAbsent || !o.history.IsOpen()))) {
    platform::NamedObjectLock hold;
    TakeDeferredShellBlock(o);
    if (o.listsAttached) {
      SharedAliasListForChange();
      SharedHistoryMemory();
    }
  }
  SaveShellConfiguration();
}

void AttachSharedLists() {
  SharedObjects& o = Objects();
  const int session = SessionNumberForNames();
  std::string aliasName = GLOBAL_ALIAS_LIST;
  o.historyName = GLOBAL_HISTORY_LIST;
  if (Config().LocalAliases) aliasName += "." + Number3(session);
  if (Config().LocalHistory) o.historyName += "." + Number3(session);
  o.historySize = std::clamp<size_t>(Config().History, 512, 8192);

  o.aliasName = aliasName;
  // A shell that runs one command and finds no file of the alias list has
  // none; the count says when one is made later.
  if (const std::atomic<uint32_t>* count = Shell.transient ? platform::ObjectCreations() : nullptr; count) {
    const uint32_t seen = count->load();
    if (!platform::SharedMemory::MayExist(aliasName)) {
      o.aliasAbsent = true;
      o.creationsSeen = seen;
      o.listsAttached = true;
    }
  }
  if (!o.listsAttached) {
    platform::NamedObjectLock hold;
    // A shell that runs one command takes the history list when it needs
    // it, and the alias list when it exists or is changed; one that keeps
    // running holds them from the start, as every shell holds the lists it
    // shares.
    if (!Shell.transient) {
      TakeDeferredShellBlock(o);
      AttachList(o.alias, aliasName, ALIAS_LIST_RESERVED, LIST_PAGE);
      AttachList(o.history, o.historyName, o.historySize, o.historySize);
    } else if (!OpenExistingAliasList(o, true)) {
      o.aliasAbsent = true;
    }
    o.listsAttached = true;
  }
  if (!o.aliasAbsent) UseAliasMemory(o);
  PutBackUnfinishedChange(o.history);

  SetEnvironmentValue("COMSPEC", platform::ProgramPath());
  // Child shells stay in a session this shell holds without a host.
  if (platform::SessionWithoutHost())
    SetEnvironmentValue(platform::HOSTLESS_SESSION_VARIABLE, std::to_string(session));
  else
    RemoveEnvironmentValue(platform::HOSTLESS_SESSION_VARIABLE);
  SaveShellConfiguration();
}

uint32_t TakeAliasSemaphore() {
  SharedObjects& o = Objects();
  if (o.semaphoreDepth > 0) {
    ++o.semaphoreDepth;
    return 0;
  }
  uint32_t err = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    err = o.aliasSemaphore.Create(ALIAS_SEMAPHORE, true);
    if (err == 0) break;
    if (err != ERROR_DUPLICATE_NAME) return err;
    err = o.aliasSemaphore.Open(ALIAS_SEMAPHORE);
    if (err == ERROR_SEM_NOT_FOUND) continue;  // its last holder just let it go
    if (err) return err;
    err = o.aliasSemaphore.Request(ALIAS_SEMAPHORE_WAIT);
    if (err == 0 || err == ERROR_SEM_OWNER_DIED) break;
    o.aliasSemaphore.Close();
    return err;
  }
  if (!o.aliasSemaphore.Owned()) return err ? err : ERROR_TIMEOUT;
  o.semaphoreDepth = 1;
  return err;
}

void ReleaseAliasSemaphore() {
  SharedObjects& o = Objects();
  if (o.semaphoreDepth == 0 || --o.semaphoreDepth > 0) return;
  o.aliasSemaphore.Close();
}

SharedListChange::SharedListChange(platform::SharedMemory* block, Policy policy) : block_(block) {
  platform::EnterMustComplete();
  if (!block_ || !block_->IsOpen()) {
    // A private list: no other shell sees it.
    allowed_ = true;
    return;
  }
  error_ = TakeAliasSemaphore();
  held_ = error_ == 0 || error_ == ERROR_SEM_OWNER_DIED;
  if (held_) {
    // Every change ends its copy before it lets the semaphore go: a copy
    // found now is one whose shell died before it finished.
    block_->RollBackUnfinishedChange();
    block_->BeginChange();
    journaled_ = true;
    error_ = 0;
  }
  allowed_ = held_ || policy == PROCEED_WITHOUT;
}

SharedListChange::~SharedListChange() {
  if (journaled_) block_->EndChange();
  else if (allowed_ && block_ && block_->IsOpen()) block_->NoteChange();
  if (held_) ReleaseAliasSemaphore();
  platform::ExitMustComplete();
}

NameValueList* SharedAliasList() {
  SharedObjects& o = Objects();
  if (o.aliasAbsent) {
    // Another process may have made it meanwhile: the count says when.
    const std::atomic<uint32_t>* count = platform::ObjectCreations();
    if (count && count->load() != o.creationsSeen) {
      bool found;
      {
        platform::NamedObjectLock hold;
        found = OpenExistingAliasList(o, false);
      }
      if (found) UseAliasMemory(o);
    }
  }
  return o.aliasList.get();
}
NameValueList* SharedAliasListForChange() {
  SharedObjects& o = Objects();
  if (o.aliasAbsent) {
    {
      platform::NamedObjectLock hold;
      AttachList(o.alias, o.aliasName, ALIAS_LIST_RESERVED, LIST_PAGE);
    }
    UseAliasMemory(o);
  }
  return o.aliasList.get();
}
platform::SharedMemory* SharedAliasMemory() {
  return Objects().alias.IsOpen() ? &Objects().alias : nullptr;
}
platform::SharedMemory* SharedHistoryMemory() {
  SharedObjects& o = Objects();
  if (!o.history.IsOpen() && o.listsAttached) {
    AttachList(o.history, o.historyName, o.historySize, o.historySize);
    PutBackUnfinishedChange(o.history);
  }
  return o.history.IsOpen() ? &o.history : nullptr;
}
// Made when first needed: only START's related sessions write to it.
platform::Queue* TerminationQueue() {
  SharedObjects& o = Objects();
  if (!o.terminationQueue.IsOpen() && o.listsAttached && !o.queueTried) {
    o.queueTried = true;
    const std::string queue = "\\QUEUES\\QORA32\\TQ" + Number3(SessionNumberForNames()) + "." +
                              Number3(platform::ProcessId());
    if (o.terminationQueue.Create(queue) == 0) o.terminationQueueName = queue;
  }
  return o.terminationQueue.IsOpen() ? &o.terminationQueue : nullptr;
}
std::string TerminationQueueName() { return TerminationQueue() ? Objects().terminationQueueName : std::string(); }

}  // namespace qora
