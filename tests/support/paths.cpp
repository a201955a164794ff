/*
 * Turns environment variables into paths and makes temp folders; an unset or empty source or build
 * variable throws, while unset recordings give an empty path for the caller to check.
 */
#include "tests/support/paths.h"

#include <cstdlib>
#include <stdexcept>

namespace testing_support {

namespace {
std::filesystem::path from_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) throw std::runtime_error(std::string(name) + " is not set; run the tests through ctest");
  return v;
}
}  // namespace

std::filesystem::path source_dir() { return from_env("QUORVA_SOURCE_DIR"); }
std::filesystem::path build_dir() { return from_env("QUORVA_BUILD_DIR"); }
std::filesystem::path recordings_dir() {
  const char* v = std::getenv("QUORVA_RECORDINGS");
  return v ? std::filesystem::path(v) : std::filesystem::path();
}

std::filesystem::path make_temp_dir(const std::string& prefix) {
  // mkdtemp replaces the six X characters in place, so tmpl then holds the created folder's name.
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

}  // namespace testing_support
