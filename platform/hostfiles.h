// The shell as a Linux program: script files given by host path, the
// directories where Linux users keep its configuration, and its data files
// beside the program or in the installed data directory.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io.h"

namespace qora::platform {

// A host path as Linux passes it to an interpreter: it starts with "/", "./"
// or "../".
bool IsHostPathForm(std::string_view text);
// `hostPath` (relative to the current directory, looked up as given, so
// "sub/.." needs sub) names an existing regular file.
bool IsHostFile(std::string_view hostPath);
// A regular file with execute permission that this process may run.
bool IsExecutableHostFile(const std::string& hostPath);
// What changes when a regular file changes (as HandleFileVersion gives it),
// and whether this process may run it; false when it is not a regular file.
bool HostFileVersion(const std::string& hostPath, FileVersion& version, bool& executable);
// The full shell-form name of a host path, without "." and ".." components.
std::string HostPathShellName(std::string_view hostPath);

// The file name of the interpreter a "#!" first line names (through env and
// its options too); empty without one.
std::string_view ScriptInterpreterName(std::string_view firstLine);
// The file's first bytes (at least the 256 the kernel reads) hold a "#!"
// line that names this program's file name, so starting the file would only
// start another copy of the shell to read it.
bool IsShellScriptStart(std::string_view firstBytes);
// Opens a host path for reading: the handle, or -1 with the OS/2 error.
int OpenHostFileForReading(const std::string& hostPath, uint32_t& error);
// A small host file (a /proc file, the clock file, the help messages) read
// whole, or written anew (made with 0666 less the umask); false on failure.
bool ReadHostFile(const char* hostPath, std::string& text);
bool WriteHostFile(const char* hostPath, std::string_view text);

// The directories searched for QORA.INI before the program's own, in shell
// form, each empty when it does not exist: the user's ($XDG_CONFIG_HOME/qora,
// default ~/.config/qora; none without a home), then the system's (/etc/qora).
std::string UserConfigDirectory();
std::string SystemConfigDirectory();

// Host path of a data file (the help-message file, the reference book):
// beside the program (a build directory), else in ../share/qora from it.
// Empty when neither has it.
std::string FindDataFile(std::string_view name);

}  // namespace qora::platform
