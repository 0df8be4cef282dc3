// Redirection of the standard handles for one command.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

namespace qora {

struct RedirectionState;
// Puts every saved handle back and finishes a pipe; `rest` receives the
// unexecuted rest of the line a pipe child returns.
void RestoreRedirections(RedirectionState& state, std::string* rest);

struct RedirectionState {
  int saved[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};  // duplicates of the originals
  int pipeChild = 0;        // process of the child shell running the right-hand side
  int pipeReturn = -1;      // channel through which it returns the rest of the line
  // A regular file for handle 1 alone, not put there yet (PlaceOutputFile).
  int outputFile = -1;
  long outputEnd = -1;      // an appended file's end (its position still at its start), or -1
  bool outputSent = false;  // the shell's own output goes there, handle 1 untouched

  RedirectionState() = default;
  RedirectionState(const RedirectionState&) = delete;
  RedirectionState& operator=(const RedirectionState&) = delete;
  ~RedirectionState() {
    if (Engaged()) RestoreRedirections(*this, nullptr);
  }
  bool Redirected(int handle) const { return saved[handle] >= 0 || (handle == 1 && outputFile >= 0); }
  // Something to put back (no saved value is -1).
  bool Engaged() const {
    uint64_t pairs[5];
    static_assert(sizeof pairs == sizeof saved);
    std::memcpy(pairs, saved, sizeof pairs);
    return (pairs[0] & pairs[1] & pairs[2] & pairs[3] & pairs[4]) != ~uint64_t{0} || pipeChild || outputFile >= 0;
  }
};

// Parses and sets up every redirection of `command`, removing it from the
// text. Returns 0, or 2 after an error was reported.
int SetupRedirection(std::string& command, RedirectionState& state);
// Puts a file SetupRedirection left aside for handle 1 there; for a
// command whose only output is the shell's own writes (`writesOnly`), that
// output goes to the file instead, and handle 1 is not touched.
void PlaceOutputFile(RedirectionState& state, bool writesOnly);
// Most commands redirect nothing: that is told without a call.
inline void RestoreRedirection(RedirectionState& state, std::string* rest = nullptr) {
  if (state.Engaged()) RestoreRedirections(state, rest);
}

// Starts a pipe: standard output (and standard error with `withStderr`)
// goes into a pipe read by a child shell that runs `rest`. Returns 0 or 2.
int StartPipe(const std::string& rest, bool withStderr, RedirectionState& state);
// Finishes a pipe: waits for the child's tree, takes back the rest of the
// line, and sets LastResult and ErrorLevel to its exit code.
void FinishPipe(RedirectionState& state, std::string* rest);

}  // namespace qora
