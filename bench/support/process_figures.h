#pragma once
// Figures a screen bench reads about its own process.
//
//   auto t0 = Clock::now(); ...; double ms = ms_between(t0, Clock::now());
//   long before = rss_kb();

#include <unistd.h>

#include <chrono>
#include <fstream>

namespace bench_figures {

using Clock = std::chrono::steady_clock;

inline double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// What the process holds in memory now, in KiB.
inline long rss_kb() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace bench_figures
