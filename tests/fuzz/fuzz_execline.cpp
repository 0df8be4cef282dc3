// The command-line executor: each input is up to 32 lines run by
// ExecuteLine, with alias and variable expansion, redirection, compound
// commands, groups, conditions, batch files it writes itself and the
// internal commands. No program starts (the sandbox stubs process creation);
// commands that wait, end the process or take the screen do nothing here.
// Every input starts from the same environment, aliases, configuration,
// directory and (empty) files, and gets a Ctrl+Break after 100 ms.
#include <string>

#include "core/commands.h"
#include "core/config.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "platform/names.h"
#include "tests/fuzz/fuzz.h"

namespace {
std::string g_environment, g_aliases;
qora::Configuration g_config;

int DoNothing(int, char**) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qora::fuzz::Setup(argc, argv);
  for (auto& entry : qora::Commands) {
    for (const char* name : {"BEEP", "DELAY", "DETACH", "EXIT", "HELP", "INKEY", "INPUT", "LIST", "SELECT", "START"})
      if (std::string_view(entry.name) == name) entry.handler = DoNothing;
  }
  qora::Shell.transient = true;
  qora::Shell.lineBuffer.reserve(2048);
  g_environment = qora::SaveListBlock(0);
  g_aliases = qora::SaveListBlock(1);
  g_config = qora::ShellConfig();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return -1;
  qora::fuzz::ClearWork();
  qora::platform::SetCurrentDrive('C');
  qora::platform::SetCurrentDirectory(qora::fuzz::WorkShell());
  qora::RestoreListBlock(0, g_environment);
  qora::RestoreListBlock(1, g_aliases);
  qora::ShellConfig() = g_config;
  qora::Shell.errorLevel = qora::Shell.lastResult = 0;

  std::string_view input = qora::fuzz::Text(data, size);
  qora::fuzz::BreakTimer timer(100);
  for (int n = 0; n < 32 && !input.empty() && !qora::BreakFlag; ++n) {
    size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    if (line.size() > 511) continue;
    qora::Shell.lineBuffer.assign(line);
    qora::Shell.iffState[0] = qora::Shell.iffState[1] = qora::Shell.iffState[2] = 0;
    try {
      qora::ExecuteLine(qora::Shell.lineBuffer, false, false);
    } catch (const qora::BreakException&) {
    }
  }
  qora::EndAllBatchFiles();
  return 0;
}
