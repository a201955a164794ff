// Data races in our own code whose both sides run inside GLib callbacks on
// GLib threads. Built only with ThreadSanitizer; each case passes when its
// race is reported, so the suppressions cannot hide our code behind GLib's
// frames, nor behind names that third-party functions share with ours.
//
//   glib_callback_race CASE     (CASE: one of the names in `cases` below)

#include <cstdio>
#include <cstring>

#include "tests/sanitizer/probe.h"

namespace {

long unguarded = 0;  // written by both threads without a lock, on purpose

gboolean bump_unguarded(gpointer) {
  for (int i = 0; i < 1000; ++i) unguarded = unguarded + 1;
  return G_SOURCE_REMOVE;
}

// Named like our own screens' and streams' clean-ups and like the libc
// calls third-party code races on.
__attribute__((noinline)) void close_one(long* counter) {
  for (int i = 0; i < 1000; ++i) *counter = *counter + 1;
}
gboolean close_screen(gpointer) {
  close_one(&unguarded);
  return G_SOURCE_REMOVE;
}

__attribute__((noinline)) void make_backend_count(long* counter) {
  for (int i = 0; i < 1000; ++i) *counter = *counter + 1;
}
gboolean make_backend(gpointer) {
  make_backend_count(&unguarded);
  return G_SOURCE_REMOVE;
}

__attribute__((noinline)) void eventfd_wakeups(long* counter) {
  for (int i = 0; i < 1000; ++i) *counter = *counter + 1;
}
gboolean on_eventfd(gpointer) {
  eventfd_wakeups(&unguarded);
  return G_SOURCE_REMOVE;
}

struct Case {
  const char* name;
  GSourceFunc callback;
};
const Case cases[] = {
    {"bump_unguarded", bump_unguarded},
    {"close_one", close_screen},
    {"make_backend", make_backend},
    {"eventfd", on_eventfd},
};

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : cases) {
    if (argc > 1 && std::strcmp(argv[1], c.name) != 0) continue;
    run_until_reported([] {}, {c.callback, c.callback});
    std::printf("%s: %ld\n", c.name, unguarded);
    return 0;
  }
  std::fprintf(stderr, "no such case\n");
  return 2;
}
