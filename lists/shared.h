// The named objects the shells share: the alias and history lists (global,
// or local to a session), the per-shell block through which a shell started
// from another inherits its configuration, the alias semaphore that
// serialises every change to the lists, and the termination queue.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config.h"
#include "lists/namevalue.h"
#include "platform/queue.h"
#include "platform/sharedmem.h"

namespace qora {

constexpr size_t SHELL_BLOCK_SIZE = 1449;
constexpr size_t CONFIG_RECORD_SIZE = sizeof(ConfigRecord);  // 169
constexpr uint32_t ALIAS_SEMAPHORE_WAIT = 10000;              // milliseconds

constexpr const char* GLOBAL_ALIAS_LIST = "\\SHAREMEM\\AQORA32";
constexpr const char* GLOBAL_HISTORY_LIST = "\\SHAREMEM\\HQORA32";
constexpr const char* ALIAS_SEMAPHORE = "\\SEM32\\QORA\\ALIAS.SEM";

// Start-up, before the configuration file is read: finds this shell's
// number in its session, creates its block and inherits the configuration
// of the shell started before it when that block is valid.
void AttachShellBlock();
// Start-up, once the configuration is known: attaches (or creates) the alias
// and history lists, creates the termination queue and sets COMSPEC. A list
// that cannot be had ends the process with exit code 2.
void AttachSharedLists();
// Copies the configuration into the per-shell block (before a child starts).
void SaveShellConfiguration();

// The per-shell block's contents for a configuration: the record, the used
// part of the string area, the key map (its keys, then its actions). A key
// map that does not fit is cut to the entries that do, and the stored count
// says so; the record and string area always fit.
std::string PackShellConfiguration(const Configuration& cfg);
// Takes a configuration from a block of `size` valid bytes; false (and `cfg`
// untouched) when the block is not a valid one.
bool UnpackShellConfiguration(const char* block, size_t size, Configuration& cfg);

// The session number used in the names of local lists and per-shell blocks.
int SessionNumberForNames();

// The alias semaphore: 0, or ERROR_SEM_OWNER_DIED (taken over from a shell
// that died holding it), or ERROR_TIMEOUT after 10 seconds, or another
// error. Nested takes by this shell only count.
uint32_t TakeAliasSemaphore();
void ReleaseAliasSemaphore();

// Made around every change to a shared list: holds Ctrl+C back, takes the
// alias semaphore, puts back a change whose shell died half-way, and keeps
// this change safe against this shell's own death.
class SharedListChange {
 public:
  enum Policy { FAIL_WITHOUT, PROCEED_WITHOUT };
  SharedListChange(platform::SharedMemory* block, Policy policy);
  ~SharedListChange();
  SharedListChange(const SharedListChange&) = delete;
  SharedListChange& operator=(const SharedListChange&) = delete;
  // False only with FAIL_WITHOUT when the semaphore could not be had; then
  // `Error()` says why.
  bool Allowed() const { return allowed_; }
  uint32_t Error() const { return error_; }

 private:
  platform::SharedMemory* block_;
  bool held_ = false;
  bool journaled_ = false;
  bool allowed_ = false;
  uint32_t error_ = 0;
};

// The attached objects, null before AttachSharedLists.
NameValueList* SharedAliasList();
// The same, made first when this shell has not got it yet: for a change.
NameValueList* SharedAliasListForChange();
platform::SharedMemory* SharedAliasMemory();
platform::SharedMemory* SharedHistoryMemory();
platform::Queue* TerminationQueue();

}  // namespace qora
