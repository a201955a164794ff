// The sound layer with SDL's dummy driver, which plays silently but takes
// each cue's real length.
#include <gtest/gtest.h>
#include <SDL2/SDL_mixer.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "platform/common/log.h"
#include "platform/sound/ogg.h"
#include "platform/sound/sound.h"
#include "tests/support/log_lines.h"
#include "tests/support/ogg_maker.h"
#include "tests/support/paths.h"
#include "tests/support/wait_limit.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLimit = test_support::kWaitLimit;
const char* const kEvents[] = {"badword",     "clearvote",   "upvote",         "downvote", "new_comment",
                               "new_message", "new_submission", "chat",        "typing",   "hasmore"};

std::string cue_path(const std::string& event) {
  return (testing_support::source_dir() / "data/sounds/packs/default" / (event + ".ogg")).string();
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = kLimit) {
  auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool wait_quiet(const sound::Cue& cue, std::chrono::milliseconds limit = kLimit) {
  return wait_until([&] { return !cue.playing(); }, limit);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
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
    std::ifstream in(cue_path(event), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string why;
    auto pcm = ogg::decode(bytes, sound::kMaxSeconds, &why);
    ASSERT_TRUE(pcm) << event << ": " << why;
    EXPECT_FALSE(pcm->cut) << event;
    EXPECT_TRUE(sounds.insert(std::string(reinterpret_cast<const char*>(pcm->samples.data()),
                                          pcm->samples.size() * sizeof(pcm->samples[0])))
                    .second)
        << event << " sounds like another cue";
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
  EXPECT_EQ(sound::cues_sounding(), 1);
  cue->stop();
}

// Dropping the last Cue object of a sound that is still playing must not
// cut it off or free its data under the mixer.
TEST_F(SoundTest, ADroppedCueSoundsToItsEnd) {
  auto cue = sound::Cue::load(cue_path("new_message"));
  double length = cue->length();
  cue->play();
  cue.reset();
  EXPECT_EQ(sound::cues_sounding(), 1);
  auto t0 = Clock::now();
  ASSERT_TRUE(wait_until([] { return sound::cues_sounding() == 0; })) << "it never ended";
  double took = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_GT(took, length - 0.15);
  // Many cues after it reuse the channels and release the old data.
  // Loaded first, so a slow machine's loading does not let them end one by
  // one before the next starts.
  std::vector<std::shared_ptr<sound::Cue>> burst;
  for (int i = 0; i < 40; ++i) burst.push_back(sound::Cue::load(cue_path(kEvents[i % 10])));
  for (auto& cue : burst) cue->play();
  EXPECT_GE(sound::cues_sounding(), 10);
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

// A cue is decoded once while its file stays as it was, and never to more
// than a few seconds: a small file can hold hours of silence.
TEST_F(SoundTest, ACueIsDecodedOnceAndCutToAFewSeconds) {
  LogLines log;
  auto dir = testing_support::make_temp_dir("sound-lengths");
  struct Case {
    const char* name;
    double seconds;
    long rate;
    int channels;
    double heard;
    bool cut;
  };
  const Case cases[] = {
      {"a minute of silence", 60, 8000, 1, sound::kMaxSeconds, true},
      {"a short stereo cue at 48 kHz", 0.4, 48000, 2, 0.4, false},
      {"a cue just under the limit", sound::kMaxSeconds - 0.5, 22050, 1, sound::kMaxSeconds - 0.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = (dir / (std::string(c.name) + ".ogg")).string();
    write_file(path, testing_support::make_ogg(c.seconds, c.rate, c.channels, 440));
    std::size_t decoded = sound::decode_count();
    for (int i = 0; i < 3; ++i) {
      auto cue = sound::Cue::load(path);
      EXPECT_NEAR(cue->length(), c.heard, 0.05);
      cue->play();
      EXPECT_TRUE(cue->playing());
      cue->stop();
    }
    EXPECT_EQ(sound::decode_count() - decoded, 1u) << "each load decoded the file again";
    EXPECT_EQ(log.count(path), c.cut ? 1 : 0) << "the cut is said once";
  }
  // A file that changed is read again.
  std::string path = (dir / (std::string(cases[0].name) + ".ogg")).string();
  write_file(path, testing_support::make_ogg(1.0));
  std::size_t decoded = sound::decode_count();
  EXPECT_NEAR(sound::Cue::load(path)->length(), 1.0, 0.05);
  EXPECT_EQ(sound::decode_count() - decoded, 1u);
  std::filesystem::remove_all(dir);
}

// A file that is not a cue costs that cue only: it is refused at once, and
// no other cue waits for it, with the output open or without any (no sound
// device).
TEST(SoundFiles, ARefusedCueFailsAtOnceAndHoldsUpNoOtherCue) {
  namespace fs = std::filesystem;
  auto dir = testing_support::make_temp_dir("sound-refused");
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* why;
  };
  const Case cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
      {"a file larger than any cue",
       [](const fs::path& p) {
         std::ofstream(p).put('x');
         fs::resize_file(p, sound::kMaxFileBytes + 1);
       },
       "larger than"},
      {"a text file", [](const fs::path& p) { write_file(p, "not a sound at all"); }, "not an OGG file"},
  };
  for (bool output : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (output ? ", output open" : ", no output"));
      sound::select("sdl");
      if (output) {
        ASSERT_TRUE(sound::open_output()) << sound::output_error();
      }
      fs::path path = dir / "refused.ogg";
      ASSERT_NO_FATAL_FAILURE(c.make(path));
      std::atomic<bool> refused_done{false}, other_done{false};
      std::string refused_why;
      std::thread refused([&] {
        try {
          sound::Cue::load(path.string());
          refused_why = "loaded";
        } catch (const sound::Error& e) {
          refused_why = e.what();
        }
        refused_done = true;
      });
      std::thread other([&] {
        auto cue = sound::Cue::load(cue_path("upvote"));
        cue->play();
        cue->set_volume(0.5);
        cue->stop();
        other_done = true;
      });
      bool finished = wait_until([&] { return refused_done && other_done; });
      if (!finished) {
        // A reader held in the FIFO's open is let go by a writer.
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
      refused.join();
      other.join();
      EXPECT_TRUE(finished) << "a cue waited for the refused file";
      EXPECT_NE(refused_why.find(c.why), std::string::npos) << refused_why;
      sound::close_output();
      fs::remove(path);
    }
  }
  fs::remove_all(dir);
}

// An open audio device costs a thread's time even in silence: it is closed
// while nothing sounds, and opened again by the next cue.
TEST(SoundDevice, TheDeviceIsClosedWhileNothingSoundsAndOpensForTheNextCue) {
  sound::select("sdl");
  ASSERT_TRUE(sound::open_output()) << sound::output_error();
  auto cue = sound::Cue::load(cue_path("upvote"));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "the first cue" : "a cue after the device closed");
    cue->play();
    EXPECT_TRUE(cue->playing());
    EXPECT_TRUE(sound::device_open());
    ASSERT_TRUE(wait_quiet(*cue));
    ASSERT_TRUE(wait_until([] { return !sound::device_open(); })) << "the device stays open in silence";
    // SDL_mixer's own view: its device is closed.
    int rate = 0, channels = 0;
    Uint16 format = 0;
    EXPECT_EQ(Mix_QuerySpec(&rate, &format, &channels), 0);
    EXPECT_TRUE(sound::output_open()) << "the output itself stays open";
    EXPECT_EQ(sound::cues_sounding(), 0);
  }
  sound::close_output();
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
