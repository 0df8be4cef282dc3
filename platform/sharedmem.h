// Named shared memory ("\SHAREMEM\...", and the records behind the named
// semaphores and queues): files in the runtime directory, mapped whole.
//
// An object lives while some process holds it, as on OS/2: every holder
// keeps a shared lock on its file, and whoever closes it last removes it.
// A file nobody holds (its processes died) counts as missing. Opening,
// creating and closing are serialised by one lock file of the directory, so
// two processes never both take a dead object for their own.
//
// A holder that changes the contents in several steps can make the change
// safe against its own death (SIGKILL cannot be held back): BeginChange
// keeps a copy of the committed part, EndChange drops it, and the next
// process that makes a change under the same serialising semaphore finds the
// copy still there and puts it back with RollBackUnfinishedChange.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qora::platform {

constexpr size_t SHARED_PAGE = 4096;

class SharedMemory {
 public:
  // Fills a new object before any other process can open it.
  using Initializer = std::function<void(char* base)>;

  SharedMemory() = default;
  ~SharedMemory() { Close(); }
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Opens an existing object: 0, ERROR_FILE_NOT_FOUND when there is none,
  // or another OS/2 error.
  uint32_t Open(std::string_view os2Name);
  // False when the object has no file at all, asked without the lock (one
  // that has a file may still count as missing).
  static bool MayExist(std::string_view os2Name);
  // Creates an object of `reserved` bytes, the first `committed` of them in
  // use, all zero: 0, ERROR_ALREADY_EXISTS, or another OS/2 error.
  uint32_t Create(std::string_view os2Name, size_t reserved, size_t committed,
                  const Initializer& init = {});
  // Opens the object, or creates it when there is none (one step, so two
  // processes starting together end up with the same object).
  uint32_t OpenOrCreate(std::string_view os2Name, size_t reserved, size_t committed, bool& created,
                        const Initializer& init = {});
  // Lets go of the object; the last holder removes it.
  void Close();
  // The same as the process ends: the mapping goes with it.
  void LetGoAtExit();

  bool IsOpen() const { return base_ != nullptr; }
  char* Base() const { return base_; }
  // The size asked for at creation, and the part in use (shared by all
  // holders; it only grows).
  size_t Reserved() const;
  size_t Committed() const;
  // Commits up to `size` bytes; false beyond the reserved size (rounded up
  // to whole pages).
  bool Commit(size_t size);

  void BeginChange();
  void EndChange();
  // A change made without BeginChange (its semaphore could not be had).
  void NoteChange();
  // Counts the changes of every holder: odd while one is under way, and
  // different after any change, so a holder can tell that what it derived
  // from the contents is still current.
  uint32_t ChangeCount() const;
  // A change was begun and not ended: under way, or its process died.
  bool ChangeUnfinished() const;
  // Puts back the copy of a change whose process died before EndChange.
  // Only call while holding the semaphore that serialises the changes.
  bool RollBackUnfinishedChange();
  // The committed part as it stood between two changes, for a reader that
  // does not take the semaphore: a copy made while no change ran, or the
  // copy an unfinished change keeps of what was there before it.
  std::string StableCopy() const;

 private:
  struct Header;
  void Let(bool exiting);
  uint32_t Attach(std::string_view os2Name, size_t reserved, size_t committed, bool mayOpen,
                  bool mayCreate, bool* created, const Initializer& init);
  Header* header() const;

  int fd_ = -1;
  char* map_ = nullptr;
  size_t mapSize_ = 0;
  char* base_ = nullptr;
  size_t region_ = 0;
  int ownerPid_ = 0;
  std::string path_;
};

// Private memory that reads as zeros and costs nothing until a page of it
// is written (a block reserved at its largest size but mostly unused).
class ZeroedMemory {
 public:
  explicit ZeroedMemory(size_t size);
  ~ZeroedMemory();
  ZeroedMemory(const ZeroedMemory&) = delete;
  ZeroedMemory& operator=(const ZeroedMemory&) = delete;
  char* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
};

// Holds the lock that serialises opening, creating and closing objects
// across several of them, so that a shell attaching its objects at start-up
// or letting them go at exit takes it once.
class NamedObjectLock {
 public:
  NamedObjectLock();
  ~NamedObjectLock();
  NamedObjectLock(const NamedObjectLock&) = delete;
  NamedObjectLock& operator=(const NamedObjectLock&) = delete;

 private:
  struct Hold;
  std::unique_ptr<Hold> hold_;
};

// Counts the objects created in the runtime directory (by any process, the
// keeper too), so that a process can see that an object it found missing
// may exist now without asking the file system. A page of the lock file
// holds it; nullptr when it cannot be had. Call it first while holding a
// NamedObjectLock; the count can be read without it.
const std::atomic<uint32_t>* ObjectCreations();

// The rest of that page, for other notes that every process of the runtime
// directory shares (`size` gets its length). nullptr while the page is not
// mapped: it is never mapped for the asking.
char* SharedNotes(size_t& size);

// Removes the runtime directory's object files that no process holds any
// more (left behind by processes that were killed), the files of sessions
// without a host among them.
void RemoveStaleObjects();

}  // namespace qora::platform
