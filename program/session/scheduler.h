#pragma once
// The scheduler: once a second it walks the job table, runs the jobs that
// are due, reschedules stream jobs, gives a failed stream a fresh one, and
// drops the one-shot jobs it ran. The clock, the pause and what happens after
// a pass are passed in, so tests can drive passes by hand.

#include <atomic>
#include <exception>
#include <functional>
#include <string>

#include "program/core/module_globals.h"

namespace session {

struct SchedulerHooks {
  std::function<double()> now;          // wall clock, seconds since the epoch
  std::function<void(double)> sleep;    // pause between passes, seconds
  std::function<std::string(std::exception_ptr)> describe;  // a failed one-shot job's error
  std::function<void(const std::string&)> error_output;
  std::function<void()> after_pass;     // hands new stream rows to the UI thread
};

// Walks the records the table holds when the pass starts, in order. Records
// appended meanwhile wait for the next pass. No lock is held while a job or a
// restart runs; no failure leaves the pass.
void run_pass(JobTable& table, const SchedulerHooks& hooks);

// Passes while `stop` is not 1, each followed by `after_pass` and a pause of
// one second. A pass that has begun is finished.
void run_loop(JobTable& table, const std::atomic<int>& stop, const SchedulerHooks& hooks);

double wall_clock();

}  // namespace session
