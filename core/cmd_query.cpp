// "?": lists the internal commands.
#include "core/commands.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/seams.h"

namespace qora {

int CmdQuery(int argc, char** argv) {
  int perLine = ScreenColumns() / 12;
  // 80 columns give 6 names a line. Below 12 columns the division gives 0, which the count would
  // never equal, and no line would be broken.
  if (perLine < 1) perLine = 1;
  int onLine = 0;
  std::string out;
  for (const auto& e : Commands) {
    if (e.flags & CF_DISABLED) continue;
    out += Format("%-*s", {12, e.name});
    if (++onLine == perLine) {
      out += '\n';
      onLine = 0;
    }
  }
  out += '\n';
  WriteText(out);
  return 0;
}

}  // namespace qora
