// The scheduler's passes with an injected clock, its stop flag, and a
// stress run with producers and the loop on real threads (run it under
// ThreadSanitizer: -DQUORVA_TSAN=ON).
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "program/session/background_thread.h"
#include "program/session/scheduler.h"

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

struct Harness {
  double clock = 1000.0;
  std::vector<std::string> errors;
  std::vector<std::string> log;  // what ran, in order
  int passes_posted = 0;
  std::vector<double> sleeps;
  JobTable table;

  SchedulerHooks hooks() {
    SchedulerHooks h;
    h.now = [this] { return clock; };
    h.sleep = [this](double s) { sleeps.push_back(s); };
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

  std::shared_ptr<Job> one_shot(const std::string& name, double due, bool fails = false) {
    auto j = std::make_shared<Job>();
    j->due = due;
    j->interval = 1;
    j->callable = [this, name, fails](const Job::Args&) -> Job::Args {
      log.push_back(name);
      if (fails) throw std::runtime_error(name + " failed");
      return {};
    };
    j->restart = [this](const std::any& description) -> std::any {
      log.push_back("report: " + std::any_cast<std::string>(description));
      return {};
    };
    j->kind = 0;
    table.append(j);
    return j;
  }

  // A stream job that announces one id per run; `fail_on` names the stream
  // generations whose drain fails.
  std::shared_ptr<Job> stream_job(const std::string& source, double due, std::vector<int> fail_on = {}) {
    auto j = std::make_shared<Job>();
    j->due = due;
    j->interval = 30;
    j->callable = [this, fail_on](const Job::Args& args) -> Job::Args {
      auto s = std::any_cast<StreamPtr>(args.at(0));
      auto ids = std::any_cast<Ids>(args.at(1));
      log.push_back(s->source + "#" + std::to_string(s->generation));
      if (std::find(fail_on.begin(), fail_on.end(), s->generation) != fail_on.end()) {
        throw std::runtime_error("stream broke");
      }
      ids.push_back(s->source + std::to_string(ids.size()));
      return {s, ids};
    };
    j->args = {std::make_shared<FakeStream>(FakeStream{source, 0}), Ids{}};
    j->restart = [this, source, gen = std::make_shared<int>(0)](const std::any& pause) -> std::any {
      log.push_back("restart " + source + " pause " + std::to_string(std::any_cast<int>(pause)));
      return std::make_shared<FakeStream>(FakeStream{source, ++*gen});
    };
    j->restart_value = -1;
    j->kind = 1;
    table.append(j);
    return j;
  }

  void pass() { session::run_pass(table, hooks()); }
};

Ids ids_of(JobTable& t, const std::shared_ptr<Job>& j) { return std::any_cast<Ids>(t.args(j).at(1)); }
StreamPtr stream_of(JobTable& t, const std::shared_ptr<Job>& j) { return std::any_cast<StreamPtr>(t.args(j).at(0)); }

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
    EXPECT_EQ(h.log.size(), c.runs ? 2u : 0u) << c.name;
    // A job not yet due stays with its due time untouched.
    EXPECT_EQ(h.table.size(), c.runs ? 1u : 2u) << c.name;
    EXPECT_EQ(h.table.due(stream), c.runs ? 1030.0 : c.due) << c.name;
  }
}

TEST(SchedulerPass, StreamJobsCarryTheirResultToTheNextRunAndAreRescheduled) {
  Harness h;
  auto j = h.stream_job("sub", 1000.0);
  h.pass();
  EXPECT_EQ(ids_of(h.table, j), (Ids{"sub0"}));
  EXPECT_EQ(h.table.due(j), 1030.0);
  h.clock = 1029.9;
  h.pass();
  EXPECT_EQ(h.log.size(), 1u);
  h.clock = 1031.0;
  h.pass();
  EXPECT_EQ(ids_of(h.table, j), (Ids{"sub0", "sub1"}));
  EXPECT_EQ(h.table.due(j), 1061.0);  // counted from this run's start
  EXPECT_EQ(h.table.size(), 1u);      // stream jobs are never dropped
}

TEST(SchedulerPass, TheNextDueTimeCountsFromTheStartOfTheRun) {
  Harness h;
  auto j = std::make_shared<Job>();
  j->due = 1000.0;
  j->interval = 30;
  j->kind = 1;
  // A run that takes 12 seconds and fails.
  j->callable = [&h](const Job::Args&) -> Job::Args {
    h.clock += 12;
    throw std::runtime_error("slow failure");
  };
  j->args = {std::make_shared<FakeStream>(), Ids{"keep"}};
  j->restart = [](const std::any&) -> std::any { return std::make_shared<FakeStream>(FakeStream{"fresh", 1}); };
  j->restart_value = -1;
  h.table.append(j);
  h.pass();
  EXPECT_EQ(h.table.due(j), 1030.0);
}

TEST(SchedulerPass, AFailedStreamGetsAFreshStreamOfTheSameSourceAndKeepsItsIds) {
  Harness h;
  auto j = h.stream_job("sub", 1000.0, {1});
  h.pass();  // generation 0 runs and announces sub0
  h.clock = 1030.0;
  j->callable = [&h, inner = j->callable](const Job::Args& a) -> Job::Args {
    if (std::any_cast<StreamPtr>(a.at(0))->generation == 0) {
      h.log.push_back("broken");
      throw std::runtime_error("connection lost");
    }
    return inner(a);
  };
  h.pass();  // fails, restarts with pause -1
  EXPECT_EQ(h.log, (std::vector<std::string>{"sub#0", "broken", "restart sub pause -1"}));
  EXPECT_EQ(stream_of(h.table, j)->generation, 1);
  EXPECT_EQ(ids_of(h.table, j), (Ids{"sub0"}));
  EXPECT_EQ(h.table.due(j), 1060.0);
  EXPECT_TRUE(h.errors.empty()) << "a failed stream is not reported";
  h.clock = 1060.0;
  h.pass();  // the fresh stream fails too (generation 1 is in fail_on): generation 2
  h.clock = 1090.0;
  h.pass();
  EXPECT_EQ(stream_of(h.table, j)->generation, 2);
  EXPECT_EQ(ids_of(h.table, j), (Ids{"sub0", "sub1"}));
}

TEST(SchedulerPass, AStreamWhoseRestartFailsKeepsItsOldStreamAndTheLoopGoesOn) {
  Harness h;
  auto j = h.stream_job("sub", 1000.0, {0});
  j->restart = [](const std::any&) -> std::any { throw std::runtime_error("offline"); };
  auto after = h.one_shot("after", 1000.0);
  h.pass();
  EXPECT_EQ(stream_of(h.table, j)->generation, 0);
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
  EXPECT_EQ(h.log, (std::vector<std::string>{"vote 1", "vote 2", "vote 3",
                                             "report: Error: vote 3 failed"}));
  EXPECT_EQ(h.errors, (std::vector<std::string>{"Error: vote 3 failed"}));
  ASSERT_EQ(h.table.size(), 1u);
  EXPECT_EQ(h.table.at(0), later);
  h.log.clear();
  h.pass();
  EXPECT_TRUE(h.log.empty()) << "nothing runs twice";
}

TEST(SchedulerPass, AFailingReportOfAFailedJobDoesNotStopThePass) {
  Harness h;
  auto bad = h.one_shot("vote", 1000.0, true);
  bad->restart = [](const std::any&) -> std::any { throw std::runtime_error("report server down"); };
  h.one_shot("next vote", 1000.0);
  h.pass();
  EXPECT_EQ(h.log, (std::vector<std::string>{"vote", "next vote"}));
  EXPECT_EQ(h.errors.size(), 2u);
  EXPECT_EQ(h.table.size(), 0u);
}

TEST(SchedulerPass, JobsAppendedDuringAPassWaitForTheNextOne) {
  Harness h;
  std::shared_ptr<Job> appended;
  auto first = std::make_shared<Job>();
  first->due = 1000.0;
  first->kind = 0;
  first->callable = [&](const Job::Args&) -> Job::Args {
    h.log.push_back("first");
    appended = h.one_shot("queued meanwhile", 1000.0);
    return {};
  };
  h.table.append(first);
  h.pass();
  EXPECT_EQ(h.log, (std::vector<std::string>{"first"}));
  ASSERT_EQ(h.table.size(), 1u);
  EXPECT_EQ(h.table.at(0), appended) << "not dropped although it did not run";
  h.pass();
  EXPECT_EQ(h.log, (std::vector<std::string>{"first", "queued meanwhile"}));
  EXPECT_EQ(h.table.size(), 0u);
}

TEST(SchedulerPass, OneShotJobsGetTheirArgumentsAndANoArgumentJobGetsNone) {
  Harness h;
  std::vector<std::size_t> seen;
  for (Job::Args args : {Job::Args{}, Job::Args{std::string("a"), 2}}) {
    auto j = std::make_shared<Job>();
    j->due = 0;
    j->args = args;
    j->callable = [&](const Job::Args& a) -> Job::Args {
      seen.push_back(a.size());
      return {};
    };
    h.table.append(j);
  }
  h.pass();
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 2}));
}

TEST(SchedulerLoop, EachPassIsPostedAndFollowedByASecondsPause) {
  Harness h;
  std::atomic<int> stop{0};
  h.stream_job("sub", 5000.0);  // never due
  auto hooks = h.hooks();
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
  auto j = std::make_shared<Job>();
  j->due = 0;
  j->callable = [&](const Job::Args&) -> Job::Args {
    h.log.push_back("stopper");
    stop = 1;
    return {};
  };
  h.table.append(j);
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
  EXPECT_TRUE(t->is_alive());
  go = true;
  for (int i = 0; i < 500 && t->is_alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(t->is_alive());
  auto failing = BackgroundThread::start([] { throw std::runtime_error("boom"); });
  for (int i = 0; i < 500 && failing->is_alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(failing->is_alive());
}

TEST(SchedulerStress, ProducersAndTheLoopShareTheTableAndTheRowQueue) {
  // The UI thread's side (queueing one-shot jobs, draining stream rows) and
  // the scheduler's side on real threads at once; every job must run exactly
  // once and every row must arrive once.
  JobTable table;
  std::atomic<int> stop{0};
  constexpr int kProducers = 3, kEach = 400, kRows = 2000;
  std::vector<std::atomic<int>> runs(kProducers * kEach);
  appglobals::ListField<std::string> rows;
  std::atomic<int> produced_rows{0};

  auto stream = std::make_shared<Job>();
  stream->due = 0;
  stream->interval = 0;
  stream->kind = 1;
  stream->callable = [&](const Job::Args& a) -> Job::Args {
    for (int i = 0; i < 10 && produced_rows < kRows; ++i) rows.append("row " + std::to_string(produced_rows++));
    if (produced_rows % 70 == 0) throw std::runtime_error("drop");
    return a;
  };
  stream->args = {0};
  stream->restart = [](const std::any&) -> std::any { return 1; };
  stream->restart_value = -1;
  table.append(stream);

  SchedulerHooks hooks;
  hooks.now = session::wall_clock;
  hooks.sleep = [](double) { std::this_thread::sleep_for(std::chrono::microseconds(200)); };
  hooks.describe = [](std::exception_ptr) { return std::string("failed"); };
  hooks.error_output = [](const std::string&) {};
  std::atomic<int> posted{0};
  hooks.after_pass = [&] { ++posted; };

  auto scheduler = BackgroundThread::start([&] { session::run_loop(table, stop, hooks); });

  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        auto j = std::make_shared<Job>();
        j->due = session::wall_clock();
        int slot = p * kEach + i;
        j->callable = [&runs, slot](const Job::Args&) -> Job::Args {
          ++runs[slot];
          if (slot % 50 == 0) throw std::runtime_error("vote failed");
          return {};
        };
        j->restart = [](const std::any&) -> std::any { return {}; };
        table.append(j);
        if (i % 64 == 0) std::this_thread::yield();
      }
    });
  }
  std::vector<std::string> drained;
  std::thread ui([&] {
    while (drained.size() < static_cast<std::size_t>(kRows)) {
      auto taken = rows.update([](std::vector<std::string>& v) { return std::exchange(v, {}); });
      drained.insert(drained.end(), taken.begin(), taken.end());
      std::this_thread::yield();
    }
  });
  for (auto& t : producers) t.join();
  ui.join();
  // Let the loop drain what is left, then stop it.
  for (int i = 0; i < 5000 && table.size() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop = 1;
  for (int i = 0; i < 5000 && scheduler->is_alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(scheduler->is_alive());

  for (int i = 0; i < kProducers * kEach; ++i) ASSERT_EQ(runs[i].load(), 1) << "job " << i;
  EXPECT_EQ(table.size(), 1u);
  ASSERT_EQ(drained.size(), static_cast<std::size_t>(kRows));
  for (int i = 0; i < kRows; ++i) ASSERT_EQ(drained[i], "row " + std::to_string(i));
  EXPECT_GT(posted.load(), 0);
}
