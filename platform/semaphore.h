// Named mutex and event semaphores ("\SEM32\..."): process-shared records in
// named shared memory, with the same open/close lifetime. The mutex is
// robust: when its owner dies, the next requester gets it.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/sharedmem.h"

namespace qora::platform {

constexpr uint32_t SEM_INDEFINITE_WAIT = 0xFFFFFFFF;

class MutexSemaphore {
 public:
  MutexSemaphore() = default;
  ~MutexSemaphore() { Close(); }
  MutexSemaphore(const MutexSemaphore&) = delete;
  MutexSemaphore& operator=(const MutexSemaphore&) = delete;

  // Creates it (owned by this process when `owned`): 0,
  // ERROR_DUPLICATE_NAME, or another OS/2 error.
  uint32_t Create(std::string_view os2Name, bool owned);
  // 0, ERROR_SEM_NOT_FOUND, or another OS/2 error.
  uint32_t Open(std::string_view os2Name);
  // Waits at most `milliseconds`: 0, ERROR_TIMEOUT, or ERROR_SEM_OWNER_DIED
  // (the previous owner died holding it; it is this process's now).
  uint32_t Request(uint32_t milliseconds);
  // 0, or ERROR_NOT_OWNER.
  uint32_t Release();
  // Releases it first when owned.
  void Close();
  bool IsOpen() const { return memory_.IsOpen(); }
  bool Owned() const { return owned_; }

 private:
  SharedMemory memory_;
  bool owned_ = false;
};

class EventSemaphore {
 public:
  EventSemaphore() = default;
  ~EventSemaphore() { Close(); }
  EventSemaphore(const EventSemaphore&) = delete;
  EventSemaphore& operator=(const EventSemaphore&) = delete;

  // 0, ERROR_DUPLICATE_NAME, or another OS/2 error.
  uint32_t Create(std::string_view os2Name, bool posted = false);
  // 0, ERROR_SEM_NOT_FOUND, or another OS/2 error.
  uint32_t Open(std::string_view os2Name);
  // Sets it posted and wakes every waiter. 0 or an OS/2 error.
  uint32_t Post();
  // Returns once it is posted (at once when it already is): 0, or
  // ERROR_TIMEOUT after `milliseconds` (SEM_INDEFINITE_WAIT: no limit).
  uint32_t Wait(uint32_t milliseconds);
  void Close() { memory_.Close(); }
  bool IsOpen() const { return memory_.IsOpen(); }

 private:
  SharedMemory memory_;
};

}  // namespace qora::platform
