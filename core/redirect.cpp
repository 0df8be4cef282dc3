#include "core/redirect.h"

#include <algorithm>
#include <cstring>

#include "core/config.h"
#include "core/errors.h"
#include "core/seams.h"
#include "core/syntax.h"
#include "core/types.h"
#include "platform/devices.h"
#include "platform/files.h"
#include "platform/io.h"
#include "platform/names.h"

namespace qora {

namespace {

bool IsTargetEnd(char c) {
  static constexpr auto kEnds = ByteSet(std::string_view(" /\t;,<>&|()`+=[]\0", 17));
  return kEnds[static_cast<unsigned char>(c)];
}

bool DigitPrefixAllowed(char c) { return std::strchr(" \t,:=\"&|()", c) != nullptr && c != '\0'; }

// Removes a trailing Ctrl-Z so appended text is not hidden behind it.
// `size` is the file's size with its position still at the start; unknown
// (-1), the position is put at the end. Returns where appended text goes
// while the position stays at the start, or -1.
long StripEofMark(int fd, long size) {
  const bool seek = size < 0;
  if (seek) size = platform::SeekHandle(fd, 0, 2);
  if (size <= 0) return seek ? -1 : size;
  char last = 0;
  if (platform::ReadHandleAt(fd, &last, 1, size - 1) == 1 && last == 0x1A) {
    platform::TruncateHandle(fd, size - 1);
    if (seek) platform::SeekHandle(fd, 0, 2);
    --size;
  }
  return seek ? -1 : size;
}

}  // namespace

int SetupRedirection(std::string& cmd, RedirectionState& state) {
  const std::string_view quotes = std::string_view("`\"(", !cmd.empty() && cmd[0] == '(' ? 3 : 2);
  // The text before a redirection just taken out was scanned already, and
  // the scan stood outside quotes where it was.
  size_t from = 0;
  for (;;) {
    // Without these characters there is nothing to find (nor a quote to report).
    static constexpr auto kFound = ByteSet("<>\"`");
    if (std::none_of(cmd.begin() + static_cast<std::ptrdiff_t>(from), cmd.end(),
                     [](char c) { return kFound[static_cast<unsigned char>(c)]; }))
      return 0;
    long at = ScanUnquoted(std::string_view(cmd).substr(from), "<>", quotes);
    if (at < 0) return RESULT_ERROR;
    size_t pos = from + static_cast<size_t>(at);
    if (pos >= cmd.size()) return 0;
    CloseBatchFile();
    // A later redirection may name handle 1 (2>&1): it has to be there.
    PlaceOutputFile(state, false);
    bool output = cmd[pos] == '>';
    size_t removeFrom = pos;
    size_t p = pos + 1;
    bool append = false, dup = false, noClobberOverride = false;
    int handles[2] = {output ? 1 : 0, -1};
    if (output) {
      if (p < cmd.size() && cmd[p] == '>') {
        append = true;
        ++p;
      }
      if (p < cmd.size() && cmd[p] == '&') {
        if (p + 1 < cmd.size() && cmd[p + 1] == '>') {
          handles[0] = 2;
          p += 2;
        } else if (p + 1 < cmd.size() && std::isdigit(static_cast<unsigned char>(cmd[p + 1]))) {
          dup = true;
          ++p;
        } else {
          handles[1] = 2;
          ++p;
        }
      }
      if (p < cmd.size() && cmd[p] == '!') {
        noClobberOverride = true;
        ++p;
      }
    } else if (p < cmd.size() && cmd[p] == '&') {
      dup = true;
      ++p;
    }
    if (pos >= 2 && std::isdigit(static_cast<unsigned char>(cmd[pos - 1])) && DigitPrefixAllowed(cmd[pos - 2])) {
      handles[0] = cmd[pos - 1] - '0';
      handles[1] = -1;
      removeFrom = pos - 1;
    }
    while (p < cmd.size() && (cmd[p] == ' ' || cmd[p] == '\t')) ++p;
    size_t targetStart = p;
    bool inQuote = false;
    while (p < cmd.size() && p - targetStart < 261) {
      if (cmd[p] == '"') inQuote = !inQuote;
      else if (!inQuote && IsTargetEnd(cmd[p])) break;
      ++p;
    }
    std::string target = cmd.substr(targetStart, p - targetStart);
    // For the messages only.
    const std::string_view opText = std::string_view(cmd).substr(removeFrom);
    for (int h : handles)
      if (h >= 0 && state.Redirected(h)) return ReportError(ERROR_ALREADY_ASSIGNED, opText);

    int fd = -1;
    bool ownFd = true;
    long end = -1;  // an appended regular file's end, its position left at the start
    bool ordinary = false;  // a regular file, emptied
    if (dup && target.size() == 1 && std::isdigit(static_cast<unsigned char>(target[0]))) {
      fd = target[0] - '0';
      ownFd = false;
    } else if (dup && !output) {
      return ReportError(MSG_SYNTAX_ERROR, opText);
    } else {
      std::string name = RemoveDoubleQuotes(target);
      uint32_t err = 0;
      if (name.empty()) return ReportError(MSG_SYNTAX_ERROR, opText);
      if (platform::IsDeviceName(name)) {
        fd = platform::OpenDevice(name, output, err);
      } else {
        // A file there as named needs no full name: the general open
        // below answers for everything else.
        if (output && append) fd = platform::OpenExistingFileToAppend(name, err, end);
        if (fd < 0 && err == 0) {
          std::string full;
          if (uint32_t err = platform::ResolveShellName(name, full)) return ReportError(err, name);
          if (output) {
            bool noClobber = Config().NoClobber && !noClobberOverride;
            if (noClobber && !append && (platform::IsRegularFile(full) || platform::IsDirectoryName(full)))
              return ReportError(ERROR_FILE_EXISTS, name);
            uint32_t mode = platform::OPEN_WRITE;
            if (append) {
              mode |= platform::OPEN_READ;
              if (!noClobber) mode |= platform::OPEN_CREATE;
            } else {
              mode |= platform::OPEN_CREATE | platform::OPEN_TRUNCATE;
            }
            fd = append ? platform::OpenFile(full, mode, err) : platform::OpenFile(full, mode, err, ordinary);
          } else {
            fd = platform::OpenFile(full, platform::OPEN_READ, err);
          }
        }
        if (fd >= 0 && append) end = StripEofMark(fd, end);
      }
      if (fd < 0) return ReportError(err, name);
    }
    for (int h : handles) {
      if (h < 0) continue;
      // A file that opened on the very handle it was meant for (3-9) found
      // that handle closed: closed is what it goes back to.
      if (ownFd && fd == h) {
        state.saved[h] = platform::OpenClosedMarker();
        continue;
      }
      // Handle 1 alone: the command decides whether it needs the file there.
      if (h == 1 && handles[1] < 0 && (end >= 0 || ordinary)) {
        state.outputFile = fd;
        state.outputEnd = end;
        continue;
      }
      state.saved[h] = platform::SaveHandle(h);
      platform::DuplicateHandleTo(fd, h);
    }
    if (ownFd && fd != handles[0] && fd != handles[1] && fd != state.outputFile) platform::CloseHandle(fd);
    cmd.erase(removeFrom, p - removeFrom);
    from = removeFrom > 0 && removeFrom < pos && cmd[removeFrom - 1] == EscapeChar() ? 0 : removeFrom;
  }
}

void PlaceOutputFile(RedirectionState& state, bool writesOnly) {
  if (state.outputFile < 0 || state.outputSent) return;
  if (writesOnly) {
    platform::SendOutputToFile(state.outputFile, state.outputEnd);
    state.outputSent = true;
    return;
  }
  if (state.outputEnd >= 0) platform::SeekHandle(state.outputFile, 0, 2);
  state.saved[1] = platform::SaveHandle(1);
  platform::DuplicateHandleTo(state.outputFile, 1);
  platform::CloseHandle(state.outputFile);
  state.outputFile = -1;
}

void RestoreRedirections(RedirectionState& state, std::string* rest) {
  if (state.outputFile >= 0) {
    if (state.outputSent) platform::SendOutputToFile(-1, 0);
    platform::CloseHandle(state.outputFile);
    state.outputFile = -1;
    state.outputSent = false;
  }
  for (int h = 0; h < 10; ++h) {
    if (state.saved[h] < 0) continue;
    platform::RestoreHandle(state.saved[h], h);
    state.saved[h] = -1;
  }
  if (state.pipeChild) FinishPipe(state, rest);
}

}  // namespace qora
