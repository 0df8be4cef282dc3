// TEXT ... ENDTEXT: the lines of the batch file between them, as they stand.
#include "batch/batch.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/shell.h"
#include "core/syntax.h"

namespace qora {

namespace {
// Writes batch lines out unchanged until one has ENDTEXT as its first word, in any case and after
// any leading blanks. Text after that word is ignored, and the ENDTEXT line itself is not written.
bool IsEndText(std::string_view line) {
  size_t start = 0;
  while (start < line.size() && IsBlankOrTab(line[start])) ++start;
  size_t end = start;
  while (end < line.size() && !IsDelimiter(line[end])) ++end;
  return EqualNoCase(line.substr(start, end - start), "ENDTEXT");
}
}  // namespace

int CmdText(int argc, char** argv) {
  if (!EnsureBatchOpen()) return RESULT_ABORT_LINE;
  std::string line;
  while (ReadFrameLine(line, MAX_INPUT_LINE)) {
    if (BreakFlag) return RESULT_BREAK;
    if (IsEndText(line)) return 0;
    line += '\n';
    WriteText(line);
  }
  // Reached when the lines run out first; what was already written stays written.
  ReportError(MSG_MISSING_ENDTEXT);
  return RESULT_ABORT_LINE;
}

}  // namespace qora
