// The transfer step shared by COPY and MOVE (cross-drive moves copy).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/attributes.h"

namespace qora {

// The copy state, one word per command.
constexpr uint32_t CS_CONCAT = 0x0001;         // the next source is appended to the target
constexpr uint32_t CS_SRC_DEVICE = 0x0002;     // the source is a device or named pipe
constexpr uint32_t CS_TGT_DEVICE = 0x0004;     // the target is a device or named pipe
constexpr uint32_t CS_SRC_ASCII = 0x0008;      // reading stops at the first Ctrl-Z
constexpr uint32_t CS_SRC_BINARY = 0x0010;
constexpr uint32_t CS_TGT_ASCII = 0x0020;      // a Ctrl-Z ends the target
constexpr uint32_t CS_TGT_BINARY = 0x0040;
constexpr uint32_t CS_NEW_TARGET = 0x0080;     // create (or truncate) rather than append
constexpr uint32_t CS_KEEP_READONLY = 0x0100;  // MOVE keeps the read-only attribute
constexpr uint32_t CS_EA_ERRORS = 0x1000;      // report extended-attribute errors (/F)
constexpr uint32_t CS_MODE_BITS = CS_SRC_ASCII | CS_SRC_BINARY | CS_TGT_ASCII | CS_TGT_BINARY;

constexpr size_t COPY_BUFFER_SIZE = 262144;

struct CopyContext {
  uint32_t state = CS_NEW_TARGET;
  long long appendPosition = 0;  // where the next appended source goes
  bool diskFull = false;
  // Made when a copy first needs it (most go through the kernel without one)
  // and kept for the command's other files.
  std::unique_ptr<char[]> buffer;
  char* Buffer() {
    if (!buffer) buffer.reset(new char[COPY_BUFFER_SIZE]);
    return buffer.get();
  }
};

// Copies one source to one target. 0, 2 after a message, or 3 (break, or
// the disk ran full). A target created by this call is deleted on failure.
// `sourceStatus`: the source's status as a search just read it.
int CopyFile(const std::string& target, const std::string& source, CopyContext& ctx,
             const platform::FileStatus* sourceStatus = nullptr);

bool HasWildcards(std::string_view name);

// One entry of a search, kept after the search moved on.
struct Match {
  std::string fullName;
  platform::FileStatus status;
};
// Every entry of a specification (FindFile with `flags`), read before any of
// them is renamed: a renamed entry could come up again in the same
// directory. Empty when nothing matched (reported unless FIND_QUIET).
std::vector<Match> CollectMatches(std::string spec, uint32_t flags);

// The /C, /R and /U test of COPY and MOVE for one source: false when the
// file is skipped. With `needNewer` (/U, /C) an existing target is kept
// unless the source was written later (date first, then time, each as its
// 16-bit word); with `needTarget` (/C) a missing one is. `replace` tells
// whether an existing target is to be asked about (/R).
bool CheckTarget(const platform::FileStatus& source, const std::string& targetName, bool needNewer, bool needTarget,
                 bool askReplace, bool& replace);

}  // namespace qora
