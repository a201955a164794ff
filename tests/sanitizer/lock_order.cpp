// A lock-order inversion between a mutex of ours and a GLib lock: taken in
// one order by one GLib callback and in the other by the next, each on a
// GLib thread of its own, as a screen's lock and GLib's own may be. Built
// only with ThreadSanitizer; each case passes when the inversion is
// reported, naming our functions: no suppression may name the entry points
// of GLib's locks, or every such cycle through one of them would be hidden.
//
//   lock_order CASE     (CASE: one of the names in `cases` below)

#include <cstdio>
#include <cstring>
#include <mutex>

#include "tests/sanitizer/probe.h"

namespace {

std::mutex ours;
GRWLock glib_lock;

// reader: GLib's read-write lock taken for reading.
__attribute__((noinline)) void read_under_our_lock() {
  std::lock_guard lock(ours);
  g_rw_lock_reader_lock(&glib_lock);
  g_rw_lock_reader_unlock(&glib_lock);
}
__attribute__((noinline)) void our_lock_under_read() {
  g_rw_lock_reader_lock(&glib_lock);
  { std::lock_guard lock(ours); }
  g_rw_lock_reader_unlock(&glib_lock);
}
gboolean reader_first(gpointer) {
  read_under_our_lock();
  return G_SOURCE_REMOVE;
}
gboolean reader_second(gpointer) {
  our_lock_under_read();
  return G_SOURCE_REMOVE;
}

// writer: the same lock taken for writing.
__attribute__((noinline)) void write_under_our_lock() {
  std::lock_guard lock(ours);
  g_rw_lock_writer_lock(&glib_lock);
  g_rw_lock_writer_unlock(&glib_lock);
}
__attribute__((noinline)) void our_lock_under_write() {
  g_rw_lock_writer_lock(&glib_lock);
  { std::lock_guard lock(ours); }
  g_rw_lock_writer_unlock(&glib_lock);
}
gboolean writer_first(gpointer) {
  write_under_our_lock();
  return G_SOURCE_REMOVE;
}
gboolean writer_second(gpointer) {
  our_lock_under_write();
  return G_SOURCE_REMOVE;
}

struct Case {
  const char* name;
  GSourceFunc first;
  GSourceFunc second;
};
const Case cases[] = {
    {"reader", reader_first, reader_second},
    {"writer", writer_first, writer_second},
};

}  // namespace

int main(int argc, char** argv) {
  g_rw_lock_init(&glib_lock);
  for (const Case& c : cases) {
    if (argc > 1 && std::strcmp(argv[1], c.name) != 0) continue;
    // One after the other: the order is what is wrong, no thread waits.
    run_on_glib_threads(c.first, 1);
    run_on_glib_threads(c.second, 1);
    std::printf("%s: both orders taken\n", c.name);
    return 0;
  }
  std::fprintf(stderr, "no such case\n");
  return 2;
}
