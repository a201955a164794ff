#include "program/core/module_globals.h"

#include <algorithm>

ThreadPool thread_pool;
std::atomic<int> break_thread{0};
Boxes boxes;
appglobals::Field<std::shared_ptr<sound::Cue>> handle;

std::size_t JobTable::size() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

std::shared_ptr<Job> JobTable::at(std::size_t i) const {
  std::lock_guard lock(mutex_);
  return i < jobs_.size() ? jobs_[i] : nullptr;
}

void JobTable::append(std::shared_ptr<Job> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
}

void JobTable::replace(std::vector<std::shared_ptr<Job>> jobs) {
  std::lock_guard lock(mutex_);
  jobs_ = std::move(jobs);
}

std::vector<std::shared_ptr<Job>> JobTable::snapshot() const {
  std::lock_guard lock(mutex_);
  return jobs_;
}

double JobTable::due(const std::shared_ptr<Job>& job) const {
  std::lock_guard lock(mutex_);
  return job->due;
}

void JobTable::set_due(const std::shared_ptr<Job>& job, double due) {
  std::lock_guard lock(mutex_);
  job->due = due;
}

void JobTable::remove(const std::vector<std::shared_ptr<Job>>& done) {
  std::lock_guard lock(mutex_);
  std::erase_if(jobs_, [&](const std::shared_ptr<Job>& j) {
    return std::find(done.begin(), done.end(), j) != done.end();
  });
}

void reset_module_globals() {
  thread_pool.main.replace({});
  break_thread = 0;
  boxes.second.clear();
  handle.set(nullptr);
}
