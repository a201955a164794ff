#pragma once
#include <filesystem>
#include <string>

namespace testing_support {

// The repository, the build tree and the recorded Reddit responses, as the
// test runner passes them in the environment.
std::filesystem::path source_dir();
std::filesystem::path build_dir();
std::filesystem::path recordings_dir();  // may not exist

// A fresh empty folder under the system temp folder, removed by the caller.
std::filesystem::path make_temp_dir(const std::string& prefix);

}  // namespace testing_support
