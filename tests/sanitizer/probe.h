#pragma once
// What the sanitizer probes share: a GLib callback run on GLib threads, each
// with a main context of its own, so every frame above the callback is
// GLib's.
//
// The callbacks meet before they run and wait for each other after, on
// relaxed atomics, which order nothing for the thread sanitizer: otherwise
// a lock GLib takes after one callback (freeing its context, ending its
// thread) and before the other could order the two, and a GLib whose locks
// the sanitizer sees would hide the race the probe is there to show.
//
// One meeting does not always show a race that is there: the sanitizer
// drops a report whose earlier access it can no longer trace back, and a
// thread's history of accesses is recycled as it goes. So the waits sleep
// rather than spin (every turn of a spin is an access in that history),
// and a race probe meets again, each time with its state made anew, until
// the sanitizer has reported.

#include <glib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/support/wait_limit.h"

namespace probe_detail {

struct Meeting {
  GSourceFunc callback;
  int threads;
  std::atomic<int>* arrived;
  std::atomic<int>* finished;
};

// Waits until `done()`, which must read only relaxed atomics: the wait
// then orders nothing for the sanitizer.
template <typename Done>
void wait_until(Done done) {
  auto end = std::chrono::steady_clock::now() + test_support::kWaitLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      std::fprintf(stderr, "the probe's threads never met\n");
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Waits until `count` of the threads have got there.
inline void wait_for(const std::atomic<int>& count, int threads) {
  wait_until([&] { return count.load(std::memory_order_relaxed) >= threads; });
}

inline gboolean met_callback(gpointer data) {
  auto* m = static_cast<Meeting*>(data);
  m->arrived->fetch_add(1, std::memory_order_relaxed);
  wait_for(*m->arrived, m->threads);
  m->callback(nullptr);
  m->finished->fetch_add(1, std::memory_order_relaxed);
  wait_for(*m->finished, m->threads);
  return G_SOURCE_REMOVE;
}

inline gpointer run_one_idle_callback(gpointer data) {
  GMainContext* context = g_main_context_new();
  GSource* idle = g_idle_source_new();
  g_source_set_callback(idle, met_callback, data, nullptr);
  g_source_attach(idle, context);
  g_source_unref(idle);
  g_main_context_iteration(context, TRUE);
  g_main_context_unref(context);
  return nullptr;
}

// Runs callbacks[i] on GLib thread i, all at the same time.
inline void run_together(const std::vector<GSourceFunc>& callbacks) {
  std::atomic<int> arrived{0};
  std::atomic<int> finished{0};
  std::vector<Meeting> meetings;
  for (GSourceFunc c : callbacks) {
    meetings.push_back({c, static_cast<int>(callbacks.size()), &arrived, &finished});
  }
  std::vector<GThread*> started;
  for (Meeting& m : meetings) started.push_back(g_thread_new("probe", run_one_idle_callback, &m));
  for (GThread* t : started) g_thread_join(t);
}

}  // namespace probe_detail

// Runs `callback` once on each of `threads` GLib threads at the same time.
inline void run_on_glib_threads(GSourceFunc callback, int threads) {
  probe_detail::run_together(std::vector<GSourceFunc>(threads, callback));
}

#if defined(__SANITIZE_THREAD__)
namespace probe_detail {
inline std::atomic<bool> reported{false};
}  // namespace probe_detail

// The thread sanitizer calls it for each report it makes.
extern "C" void __tsan_on_report(void*) { probe_detail::reported.store(true); }

// Runs `callbacks` together, each on a GLib thread of its own, after
// `prepare` has made their state, again and again until the sanitizer has
// reported, `rounds` times at most. Each round's threads end before the
// next round's start, so nothing of one round races with another's.
inline void run_until_reported(void (*prepare)(), const std::vector<GSourceFunc>& callbacks, int rounds = 64) {
  for (int round = 0; round < rounds && !probe_detail::reported.load(); ++round) {
    prepare();
    probe_detail::run_together(callbacks);
  }
}
#endif
