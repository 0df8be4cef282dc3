// SETDOS [/C c /E c /I+cmd /I-cmd /M n /N n /P c /R n /S o:i /U n /V n]:
// shows or changes the command-line and console settings.
#include <vector>

#include "core/config.h"
#include "core/commands.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "core/syntax.h"

namespace qora {

namespace {
// Bit positions in the letter string " CEI MNPRSUV ".
enum SetdosSwitch : int {
  SD_COMPOUND = 1, SD_ESCAPE = 2, SD_INTERNAL = 3, SD_MODE = 5, SD_NOCLOBBER = 6, SD_PARAMETERS = 7,
  SD_ROWS = 8, SD_CURSOR = 9, SD_UPPER = 10, SD_VERBOSE = 11
};
constexpr const char* kLetters = " CEI MNPRSUV ";

struct Setting {
  int which;
  std::string value;
  int command = -1;  // /I: the table row
};

uint32_t Decimal(std::string_view text) {
  uint32_t n = 0;
  ScanText(text, "%u", {&n});
  return n;
}

void ShowSettings() {
  const ConfigRecord& c = Config();
  uint32_t rows = c.ScreenRows ? c.ScreenRows : static_cast<uint32_t>(ScreenLastRow() + 1);
  FormatToStdout(
      "COMPOUND=%c\nESCAPE=%c\nMODE=%u\nNOCLOBBER=%u\nPARAMETERS=%c\nROWS=%u\nCURSOR OVERSTRIKE=%u\n"
      "CURSOR INSERT=%u\nUPPER CASE=%u\nVERBOSE=%u\n",
      {c.CommandSep, c.EscapeChar, c.EditMode, c.NoClobber, c.ParameterChar, rows, c.CursorOver, c.CursorIns,
       c.UpperCase, c.BatchEcho});
}

void Apply(const Setting& s) {
  ConfigRecord& c = Config();
  const std::string& v = s.value;
  switch (s.which) {
    case SD_COMPOUND: c.CommandSep = static_cast<uint8_t>(v[0]); break;
    case SD_ESCAPE: c.EscapeChar = static_cast<uint8_t>(v[0]); break;
    case SD_INTERNAL:
      if (v[0] == '-') Commands[s.command].flags |= CF_DISABLED;
      else Commands[s.command].flags &= ~CF_DISABLED;
      break;
    case SD_MODE: c.EditMode = v != "0" ? 1 : 0; break;
    case SD_NOCLOBBER: c.NoClobber = v != "0" ? 1 : 0; break;
    case SD_PARAMETERS: c.ParameterChar = static_cast<uint8_t>(v[0]); break;
    case SD_ROWS: c.ScreenRows = Decimal(v); break;
    case SD_CURSOR: {
      uint32_t over = c.CursorOver, ins = c.CursorIns;
      ScanText(v, "%u%*1s%u", {&over, &ins});
      c.CursorOver = over;
      c.CursorIns = ins;
      SetCursorShape(0);
      break;
    }
    case SD_UPPER: c.UpperCase = v != "0" ? 1 : 0; break;
    case SD_VERBOSE: c.BatchEcho = static_cast<uint8_t>(Decimal(v)); break;
  }
}
}  // namespace

int CmdSetdos(int argc, char** argv) {
  if (argc < 2) {
    ShowSettings();
    return 0;
  }
  // Every argument is checked before any is applied, so a rejected line
  // changes nothing.
  std::vector<Setting> settings;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.size() < 3 || arg[0] != SwitchChar()) return ReportError(ERROR_INVALID_PARAMETER, arg);
    int64_t bits = SwitchBits(arg, kLetters);
    if (bits < 0) return RESULT_ERROR;
    Setting s{-1, std::string(arg.substr(2))};
    for (int b : {SD_COMPOUND, SD_ESCAPE, SD_INTERNAL, SD_MODE, SD_NOCLOBBER, SD_PARAMETERS, SD_ROWS, SD_CURSOR,
                  SD_UPPER, SD_VERBOSE})
      if (bits & (int64_t(1) << b)) {
        s.which = b;
        break;
      }
    if (s.which < 0) return ReportError(ERROR_INVALID_PARAMETER, arg);
    if (s.which == SD_INTERNAL) {
      std::string_view name = std::string_view(s.value).substr(1);
      s.command = LookupCommand(name, true);
      // The whole name must be the command's ("dir.exe" is a program).
      if (s.command >= 0 && std::string_view(Commands[s.command].name).size() != name.size()) s.command = -1;
      if (s.command < 0) return ReportError(MSG_UNKNOWN_COMMAND, name);
    }
    settings.push_back(std::move(s));
  }
  for (const auto& s : settings) Apply(s);
  return 0;
}

}  // namespace qora
