/*
 * Builds mutex and event semaphores from pthread objects placed inside named shared memory, so
 * processes that open the same name work on the same lock. Create sets up the record in an
 * initializer it hands to the shared memory; Open attaches to an existing record and checks its
 * size. Request, Post and Wait lock through LockRobust, which turns pthread results into OS/2
 * errors and repairs a mutex whose owner died. Timeouts run on the monotonic clock throughout.
 */
#include "platform/semaphore.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

#include "platform/oserrors.h"

namespace qora::platform {

namespace {

struct MutexRecord {
  pthread_mutex_t mutex;
};

// Once the record is set up, `posted` is read and written with `mutex` held. Nothing here sets it
// back to 0, so a posted event stays posted for later waiters.
struct EventRecord {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  uint32_t posted;
};

void InitRobustMutex(pthread_mutex_t* m) {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);  // an owner may request it again, as on OS/2
  pthread_mutex_init(m, &a);
  pthread_mutexattr_destroy(&a);
}

timespec Deadline(uint32_t milliseconds) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += milliseconds / 1000;
  t.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  // The timed pthread calls reject a tv_nsec of a full second or more, so one second is carried.
  // At 10.7 s, 2500 ms first gives 12 s and 1200000000 ns, then 13 s and 200000000 ns.
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

// Locks a robust mutex; a dead owner's lock is taken over. 0, ERROR_TIMEOUT
// or ERROR_SEM_OWNER_DIED.
uint32_t LockRobust(pthread_mutex_t* m, uint32_t milliseconds) {
  int r;
  if (milliseconds == SEM_INDEFINITE_WAIT) {
    r = pthread_mutex_lock(m);
  } else {
    timespec until = Deadline(milliseconds);
    r = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &until);
  }
  if (r == 0) return 0;
  if (r == EOWNERDEAD) {
    // The lock is already held here. Unlocking without this call would leave the mutex unusable
    // for good. The caller owns the mutex despite the nonzero return and must unlock it.
    pthread_mutex_consistent(m);
    return ERROR_SEM_OWNER_DIED;
  }
  if (r == ETIMEDOUT) return ERROR_TIMEOUT;
  return ERROR_INVALID_HANDLE;
}

uint32_t CreateRecord(SharedMemory& memory, std::string_view os2Name, size_t size,
                      const SharedMemory::Initializer& init) {
  uint32_t err = memory.Create(os2Name, size, size, init);
  return err == ERROR_ALREADY_EXISTS ? ERROR_DUPLICATE_NAME : err;
}

uint32_t OpenRecord(SharedMemory& memory, std::string_view os2Name, size_t size) {
  uint32_t err = memory.Open(os2Name);
  if (err == ERROR_FILE_NOT_FOUND) return ERROR_SEM_NOT_FOUND;
  // The callers cast the base to their record type, so an object too small for that record is
  // closed again before its memory is touched.
  if (!err && memory.Reserved() < size) {
    memory.Close();
    return ERROR_INVALID_HANDLE;
  }
  return err;
}

}  // namespace

uint32_t MutexSemaphore::Create(std::string_view os2Name, bool owned) {
  Close();
  uint32_t err = CreateRecord(memory_, os2Name, sizeof(MutexRecord), [owned](char* base) {
    auto* rec = reinterpret_cast<MutexRecord*>(base);
    InitRobustMutex(&rec->mutex);
    if (owned) pthread_mutex_lock(&rec->mutex);
  });
  owned_ = !err && owned;
  return err;
}

uint32_t MutexSemaphore::Open(std::string_view os2Name) {
  Close();
  return OpenRecord(memory_, os2Name, sizeof(MutexRecord));
}

uint32_t MutexSemaphore::Request(uint32_t milliseconds) {
  if (!memory_.IsOpen()) return ERROR_INVALID_HANDLE;
  // Repeated requests are not counted: after Request, Request, one Release gives the mutex up.
  if (owned_) return 0;
  uint32_t err = LockRobust(&reinterpret_cast<MutexRecord*>(memory_.Base())->mutex, milliseconds);
  owned_ = err == 0 || err == ERROR_SEM_OWNER_DIED;
  return err;
}

uint32_t MutexSemaphore::Release() {
  if (!owned_) return ERROR_NOT_OWNER;
  pthread_mutex_unlock(&reinterpret_cast<MutexRecord*>(memory_.Base())->mutex);
  owned_ = false;
  return 0;
}

void MutexSemaphore::Close() {
  // Unlocking needs the mapped record, so it comes before the memory is closed.
  if (owned_) Release();
  memory_.Close();
}

uint32_t EventSemaphore::Create(std::string_view os2Name, bool posted) {
  Close();
  return CreateRecord(memory_, os2Name, sizeof(EventRecord), [posted](char* base) {
    auto* rec = reinterpret_cast<EventRecord*>(base);
    InitRobustMutex(&rec->mutex);
    pthread_condattr_t a;
    pthread_condattr_init(&a);
    pthread_condattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    // Must match the clock in Deadline: a condition variable uses the realtime clock by default,
    // against which a monotonic deadline would normally be long past.
    pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
    pthread_cond_init(&rec->cond, &a);
    pthread_condattr_destroy(&a);
    rec->posted = posted ? 1 : 0;
  });
}

uint32_t EventSemaphore::Open(std::string_view os2Name) {
  Close();
  return OpenRecord(memory_, os2Name, sizeof(EventRecord));
}

uint32_t EventSemaphore::Post() {
  if (!memory_.IsOpen()) return ERROR_INVALID_HANDLE;
  auto* rec = reinterpret_cast<EventRecord*>(memory_.Base());
  uint32_t err = LockRobust(&rec->mutex, SEM_INDEFINITE_WAIT);
  if (err && err != ERROR_SEM_OWNER_DIED) return err;
  // Set under the mutex, so a waiter cannot miss the post between testing `posted` and going to
  // sleep.
  rec->posted = 1;
  pthread_cond_broadcast(&rec->cond);
  pthread_mutex_unlock(&rec->mutex);
  return 0;
}

uint32_t EventSemaphore::Wait(uint32_t milliseconds) {
  if (!memory_.IsOpen()) return ERROR_INVALID_HANDLE;
  auto* rec = reinterpret_cast<EventRecord*>(memory_.Base());
  // Taken before locking, so time spent on the mutex counts against the limit. For an indefinite
  // wait the value is not used.
  timespec until = Deadline(milliseconds == SEM_INDEFINITE_WAIT ? 0 : milliseconds);
  uint32_t err = LockRobust(&rec->mutex, milliseconds);
  if (err && err != ERROR_SEM_OWNER_DIED) return err;
  uint32_t result = 0;
  // Tested before sleeping and after each wakeup: an event already posted gives 0 even with a zero
  // timeout, and a spurious wakeup just waits again.
  while (!rec->posted) {
    int r = milliseconds == SEM_INDEFINITE_WAIT ? pthread_cond_wait(&rec->cond, &rec->mutex)
                                                : pthread_cond_timedwait(&rec->cond, &rec->mutex, &until);
    if (r == EOWNERDEAD) {
      pthread_mutex_consistent(&rec->mutex);
    } else if (r == ETIMEDOUT) {
      result = ERROR_TIMEOUT;
      break;
    }
  }
  pthread_mutex_unlock(&rec->mutex);
  return result;
}

}  // namespace qora::platform
