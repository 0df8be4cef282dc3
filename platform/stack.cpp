#include "platform/stack.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>

namespace qora::platform {

namespace {

uintptr_t Here() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

size_t Budget() {
  constexpr size_t kCap = size_t(64) << 20;
  constexpr size_t kDefault = size_t(8) << 20;
  rlimit r{};
  size_t limit = kDefault;
  if (::getrlimit(RLIMIT_STACK, &r) == 0 && r.rlim_cur != RLIM_INFINITY) limit = static_cast<size_t>(r.rlim_cur);
  limit = std::min(limit, kCap);
  // A quarter stays free (at least 512 KB) for the deepest command, the
  // REXX interpreter and the libraries below it.
  size_t reserve = std::max(limit / 4, size_t(512) << 10);
  return limit > reserve ? limit - reserve : limit / 2;
}

}  // namespace

bool StackNearlyExhausted() {
  // The first caller stands near the top of the stack.
  static const uintptr_t base = Here();
  uintptr_t here = Here();
  // Within the first 32 KB every budget holds (no smaller stack runs the
  // shell at all): the limit is asked only by a deeper caller.
  if (here >= base || base - here <= (size_t(32) << 10)) return false;
  static const size_t budget = Budget();
  return base - here > budget;
}

}  // namespace qora::platform
