#pragma once
#include <filesystem>
#include <string>

#include "tests/support/paths.h"

namespace testing_support {

// A fresh empty folder under the system temp folder (make_temp_dir),
// removed with all it holds when the test leaves its scope, a failed
// assertion included.
struct TempDir {
  std::filesystem::path path;
  explicit TempDir(const std::string& prefix) : path(make_temp_dir(prefix)) {}
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace testing_support
