/*
 * Passes short messages between processes through a ring of fixed slots in named shared memory.
 * The creator sets up a process-shared mutex and condition inside the block, and other processes
 * open the same block by name. Writers fill the slot after the newest element and wake waiting
 * readers; a read copies out the oldest element and moves the head on. Head, count and slots are
 * touched only under the mutex.
 */
#include "platform/queue.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

#include "platform/oserrors.h"
#include "platform/semaphore.h"

namespace qora::platform {

namespace {

struct Slot {
  uint32_t request;
  int32_t writerPid;
  uint32_t length;
  char data[QUEUE_ELEMENT_DATA];
};

// This layout is shared between processes, so programs using the same queue must agree on it. It
// holds no pointers, since each process may map the block at a different address.
struct QueueRecord {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  int32_t ownerPid;
  uint32_t head;   // oldest element
  uint32_t count;
  Slot slots[QUEUE_CAPACITY];
};

// Holds the queue's lock; a writer that died holding it leaves at worst one
// element half written, which is taken as it stands.
class RecordLock {
 public:
  explicit RecordLock(QueueRecord* q) : q_(q) {
    // The mutex is robust, so a dead holder shows up as EOWNERDEAD with the lock already taken.
    // Unless it is marked consistent before the unlock, the mutex becomes unusable for everyone.
    if (pthread_mutex_lock(&q_->mutex) == EOWNERDEAD) pthread_mutex_consistent(&q_->mutex);
  }
  ~RecordLock() { pthread_mutex_unlock(&q_->mutex); }
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;

 private:
  QueueRecord* q_;
};

QueueRecord* Record(const SharedMemory& m) { return reinterpret_cast<QueueRecord*>(m.Base()); }

}  // namespace

uint32_t Queue::Create(std::string_view os2Name) {
  Close();
  const int self = static_cast<int>(::getpid());
  uint32_t err = memory_.Create(os2Name, sizeof(QueueRecord), sizeof(QueueRecord), [self](char* base) {
    auto* q = reinterpret_cast<QueueRecord*>(base);
    pthread_mutexattr_t ma;
    pthread_mutexattr_init(&ma);
    pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&q->mutex, &ma);
    pthread_mutexattr_destroy(&ma);
    pthread_condattr_t ca;
    pthread_condattr_init(&ca);
    pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
    // Must be the clock Read builds its deadline from; a monotonic one keeps changes of the system
    // time from stretching or cutting a wait.
    pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
    pthread_cond_init(&q->cond, &ca);
    pthread_condattr_destroy(&ca);
    q->ownerPid = self;
  });
  return err == ERROR_ALREADY_EXISTS ? ERROR_QUE_DUPLICATE : err;
}

uint32_t Queue::Open(std::string_view os2Name) {
  Close();
  uint32_t err = memory_.Open(os2Name);
  if (err == ERROR_FILE_NOT_FOUND) return ERROR_QUE_NAME_NOT_EXIST;
  // A block smaller than the record would let later accesses run past its end, so it is closed
  // again.
  if (!err && memory_.Reserved() < sizeof(QueueRecord)) {
    memory_.Close();
    return ERROR_INVALID_HANDLE;
  }
  return err;
}

uint32_t Queue::Write(uint32_t request, std::string_view data) {
  if (!memory_.IsOpen()) return ERROR_INVALID_HANDLE;
  if (data.size() > QUEUE_ELEMENT_DATA) return ERROR_BUFFER_OVERFLOW;
  QueueRecord* q = Record(memory_);
  RecordLock lock(q);
  if (q->count >= QUEUE_CAPACITY) return ERROR_QUE_NO_MEMORY;
  // With head 62 and count 3 the new element goes to slot (62 + 3) % 64 = 1.
  Slot& s = q->slots[(q->head + q->count) % QUEUE_CAPACITY];
  s.request = request;
  s.writerPid = static_cast<int32_t>(::getpid());
  s.length = static_cast<uint32_t>(data.size());
  std::memcpy(s.data, data.data(), data.size());
  // Counted only once the slot is filled, so a writer that dies earlier leaves no visible element.
  ++q->count;
  pthread_cond_broadcast(&q->cond);
  return 0;
}

uint32_t Queue::Read(QueueElement& element, bool wait, uint32_t milliseconds) {
  if (!memory_.IsOpen()) return ERROR_INVALID_HANDLE;
  QueueRecord* q = Record(memory_);
  timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  // The deadline is absolute, so repeated wake-ups do not extend it. For 1500 ms from 10.7 s, the
  // sums are 11 s and 1200000000 ns, carried over to 12.2 s.
  if (milliseconds != SEM_INDEFINITE_WAIT) {
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000000000L;
    }
  }
  RecordLock lock(q);
  // Checked again after each wake-up, which can be spurious or come after another reader took the
  // element.
  while (q->count == 0) {
    if (!wait) return ERROR_QUE_EMPTY;
    int r = milliseconds == SEM_INDEFINITE_WAIT ? pthread_cond_wait(&q->cond, &q->mutex)
                                                : pthread_cond_timedwait(&q->cond, &q->mutex, &until);
    // The wait takes the mutex again and so can also find its last holder dead.
    if (r == EOWNERDEAD) pthread_mutex_consistent(&q->mutex);
    else if (r == ETIMEDOUT && q->count == 0) return ERROR_TIMEOUT;
  }
  const Slot& s = q->slots[q->head % QUEUE_CAPACITY];
  element.request = s.request;
  element.writerPid = s.writerPid;
  // The length comes from shared memory, so it is capped to keep the copy inside the slot.
  element.data.assign(s.data, s.length <= QUEUE_ELEMENT_DATA ? s.length : QUEUE_ELEMENT_DATA);
  q->head = (q->head + 1) % QUEUE_CAPACITY;
  --q->count;
  return 0;
}

uint32_t Queue::Count() const {
  if (!memory_.IsOpen()) return 0;
  QueueRecord* q = Record(memory_);
  RecordLock lock(q);
  return q->count;
}

// Needs no lock, as the pid is written only while the queue is being created.
int Queue::OwnerPid() const { return memory_.IsOpen() ? Record(memory_)->ownerPid : 0; }

}  // namespace qora::platform
