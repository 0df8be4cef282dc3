// Prints the code of every key read at the terminal, one per line in
// hexadecimal, until q or the end of input; for the keyboard tests in tmux.
#include "console/keys.h"
#include "core/format.h"
#include "core/shell.h"
#include "platform/signals.h"

int main() {
  using namespace qora;
  platform::InstallBreakHandler(&BreakFlag);
  FormatToStdout("ready\n");
  for (;;) {
    KeyCode key = ReadKey(KEY_NO_ECHO);
    if (key < 0) {
      if (BreakFlag && !platform::TerminationRequested()) {
        FormatToStdout("break\n");
        BreakFlag = 0;
        continue;
      }
      FormatToStdout("end\n");
      return 0;
    }
    FormatToStdout("key %x\n", {key});
    if (key == 'q') return 0;
  }
}
