// A memory error of ours ends the process with the sanitizer's own exit
// code, never the program's 1: a test that expects 1 from a child that
// meets one fails instead of passing. Built only with AddressSanitizer.
//
//   memory_error overflow     a write past the end of a heap block

#include <cstdio>
#include <cstring>

namespace {

// Read through volatile: the compiler cannot see the index or where the
// pointer came from, so the memory check sees the write, not the
// undefined-behaviour check's object sizes.
volatile int past_end = 16;

__attribute__((noinline)) void overrun_buffer() {
  char* volatile block = new char[16];
  block[past_end] = 'x';
  std::printf("%c\n", block[0]);
  delete[] block;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "overflow") == 0) {
    overrun_buffer();
    return 1;  // the program's own failure, were the error not seen
  }
  std::fprintf(stderr, "no such case\n");
  return 2;
}
