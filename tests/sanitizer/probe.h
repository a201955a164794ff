#pragma once
// What the sanitizer probes share: a GLib callback run on GLib threads, each
// with a main context of its own, so every frame above the callback is
// GLib's.

#include <glib.h>

#include <vector>

inline gpointer run_one_idle_callback(gpointer callback) {
  GMainContext* context = g_main_context_new();
  GSource* idle = g_idle_source_new();
  g_source_set_callback(idle, reinterpret_cast<GSourceFunc>(callback), nullptr, nullptr);
  g_source_attach(idle, context);
  g_source_unref(idle);
  g_main_context_iteration(context, TRUE);
  g_main_context_unref(context);
  return nullptr;
}

// Runs `callback` once on each of `threads` GLib threads at the same time.
inline void run_on_glib_threads(GSourceFunc callback, int threads) {
  std::vector<GThread*> started;
  for (int i = 0; i < threads; ++i) {
    started.push_back(g_thread_new("probe", run_one_idle_callback, reinterpret_cast<gpointer>(callback)));
  }
  for (GThread* t : started) g_thread_join(t);
}

// Runs `first` and `second` at the same time, each on a GLib thread of its
// own. Nothing orders the two but what the callbacks do.
inline void run_pair_on_glib_threads(GSourceFunc first, GSourceFunc second) {
  GThread* a = g_thread_new("probe", run_one_idle_callback, reinterpret_cast<gpointer>(first));
  GThread* b = g_thread_new("probe", run_one_idle_callback, reinterpret_cast<gpointer>(second));
  g_thread_join(a);
  g_thread_join(b);
}
