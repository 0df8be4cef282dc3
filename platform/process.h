// Process information: ids, the command tail, the program's own path, the
// environment imported from the host, and leaving the process.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qora::platform {

// Called first by the program entry with the runtime's argument vector.
void InitProcess(int argc, char** argv);
// The arguments are sh's "-c TEXT": a Linux tool runs one command through the
// user's $SHELL (the command tail becomes "/C TEXT").
bool IsDashCommand(int argc, char** argv);

int ProcessId();
int ParentProcessId();
// The argument string: arguments joined by single blanks; an argument holding
// a blank or tab is written in double quotes.
const std::string& CommandTail();
// Builds such a tail from an argument vector (argv[0] excluded).
std::string JoinArguments(int argc, char** argv);
// The shell-form full name of the program file, and its host directory.
const std::string& ProgramPath();
std::string ProgramDirectoryHost();
const std::string& ProgramHostPath();

// The host environment as one environment block, PATH turned into shell
// form: "name=value\0" each, an empty string last; entries without a name
// or '=' are left out.
std::string HostEnvironmentBlock();
// The same entries as strings.
std::vector<std::string> HostEnvironment();
// PATH value in shell form for a host PATH ("/usr/bin:/bin" -> "C:\usr\bin;C:\bin").
std::string ShellPathList(std::string_view hostList);
// Back to host form, each directory in its real on-disk case.
std::string HostPathList(std::string_view shellList);

[[noreturn]] void ExitProcess(int code);

}  // namespace qora::platform
