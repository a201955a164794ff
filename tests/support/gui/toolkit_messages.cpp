// GTK and GLib criticals and warnings fail the GUI test that was running
// when they were logged: each is a fault of ours (a widget sized below zero,
// a call on a widget in the wrong state) that a user never sees but that
// leaves GTK in a state it did not expect.

#include <glib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/gui/gui.h"
#include "tests/support/gui/gui_internal.h"

namespace gui_test {

namespace {

std::mutex g_mutex;
std::vector<std::string> g_logged;  // under g_mutex

std::string field(const GLogField* fields, gsize n, const char* key) {
  for (gsize i = 0; i < n; ++i) {
    if (std::strcmp(fields[i].key, key) != 0 || !fields[i].value) continue;
    const auto* value = static_cast<const char*>(fields[i].value);
    return fields[i].length < 0 ? std::string(value) : std::string(value, static_cast<std::size_t>(fields[i].length));
  }
  return {};
}

const char* level_name(GLogLevelFlags level) {
  if (level & G_LOG_LEVEL_ERROR) return "ERROR";
  if (level & G_LOG_LEVEL_CRITICAL) return "CRITICAL";
  return "WARNING";
}

// Every message of every domain comes here (g_log and structured logging
// alike); it is still written where GLib writes it.
GLogWriterOutput record(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer data) {
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
    std::string domain = field(fields, n, "GLIB_DOMAIN");
    std::string line = (domain.empty() ? std::string("(no domain)") : domain) + "-" + level_name(level) + ": " +
                       field(fields, n, "MESSAGE");
    std::lock_guard lock(g_mutex);
    g_logged.push_back(std::move(line));
  }
  return g_log_writer_default(level, fields, n, data);
}

class FailOnToolkitMessages : public testing::EmptyTestEventListener {
  // Still inside the test: the failure is the test's, and is printed with it.
  void OnTestEnd(const testing::TestInfo&) override { fail_on_toolkit_messages(); }
};

}  // namespace

void watch_toolkit_messages() {
  // Once per process, before the toolkit starts; wxWidgets installs a
  // writer of its own only when asked to hide GTK's diagnostics.
  g_log_set_writer_func(record, nullptr, nullptr);
  // Appended after the result printer: test-end listeners run last first.
  testing::UnitTest::GetInstance()->listeners().Append(new FailOnToolkitMessages);
}

std::vector<std::string> take_toolkit_messages() {
  std::lock_guard lock(g_mutex);
  std::vector<std::string> out;
  out.swap(g_logged);
  return out;
}

void fail_on_toolkit_messages() {
  for (const std::string& m : take_toolkit_messages()) ADD_FAILURE() << "GTK or GLib logged " << m;
}

}  // namespace gui_test
