/*
 * Routes SIGTERM, SIGINT and SIGHUP through GLib's main loop to one shared handler, which
 * therefore runs as ordinary code and not inside a signal handler.
 */
#include "program/core/exit_signals.h"

#include <glib-unix.h>

#include <csignal>

#include "platform/common/log.h"

namespace {

std::function<void()>& handler() {
  static std::function<void()> h;
  return h;
}

gboolean on_exit_signal(gpointer data) {
  logging::info(std::string("ending on signal ") + static_cast<const char*>(data));
  if (handler()) handler()();
  // Keeps the source installed, so a later signal calls the handler again.
  return G_SOURCE_CONTINUE;
}

}  // namespace

void watch_exit_signals(std::function<void()> on_signal) {
  handler() = std::move(on_signal);
  // Later calls only replace the handler; adding the sources again would run it twice for one
  // signal.
  static bool added = false;
  if (added) return;
  added = true;
  static const char* const kNames[] = {"SIGTERM", "SIGINT", "SIGHUP"};
  const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
  for (int i = 0; i < 3; ++i) g_unix_signal_add(kSignals[i], on_exit_signal, const_cast<char*>(kNames[i]));
}
