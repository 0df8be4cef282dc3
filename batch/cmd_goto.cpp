// GOTO [/I] label, and the label search that GOSUB and IF ISLABEL share.
#include <cstring>

#include "batch/batch.h"
#include "core/errors.h"
#include "core/handlers.h"
#include "core/shell.h"
#include "core/syntax.h"

namespace qora {

int FindLabel(std::string_view given, bool report) {
  if (given.empty()) return 1;
  if (!EnsureBatchOpen()) return RESULT_ABORT_LINE;
  SeekBatchFrame(0);
  std::string_view label = given;
  if (label[0] == ':') label.remove_prefix(1);
  while (!label.empty() && std::strchr("+=:[/", label.back())) label.remove_suffix(1);
  std::string line;
  while (ReadLine(CurrentFrame().HandleWord(), line, MAX_INPUT_LINE) > 0) {
    size_t start = 0;
    while (start < line.size() && IsBlankOrTab(line[start])) ++start;
    if (start >= line.size() || line[start] != ':') continue;
    size_t end = start + 1;
    while (end < line.size() && !(line[end] == ' ' || line[end] == '\t' || line[end] == ',')) ++end;
    if (EqualNoCase(std::string_view(line).substr(start + 1, end - start - 1), label)) return 0;
  }
  if (report) return ReportError(MSG_LABEL_NOT_FOUND, label);
  return 2;
}

int CmdGoto(int argc, char** argv) {
  bool keepIff = false;
  std::string_view label;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == SwitchChar()) {
      int64_t bits = SwitchBits(argv[i], "I");
      if (bits < 0) return RESULT_ERROR;
      if (bits & 1) keepIff = true;
    } else if (label.empty()) {
      label = argv[i];
    }
  }
  // A failed search leaves the read position at the end: the file ends.
  if (FindLabel(label, true) == 0 && !keepIff) Shell.iffState[0] = Shell.iffState[1] = Shell.iffState[2] = 0;
  return RESULT_STOP_LINE;
}

}  // namespace qora
