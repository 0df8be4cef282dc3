#include "platform/rexx.h"

#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/layout.h"
#include "platform/oserrors.h"
#include "platform/signals.h"
#include "platform/spawn.h"

namespace qora::platform {

namespace {

// The signals the interpreter takes over while a program runs.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

struct SignalSet {
  struct sigaction actions[kSignalCount];
  void Save() {
    for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], nullptr, &actions[i]);
  }
  void Restore() const {
    for (size_t i = 0; i < kSignalCount; ++i) SetSignalAction(kSignals[i], &actions[i]);
  }
};

// The shell's handlers of the innermost running program (programs nest when
// a command of one starts another).
const SignalSet* g_shellSignals = nullptr;
// The interpreter's handlers, as it installed them when it set itself up:
// Ctrl+C in a program raises its HALT condition.
QORA_LARGE_BUFFER SignalSet g_interpreterSignals;
bool g_haveInterpreterSignals = false;

struct Library {
  void* handle = nullptr;
  uint32_t error = 0;
  bool tried = false;
  decltype(&::RexxRegisterSubcomExe) registerSubcomExe = nullptr;
  decltype(&::RexxStart) start = nullptr;
  decltype(&::RexxFreeMemory) freeMemory = nullptr;
  decltype(&::RexxSetHalt) setHalt = nullptr;
  decltype(&::RexxAllocateMemory) allocateMemory = nullptr;
  decltype(&::RexxRegisterExitExe) registerExitExe = nullptr;
};

// The library stays mapped until the process ends: the interpreter holds
// registrations and buffers to the last.
Library& Rexx() {
  static Library lib;
  return lib;
}

template <typename F>
bool Bind(void* handle, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(handle, name));
  return out != nullptr;
}

void FlushOutput() {
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace

uint32_t LoadRexx(const std::string& library) {
  Library& lib = Rexx();
  if (lib.tried) return lib.error;
  lib.tried = true;
  const char* const defaults[] = {"libregina.so.3", "libregina.so"};
  if (!library.empty()) {
    lib.handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  } else {
    for (const char* name : defaults)
      if ((lib.handle = dlopen(name, RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
  }
  if (!lib.handle) {
    lib.error = ERROR_FILE_NOT_FOUND;
    return lib.error;
  }
  NoteForeignSignalHandlers();
  bool ok = Bind(lib.handle, "RexxRegisterSubcomExe", lib.registerSubcomExe) &&
            Bind(lib.handle, "RexxStart", lib.start) && Bind(lib.handle, "RexxFreeMemory", lib.freeMemory);
  Bind(lib.handle, "RexxSetHalt", lib.setHalt);  // optional: without it a break waits for the program
  // Optional too: without them a program sees the process's environment.
  Bind(lib.handle, "RexxAllocateMemory", lib.allocateMemory);
  Bind(lib.handle, "RexxRegisterExitExe", lib.registerExitExe);
  // PULL reads standard input through the C library: unbuffered, it takes
  // no more than its line, and the shell reads on after it.
  std::setvbuf(stdin, nullptr, _IONBF, 0);
  if (!ok) {
    dlclose(lib.handle);
    lib.handle = nullptr;
    lib.error = RXSUBCOM_NOPROC;  // 127, the OS/2 "procedure not found"
  }
  return lib.error;
}

uint32_t RexxRegisterSubcomExe(const char* envName, RexxSubcomHandler* handler, unsigned char* userArea) {
  Library& lib = Rexx();
  if (!lib.handle) return lib.tried ? lib.error : ERROR_FILE_NOT_FOUND;
  // The interpreter sets itself up on its first call, handlers included.
  SignalSet shell;
  shell.Save();
  auto rc = lib.registerSubcomExe(envName, handler, userArea);
  if (!g_haveInterpreterSignals) {
    g_interpreterSignals.Save();
    g_haveInterpreterSignals = true;
  }
  shell.Restore();
  return static_cast<uint32_t>(rc);
}

long RexxStart(long argCount, RXSTRING* args, const char* programName, RXSTRING* inStore,
               const char* envName, long callType, RXSYSEXIT* exits, short* returnCode,
               RXSTRING* result) {
  Library& lib = Rexx();
  if (!lib.handle) return RX_DIDNT_START;
  SignalSet shell;
  shell.Save();
  const SignalSet* outer = g_shellSignals;
  g_shellSignals = &shell;
  if (g_haveInterpreterSignals) g_interpreterSignals.Restore();
  FlushOutput();
  long rc = static_cast<long>(lib.start(argCount, args, programName, inStore, envName, callType, exits,
                                        returnCode, result));
  FlushOutput();
  shell.Restore();
  g_shellSignals = outer;
  return rc;
}

void RexxFreeMemory(void* block) {
  Library& lib = Rexx();
  if (lib.handle && block) lib.freeMemory(block);
}

void* RexxAllocateMemory(size_t size) {
  Library& lib = Rexx();
  return lib.handle && lib.allocateMemory ? lib.allocateMemory(static_cast<ULONG>(size)) : nullptr;
}

uint32_t RexxRegisterExitExe(const char* name, RexxExitHandler* handler, unsigned char* userArea) {
  Library& lib = Rexx();
  if (!lib.handle) return lib.tried ? lib.error : ERROR_FILE_NOT_FOUND;
  if (!lib.registerExitExe) return RXSUBCOM_NOPROC;
  return static_cast<uint32_t>(lib.registerExitExe(name, handler, userArea));
}

void RexxSetRoutinePath(const std::string& hostList) { ::setenv("PATH", hostList.c_str(), 1); }

void RexxSetHalt() {
  Library& lib = Rexx();
  if (lib.handle && lib.setHalt) lib.setHalt(static_cast<LONG>(getpid()), 0);
}

struct ShellSignalsInRexx::Saved {
  SignalSet interpreter;
};

ShellSignalsInRexx::ShellSignalsInRexx() {
  FlushOutput();
  if (!g_shellSignals) return;
  saved_ = std::make_unique<Saved>();
  saved_->interpreter.Save();
  g_shellSignals->Restore();
}

ShellSignalsInRexx::~ShellSignalsInRexx() {
  if (saved_) saved_->interpreter.Restore();
}

}  // namespace qora::platform
