#pragma once
// The program's own globals: the loader generation counters and the job
// table, the comment hand-over, the scheduler's stop flag, the stream-row
// queue and the last cue started. Each access is atomic on its own.

#include <any>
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
class Comment;
}  // namespace reddit
namespace sound {
class Cue;
}

// One entry of the job table. A stream job (kind 1) returns its next
// argument list; a one-shot job (kind 0) runs once and is dropped.
struct Job {
  using Args = std::vector<std::any>;
  double due = 0;    // wall clock, seconds since the epoch
  int interval = 1;  // seconds from the start of one run to the next due time
  std::function<Args(const Args&)> callable;
  Args args;
  // What a failure calls: a one-shot job hands it the error description, a
  // stream job hands it `restart_value` (the pause) and gets a fresh stream.
  std::function<std::any(const std::any&)> restart;
  std::any restart_value;
  int kind = 0;
};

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
  Job::Args args(const std::shared_ptr<Job>& job) const;
  void set_args(const std::shared_ptr<Job>& job, Job::Args args);
  void set_first_arg(const std::shared_ptr<Job>& job, std::any first);
  // Removes exactly these records (the one-shot jobs one pass ran).
  void remove(const std::vector<std::shared_ptr<Job>>& done);

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Job>> jobs_;
};

struct ThreadPool {
  std::atomic<long> id{0};   // generation counter, only ever raised
  std::atomic<long> id1{-1}; // current post-list, drafts or lookup loader
  std::atomic<long> id2{-1}; // current post refresh or comment loader
  JobTable main;

  // Starts a cancellable loader: raises "id" and returns the new number.
  long next_generation() { return ++id; }
};

// A row queued for the home stream list: what it reads and what it opens.
struct StreamRow {
  std::string text;
  std::shared_ptr<reddit::Thing> item;
};

struct Boxes {
  appglobals::ListField<StreamRow> first;   // unused
  appglobals::ListField<StreamRow> second;  // the stream-row queue
};

using CommentList = std::vector<std::shared_ptr<reddit::Comment>>;

extern ThreadPool thread_pool;
// The comment loader's hand-over; empty optional stands for "not yet".
extern appglobals::Field<std::optional<CommentList>> comments;
extern std::atomic<int> break_thread;
extern Boxes boxes;
extern appglobals::Field<std::shared_ptr<sound::Cue>> handle;

// Puts every module global back to its start value (load step 2 and 3).
void reset_module_globals();
