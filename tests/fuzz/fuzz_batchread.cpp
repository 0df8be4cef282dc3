// The batch-file line reader: line ends (CR LF, LF, CR), Ctrl+Z, the length
// limit, from memory and from a disk file.
#include <fstream>
#include <string>

#include "batch/batch.h"
#include "core/seams.h"
#include "platform/io.h"
#include "tests/fuzz/fuzz.h"

// Feeds the same bytes to the line scanner in memory and to the line reader on a disk file,
// trapping when either claims more than it was given. The first input byte sets the length limit
// and the rest is the text. Lines' contents are not compared; only lengths and counts are checked.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qora::fuzz::Setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return -1;
  // The limit runs from 1 (byte 0) to 1021 (byte 255), so it is never zero.
  const size_t maximum = data[0] * 4 + 1;
  std::string_view text = qora::fuzz::Text(data + 1, size - 1);

  for (std::string_view rest = text; !rest.empty();) {
    qora::LineScan scan = qora::ScanLine(rest, maximum);
    if (scan.length > maximum || scan.length > rest.size()) __builtin_trap();
    if (scan.consumed == 0) break;  // a Ctrl+Z ends the text
    if (scan.consumed > rest.size()) __builtin_trap();
    rest.remove_prefix(scan.consumed);
  }

  const std::string host = qora::fuzz::WorkHost() + "/input.btm";
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the file is opened for reading.
  std::ofstream(host, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  uint32_t error = 0;
  qora::platform::FileHandle file(qora::platform::OpenFile(qora::fuzz::WorkShell() + "\\input.btm",
                                                           qora::platform::OPEN_READ, error));
  if (!file.IsOpen()) __builtin_trap();
  std::string line;
  size_t total = 0;
  for (long n; (n = qora::ReadLine(file.Get(), line, maximum)) > 0;) {
    total += static_cast<size_t>(n);
    // The counts may not add up to more than the text, which also stops a reader that keeps
    // returning the same data.
    if (total > text.size()) __builtin_trap();
  }
  return 0;
}
