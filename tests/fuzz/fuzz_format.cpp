// The format engine and the input-pattern engine: the first byte splits the
// input into a format (or pattern) and the text it is given.
#include <cstdint>
#include <string>

#include "core/format.h"
#include "tests/fuzz/fuzz.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qora::fuzz::Setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return -1;
  std::string_view input = qora::fuzz::Text(data + 1, size - 1);
  size_t cut = std::min<size_t>(data[0], input.size());
  std::string_view pattern = input.substr(0, cut);
  std::string_view text = input.substr(cut);

  // Formats meet numbers of every size and texts, in any order.
  std::string out;
  qora::FormatText(out, pattern, {int64_t{-1}, text, uint32_t{4294967295u}, "x", INT64_MIN, text, 0, 255});
  qora::FormatText(out, pattern, {});
  qora::FormatText(out, pattern, {text});

  int32_t i1 = 0, i2 = 0;
  uint32_t u1 = 0;
  std::string s1, s2;
  qora::ScanText(text, pattern, {&i1, &s1, &u1, &s2, &i2});
  qora::ScanText(text, pattern, {});
  qora::ScanText(text, pattern, {&s1, &s2, &s1, &i1});
  return 0;
}
