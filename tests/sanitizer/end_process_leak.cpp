// The program's own way of ending, `end_process`, skips the exit handlers,
// LeakSanitizer's check among them; it runs the check itself. Built only
// with AddressSanitizer.
//
//   end_process_leak lost      memory lost before the end: reported, and
//                              the exit code is the leak's, not the 1 the
//                              program ends with
//   end_process_leak kept      memory still reachable: no report, the
//                              program's own exit code

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "program/keeping/process.h"

namespace {

__attribute__((noinline)) void lose_strings() {
  for (int i = 0; i < 16; ++i) {
    auto* lost = new std::string(200, 'x');
    std::printf("%zu ", lost->size());
  }
  std::printf("\n");
}

std::vector<std::string*> kept_strings;

__attribute__((noinline)) void keep_strings() {
  for (int i = 0; i < 16; ++i) kept_strings.push_back(new std::string(200, 'y'));
  std::printf("kept %zu\n", kept_strings.size());
}

}  // namespace

int main(int argc, char** argv) {
  const char* which = argc > 1 ? argv[1] : "";
  if (std::strcmp(which, "lost") == 0) {
    lose_strings();
    end_process(1);
  }
  if (std::strcmp(which, "kept") == 0) {
    keep_strings();
    end_process(1);
  }
  std::fprintf(stderr, "no such case\n");
  return 2;
}
