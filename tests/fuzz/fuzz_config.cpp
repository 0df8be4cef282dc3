// Configuration file lines (directives, sections, key substitutions) and key
// names, each input one file of lines applied to a fresh configuration.
#include <string>

#include "core/config.h"
#include "tests/fuzz/fuzz.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qora::fuzz::Setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = qora::fuzz::Text(data, size);
  static qora::Configuration cfg;
  qora::InitConfiguration(cfg);
  bool skipping = false;
  while (!input.empty()) {
    size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    std::string message;
    int r = qora::ParseConfigLine(line, cfg, skipping, message);
    if (r == -64) skipping = true;
    if (r == -128) skipping = false;
    qora::ParseKeyName(line);
  }
  // What was stored must read back: every string field inside the area.
  for (uint32_t offset : {cfg.rec.QStartPath, cfg.rec.LogName, cfg.rec.NextINIFile, cfg.rec.configFileName,
                          cfg.rec.ColorDir, uint32_t{cfg.rec.HelpBook}}) {
    if (offset != qora::CONFIG_UNSET && offset >= cfg.rec.stringUsed) __builtin_trap();
  }
  if (cfg.rec.stringUsed > qora::STRING_AREA_SIZE || cfg.rec.keyMapCount > qora::KEY_MAP_CAPACITY) __builtin_trap();
  return 0;
}
