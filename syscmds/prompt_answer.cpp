#include "core/datetext.h"
#include "core/errors.h"
#include "core/format.h"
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

int SetClockFromAnswer(int argc, char** argv, std::string_view prompt, uint32_t (*set)(std::string_view),
                       uint32_t invalidMessage) {
  constexpr size_t kAnswerLength = 10;
  std::string answer;
  bool reported = false;
  if (argc > 1) answer = std::string(argv[1]).substr(0, kAnswerLength);
  else FormatToStdout("%s  %s", {LongDate(), TimeText(TimeIs24Hour())});
  for (;;) {
    if (answer.empty()) {
      FormatToStdout("%s", {prompt});
      if (!ReadPromptAnswer(answer, kAnswerLength)) {
        if (BreakFlag) return RESULT_BREAK;
        // The input ended without a valid answer: the clock was not set.
        return reported ? RESULT_ERROR : RESULT_OK;
      }
      if (answer.empty()) return RESULT_OK;
    }
    uint32_t err = set(answer);
    if (err == 0) return RESULT_OK;
    // Asking again cannot help when the clock may not be set at all.
    if (err == ERROR_ACCESS_DENIED) return ReportError(err);
    ReportError(invalidMessage, answer);
    reported = true;
    answer.clear();
  }
}

}  // namespace qora
