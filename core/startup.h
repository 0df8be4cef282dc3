// Start-up, the main loop and shutdown.
#pragma once
#include <string>
#include <string_view>

namespace qora {

// The program entry's work: start-up, the tail command, the main loop.
[[noreturn]] void RunShell(int argc, char** argv);
// Performs the default configuration search, once.
void LoadDefaultConfiguration();
// Reads a configuration file (a leading '@' is skipped); 0 or the reader's result.
int LoadConfigurationFile(std::string_view name, bool likelyMissing = false);
// Runs QSTART or QEXIT when one is found.
void RunStartupOrExitBatch(const std::string& name);
// Ends the shell: batch files, QEXIT, the process.
[[noreturn]] void ExitShell(int code);

}  // namespace qora
