// Ctrl+C (SIGINT), Ctrl+Break (SIGQUIT) and termination signals, and
// must-complete sections that hold them back.
#pragma once

namespace qora::platform {

// Installs the handler: it only records the signal and sets the break flag.
void InstallBreakHandler(volatile int* breakFlag);
// Must-complete sections nest; leaving the last one delivers what arrived.
void EnterMustComplete();
void ExitMustComplete();
void ExitAllMustComplete();
int MustCompleteDepth();
// A termination signal (SIGTERM/SIGHUP) arrived.
bool TerminationRequested();

}  // namespace qora::platform
