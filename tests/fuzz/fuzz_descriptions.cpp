// The description file reader and rewriter: each input is a DESCRIPT.ION
// that the listing loader reads, that a lookup, DESCRIBE, a copy's upkeep and
// a prune rewrite. A description set is read back as set.
#include <filesystem>
#include <fstream>
#include <string>

#include "filecmds/descriptions.h"
#include "filecmds/dirlist.h"
#include "tests/fuzz/fuzz.h"

namespace {
// Runs arbitrary description files through loading, reading, setting, copying and pruning. Each
// input gets an emptied directory with a few small files, and its bytes become the description
// file there and in a subdirectory whose name holds a blank. The steps share those files, so each
// works on what the one before left behind.
void Create(const std::string& rel, std::string_view bytes) {
  std::ofstream(qora::fuzz::WorkHost() + "/" + rel, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qora::fuzz::Setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Returning -1 keeps an oversized input out of the corpus.
  if (size > 65536) return -1;
  qora::fuzz::ClearWork();
  std::filesystem::create_directory(qora::fuzz::WorkHost() + "/with blank");
  for (const char* f : {"x.txt", "y.txt", "Z.TXT", "with blank/w.txt"}) Create(f, "x");
  Create("DESCRIPT.ION", qora::fuzz::Text(data, size));
  Create("with blank/DESCRIPT.ION", qora::fuzz::Text(data, size));
  const std::string dir = qora::fuzz::WorkShell() + "\\";

  qora::DirList list;
  qora::ResetListing();
  qora::Listing.flags |= qora::DIRF_HPFS;
  // Descriptions are loaded only into a listing that was built without error.
  if (qora::BuildDirList(0x17, dir + "*", list) == 0) qora::LoadDescriptions(list, dir + "*");

  std::string text;
  qora::UpdateDescriptions(dir + "x.txt", text, qora::DESC_READ);
  const uint32_t all = qora::DESC_READ | qora::DESC_WRITE | qora::DESC_NEW_TEXT | qora::DESC_PRUNE;
  for (const char* name : {"x.txt", "with blank\\w.txt"}) {
    text = "set by the fuzzer";
    // A refused update is allowed and skips the check; only one that reports success must read
    // back exactly.
    if (qora::UpdateDescriptions(dir + name, text, all) != 0) continue;
    std::string back;
    qora::UpdateDescriptions(dir + name, back, qora::DESC_READ);
    if (back != "set by the fuzzer") __builtin_trap();
  }
  // Without DESC_NEW_TEXT the text argument carries the path of the second file, not a
  // description.
  std::string target = dir + "y.txt";
  qora::UpdateDescriptions(dir + "Z.TXT", target, qora::DESC_READ | qora::DESC_WRITE);
  // Deleting the file first means any entry it has in the description file no longer has a file
  // behind it when the prune runs.
  std::filesystem::remove(qora::fuzz::WorkHost() + "/Z.TXT");
  // For the prune the name is empty and the directory travels in the text argument.
  std::string prune = dir;
  qora::UpdateDescriptions("", prune, qora::DESC_PRUNE);
  // The last update passes an empty text with the same flags that set one earlier.
  text.clear();
  qora::UpdateDescriptions(dir + "x.txt", text, all);
  return 0;
}
