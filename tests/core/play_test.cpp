// `play` through SDL's dummy driver, which takes each cue's real length.
#include <gtest/gtest.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/log.h"
#include "platform/sound/sound.h"
#include "program/core/feedback.h"
#include "program/core/module_globals.h"
#include "tests/core/globals_guard.h"
#include "tests/support/ogg_maker.h"
#include "tests/support/paths.h"
#include "tests/support/wait_limit.h"

using appglobals::g;
using Clock = std::chrono::steady_clock;

namespace {

class PlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sound::select("sdl");
    ASSERT_TRUE(sound::open_output()) << sound::output_error();
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(testing_support::source_dir() / "data");
    g.pack.set("default");
  }
  void TearDown() override {
    handle.set(nullptr);
    sound::close_output();
    std::filesystem::current_path(old_cwd_);
  }
  GlobalsGuard guard_;
  std::filesystem::path old_cwd_;
};

// Polls `done` until it holds; false once the tests' limit has passed.
bool wait_until(const std::function<bool()>& done) {
  const auto end = Clock::now() + test_support::kWaitLimit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

TEST_F(PlayTest, WaitingReturnsJustAfterTheCueEnds) {
  // Opening and decoding the file comes before the cue starts; time it
  // apart (it is slow under the sanitizers).
  auto l0 = Clock::now();
  sound::Cue::load("sounds/" + cue("new_message"));
  double load = std::chrono::duration<double>(Clock::now() - l0).count();
  auto t0 = Clock::now();
  auto stream = play(cue("new_message"), true);
  double took = std::chrono::duration<double>(Clock::now() - t0).count();
  ASSERT_TRUE(stream);
  EXPECT_FALSE(stream->playing());
  EXPECT_GT(took, stream->length() - 0.05);
  // How soon after the end it returns is the bench's figure.
  std::printf("[ figures  ] cue of %.3f s: play with wait returned after %.3f s (loading %.3f s)\n",
              stream->length(), took, load);
}

TEST_F(PlayTest, WithoutWaitingReturnsAtOnce) {
  auto stream = play(cue("new_message"));
  ASSERT_TRUE(stream);
  EXPECT_TRUE(stream->playing()) << "returned before the cue ended";
  EXPECT_EQ(handle.get(), stream);
}

// A cue replaced in `handle` by a later one keeps sounding to its end.
TEST_F(PlayTest, AReplacedCueIsNotCutOff) {
  // The first cue lasts nearly as long as a cue is ever heard, and the
  // second is decoded before the first starts: the first is sounding when
  // the second starts however slow the machine is. The mixer says so.
  auto dir = testing_support::make_temp_dir("play-replaced");
  const std::filesystem::path pack = dir / "sounds/packs/replaced";
  std::filesystem::create_directories(pack);
  std::ofstream(pack / "new_message.ogg", std::ios::binary) << testing_support::make_ogg(sound::kMaxSeconds - 0.5);
  std::filesystem::copy_file(testing_support::source_dir() / "data/sounds/packs/default/upvote.ogg", pack / "upvote.ogg");
  std::filesystem::current_path(dir);
  g.pack.set("replaced");
  const std::string first_file = "sounds/" + cue("new_message");
  const std::string second_file = "sounds/" + cue("upvote");
  auto sounding = [](const std::string& file) {
    const std::vector<std::string> now = sound::files_sounding();
    return std::find(now.begin(), now.end(), file) != now.end();
  };
  ASSERT_TRUE(sound::Cue::load(second_file));

  auto first = play(cue("new_message"));
  auto second = play(cue("upvote"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(handle.get(), second);
  ASSERT_TRUE(sounding(first_file)) << "the first cue had ended before the second started";
  ASSERT_TRUE(sounding(second_file));
  first.reset();  // only the channel holds it now
  second.reset();
  handle.set(nullptr);
  EXPECT_TRUE(sounding(first_file)) << "dropping the cue cut it off";
  // It outlasts the cue that replaced it, and then ends by itself.
  ASSERT_TRUE(wait_until([&] { return !sounding(second_file); })) << "the second cue never ended";
  EXPECT_TRUE(sounding(first_file)) << "the first cue ended with the second";
  EXPECT_TRUE(wait_until([&] { return !sounding(first_file); })) << "the first cue never ended";
  std::filesystem::current_path(old_cwd_);
  std::filesystem::remove_all(dir);
}

// Two threads start cues together, as the scheduler and the UI thread do;
// each waiting call follows its own cue whatever `handle` holds. Run under
// ThreadSanitizer to prove the replacement is safe.
TEST_F(PlayTest, TwoThreadsPlayingAtOnce) {
  std::atomic<int> waited{0};
  std::thread scheduler([&] {
    for (int i = 0; i < 3; ++i) {
      auto s = play(cue("new_comment"), true);
      if (s && !s->playing()) ++waited;
    }
  });
  std::thread ui([&] {
    for (int i = 0; i < 60; ++i) {
      play(cue(i % 2 ? "upvote" : "downvote"));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  scheduler.join();
  ui.join();
  EXPECT_EQ(waited.load(), 3);
  EXPECT_TRUE(handle.get());
}

// A stream job waits for its cue; a cue file that holds a long sound (an
// hour of silence fits in a small file) must not hold the job for longer
// than a cue is ever heard.
TEST_F(PlayTest, WaitingForALongCueEndsWhereTheCueIsCut) {
  auto dir = testing_support::make_temp_dir("play-long");
  std::filesystem::create_directories(dir / "sounds/packs/long");
  std::ofstream(dir / "sounds/packs/long/new_comment.ogg", std::ios::binary) << testing_support::make_ogg(90.0);
  std::filesystem::current_path(dir);
  g.pack.set("long");
  std::atomic<bool> returned{false};
  std::shared_ptr<sound::Cue> stream;
  std::thread job([&] {
    stream = play(cue("new_comment"), true);
    returned = true;
  });
  auto end = Clock::now() + test_support::kWaitLimit;
  while (!returned && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  bool in_time = returned;
  if (!in_time) sound::close_output();  // lets the waiting job go
  job.join();
  ASSERT_TRUE(in_time) << "the job waited for the whole sound";
  ASSERT_TRUE(stream);
  EXPECT_LE(stream->length(), sound::kMaxSeconds + 0.01);
  EXPECT_FALSE(stream->playing());
  std::filesystem::current_path(old_cwd_);
  std::filesystem::remove_all(dir);
}

// A cue that cannot be played is no failure of what it confirms: `play`
// answers null, never throws, and the log says why once per file however
// often it is played (a stream plays its cue on every new post).
TEST_F(PlayTest, ACueThatCannotBePlayedIsLoggedOncePerFileAndNeverThrows) {
  namespace fs = std::filesystem;
  auto dir = testing_support::make_temp_dir("play-bad");
  fs::path pack = dir / "sounds/packs/bad";
  fs::create_directories(pack);
  struct Case {
    const char* event;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}},
      {"text", [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "not a sound at all"; }},
      {"broken_ogg", [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "OggS" << std::string(200, 'x'); }},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const Case& c : cases) c.make(pack / (std::string(c.event) + ".ogg"));
  std::filesystem::current_path(dir);
  g.pack.set("bad");

  std::mutex mutex;
  std::vector<std::string> lines;
  logging::set_error_output_for_tests([&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  });
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.event) + ", round " + std::to_string(round));
      std::shared_ptr<sound::Cue> played;
      EXPECT_NO_THROW(played = play(cue(c.event)));
      EXPECT_EQ(played, nullptr);
      EXPECT_NO_THROW(played = play(cue(c.event), true));
      EXPECT_EQ(played, nullptr);
    }
  }
  logging::set_error_output_for_tests(nullptr);
  for (const Case& c : cases) {
    const std::string file = std::string("sounds/packs/bad/") + c.event + ".ogg";
    std::size_t n = 0;
    for (const auto& line : lines)
      if (line.find(file) != std::string::npos) ++n;
    EXPECT_EQ(n, 1u) << file << " in " << testing::PrintToString(lines);
  }
  // A good cue of the same pack still plays.
  std::filesystem::copy_file(testing_support::source_dir() / "data/sounds/packs/default/upvote.ogg", pack / "upvote.ogg");
  EXPECT_TRUE(play(cue("upvote")));
  std::filesystem::current_path(old_cwd_);
  std::filesystem::remove_all(dir);
}
