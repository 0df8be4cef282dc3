// SHIFT [n]: moves the batch parameters; a negative n moves them back.
#include <cstdlib>

#include "batch/batch.h"
#include "core/handlers.h"

namespace qora {

int CmdShift(int argc, char** argv) {
  long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1;
  BatchFrame& f = CurrentFrame();
  for (; n > 0 && static_cast<size_t>(f.shift) < f.args.size(); --n) ++f.shift;
  for (; n < 0 && f.shift > 0; ++n) --f.shift;
  return 0;
}

}  // namespace qora
