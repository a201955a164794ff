#pragma once
// Environment variables put back as they were (set or unset) when this
// ends, whatever a test case set them to meanwhile.
//
//   KeptEnvironment kept({"TMPDIR", "XDG_RUNTIME_DIR"});
//   unsetenv("TMPDIR");

#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class KeptEnvironment {
 public:
  explicit KeptEnvironment(std::vector<std::string> names) {
    for (std::string& name : names) {
      const char* value = std::getenv(name.c_str());
      kept_.emplace_back(std::move(name), value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~KeptEnvironment() {
    for (auto& [name, value] : kept_)
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
  }
  KeptEnvironment(const KeptEnvironment&) = delete;
  KeptEnvironment& operator=(const KeptEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};
