// Memory our own code loses inside a GLib callback on a GLib thread. Built
// only with AddressSanitizer; the test passes when the leak is reported, so
// the suppressions cannot hide our code behind GLib's frames.

#include <cstdio>
#include <string>

#include "tests/sanitizer/probe.h"

namespace {

gboolean lose_memory(gpointer) {
  for (int i = 0; i < 64; ++i) {
    auto* lost = new std::string(200, 'x');
    std::printf("%zu ", lost->size());
  }
  std::printf("\n");
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  run_on_glib_threads(lose_memory, 1);
  return 0;
}
