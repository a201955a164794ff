// Data races of our own code that the thread sanitizer sees only in its
// wrappers of library calls: a descriptor closed while another thread
// writes to it, a buffer copied while another thread stores into it, memory
// freed while another thread reads it. Both sides run in GLib callbacks on
// GLib threads, so the suppressions for GLib's own calls are in the way.
// Built only with ThreadSanitizer; each case passes when its race is
// reported, naming our function.
//
//   library_call_race CASE     (CASE: one of the names in `cases` below)

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/sanitizer/probe.h"

namespace {

// close_write: a log line written to a descriptor another thread closes.
// The sanitizer forgets a descriptor's accesses when it is closed, so it
// sees the race only when a write comes first: the closer waits for one,
// on a relaxed atomic that orders nothing for the sanitizer.
int pipe_fds[2] = {-1, -1};
std::atomic<bool> wrote_once{false};

__attribute__((noinline)) void write_log_lines(int fd) {
  for (int i = 0; i < 100; ++i) {
    if (::write(fd, "line\n", 5) < 0) break;
    wrote_once.store(true, std::memory_order_relaxed);
  }
}
gboolean on_write(gpointer) {
  write_log_lines(pipe_fds[1]);
  return G_SOURCE_REMOVE;
}
__attribute__((noinline)) void close_log_file(int fd) {
  probe_detail::wait_until([] { return wrote_once.load(std::memory_order_relaxed); });
  ::close(fd);
}
gboolean on_close(gpointer) {
  close_log_file(pipe_fds[1]);
  return G_SOURCE_REMOVE;
}

// memcpy_store: a buffer copied whole (a call to memcpy, its length known
// only at run time) while another thread stores into it.
char shared_bytes[4096];
std::size_t copy_length = sizeof shared_bytes;
char copied[4096];

__attribute__((noinline)) void copy_body(std::size_t n) { std::memcpy(copied, shared_bytes, n); }
gboolean on_copy(gpointer) {
  copy_body(copy_length);
  return G_SOURCE_REMOVE;
}
__attribute__((noinline)) void store_byte(std::size_t at) { shared_bytes[at] = 'x'; }
gboolean on_store(gpointer) {
  store_byte(copy_length / 2);
  return G_SOURCE_REMOVE;
}

// free_read: a text read by one thread while another frees it. The reader
// holds its bytes, as a view would, so a read after the free finds the
// freed block rather than a stale pointer.
std::string* shared_text = nullptr;
const char* text_bytes = nullptr;
std::size_t text_length = 0;
std::size_t letters = 0;

__attribute__((noinline)) void count_letters(const char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) letters += bytes[i] == 'x';
}
gboolean on_read(gpointer) {
  count_letters(text_bytes, text_length);
  return G_SOURCE_REMOVE;
}
__attribute__((noinline)) void drop_text(std::string* text) { delete text; }
gboolean on_free(gpointer) {
  drop_text(shared_text);
  return G_SOURCE_REMOVE;
}

struct Case {
  const char* name;
  void (*prepare)();
  GSourceFunc first;
  GSourceFunc second;
};
const Case cases[] = {
    {"close_write", [] {
       // The last round's read end; its write end was closed.
       if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
       if (::pipe(pipe_fds) != 0) std::perror("pipe");
       wrote_once.store(false, std::memory_order_relaxed);
     },
     on_write, on_close},
    {"memcpy_store", [] {}, on_copy, on_store},
    {"free_read", [] {
       shared_text = new std::string(4000, 'x');
       text_bytes = shared_text->data();
       text_length = shared_text->size();
     },
     on_read, on_free},
};

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : cases) {
    if (argc > 1 && std::strcmp(argv[1], c.name) != 0) continue;
    run_until_reported(c.prepare, {c.first, c.second});
    std::printf("%s: %zu %d\n", c.name, letters, copied[0]);
    return 0;
  }
  std::fprintf(stderr, "no such case\n");
  return 2;
}
