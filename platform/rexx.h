// The REXX interpreter's programming interface (Regina). The library is
// loaded on first use, so the shell starts and runs without it.
#pragma once
#define INCL_RXSUBCOM
#define INCL_RXSYSEXIT
#define INCL_RXARI
#include <rexxsaa.h>

#include <cstdint>
#include <memory>
#include <string>

namespace qora::platform {

// The interpreter's library file: `library` when not empty (a file name or a
// path for the dynamic loader), else Regina's. Loaded once; 0, or the OS/2
// error of the failed load (2 library missing, 127 an entry point missing).
uint32_t LoadRexx(const std::string& library);

// The calls of the interface. Without the library they return the load
// error (RexxStart: RX_DIDNT_START).
uint32_t RexxRegisterSubcomExe(const char* envName, RexxSubcomHandler* handler, unsigned char* userArea);
// The interpreter installs its own handlers for Ctrl+C and the termination
// signals while it runs; the shell's are put back when it returns, and its
// buffered output is written out.
long RexxStart(long argCount, RXSTRING* args, const char* programName, RXSTRING* inStore,
               const char* envName, long callType, RXSYSEXIT* exits, short* returnCode,
               RXSTRING* result);
void RexxFreeMemory(void* block);
// Memory the interpreter frees itself (an exit's returned value); null
// without the library.
void* RexxAllocateMemory(size_t size);
// Registers a system exit handler under a name that RexxStart's exit list
// refers to.
uint32_t RexxRegisterExitExe(const char* name, RexxExitHandler* handler, unsigned char* userArea);
// The interpreter looks for external routines along the process's own PATH:
// it gets the shell's search path in host form.
void RexxSetRoutinePath(const std::string& hostList);
// Raises the HALT condition in the running program (it ends with error 4
// unless it traps HALT).
void RexxSetHalt();

// While it lives, inside a subcommand handler, the shell's own signal
// handlers are in place (a command run for the program is interrupted as at
// the prompt), and the program's buffered output has been written out.
class ShellSignalsInRexx {
 public:
  ShellSignalsInRexx();
  ~ShellSignalsInRexx();
  ShellSignalsInRexx(const ShellSignalsInRexx&) = delete;
  ShellSignalsInRexx& operator=(const ShellSignalsInRexx&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace qora::platform
