/*
 * Compares an exit code with the one set in each sanitizer's environment variable and names those
 * that match. The variables are read from the calling process, so the answer holds for a child run
 * with the same options.
 */
#include "tests/support/sanitizer_exit.h"

#include <cstdlib>
#include <string_view>

namespace testing_support {

namespace {

// The value of `exitcode` in a sanitizer's options ("a=1:exitcode=24"; the
// sanitizers also take spaces and commas between options); -1 without one.
int exitcode_in(std::string_view options) {
  int found = -1;
  while (!options.empty()) {
    // For "a=1:exitcode=24" the first round sees "a=1" and the second "exitcode=24", where no
    // separator is left and the loop ends.
    std::size_t end = options.find_first_of(": ,");
    std::string_view option = options.substr(0, end);
    constexpr std::string_view kKey = "exitcode=";
    if (option.substr(0, kKey.size()) == kKey) {
      std::string value(option.substr(kKey.size()));
      char* rest = nullptr;
      long n = std::strtol(value.c_str(), &rest, 10);
      // Only a whole number counts: "24x" stops the conversion at "x" and leaves `found` as it
      // was.
      if (!value.empty() && *rest == '\0') found = static_cast<int>(n);  // the last one counts
    }
    if (end == std::string_view::npos) break;
    options.remove_prefix(end + 1);
  }
  return found;
}

}  // namespace

std::string sanitizer_exit(int code) {
  struct Sanitizer {
    const char* variable;
    const char* name;
  };
  constexpr Sanitizer kSanitizers[] = {{"ASAN_OPTIONS", "AddressSanitizer"},
                                       {"UBSAN_OPTIONS", "UndefinedBehaviorSanitizer"},
                                       {"LSAN_OPTIONS", "LeakSanitizer"},
                                       {"TSAN_OPTIONS", "ThreadSanitizer"}};
  std::string names;
  for (const Sanitizer& s : kSanitizers) {
    const char* options = std::getenv(s.variable);
    if (!options || exitcode_in(options) != code) continue;
    // Sanitizers sharing a code are all named, as in "AddressSanitizer or LeakSanitizer (exit code
    // 23)".
    if (!names.empty()) names += " or ";
    names += s.name;
  }
  return names.empty() ? "" : names + " (exit code " + std::to_string(code) + ")";
}

}  // namespace testing_support
