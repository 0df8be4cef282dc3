// Every unit test runs with a runtime directory of its own (named objects,
// saved directory listings), never the user's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "temp_dir.h"

namespace {

class RuntimeDirectoryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<qora::testing::TempDir>();
    std::filesystem::permissions(dir_->Host(), std::filesystem::perms::owner_all);
    setenv("QORARUNTIME", dir_->Host().c_str(), 1);
  }
  void TearDown() override { dir_.reset(); }

 private:
  std::unique_ptr<qora::testing::TempDir> dir_;
};

[[maybe_unused]] ::testing::Environment* const g_runtime =
    ::testing::AddGlobalTestEnvironment(new RuntimeDirectoryEnvironment);

}  // namespace
