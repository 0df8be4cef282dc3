/*
 * Supplies message texts from two sources: a table built into the program for platform error
 * numbers, and the data file QORAH.MSG for help messages. PlatformMessage sets a text even for a
 * number it does not know and reports that through its result, whereas ReadHelpMessage changes the
 * caller's text only when it succeeds. The two share no state, and the help file is read anew on
 * each call.
 */
#include "platform/errors.h"

#include <cerrno>

#include "platform/hostfiles.h"
#include "platform/oserrors.h"

namespace qora::platform {

namespace {
struct MessageText {
  uint32_t number;
  const char* text;
};

// Our texts for the platform errors the shell reports; %1 takes the insertion.
const MessageText kMessages[] = {
    {1, "SYS0001: Incorrect function."},
    {2, "SYS0002: The system cannot find the file specified."},
    {3, "SYS0003: The system cannot find the path specified."},
    {4, "SYS0004: The system cannot open the file."},
    {5, "SYS0005: Access is denied."},
    {6, "SYS0006: The handle is incorrect."},
    {8, "SYS0008: There is not enough memory available to process this command."},
    {15, "SYS0015: The system cannot find the drive specified."},
    {16, "SYS0016: The directory cannot be removed."},
    {17, "SYS0017: The system cannot move the file to a different disk drive."},
    {18, "SYS0018: There are no more files."},
    {19, "SYS0019: The media is write protected."},
    {21, "SYS0021: The drive is not ready."},
    {26, "SYS0026: The specified disk or diskette cannot be accessed."},
    {32, "SYS0032: The process cannot access the file because it is being used by another process."},
    {33, "SYS0033: The process cannot access the file because another process has locked a portion of the file."},
    {38, "SYS0038: The system has reached the end of the file."},
    {50, "SYS0050: The request is not supported."},
    {80, "SYS0080: The file already exists."},
    {82, "SYS0082: The directory or file cannot be created."},
    {85, "SYS0085: The local device name is already in use."},
    {87, "SYS0087: The parameter is incorrect."},
    {95, "SYS0095: A system call was interrupted."},
    {108, "SYS0108: The disk is in use or locked by another process."},
    {109, "SYS0109: The pipe has been ended."},
    {110, "SYS0110: The system cannot open the device or file specified."},
    {111, "SYS0111: The file name is too long."},
    {112, "SYS0112: There is not enough space on the disk."},
    {123, "SYS0123: The filename, directory name, or volume label syntax is incorrect."},
    {145, "SYS0145: The directory is not empty."},
    {161, "SYS0161: The specified path is invalid."},
    {170, "SYS0170: The requested resource is in use."},
    {183, "SYS0183: Cannot create a file when that file already exists."},
    {191, "SYS0191: The program cannot be run in this session."},
    {193, "SYS0193: The file is not a program this system can run."},
    {206, "SYS0206: The filename or extension is too long."},
    {231, "SYS0231: All pipe instances are busy."},
    {232, "SYS0232: The pipe is being closed."},
    {233, "SYS0233: No process is on the other end of the pipe."},
    {234, "SYS0234: More data is available."},
    {444, "SYS0444: No code page has been prepared for this system."},
    {470, "SYS0470: The code page specified is not prepared for this system."},
    {418, "SYS0418: No session can be started: the shell runs neither inside tmux nor on a display."},
    {640, "SYS0640: The operation timed out."},
    {1901, "SYS1901: DOS programs run in dosbox, which is not installed."},
    {1902, "SYS1902: Windows programs run in wine, which is not installed."},
};
}  // namespace

bool PlatformMessage(uint32_t number, std::string_view insert, std::string& text) {
  // The table is searched from the top, so its entries need no order (418 stands after 470); if a
  // number were listed twice, the first entry would win.
  for (const auto& m : kMessages) {
    if (m.number == number) {
      text = m.text;
      // Only the first %1 is replaced; a text without one leaves the insertion out.
      size_t at = text.find("%1");
      if (at != std::string::npos) text.replace(at, 2, insert);
      return true;
    }
  }
  // Adding 10000 and dropping the leading digit pads a number of up to four digits with zeros: 7
  // becomes "10007", then "0007", and the text reads "SYS0007: Error 7."
  text = "SYS" + std::to_string(10000 + number).substr(1) + ": Error " + std::to_string(number) + ".";
  return false;
}

bool ReadHelpMessage(int number, std::string& text) {
  // QORAH.MSG: a header line, then messages each opened by a line "~NN".
  std::string file = FindDataFile("QORAH.MSG");
  if (file.empty()) return false;
  std::string all;
  if (!ReadHostFile(file.c_str(), all)) return false;
  std::string want = "~" + std::to_string(number);
  // The file may write a one-digit number with or without a leading zero: 5 is looked for as "~5"
  // and "~05", while 12 has only "~12".
  std::string want2 = want.size() == 2 ? "~0" + std::to_string(number) : want;
  bool inside = false;
  std::string out;
  std::string_view rest = all;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    // On a last line without a newline, end is npos and substr takes all that remains; rest then
    // becomes empty and ends the loop.
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line[0] == '~') {
      // The next marker closes the message. Leaving with inside still true is what tells the check
      // after the loop that the message was found.
      if (inside) break;
      // The whole line must equal the marker; anything after the number, even a blank, makes it a
      // different one.
      inside = (line == want || line == want2);
      continue;
    }
    // Lines ahead of the first marker, such as the header, are dropped because inside is still
    // false. Each line kept gets a newline, even if the file's last line had none.
    if (inside) out.append(line).append("\n");
  }
  // A marker with no lines under it still counts as found and gives an empty text.
  if (!inside) return false;
  text = std::move(out);
  // The limit is in bytes and includes the newlines added above.
  if (text.size() > 1023) text.resize(1023);
  return true;
}

}  // namespace qora::platform
