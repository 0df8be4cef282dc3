// The wildcard matcher and FindFile patterns. The first byte chooses find
// flags; the first line is the pattern; every further line is a name that
// WildMatch checks against it. The pattern is also searched with FindFile
// in a directory of awkward names (brackets, semicolons, blanks, dots,
// UTF-8 and code-page bytes).
#include <filesystem>
#include <fstream>
#include <string>

#include "filecmds/find.h"
#include "tests/fuzz/fuzz.h"

namespace {
const char* const kNames[] = {"a.txt",        "B.TXT",          "file5.dat", "file10.dat", "photo[1].txt",
                              "photo1.txt",   "a;b.txt",        "with blank.txt", "x.tar.gz", ".hidden",
                              "noext",        "trailing.",      "\xc3\xbcn\xc3\xaf.txt", "\xe9t\xe9.txt",
                              "sub/inner.c",  "sub/deeper/z.h", "[set]",     "q\"uote"};
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qora::fuzz::Setup(argc, argv);
  std::filesystem::create_directories(qora::fuzz::WorkHost() + "/sub/deeper");
  for (const char* name : kNames) std::ofstream(qora::fuzz::WorkHost() + "/" + name) << "x";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return -1;
  const uint32_t flags = (data[0] & 0x17) | ((data[0] & 0x80) ? qora::FIND_DIRS_ONLY : 0) |
                         ((data[0] & 0x40) ? qora::FIND_ATTR_SELECT : 0) | qora::FIND_QUIET | qora::FIND_OWN_HANDLE;
  std::string_view input = qora::fuzz::Text(data + 1, size - 1);
  size_t end = input.find('\n');
  std::string_view pattern = input.substr(0, end);
  input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);

  while (!input.empty()) {
    end = input.find('\n');
    std::string_view name = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    qora::WildMatch(pattern, name);
  }
  for (const char* name : kNames) qora::WildMatch(pattern, name);

  if (pattern.size() > 300) return 0;
  if (data[0] & 0x20) qora::ParseAttrSelect(pattern);
  std::string spec = qora::fuzz::WorkShell() + "\\" + std::string(pattern);
  qora::FindRecord rec;
  std::string full;
  int found = 0;
  for (bool ok = qora::FindFile(qora::FindMode::First, spec, flags, rec, &full); ok && found < 100;
       ok = qora::FindFile(qora::FindMode::Next, spec, flags, rec, &full))
    ++found;
  return 0;
}
