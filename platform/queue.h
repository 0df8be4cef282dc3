// Named queues ("\QUEUES\..."): first-in first-out, read by the process that
// created the queue, written by any process that opened it. Each element is
// a request word and a short block of data, as DosWriteQueue passes them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sharedmem.h"

namespace qora::platform {

constexpr size_t QUEUE_ELEMENT_DATA = 256;  // bytes of data an element carries at most
constexpr size_t QUEUE_CAPACITY = 64;       // elements waiting at most

struct QueueElement {
  uint32_t request = 0;
  int writerPid = 0;
  std::string data;
};

class Queue {
 public:
  Queue() = default;
  ~Queue() { Close(); }
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // The reader's side: 0, ERROR_QUE_DUPLICATE, or another OS/2 error.
  uint32_t Create(std::string_view os2Name);
  // A writer's side: 0, ERROR_QUE_NAME_NOT_EXIST, or another OS/2 error.
  uint32_t Open(std::string_view os2Name);
  // 0, ERROR_QUE_NO_MEMORY when it is full, ERROR_BUFFER_OVERFLOW when the
  // data is longer than QUEUE_ELEMENT_DATA.
  uint32_t Write(uint32_t request, std::string_view data);
  // Takes the oldest element. Without `wait`, ERROR_QUE_EMPTY when there is
  // none; with it, waits at most `milliseconds` (SEM_INDEFINITE_WAIT: no
  // limit) and gives ERROR_TIMEOUT.
  uint32_t Read(QueueElement& element, bool wait, uint32_t milliseconds);
  // Elements waiting.
  uint32_t Count() const;
  // The process that created the queue.
  int OwnerPid() const;
  void Close() { memory_.Close(); }
  bool IsOpen() const { return memory_.IsOpen(); }

 private:
  SharedMemory memory_;
};

}  // namespace qora::platform
