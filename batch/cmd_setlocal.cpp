// SETLOCAL and ENDLOCAL: save and restore the environment, the aliases and
// the current directory, once per batch level.
#include <new>

#include "batch/batch.h"
#include "core/errors.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "platform/names.h"
#include "platform/signals.h"

namespace qora {

// Saves the environment, the aliases and the current directory in the current batch frame, so each
// batch level holds at most one save. A second SETLOCAL is refused until EndLocal has restored the
// lists and emptied the frame's slots.
int CmdSetlocal(int argc, char** argv) {
  BatchFrame& f = CurrentFrame();
  if (f.savedEnvironment) return ReportError(MSG_ENV_SAVED);
  {
    MustComplete hold;
    try {
      // Both copies are complete before either is stored, so running out of memory on the second
      // leaves the frame with no half-made save.
      std::string env = SaveListBlock(0);
      std::string aliases = SaveListBlock(1);
      f.savedEnvironment = std::move(env);
      f.savedAliases = std::move(aliases);
    } catch (const std::bad_alloc&) {
      return ReportError(ERROR_NOT_ENOUGH_MEMORY);
    }
  }
  f.savedDirectory = platform::CurrentDirectory(platform::CurrentDrive());
  return 0;
}

int EndLocal() {
  BatchFrame& f = CurrentFrame();
  if (!f.savedEnvironment || !f.savedAliases) return ReportError(MSG_MISSING_SETLOCAL);
  {
    MustComplete hold;
    RestoreListBlock(0, *f.savedEnvironment);
    RestoreListBlock(1, *f.savedAliases);
    f.savedEnvironment.reset();
    f.savedAliases.reset();
  }
  if (!f.savedDirectory) return 0;
  std::string dir = std::move(*f.savedDirectory);
  // Cleared before the change of directory, so the save is used up even when that change fails.
  f.savedDirectory.reset();
  return dir.empty() ? 0 : ChangeDriveAndDirectory(dir);
}

int CmdEndlocal(int argc, char** argv) { return EndLocal(); }

}  // namespace qora
