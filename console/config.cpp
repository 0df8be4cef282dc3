// Placeholder: the directive table and reader replace this file.
#include "console/config.h"

namespace qora {

std::string_view Configuration::String(uint32_t offset) const {
  // The view ends at the first NUL from the offset on; an offset outside the area gives an empty
  // view.
  if (offset >= STRING_AREA_SIZE) return {};
  return std::string_view(strings + offset);
}

Configuration& ShellConfig() {
  // Built on the first call; later calls return the same object, so a change made through the
  // reference is seen by every caller.
  static Configuration cfg = [] {
    Configuration c;
    c.rec.CommandSep = '&';
    c.rec.EscapeChar = '^';
    c.rec.ParameterChar = '$';
    c.rec.switchChar = '/';
    c.rec.BatchEcho = 1;
    c.rec.History = 1024;
    c.rec.bootDrive = 'C';
    c.rec.signature = CONFIG_SIGNATURE;
    return c;
  }();
  return cfg;
}

}  // namespace qora

namespace qora {
int ReadConfigFile(std::string_view, Configuration&, uint32_t) { return -1; }
int ParseConfigLine(std::string_view, Configuration&, bool, std::string& message) {
  message = "Invalid item name";
  return 1;
}
}  // namespace qora
namespace qora {
int SetConfigString(Configuration&, uint32_t&, std::string_view) { return 1; }
}  // namespace qora
