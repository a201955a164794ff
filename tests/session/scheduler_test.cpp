// The scheduler's passes with an injected clock, its stop flag, and a
// stress run with producers and the loop on real threads (run it under
// ThreadSanitizer: -DQUORVA_TSAN=ON).
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

#include "program/session/background_thread.h"
#include "program/session/scheduler.h"
#include "tests/support/wait_limit.h"

using namespace session;

using session::SchedulerHooks;

namespace {

// A stand-in for a stream: which source it drains and which generation of
// that source it is (a restart makes a new one).
struct FakeStream {
  std::string source;
  int generation = 0;
};
using StreamPtr = std::shared_ptr<FakeStream>;
using Ids = std::vector<std::string>;
// What a stream job hands from one run to the next. Copying it shares the stream but duplicates
// the ids, so a run can extend its copy without touching the state it was given.
struct FakeState {
  StreamPtr stream;
  Ids ids;
};
using FakeStreamJob = RepeatingJob<FakeState>;

// Collects what a pass does, under a clock that moves only when a test moves it. The hooks and
// jobs keep a pointer to the harness, so it must stay in place and outlive them.
struct Harness {
  double clock = 1000.0;
  std::vector<std::string> errors;
  std::vector<std::string> log;  // what ran, in order
  int passes_posted = 0;
  std::vector<double> sleeps;
  // Looked up by generation alone, so streams of different sources with the same generation fail
  // together.
  std::set<int> failing;  // stream generations whose drain fails
  JobTable table;

  SchedulerHooks hooks() {
    SchedulerHooks h;
    h.now = [this] { return clock; };
    h.sleep = [this](double s) { sleeps.push_back(s); };
    // An exception_ptr can't be read directly; rethrowing it is the way to reach the message.
    // "vote 3 failed" becomes "Error: vote 3 failed".
    h.describe = [](std::exception_ptr e) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        return std::string("Error: ") + x.what();
      }
    };
    h.error_output = [this](const std::string& s) { errors.push_back(s); };
    h.after_pass = [this] { ++passes_posted; };
    return h;
  }

  // Appends a job that runs once and logs its name. The default failure handler is filled in
  // inside the body because a default argument can't use this.
  std::shared_ptr<Job> one_shot(const std::string& name, double due, bool fails = false,
                                std::function<void(const std::string&)> on_failure = {}) {
    if (!on_failure) on_failure = [this](const std::string& description) { log.push_back("report: " + description); };
    auto j = std::make_shared<OneShotJob>(
        due,
        [this, name, fails] {
          // Logged before the throw, so a failed run leaves its trace too.
          log.push_back(name);
          if (fails) throw std::runtime_error(name + " failed");
        },
        on_failure);
    table.append(j);
    return j;
  }

  // A stream job that announces one id per run; `reopen` replaces the usual
  // reopening.
  std::shared_ptr<FakeStreamJob> stream_job(const std::string& source, double due, FakeStreamJob::Work reopen = {}) {
    auto work = [this](const FakeState& state) {
      log.push_back(state.stream->source + "#" + std::to_string(state.stream->generation));
      // Throws before the state is copied and extended, so a failed run announces no id.
      if (failing.count(state.stream->generation)) throw std::runtime_error("stream broke");
      FakeState next = state;
      // The number is the count of ids so far: an empty list gives "sub0", the next run "sub1".
      // Ids kept over a restart therefore continue the numbering.
      next.ids.push_back(state.stream->source + std::to_string(state.ids.size()));
      return next;
    };
    if (!reopen) {
      // The counter sits behind a shared pointer because the lambda can't change a plain captured
      // int, and copies of the lambda must go on with the same count. The first restart gives
      // generation 1, as the original stream is 0.
      reopen = [this, source, gen = std::make_shared<int>(0)](const FakeState& failed) {
        log.push_back("restart " + source);
        return FakeState{std::make_shared<FakeStream>(FakeStream{source, ++*gen}), failed.ids};
      };
    }
    auto j = std::make_shared<FakeStreamJob>(due, 30, FakeState{std::make_shared<FakeStream>(FakeStream{source, 0}), {}},
                                             work, reopen);
    table.append(j);
    return j;
  }

  void pass() { session::run_pass(table, hooks()); }
};

// Whether `thread` ends within the tests' limit.
bool gone(const BackgroundThread& thread) {
  // Polls against the steady clock, which changes to the system time don't affect. The state is
  // read once more after the loop, so a thread that ends right at the limit still counts.
  for (auto end = std::chrono::steady_clock::now() + test_support::kWaitLimit;
       thread.is_alive() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return !thread.is_alive();
}

}  // namespace

TEST(SchedulerPass, RunsExactlyTheJobsThatAreDue) {
  struct Case {
    const char* name;
    double due;
    bool runs;
  };
  const Case cases[] = {
      {"long overdue", 1.0, true},
      {"due a moment ago", 999.5, true},
      {"due exactly now", 1000.0, true},
      {"due in half a second", 1000.5, false},
      {"due in a minute", 1060.0, false},
  };
  for (const auto& c : cases) {
    Harness h;
    auto once = h.one_shot("once", c.due);
    auto stream = h.stream_job("sub", c.due);
    h.pass();
    // Two entries, one from the one-shot job and one from the stream job. Afterwards only the
    // stream job is left in the table.
    EXPECT_EQ(h.log.size(), c.runs ? 2u : 0u) << c.name;
    // A job not yet due stays with its due time untouched.
    EXPECT_EQ(h.table.size(), c.runs ? 1u : 2u) << c.name;
    // The 30 seconds are added to the clock at the run, not to the old due time: the job due at
    // 1.0 moves to 1030, not to 31.
    EXPECT_EQ(h.table.due(stream), c.runs ? 1030.0 : c.due) << c.name;
  }
}

TEST(SchedulerPass, StreamJobsCarryTheirResultToTheNextRunAndAreRescheduled) {
  Harness h;
  auto j = h.stream_job("sub", 1000.0);
  h.pass();
  EXPECT_EQ(j->state().ids, (Ids{"sub0"}));
  EXPECT_EQ(h.table.due(j), 1030.0);
  // Just short of the due time 1030, so this pass must leave the log as it is.
  h.clock = 1029.9;
  h.pass();
  EXPECT_EQ(h.log.size(), 1u);
  h.clock = 1031.0;
  h.pass();
  EXPECT_EQ(j->state().ids, (Ids{"sub0", "sub1"}));
  EXPECT_EQ(h.table.due(j), 1061.0);  // counted from this run's start
  EXPECT_EQ(h.table.size(), 1u);      // stream jobs are never dropped
}

TEST(SchedulerPass, TheNextDueTimeCountsFromTheStartOfTheRun) {
  Harness h;
  // A run that takes 12 seconds and fails.
  auto j = std::make_shared<FakeStreamJob>(
      1000.0, 30, FakeState{std::make_shared<FakeStream>(), {"keep"}},
      [&h](const FakeState&) -> FakeState {
        // Moves the clock while the job is running, from 1000 to 1012. Counting from the end of
        // the run would give 1042 instead of the expected 1030.
        h.clock += 12;
        throw std::runtime_error("slow failure");
      },
      [](const FakeState& s) { return FakeState{std::make_shared<FakeStream>(FakeStream{"fresh", 1}), s.ids}; });
  h.table.append(j);
  h.pass();
  EXPECT_EQ(h.table.due(j), 1030.0);
  EXPECT_EQ(j->state().stream->source, "fresh");
  EXPECT_EQ(j->state().ids, (Ids{"keep"}));
}

TEST(SchedulerPass, AFailedStreamGetsAFreshStreamOfTheSameSourceAndKeepsItsIds) {
  Harness h;
  auto j = h.stream_job("sub", 1000.0);
  h.pass();  // generation 0 runs and announces sub0
  h.clock = 1030.0;
  // Generations 0 and 1 both break, so the passes at 1030 and 1060 each cause a restart, and
  // generation 2 is the first to work again at 1090.
  h.failing = {0, 1};
  h.pass();  // fails, restarts
  EXPECT_EQ(h.log, (std::vector<std::string>{"sub#0", "sub#0", "restart sub"}));
  EXPECT_EQ(j->state().stream->generation, 1);
  EXPECT_EQ(j->state().ids, (Ids{"sub0"}));
  EXPECT_EQ(h.table.due(j), 1060.0);
  EXPECT_TRUE(h.errors.empty()) << "a failed stream is not reported";
  h.clock = 1060.0;
  h.pass();  // the fresh stream fails too: generation 2
  h.clock = 1090.0;
  h.pass();
  EXPECT_EQ(j->state().stream->generation, 2);
  // "sub1" shows that the ids survived two restarts; with an empty list the third stream would
  // have announced "sub0" again.
  EXPECT_EQ(j->state().ids, (Ids{"sub0", "sub1"}));
}

TEST(SchedulerPass, AStreamWhoseRestartFailsKeepsItsOldStreamAndTheLoopGoesOn) {
  Harness h;
  h.failing = {0};
  // The reopening itself throws, so there is no new state to take over and the job must keep the
  // one it had.
  auto j = h.stream_job("sub", 1000.0, [](const FakeState&) -> FakeState { throw std::runtime_error("offline"); });
  auto after = h.one_shot("after", 1000.0);
  h.pass();
  EXPECT_EQ(j->state().stream->generation, 0);
  EXPECT_EQ(h.log, (std::vector<std::string>{"sub#0", "after"}));
  EXPECT_EQ(h.table.size(), 1u);
}

TEST(SchedulerPass, OneShotJobsRunOnceAndAreDroppedWhetherOrNotTheyFail) {
  Harness h;
  h.one_shot("vote 1", 999.0);
  h.one_shot("vote 2", 999.9);
  h.one_shot("vote 3", 1000.0, /*fails=*/true);
  auto later = h.one_shot("later", 1005.0);
  h.pass();
  // The report follows the failed job's own entry. The same description also reaches the error
  // output, checked next.
  EXPECT_EQ(h.log, (std::vector<std::string>{"vote 1", "vote 2", "vote 3",
                                             "report: Error: vote 3 failed"}));
  EXPECT_EQ(h.errors, (std::vector<std::string>{"Error: vote 3 failed"}));
  // Guards the at(0) below, which needs an entry.
  ASSERT_EQ(h.table.size(), 1u);
  EXPECT_EQ(h.table.at(0), later);
  h.log.clear();
  h.pass();
  EXPECT_TRUE(h.log.empty()) << "nothing runs twice";
}

TEST(SchedulerPass, AFailingReportOfAFailedJobDoesNotStopThePass) {
  Harness h;
  h.one_shot("vote", 1000.0, true, [](const std::string&) { throw std::runtime_error("report server down"); });
  h.one_shot("next vote", 1000.0);
  h.pass();
  EXPECT_EQ(h.log, (std::vector<std::string>{"vote", "next vote"}));
  // One error is the job's own failure, the other is the exception out of its report.
  EXPECT_EQ(h.errors.size(), 2u);
  EXPECT_EQ(h.table.size(), 0u);
}

TEST(SchedulerPass, JobsAppendedDuringAPassWaitForTheNextOne) {
  Harness h;
  std::shared_ptr<Job> appended;
  // The job appends to the table while the pass is going through it, so the pass has to cope with
  // a table that grows under it. The new job is due at 1000 as well, and only the rule about the
  // next pass holds it back.
  h.table.append(std::make_shared<OneShotJob>(1000.0, [&] {
    h.log.push_back("first");
    appended = h.one_shot("queued meanwhile", 1000.0);
  }));
  h.pass();
  EXPECT_EQ(h.log, (std::vector<std::string>{"first"}));
  ASSERT_EQ(h.table.size(), 1u);
  EXPECT_EQ(h.table.at(0), appended) << "not dropped although it did not run";
  h.pass();
  EXPECT_EQ(h.log, (std::vector<std::string>{"first", "queued meanwhile"}));
  EXPECT_EQ(h.table.size(), 0u);
}

TEST(SchedulerLoop, EachPassIsPostedAndFollowedByASecondsPause) {
  Harness h;
  std::atomic<int> stop{0};
  h.stream_job("sub", 5000.0);  // never due
  auto hooks = h.hooks();
  // Replaces the recording pause with one that also sets the stop flag at the third call. This is
  // what ends the loop, since the fake clock stands still and the only job stays undue.
  hooks.sleep = [&](double s) {
    h.sleeps.push_back(s);
    if (h.sleeps.size() == 3) stop = 1;
  };
  session::run_loop(h.table, stop, hooks);
  EXPECT_EQ(h.passes_posted, 3);
  EXPECT_EQ(h.sleeps, (std::vector<double>{1.0, 1.0, 1.0}));
  EXPECT_TRUE(h.log.empty());
  EXPECT_EQ(h.table.size(), 1u);
}

TEST(SchedulerLoop, AStopDuringAPassFinishesThePassPostsAndPausesFirst) {
  Harness h;
  std::atomic<int> stop{0};
  h.table.append(std::make_shared<OneShotJob>(0, [&] {
    h.log.push_back("stopper");
    stop = 1;
  }));
  // Due in the same pass as the stopper and behind it in the table, so it shows that the flag is
  // not acted on between two jobs.
  h.one_shot("after the stop", 0);
  session::run_loop(h.table, stop, h.hooks());
  EXPECT_EQ(h.log, (std::vector<std::string>{"stopper", "after the stop"}));
  EXPECT_EQ(h.passes_posted, 1);
  EXPECT_EQ(h.sleeps, (std::vector<double>{1.0}));
}

TEST(SchedulerLoop, AStopSetBeforehandRunsNoPass) {
  Harness h;
  std::atomic<int> stop{1};
  h.one_shot("never", 0);
  session::run_loop(h.table, stop, h.hooks());
  EXPECT_TRUE(h.log.empty());
  EXPECT_EQ(h.passes_posted, 0);
}

TEST(BackgroundThreads, EndWhenTheirBodyEndsEvenByAnError) {
  std::atomic<bool> go{false};
  auto t = BackgroundThread::start([&] {
    while (!go) std::this_thread::yield();
  });
  // The body spins until go is set, so the thread can't have ended before this check.
  EXPECT_TRUE(t->is_alive());
  go = true;
  EXPECT_TRUE(gone(*t));
  // An exception leaving the body of a plain std::thread would terminate the whole program; here
  // it must end only this thread.
  auto failing = BackgroundThread::start([] { throw std::runtime_error("boom"); });
  EXPECT_TRUE(gone(*failing));
}

TEST(SchedulerStress, ProducersAndTheLoopShareTheTableAndTheRowQueue) {
  // The UI thread's side (queueing one-shot jobs, draining stream rows) and
  // the scheduler's side on real threads at once; every job must run exactly
  // once and every row must arrive once.
  JobTable table;
  std::atomic<int> stop{0};
  // This makes 3 * 400 = 1200 one-shot jobs beside the 2000 rows.
  constexpr int kProducers = 3, kEach = 400, kRows = 2000;
  // Sized once up front, because atomics can't be copied or moved and the vector could not grow.
  std::vector<std::atomic<int>> runs(kProducers * kEach);
  appglobals::ListField<std::string> rows;
  std::atomic<int> produced_rows{0};

  auto stream = std::make_shared<RepeatingJob<int>>(
      0, 0, 0,
      [&](const int& runs) {
        // Only this job changes the counter, and the loop runs it on one thread, so the rows are
        // numbered without gaps and in order.
        for (int i = 0; i < 10 && produced_rows < kRows; ++i) rows.append("row " + std::to_string(produced_rows++));
        // The count grows by ten a run, so each seventh run throws, at 70, 140 and so on up to
        // 1960. The rows are already appended by then, and the restart must neither lose nor
        // repeat them. The final 2000 is no multiple of 70, so the failures end there.
        if (produced_rows % 70 == 0) throw std::runtime_error("drop");
        return runs + 1;
      },
      [](const int& runs) { return runs; });
  table.append(stream);

  SchedulerHooks hooks;
  hooks.now = session::wall_clock;
  hooks.sleep = [](double) { std::this_thread::sleep_for(std::chrono::microseconds(200)); };
  hooks.describe = [](std::exception_ptr) { return std::string("failed"); };
  hooks.error_output = [](const std::string&) {};
  std::atomic<int> posted{0};
  hooks.after_pass = [&] { ++posted; };

  // The loop works on references to this test's locals, so the thread has to be gone before the
  // test returns.
  auto scheduler = BackgroundThread::start([&] { session::run_loop(table, stop, hooks); });

  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        // Gives each job a counter of its own: producer 2 with i = 5 uses slot 805.
        int slot = p * kEach + i;
        table.append(std::make_shared<OneShotJob>(
            session::wall_clock(),
            [&runs, slot] {
              // Counted before the throw, so a failing job also ends at 1, and a repeated run
              // would show as 2.
              ++runs[slot];
              if (slot % 50 == 0) throw std::runtime_error("vote failed");
            },
            [](const std::string&) {}));
        if (i % 64 == 0) std::this_thread::yield();
      }
    });
  }
  std::vector<std::string> drained;
  std::thread ui([&] {
    while (drained.size() < static_cast<std::size_t>(kRows)) {
      // Takes the rows and empties the list within one update. In two separate steps, a row
      // appended between them would be lost.
      auto taken = rows.update([](std::vector<std::string>& v) { return std::exchange(v, {}); });
      drained.insert(drained.end(), taken.begin(), taken.end());
      std::this_thread::yield();
    }
  });
  // The producers must be finished before the table size means anything; until then it could drop
  // to 1 with jobs still to come.
  for (auto& t : producers) t.join();
  ui.join();
  // Let the loop drain what is left, then stop it.
  for (auto end = std::chrono::steady_clock::now() + test_support::kWaitLimit;
       table.size() > 1 && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop = 1;
  ASSERT_TRUE(gone(*scheduler));

  for (int i = 0; i < kProducers * kEach; ++i) ASSERT_EQ(runs[i].load(), 1) << "job " << i;
  // What remains is the stream job, which is rescheduled instead of dropped.
  EXPECT_EQ(table.size(), 1u);
  ASSERT_EQ(drained.size(), static_cast<std::size_t>(kRows));
  // Compares by position, so this catches rows out of order as well as lost or doubled ones.
  for (int i = 0; i < kRows; ++i) ASSERT_EQ(drained[i], "row " + std::to_string(i));
  EXPECT_GT(posted.load(), 0);
}
