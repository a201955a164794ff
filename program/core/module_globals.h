#pragma once
// The program's own globals: the job table, the scheduler's stop flag, the
// stream-row queue and the last cue started. Each access is atomic on its own.
//
//   thread_pool.main.append(std::make_shared<OneShotJob>(now, [] { vote(); },
//                                                        [](const std::string& why) { report(why); }));
//   thread_pool.main.append(std::make_shared<StreamJob>(now, 30, StreamJobState{stream, {}}, drain, reopen));

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "appglobals/appglobals.h"

namespace reddit {
class Thing;
class Stream;
}  // namespace reddit
namespace sound {
class Cue;
}

// What a stream job carries from one run to the next: the stream it drains
// and the fullnames of the items it has announced (kept across a restart of
// the stream, so a fresh stream announces nothing twice).
struct StreamJobState {
  std::shared_ptr<reddit::Stream> stream;
  std::vector<std::string> ids;
};

// One entry of the job table. The scheduler runs a job once it is due; a
// repeating job (a stream) is due again `interval` seconds after its run
// began, a one-shot job is dropped after its run. `due` is read and written
// through the table, under its lock.
class Job {
 public:
  virtual ~Job() = default;
  virtual bool repeats() const = 0;
  // One run of the work; no lock is held meanwhile.
  virtual void run() = 0;
  // After `run` threw. A one-shot job hands `description` to its failure
  // path; a repeating job takes a fresh source and keeps the rest of its
  // state. May throw; the scheduler contains it.
  virtual void failed(const std::string& description) = 0;

  double due = 0;    // wall clock, seconds since the epoch
  int interval = 1;  // seconds from the start of one run to the next due time
};

// Runs `work` once; a failure's description goes to `on_failure`.
class OneShotJob final : public Job {
 public:
  OneShotJob(double due, std::function<void()> work, std::function<void(const std::string&)> on_failure = {})
      : work_(std::move(work)), on_failure_(std::move(on_failure)) {
    this->due = due;
  }
  bool repeats() const override { return false; }
  void run() override {
    if (work_) work_();
  }
  void failed(const std::string& description) override {
    if (on_failure_) on_failure_(description);
  }

 private:
  std::function<void()> work_;
  std::function<void(const std::string&)> on_failure_;
};

// Runs `work` on its state every `interval` seconds and keeps what it
// returns. A failed run calls `reopen` with the state the run began with;
// what that returns is kept (a failing `reopen` leaves the old state for
// the next run to try again). The state is read and written under the job's
// own lock, never held while `work` or `reopen` runs.
template <class State>
class RepeatingJob final : public Job {
 public:
  using Work = std::function<State(const State&)>;
  RepeatingJob(double due, int interval, State start, Work work, Work reopen)
      : state_(std::move(start)), work_(std::move(work)), reopen_(std::move(reopen)) {
    this->due = due;
    this->interval = interval;
  }
  bool repeats() const override { return true; }
  void run() override {
    if (work_) set_state(work_(state()));
  }
  void failed(const std::string&) override {
    if (reopen_) set_state(reopen_(state()));
  }
  State state() const { return state_.get(); }
  void set_state(State state) { state_.set(std::move(state)); }

 private:
  appglobals::Field<State> state_;
  Work work_;
  Work reopen_;
};

// The three stream jobs of a session.
using StreamJob = RepeatingJob<StreamJobState>;

// The job table under one lock, taken for each single access and never
// while a job runs. Records are shared pointers so a running job can be
// held without the lock.
class JobTable {
 public:
  std::size_t size() const;
  std::shared_ptr<Job> at(std::size_t i) const;
  void append(std::shared_ptr<Job> job);
  void replace(std::vector<std::shared_ptr<Job>> jobs);
  std::vector<std::shared_ptr<Job>> snapshot() const;
  double due(const std::shared_ptr<Job>& job) const;
  void set_due(const std::shared_ptr<Job>& job, double due);
  // Removes exactly these records (the one-shot jobs one pass ran).
  void remove(const std::vector<std::shared_ptr<Job>>& done);

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Job>> jobs_;
};

struct ThreadPool {
  JobTable main;
};

// A row queued for the home stream list: what it reads and what it opens.
struct StreamRow {
  std::string text;
  std::shared_ptr<reddit::Thing> item;
};

struct Boxes {
  appglobals::ListField<StreamRow> second;  // the stream-row queue
};

extern ThreadPool thread_pool;
extern std::atomic<int> break_thread;
extern Boxes boxes;
extern appglobals::Field<std::shared_ptr<sound::Cue>> handle;

// Puts every module global back to its start value (load step 2 and 3).
void reset_module_globals();
