// The runtime directory that holds the named objects (shared memory,
// semaphores, queues, pipe-child channels) of one user.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qora::platform {

// The host directory: $QORARUNTIME, else $XDG_RUNTIME_DIR/qora, else
// /tmp/qora-<uid>. Created with mode 0700; one that is not a directory owned
// by this user, or that others may enter, is refused (ERROR_ACCESS_DENIED).
// Returns 0 or an OS/2 error number.
uint32_t RuntimeDirectory(std::string& hostDir);

// The file name of an OS/2 object name in that directory: the leading '\'
// dropped, the others become '.', lower case ("\PIPE\PQORA32.01a" becomes
// "pipe.pqora32.01a").
std::string NamedObjectFileName(std::string_view os2Name);

// Both together: the host path of a named object. 0 or an OS/2 error number.
uint32_t NamedObjectPath(std::string_view os2Name, std::string& hostPath);

// Session numbers of sessions without a host are held by locks on byte n
// of this file in the runtime directory (for session n).
constexpr const char* SESSIONS_LOCK_NAME = "sessions.lock";

// The process's user and effective user, asked of the system once (the shell
// never changes them): the owners its objects and files are checked against.
unsigned RealUserId();
unsigned EffectiveUserId();

}  // namespace qora::platform
