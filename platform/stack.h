// The depth of the main thread's stack, so that a recursion a script leads
// the shell into ends with a message instead of a crash.
#pragma once

namespace qora::platform {

// True once the calls since the first call have used most of the stack the
// process may have (RLIMIT_STACK, at most 64 MB counted), leaving a reserve
// for what a command needs below the check.
bool StackNearlyExhausted();

}  // namespace qora::platform
