// Makes the resource folder current and hands over to the program library.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "program/frame/entry.h"

namespace fs = std::filesystem;

namespace {

bool is_resource_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p / "prefs.json", ec) && fs::is_directory(p / "sounds", ec);
}

// QUORVA_RESOURCES first, then the build tree's data folder beside the
// executable, then the installed share folder.
fs::path find_resources() {
  if (const char* env = std::getenv("QUORVA_RESOURCES"); env && *env) return env;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  fs::path dir = exe.parent_path();
  for (const fs::path& candidate : {dir / "data", dir.parent_path() / "share" / "quorva-for-reddit"}) {
    if (is_resource_folder(candidate)) return candidate;
  }
  return {};
}

}  // namespace

int main() {
  fs::path resources = find_resources();
  if (resources.empty()) {
    std::fprintf(stderr, "quorva-for-reddit: cannot find the resource folder; set QUORVA_RESOURCES\n");
    return 2;
  }
  if (chdir(resources.c_str()) != 0) {
    std::perror("quorva-for-reddit: cannot enter the resource folder");
    return 2;
  }
  return quorva_load_program();
}
