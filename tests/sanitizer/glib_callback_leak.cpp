// Memory our own code loses inside a GLib callback on a GLib thread. Built
// only with AddressSanitizer; each case passes when its leak is reported,
// so the suppressions cannot hide our code behind GLib's frames, behind
// glibc's formatting, nor behind names that are also ours.
//
//   glib_callback_leak CASE     (CASE: one of the names in `cases` below)

#include <cstdio>
#include <cstring>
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

// Named like our speech and toast layers' factories.
__attribute__((noinline)) std::string* make_backend(int i) { return new std::string(200, static_cast<char>('a' + i % 26)); }
gboolean lose_a_backend(gpointer) {
  for (int i = 0; i < 64; ++i) std::printf("%zu ", make_backend(i)->size());
  std::printf("\n");
  return G_SOURCE_REMOVE;
}

// A string GLib formats for us (through glibc's vasprintf), then lost.
__attribute__((noinline)) gboolean close_report(gpointer) {
  for (int i = 0; i < 64; ++i) {
    gchar* text = g_strdup_printf("report %d of %s", i, "a probe that loses it");
    std::printf("%zu ", std::strlen(text));
  }
  std::printf("\n");
  return G_SOURCE_REMOVE;
}

struct Case {
  const char* name;
  GSourceFunc callback;
};
const Case cases[] = {
    {"lose_memory", lose_memory},
    {"make_backend", lose_a_backend},
    {"g_strdup_printf", close_report},
};

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : cases) {
    if (argc > 1 && std::strcmp(argv[1], c.name) != 0) continue;
    run_on_glib_threads(c.callback, 1);
    return 0;
  }
  std::fprintf(stderr, "no such case\n");
  return 2;
}
