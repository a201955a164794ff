// The sound layer with SDL's dummy driver, which plays silently but takes
// each cue's real length.
#include <gtest/gtest.h>
#include <SDL2/SDL_mixer.h>

#include <csignal>
#include <chrono>
#include <set>
#include <thread>

#include "platform/sound/sound.h"
#include "tests/support/paths.h"

namespace {

using Clock = std::chrono::steady_clock;
// The limit of every wait: generous, for a loaded machine; reaching it fails.
constexpr std::chrono::seconds kLimit{30};
const char* const kEvents[] = {"badword",     "clearvote",   "upvote",         "downvote", "new_comment",
                               "new_message", "new_submission", "chat",        "typing",   "hasmore"};

std::string cue_path(const std::string& event) {
  return (testing_support::source_dir() / "data/sounds/packs/default" / (event + ".ogg")).string();
}

bool wait_quiet(const sound::Cue& cue, std::chrono::milliseconds limit = kLimit) {
  auto end = Clock::now() + limit;
  while (cue.playing()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sound::select("sdl");
    ASSERT_TRUE(sound::open_output()) << sound::output_error();
  }
  void TearDown() override { sound::close_output(); }
};

}  // namespace

TEST_F(SoundTest, TheDefaultCuesAreShortAndDistinct) {
  std::set<std::string> sounds;
  for (const char* event : kEvents) {
    auto cue = sound::Cue::load(cue_path(event));
    EXPECT_GT(cue->length(), 0.05) << event;
    EXPECT_LT(cue->length(), 0.6) << event;
    // Compare what is heard, not the file bytes.
    Mix_Chunk* chunk = Mix_LoadWAV(cue_path(event).c_str());
    ASSERT_TRUE(chunk) << event;
    EXPECT_TRUE(sounds.insert(std::string(reinterpret_cast<char*>(chunk->abuf), chunk->alen)).second)
        << event << " sounds like another cue";
    Mix_FreeChunk(chunk);
  }
}

TEST(SoundBackends, ACueLoadedBeforeTheOutputOpensPlaysOnceItIs) {
  // Start-up opens the output after the first screen, when some cues are
  // already loaded.
  sound::select("sdl");
  ASSERT_FALSE(sound::output_open());
  auto early = sound::Cue::load(cue_path("hasmore"));
  EXPECT_EQ(early->length(), 0.0) << "nothing decoded yet";
  early->play();
  EXPECT_FALSE(early->playing()) << "silent while there is no output";
  ASSERT_TRUE(sound::open_output()) << sound::output_error();
  early->play();
  EXPECT_TRUE(early->playing());
  EXPECT_GT(early->length(), 0.05);
  EXPECT_TRUE(wait_quiet(*early));
  sound::close_output();
}

TEST_F(SoundTest, AMissingFileFails) {
  EXPECT_THROW(sound::Cue::load(cue_path("no_such_event")), sound::Error);
  EXPECT_THROW(sound::Cue::load("/nonexistent/dir/x.ogg"), sound::Error);
}

TEST_F(SoundTest, PlaysForItsLength) {
  auto cue = sound::Cue::load(cue_path("new_message"), 0.5);
  EXPECT_FALSE(cue->playing());
  auto t0 = Clock::now();
  cue->play();
  EXPECT_TRUE(cue->playing());
  ASSERT_TRUE(wait_quiet(*cue)) << "it never ended";
  double took = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_GT(took, cue->length() - 0.1);
  // Played again from its start.
  cue->play();
  EXPECT_TRUE(cue->playing());
  cue->stop();
  EXPECT_FALSE(cue->playing());
}

TEST_F(SoundTest, RestartingACueKeepsOnePlayback) {
  auto cue = sound::Cue::load(cue_path("new_message"));
  cue->play();
  cue->play();
  cue->play();
  EXPECT_EQ(Mix_Playing(-1), 1);
  cue->stop();
}

// Dropping the last Cue object of a sound that is still playing must not
// cut it off or free its data under the mixer.
TEST_F(SoundTest, ADroppedCueSoundsToItsEnd) {
  auto cue = sound::Cue::load(cue_path("new_message"));
  double length = cue->length();
  cue->play();
  cue.reset();
  EXPECT_EQ(Mix_Playing(-1), 1);
  auto t0 = Clock::now();
  while (Mix_Playing(-1) > 0 && Clock::now() - t0 < kLimit) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(Mix_Playing(-1), 0) << "it never ended";
  double took = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_GT(took, length - 0.15);
  // Many cues after it reuse the channels and release the old data.
  // Loaded first, so a slow machine's loading does not let them end one by
  // one before the next starts.
  std::vector<std::shared_ptr<sound::Cue>> burst;
  for (int i = 0; i < 40; ++i) burst.push_back(sound::Cue::load(cue_path(kEvents[i % 10])));
  for (auto& cue : burst) cue->play();
  EXPECT_GE(Mix_Playing(-1), 10);
  burst.clear();
}

TEST_F(SoundTest, VolumeIsClamped) {
  auto cue = sound::Cue::load(cue_path("upvote"), 3.0);
  EXPECT_DOUBLE_EQ(cue->volume(), 1.0);
  cue->set_volume(-1);
  EXPECT_DOUBLE_EQ(cue->volume(), 0.0);
  cue->set_volume(0.25);
  EXPECT_DOUBLE_EQ(cue->volume(), 0.25);
}

TEST(SoundBackends, RecorderAndClosedOutput) {
  auto dir = testing_support::make_temp_dir("sound");
  std::string file = (dir / "played").string();
  sound::select("record:" + file);
  ASSERT_TRUE(sound::open_output());
  auto cue = sound::Cue::load(cue_path("upvote"), 0.25);
  cue->play();
  EXPECT_FALSE(cue->playing());
  EXPECT_THROW(sound::Cue::load(cue_path("missing")), sound::Error);
  auto played = sound::read_recording(file);
  ASSERT_EQ(played.size(), 1u);
  EXPECT_DOUBLE_EQ(played[0].volume, 0.25);
  EXPECT_EQ(played[0].path, cue_path("upvote"));

  // SDL chosen but the output never opened: cues check their files and
  // stay silent.
  sound::select("sdl");
  EXPECT_FALSE(sound::output_open());
  auto silent = sound::Cue::load(cue_path("upvote"));
  silent->play();
  EXPECT_FALSE(silent->playing());
  EXPECT_THROW(sound::Cue::load(cue_path("missing")), sound::Error);
  std::filesystem::remove_all(dir);
}

// The program ends on these signals the way closing its window ends it; an
// audio library that took them would swallow them.
TEST_F(SoundTest, OpeningTheOutputLeavesTheExitSignalsAlone) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction now {};
    ASSERT_EQ(sigaction(sig, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "signal " << sig;
  }
}
