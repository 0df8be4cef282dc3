// Process-wide state of the shell (one instance per process).
#pragma once
#include <csignal>
#include <cstdint>
#include <string>

#include "core/types.h"

namespace qora {

struct ShellState {
  // The command-line buffer: input lines are at most 511 characters,
  // continued lines and groups up to 2047.
  std::string lineBuffer;
  bool transient = false;          // /C: run the tail, then exit
  int signalHandlerSwitch = 2;     // /S sets it to 1
  int32_t errorLevel = 0;
  int32_t lastResult = 0;
  std::string currentCommand;      // table name of the internal command being run
  std::string currentProgram;      // upper-cased name of the external command
  std::string programPath;         // shell-form full name of the program file
  std::string programName = "QORA.EXE";
  std::string osVersionText;
  bool configLoaded = false;
  std::string startupBatch = "C:\\QSTART";
  std::string exitBatch = "C:\\QEXIT";
  bool interactiveEcho = false;    // ECHO ON/OFF at the prompt
  int parentPipe = -1;             // right-hand side of a pipe: channel to the parent
  uint8_t iffState[3] = {0, 0, 0};
  bool cmdlineSuppressed = false;  // the current command was prefixed with '@'
};

extern ShellState Shell;

// Set asynchronously by the Ctrl+C/Ctrl+Break handler (3), cleared per line.
extern volatile int BreakFlag;

// Thrown by code that notices the break flag deep inside a command; only
// recovery points catch it.
struct BreakException {};

}  // namespace qora
