// Stand-ins for the path utilities of filecmds/find.h until that lands.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/format.h"
#include "core/types.h"
#include "platform/files.h"
#include "platform/names.h"

namespace qora {

// Works on a copy with every double quote removed, so name is changed only on success and keeps
// its old text on failure. An empty result returns false without a message; a platform failure is
// reported with the first two characters.
inline bool MakeFullName(std::string& name) {
  std::string n;
  for (char c : name)
    if (c != '"') n += c;
  if (n.empty()) return false;
  std::string full;
  if (!platform::FullShellName(platform::ExpandDots(n), full)) {
    ReportError(ERROR_INVALID_DRIVE, n.substr(0, 2));
    return false;
  }
  // A result of three characters or fewer, such as C:\, gets no second backslash.
  if ((n.back() == '\\' || n.back() == '/') && full.size() > 3) full += '\\';
  name = full;
  return true;
}

inline std::optional<std::string> CurrentDirOf(std::string_view name) {
  char drive = name.size() >= 2 && name[1] == ':' ? name[0] : platform::CurrentDrive();
  std::string dir = platform::CurrentDirectory(drive);
  if (dir.empty()) {
    ReportError(ERROR_INVALID_DRIVE, Format("%c:", {drive}));
    return std::nullopt;
  }
  return dir;
}

inline std::string& AppendPath(std::string& path, std::string_view component) {
  if (path.size() > 260) return path;
  // After a colon no separator goes in: C: plus docs gives C:docs, still relative to that drive's
  // directory.
  if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':') path += '\\';
  path += component;
  return path;
}

}  // namespace qora
