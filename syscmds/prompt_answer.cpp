#include "core/seams.h"
#include "core/shell.h"
#include "core/types.h"
#include "syscmds/syscmds.h"

namespace qora {

bool ReadPromptAnswer(std::string& answer, size_t maxLength) {
  // A whole line is read so that what lies beyond the limit is dropped
  // rather than left for the next reader to run as a command.
  std::string line;
  bool got = ReadInputLine(line, MAX_INPUT_LINE);
  if (BreakFlag) return false;
  if (!got) return false;
  if (line.size() > maxLength) line.resize(maxLength);
  answer = line;
  return true;
}

}  // namespace qora
