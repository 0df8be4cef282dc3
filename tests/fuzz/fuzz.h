// What every fuzz target shares: a sandbox set up once, before the first
// input. The process works in a private temporary directory (its current
// directory, runtime directory, clock file and home); no program can be
// started; standard input and output are /dev/null; the kernel (Landlock)
// refuses writes and directory listings outside that directory, the corpus
// directory and the artifact directory, so an input that names /etc or
// walks / with /S does nothing there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qora::fuzz {

// Called from LLVMFuzzerInitialize with libFuzzer's arguments. Ends the
// process when the kernel cannot confine it.
void Setup(int* argc, char*** argv);
// The private directory: host and shell form (no trailing separator).
const std::string& WorkHost();
const std::string& WorkShell();
// Empties the private directory (each input starts from the same files).
void ClearWork();

// A Ctrl+Break (SIGQUIT, which libFuzzer leaves alone) after `ms`
// milliseconds, unless the input ends first: a loop that runs on past the
// break is one that ignores Ctrl+C, and libFuzzer reports it as a timeout.
// Setup installs the shell's break handler.
class BreakTimer {
 public:
  explicit BreakTimer(int ms);
  ~BreakTimer();
  BreakTimer(const BreakTimer&) = delete;
  BreakTimer& operator=(const BreakTimer&) = delete;
};

inline std::string_view Text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace qora::fuzz

// libFuzzer's entry points.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
