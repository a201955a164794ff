#include "program/session/scheduler.h"

#include <chrono>
#include <thread>
#include <vector>

#include "platform/common/log.h"
#include "program/core/errors.h"
#include "program/core/settings_view.h"

namespace session {

namespace {

void run_job(JobTable& table, const std::shared_ptr<Job>& job, const SchedulerHooks& hooks) {
  if (job->repeats()) {
    // Counted from the start of this run, so it stands even if the run fails.
    table.set_due(job, hooks.now() + job->interval);
  }
  try {
    job->run();
    return;
  } catch (...) {
    std::string description;
    try {
      description = hooks.describe ? hooks.describe(std::current_exception()) : "Unknown error";
    } catch (...) {
      errors::log_swallowed("scheduler: run_job");
      description = "Unknown error";
    }
    if (job->repeats()) {
      // A stream that failed is replaced by a fresh one of the same source;
      // the ids it announced stay. A restart that fails too leaves the old
      // stream for the next run to try again.
      logging::warn("a stream poll failed and added nothing; the stream is opened again: " + description);
      try {
        job->failed(description);
      } catch (...) {
        errors::log_swallowed("scheduler: run_job");
      }
      return;
    }
    if (hooks.error_output) hooks.error_output(description);
    try {
      job->failed(description);
    } catch (...) {
      if (hooks.error_output) hooks.error_output("The report of that error could not be sent.");
    }
  }
}

}  // namespace

void run_pass(JobTable& table, const SchedulerHooks& hooks) {
  // The jobs of one pass read the settings as one copy: a save made
  // meanwhile reaches the next pass whole.
  SettingsView settings;
  std::vector<std::shared_ptr<Job>> jobs = table.snapshot();
  std::vector<std::shared_ptr<Job>> ran_once;
  for (const auto& job : jobs) {
    if (table.due(job) > hooks.now()) continue;
    run_job(table, job, hooks);
    if (!job->repeats()) ran_once.push_back(job);
  }
  if (!ran_once.empty()) table.remove(ran_once);
}

void run_loop(JobTable& table, const std::atomic<int>& stop, const SchedulerHooks& hooks) {
  while (stop.load() != 1) {
    run_pass(table, hooks);
    try {
      if (hooks.after_pass) hooks.after_pass();
    } catch (...) {
      errors::log_swallowed("scheduler: run_loop");
    }
    hooks.sleep(1.0);
  }
}

double wall_clock() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace session
