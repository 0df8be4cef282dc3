// A private temporary directory for one test, removed afterwards.
#pragma once
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "platform/names.h"

namespace qora::testing {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    for (;;) {
      path_ = std::filesystem::temp_directory_path() / ("qora-unit-" + std::to_string(rd()));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Host() const { return path_; }
  // The shell-form name of a file in the directory.
  std::string ShellName(std::string_view file) const { return platform::ShellPath((path_ / file).string()); }
  // Writes a file with exactly these bytes; returns its shell-form name.
  std::string Write(std::string_view file, std::string_view bytes) const {
    std::ofstream(path_ / file, std::ios::binary) << bytes;
    return ShellName(file);
  }
  std::string Read(std::string_view file) const {
    std::ifstream in(path_ / file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
};

}  // namespace qora::testing
