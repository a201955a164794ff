#pragma once
// What the structure tests read: the program's sources, from the source
// tree the test runs for (QUORVA_SOURCE_DIR, else the working directory).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace structure {

inline std::filesystem::path program_folder() {
  const char* source = std::getenv("QUORVA_SOURCE_DIR");
  return std::filesystem::path(source ? source : ".") / "program";
}

inline std::string read(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The floors below the subsystems: the toolkit's plumbing, the keeping of
// typed text and of the process's end, the actions and what they say
// (core), and the window's frame. They are the shared base, at global
// scope, and the only place work leaves the UI thread.
inline bool is_base_folder(const std::string& folder) {
  return folder == "toolkit" || folder == "keeping" || folder == "core" || folder == "frame";
}

}  // namespace structure
