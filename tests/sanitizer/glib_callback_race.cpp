// A data race in our own code whose both sides run inside GLib callbacks on
// GLib threads. Built only with ThreadSanitizer; the test passes when it is
// reported, so the suppressions cannot hide our code behind GLib's frames.

#include <cstdio>

#include "tests/sanitizer/probe.h"

namespace {

long unguarded = 0;  // written by both threads without a lock, on purpose

gboolean bump_unguarded(gpointer) {
  for (int i = 0; i < 1000; ++i) unguarded = unguarded + 1;
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  run_on_glib_threads(bump_unguarded, 2);
  std::printf("%ld\n", unguarded);
  return 0;
}
