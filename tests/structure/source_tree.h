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

}  // namespace structure
