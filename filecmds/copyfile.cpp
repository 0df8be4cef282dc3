#include "filecmds/copyfile.h"

#include <optional>
#include <vector>

#include "core/errors.h"
#include "core/shell.h"
#include "core/types.h"
#include "filecmds/find.h"
#include "platform/attributes.h"
#include "platform/country.h"
#include "platform/devices.h"
#include "platform/fileops.h"
#include "platform/files.h"
#include "platform/io.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/names.h"

namespace qora {

namespace {
constexpr char CTRL_Z = 0x1A;

struct Handle {
  int fd = -1;
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  void Close() {
    platform::CloseHandle(fd);
    fd = -1;
  }
};

// A device or named pipe as one side of a copy.
int OpenDeviceSide(const std::string& name, bool write, uint32_t& error) {
  if (IsPipeName(name)) return platform::OpenFile(name, write ? platform::OPEN_WRITE : platform::OPEN_READ, error);
  return platform::OpenDevice(NamePart(name), write, error);
}

// The append position of an ASCII append: the first Ctrl-Z, else the end.
long long FindCtrlZ(int fd, char* buffer) {
  long long offset = 0;
  platform::SeekHandle(fd, 0, 0);
  for (;;) {
    long n = platform::ReadHandle(fd, buffer, COPY_BUFFER_SIZE);
    if (n <= 0) return offset;
    for (long i = 0; i < n; ++i)
      if (buffer[i] == CTRL_Z) return offset + i;
    offset += n;
  }
}
}  // namespace

bool HasWildcards(std::string_view name) { return name.find_first_of("*?[") != std::string_view::npos; }

std::vector<Match> CollectMatches(std::string spec, uint32_t flags) {
  std::vector<Match> found;
  FindRecord rec;
  std::string full;
  for (bool ok = FindFile(FindMode::First, spec, flags, rec, &full); ok && !BreakFlag;
       ok = FindFile(FindMode::Next, spec, flags, rec, &full))
    found.push_back({full, rec});
  return found;
}

bool CheckTarget(const platform::FileStatus& source, const std::string& targetName, bool needNewer, bool needTarget,
                 bool askReplace, bool& replace) {
  replace = false;
  FindRecord found;
  std::string probe = targetName;
  if (!FindFile(FindMode::First, probe, FIND_FILE_EXISTS | FIND_OWN_HANDLE, found)) return !needTarget;
  if (needNewer) {
    bool newer = source.writeDate != found.writeDate ? source.writeDate > found.writeDate
                                                     : source.writeTime > found.writeTime;
    if (!newer) return false;
  }
  replace = askReplace;
  return true;
}

int CopyFile(const std::string& target, const std::string& source, CopyContext& ctx,
             const platform::FileStatus* sourceStatus) {
  uint32_t& state = ctx.state;
  const bool srcDevice = (state & CS_SRC_DEVICE) != 0;
  bool tgtDevice = (state & CS_TGT_DEVICE) != 0;
  if (platform::EqualNoCase(target, source)) return ReportError(MSG_COPY_TO_ITSELF, source);
  // Each file's name is looked up once for the checks and the open.
  std::optional<platform::ResolvedFile> from, to;
  if (!srcDevice) from.emplace(source);
  if (!tgtDevice) to.emplace(target, (state & CS_NEW_TARGET) != 0);
  // The same file under two names counts as the same name: truncating the
  // target would destroy the source.
  if (from && to && (state & CS_NEW_TARGET) && platform::SameFile(*from, *to))
    return ReportError(MSG_COPY_TO_ITSELF, source);

  uint32_t modes = state & CS_MODE_BITS;
  if (modes == CS_SRC_ASCII) state |= CS_TGT_ASCII;
  else if (modes == CS_SRC_BINARY) state |= CS_TGT_BINARY;
  else if (modes == CS_TGT_ASCII) state |= CS_SRC_ASCII;
  else if (modes == CS_TGT_BINARY) state |= CS_SRC_BINARY;

  uint32_t error = 0;
  Handle in, out;
  in.fd = from ? platform::OpenFile(*from, platform::OPEN_READ, error) : OpenDeviceSide(source, false, error);
  if (in.fd < 0) return ReportError(error, source);
  // The console as a source ends at a Ctrl+Z (the terminal would suspend).
  platform::ConsoleDeviceInput console(srcDevice ? in.fd : -1);

  uint32_t keep = 0;
  if (!srcDevice) {
    uint32_t attributes = sourceStatus ? sourceStatus->attributes : 0;
    if (sourceStatus || platform::QueryFileMode(source, attributes) == 0) {
      keep = attributes & (FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED);
      if (state & CS_KEEP_READONLY) keep |= attributes & FILE_READONLY;
    }
  }

  if (tgtDevice) {
    state |= CS_NEW_TARGET;
    if (!(state & (CS_SRC_BINARY | CS_TGT_BINARY))) state |= CS_SRC_ASCII | CS_TGT_ASCII;
  }
  const bool created = (state & CS_NEW_TARGET) != 0;
  // A name that was not there is made anew, so it has no attributes to mend
  // after; one that turned up meanwhile is opened as any other.
  bool fresh = false;
  if (to) {
    using namespace platform;
    const uint32_t mode = OPEN_WRITE | (created ? OPEN_CREATE | OPEN_TRUNCATE : OPEN_READ);
    if (created && to->Missing()) {
      out.fd = OpenFile(*to, mode | OPEN_EXCLUSIVE, error);
      fresh = out.fd >= 0;
      if (!fresh && error == ERROR_FILE_EXISTS) out.fd = OpenFile(target, mode, error);
    } else {
      out.fd = OpenFile(*to, mode, error);
    }
  } else {
    out.fd = OpenDeviceSide(target, true, error);
  }
  if (out.fd < 0) return ReportError(error, target);

  int result = RESULT_OK;
  auto fail = [&](int r) {
    result = r;
    return r;
  };
  if (!created) {
    if (ctx.appendPosition != 0) {
      platform::SeekHandle(out.fd, static_cast<long>(ctx.appendPosition), 0);
    } else if (state & CS_SRC_BINARY) {
      ctx.appendPosition = platform::SeekHandle(out.fd, 0, 2);
    } else {
      ctx.appendPosition = FindCtrlZ(out.fd, ctx.Buffer());
      platform::SeekHandle(out.fd, static_cast<long>(ctx.appendPosition), 0);
    }
  }

  const bool asciiIn = (state & CS_SRC_ASCII) || srcDevice;
  const bool asciiOut = (state & CS_TGT_ASCII) != 0;
  bool fast = !asciiIn && !asciiOut && !tgtDevice;
  bool copiedFast = false;
  char* buffer = fast ? nullptr : ctx.Buffer();
  while (result == RESULT_OK) {
    if (BreakFlag) {
      fail(RESULT_BREAK);
      break;
    }
    if (fast) {
      long n = platform::CopyRange(in.fd, out.fd, COPY_BUFFER_SIZE, error);
      if (n > 0) {
        ctx.appendPosition += n;
        copiedFast = true;
        continue;
      }
      // Nothing more after data: the end. The kernel's files (/proc, /sys)
      // report no data to copy at all: a read decides where the end is.
      if (n == 0 && copiedFast) break;
      if (n == 0 || error == ERROR_NOT_SUPPORTED) {
        fast = false;
        buffer = ctx.Buffer();
        continue;
      }
      if (error == ERROR_DISK_FULL) {
        ReportError(MSG_DISK_FULL, target);
        ctx.diskFull = true;
        fail(RESULT_BREAK);
      } else {
        fail(ReportError(error, target));
      }
      break;
    }
    long n = platform::ReadHandle(in.fd, buffer, COPY_BUFFER_SIZE);
    if (n < 0) {
      if (BreakFlag) continue;
      fail(ReportError(0, source));
      break;
    }
    size_t len = static_cast<size_t>(n);
    bool last = false;
    if (asciiIn) {
      for (size_t i = 0; i < len; ++i)
        if (buffer[i] == CTRL_Z) {
          len = i;
          last = true;
          break;
        }
    }
    if (len == 0 && !last) {
      // The end of the source: an ASCII target still gets its Ctrl-Z.
      if (asciiOut && !tgtDevice) {
        char z = CTRL_Z;
        platform::WriteFile(out.fd, &z, 1, error);
      }
      break;
    }
    // A short block is not the end: pipes, FIFOs and /proc files give what
    // they have; only a read of nothing ends the source.
    ctx.appendPosition += static_cast<long long>(len);
    if (asciiOut && last && !tgtDevice) buffer[len++] = CTRL_Z;
    long written = platform::WriteFile(out.fd, buffer, len, error);
    if (written < static_cast<long>(len)) {
      if (tgtDevice) break;
      if (error && error != ERROR_DISK_FULL) {
        fail(ReportError(error, target));
      } else {
        ReportError(MSG_DISK_FULL, target);
        ctx.diskFull = true;
        fail(RESULT_BREAK);
      }
      break;
    }
    if (last) break;
  }

  if (result == RESULT_OK && !tgtDevice) {
    if (uint32_t err = platform::FlushIfVerify(out.fd)) fail(ReportError(err, target));
  }
  if (result == RESULT_OK && created && !(state & (CS_CONCAT | CS_SRC_DEVICE | CS_TGT_DEVICE))) {
    platform::CopyHandleTimes(in.fd, out.fd);
    // Without /F a target that cannot hold extended attributes still keeps
    // its data.
    // A source the search found without extended attributes has none to copy.
    if (!sourceStatus || sourceStatus->eaSize > 4)
      if (uint32_t err = platform::CopyExtendedAttributes(source, target))
        if (state & CS_EA_ERRORS) fail(ReportError(err, target));
  }
  if (result == RESULT_OK && fresh && keep) {
    platform::SetNewFileMode(out.fd, target, keep | FILE_ARCHIVED);
    keep = 0;
  }
  in.Close();
  out.Close();
  if (result != RESULT_OK && created && !tgtDevice) {
    platform::DeleteFile(target);
  } else if (keep) {
    platform::SetFileMode(target, keep | FILE_ARCHIVED);
  }
  return result;
}

}  // namespace qora
