// TEE [/A] file...: copies standard input to standard output and to files.
#include <vector>

#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "core/types.h"
#include "filecmds/find.h"
#include "platform/io.h"
#include "platform/keyboard.h"

namespace qora {

namespace {
constexpr const char* kTeeUsage = "[/A] ?...";
constexpr uint32_t TEE_APPEND = 0x1;
constexpr size_t kMaxFiles = 19;  // standard output makes 20

struct OutputFiles {
  std::vector<int> handles;
  ~OutputFiles() {
    for (int h : handles) platform::CloseHandle(h);
  }
};
}  // namespace

int CmdTee(int argc, char** argv) {
  std::string text = argc > 1 ? argv[1] : "";
  uint32_t switches = 0;
  if (ParseSwitches(text, "A", switches) != 0) return ShowUsage(kTeeUsage);
  if (!NthArg(text, 0)) return ShowUsage(kTeeUsage);

  // Files are cut only once all of them opened, so a failure loses nothing.
  const bool append = (switches & TEE_APPEND) != 0;
  uint32_t mode = platform::OPEN_WRITE | platform::OPEN_CREATE | (append ? uint32_t{platform::OPEN_APPEND} : 0u);
  OutputFiles files;
  for (int i = 0; files.handles.size() < kMaxFiles; ++i) {
    auto word = NthArg(text, i);
    if (!word) break;
    std::string name = word->text;
    if (!MakeFullName(name)) return RESULT_ERROR;
    uint32_t error = 0;
    int h = platform::OpenFile(name, mode, error);
    if (h < 0) return ReportError(error, name);
    files.handles.push_back(h);
  }

  if (!append)
    for (int h : files.handles) platform::TruncateHandle(h, 0);

  // At the console a Ctrl+Z ends the input (the terminal would suspend).
  platform::ConsoleDeviceInput console(0);
  // Text mode: CRs are dropped so that every line ends in one line feed.
  char buffer[4096];
  std::string out;
  for (;;) {
    long n = platform::ReadHandle(0, buffer, sizeof buffer);
    if (BreakFlag) return RESULT_BREAK;
    if (n <= 0) break;
    out.clear();
    bool end = false;
    for (long k = 0; k < n; ++k) {
      if (buffer[k] == 0x1A) {
        end = true;
        break;
      }
      if (buffer[k] != '\r') out += buffer[k];
    }
    WriteText(out);
    for (int h : files.handles) platform::WriteHandle(h, out);
    if (end) break;
  }
  return RESULT_OK;
}

}  // namespace qora
