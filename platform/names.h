// Drives and names: the shell sees OS/2 names (d:\dir\name); the host has one
// tree. Drive letters map to host directories (C: is /, more from QORADRIVES).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct stat;

namespace qora::platform {

// Reads QORADRIVES and the current directory; called once at start-up (and by
// tests after changing the environment).
void InitDrives();

// Bit n set for each mapped drive letter 'A' + n.
uint32_t LogicalDriveMap();
bool DriveMapped(char letter);
// Host directory of a drive's root ("/" for C:), empty when unmapped.
std::string DriveRoot(char letter);
char BootDriveLetter();  // always 'C'

// The current drive letter (upper case) and the shell-form current directory
// of a drive ("C:\\work"); empty when the drive is not mapped or the
// directory was removed under the shell (QueryCurrentDirectory says which:
// ERROR_INVALID_DRIVE or ERROR_PATH_NOT_FOUND).
char CurrentDrive();
std::string CurrentDirectory(char drive);
uint32_t QueryCurrentDirectory(char drive, std::string& dir);
// The current drive's directory as the host has it (the process's own);
// empty when it was removed under the shell.
std::string CurrentHostDirectory();
// Changes the current directory of a drive (shell-form full name); when the
// drive is the current one the process's own directory changes. Returns 0 or
// an OS/2 error number.
uint32_t SetCurrentDirectory(std::string_view shellDir);
uint32_t SetCurrentDrive(char drive);

// A shell-form name (drive optional, relative allowed, '\' or '/') made a
// full shell-form name: "C:\\dir\\name". '.' and '..' components resolved.
// Returns false when the drive is not mapped, or when the name is relative
// to a current directory that was removed (ResolveShellName gives the error).
bool FullShellName(std::string_view name, std::string& full);
uint32_t ResolveShellName(std::string_view name, std::string& full);
// The host path of a shell-form name. Components that do not exist exactly
// are looked up ignoring case; the rest is kept as given (for creating).
std::string HostPath(std::string_view shellName);
// The same, with the link status of the exact name when that settled the
// lookup (`haveStatus`), so the caller need not ask again.
std::string HostPath(std::string_view shellName, struct ::stat& status, bool& haveStatus);
// A shell name looked up once, for the several steps a command takes with
// it at once (a copy's checks, its opening, its attributes after): the host
// path, and what the look-up learned on the way. Not kept up to date: made
// for steps that follow each other without waiting for anyone.
class ResolvedFile {
 public:
  // `expectNew`: a name about to be made, most likely not there yet: its
  // directory's listing is asked first, not the name itself.
  explicit ResolvedFile(std::string_view shellName, bool expectNew = false);
  ~ResolvedFile();
  ResolvedFile(const ResolvedFile&) = delete;
  ResolvedFile& operator=(const ResolvedFile&) = delete;
  const std::string& Host() const { return host_; }
  // Not there, under any case.
  bool Missing() const;
  // The link status of the name, the status of its directory (platform only).
  struct Found;
  const Found& Facts() const { return *found_; }

 private:
  std::string host_;
  std::unique_ptr<Found> found_;
};

// The host path of a shell-form name as written, without looking at the
// disk: what HostPath gives when every component exists exactly. Empty when
// the name cannot be made a full name.
std::string HostPathAsWritten(std::string_view shellName);
// A plain name (no drive, no directory) whose host path is the same name
// taken relative to the process's own current directory: true only while
// C: is the one drive, so every current directory is C:'s.
bool IsNameInCurrentDirectory(std::string_view shellName);
// A component ending in one dot ("b.", not "b.." or "..") names the file
// without extension: the component without that dot; others unchanged.
std::string_view WithoutTrailingDot(std::string_view component);
// The shell form of a host path: under the drive with the longest root prefix.
std::string ShellPath(std::string_view hostPath);
// The same, appended to `out`.
void AppendShellPath(std::string& out, std::string_view hostPath);

// Files whose owner write bit is clear count as read-only.
bool IsReadOnlyFile(const std::string& hostPath);

}  // namespace qora::platform
