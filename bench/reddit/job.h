#pragma once
// One job of the Reddit benchmark, run in a process of its own: its figures
// and the fields it read, printed on one line for the benchmark to collect.

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <stdexcept>
#include <vector>

namespace bench_job {

// Runs `args` (the first a path) in a process of its own and gives what it
// printed, once it has ended.
inline std::string output_of(std::vector<std::string> args) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

// The fields every side reads of one item, folded into a number.
struct Fold {
  unsigned long long sum = 0;
  long items = 0;
  void add(std::string_view id, std::string_view author, std::string_view text, std::string_view link,
           long long score, double created) {
    sum += id.size() + author.size() * 3 + text.size() * 5 + link.size() * 7;
    sum += static_cast<unsigned long long>(score) * 11 + static_cast<unsigned long long>(created) * 13;
    ++items;
  }
};

struct Figures {
  double cpu_ms = 0, wall_ms = 0;
  double sys_ms = 0;   // of the CPU time, in the kernel (page faults, mostly)
  double faults = 0;   // pages first touched
  double held_mb = 0;  // heap in use after the job, what it loaded alive, above before it
  double peak_mb = 0;  // resident size at its highest, above before the job
  long items = 0;
  unsigned long long checksum = 0;  // over the fields read
};

inline double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}
inline double sys_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_stime.tv_sec * 1e3 + u.ru_stime.tv_usec / 1e3;
}
inline double minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_minflt);
}
inline double heap_mb() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / 1048576.0;
}
inline double rss_mb() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}
// The highest resident size since the last reset_peak (getrusage's figure
// would carry the spawning process's own peak over the exec).
inline double peak_rss_mb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
inline double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Times `load`, which returns what it keeps alive. `outside_heap_mb` gives
// what the side holds in memory of its own beside the heap.
inline Figures measure(const std::function<std::shared_ptr<void>(Fold&)>& load,
                       const std::function<double()>& outside_heap_mb = [] { return 0.0; }) {
  Figures f;
  reset_peak();
  double heap0 = heap_mb() + outside_heap_mb(), rss0 = rss_mb(), cpu0 = cpu_ms(), sys0 = sys_ms(), faults0 = minor_faults();
  auto t0 = std::chrono::steady_clock::now();
  Fold fold;
  std::shared_ptr<void> kept = load(fold);
  f.wall_ms = ms_since(t0);
  f.cpu_ms = cpu_ms() - cpu0;
  f.sys_ms = sys_ms() - sys0;
  f.faults = minor_faults() - faults0;
  f.held_mb = heap_mb() + outside_heap_mb() - heap0;
  f.peak_mb = peak_rss_mb() - rss0;
  f.items = fold.items;
  f.checksum = fold.sum;
  kept.reset();
  return f;
}

// The line the benchmark reads back.
inline void print(const Figures& f) {
  std::printf("%f %f %f %f %ld %llu %f %f\n", f.cpu_ms, f.wall_ms, f.held_mb, f.peak_mb, f.items, f.checksum, f.sys_ms,
              f.faults);
}

}  // namespace bench_job
