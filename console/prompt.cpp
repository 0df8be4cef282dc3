#include "console/prompt.h"

#include <cctype>

#include "core/config.h"
#include "core/datetext.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/types.h"
#include "lists/expand.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/country.h"
#include "platform/names.h"
#include "platform/text.h"

namespace qora {

namespace {

// The current directory of a drive; false (after the report) when it cannot
// be read.
bool DriveDirectory(char drive, std::string& dir) {
  uint32_t err = platform::QueryCurrentDirectory(drive, dir);
  if (!err) return true;
  ReportError(err, std::string(1, drive) + ":");
  return false;
}

std::string Cased(std::string_view s, bool upper) { return upper ? platform::UpperText(s) : platform::LowerText(s); }

}  // namespace

std::string PromptText(std::string_view text) {
  std::string out;
  const platform::DateTime now = platform::Now();
  const char drive = platform::CurrentDrive();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '$' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char code = text[++i];
    std::string dir;
    switch (code) {
      case 'D': out += LongDate(now); break;
      case 'd': out += Format("%.4s%s", {LongDate(now), ShortDate(static_cast<unsigned>(now.month), static_cast<unsigned>(now.day), static_cast<unsigned>(now.year - 1900))}); break;
      case 'T': out += TimeText(false, now); break;
      case 't': out += TimeText(true, now); break;
      case 'P':
        if (DriveDirectory(drive, dir)) out += Cased(dir, true);
        break;
      case 'p':
        if (DriveDirectory(drive, dir)) out += Cased(dir, false);
        break;
      case 'X':
      case 'x':
        // $Xd: names the drive; the letter and colon belong to the code.
        if (i + 2 < text.size() && std::isalpha(static_cast<unsigned char>(text[i + 1])) && text[i + 2] == ':') {
          char d = static_cast<char>(platform::UpperChar(static_cast<unsigned char>(text[i + 1])));
          i += 2;
          if (DriveDirectory(d, dir)) out += code == 'X' ? Cased(dir, true) : dir;
        }
        break;
      default:
        switch (platform::UpperChar(static_cast<unsigned char>(code))) {
          case '$': out += '$'; break;
          case 'A': out += '&'; break;
          case 'B': out += '|'; break;
          case 'C': out += '('; break;
          case 'F': out += ')'; break;
          case 'G': out += '>'; break;
          case 'L': out += '<'; break;
          case 'Q': out += '='; break;
          case 'S': out += ' '; break;
          case 'E': out += '\x1b'; break;
          case '_': out += '\n'; break;
          case 'H': out += "\b \b"; break;
          case 'N': out += drive; break;
          case 'R': out += Format("%d", {Shell.errorLevel}); break;
          case 'V': out += Format("OS/2 Version is %s", {Shell.osVersionText}); break;
          case 'Z': out += Format("%u", {Config().shellNumber}); break;
          // $I, the information banner, is drawn by the console layer's
          // positional output and adds nothing at the cursor; what comes
          // before it is written first, so the cursor is where it will be.
          case 'I':
            if (platform::ConsolePresent()) {
              WriteText(out);
              out.clear();
              ShowInfoBanner();
            }
            break;
          default: break;
        }
    }
  }
  return out;
}

void ShowPrompt() {
  std::string text;
  const char drive = platform::CurrentDrive();
  if (GetEnvironmentValue("PROMPT", text)) {
    // An expansion that fails was reported; what was expanded is shown.
    ExpandVariablesIn(text, false, MAX_INPUT_LINE, false);
  } else {
    text = drive == 'A' || drive == 'B' ? "[$n]" : "[$p]";
  }
  WriteText(PromptText(text));
}

}  // namespace qora
