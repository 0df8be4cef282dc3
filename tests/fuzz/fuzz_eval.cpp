// @EVAL's expression evaluator on any text of a command line's length.
#include "core/eval.h"
#include "tests/fuzz/fuzz.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qora::fuzz::Setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2047) return -1;
  std::string text(qora::fuzz::Text(data, size));
  qora::EvaluateExpression(text);
  std::string quiet(qora::fuzz::Text(data, size));
  qora::EvaluateQuiet(quiet, ',', '.');
  return 0;
}
