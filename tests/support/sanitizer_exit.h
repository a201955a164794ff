#pragma once
// Telling a sanitizer's end of a child process from the program's own. The
// test runs give the sanitizers exit codes of their own, in their options
// (tests/CMakeLists.txt), never the program's 0 or 1: a test that waits for
// a child checks the code with this before it compares it with the one it
// expects.
//
//   std::string by = testing_support::sanitizer_exit(code);
//   if (!by.empty()) ADD_FAILURE() << "the child was ended by " << by;

#include <string>

namespace testing_support {

// The sanitizers whose options in this process's environment give `code`
// as their exit code, with the code ("LeakSanitizer (exit code 23)");
// "" when none does, as in a build without sanitizers.
std::string sanitizer_exit(int code);

}  // namespace testing_support
