#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/speech/speech.h"
#include "tests/support/paths.h"

TEST(Speech, InvalidBytesBecomeReplacementCharacters) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x98\x95 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x98\x95 \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC3", r},                          // cut short
      {"\xC0\xAF", r + r},                  // overlong
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(speech::valid_utf8(c.in), c.out) << c.in;
}

TEST(Speech, RecorderKeepsEachTextAndItsInterruptFlag) {
  auto dir = testing_support::make_temp_dir("speech");
  std::string file = (dir / "spoken").string();
  speech::select("record:" + file);
  speech::speak("First.\nSecond line");
  speech::speak("queued", false);
  auto s = speech::read_recording(file);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].text, "First.\nSecond line");
  EXPECT_TRUE(s[0].interrupt);
  EXPECT_FALSE(s[1].interrupt);
  speech::select("off");
  speech::speak("nothing");
  EXPECT_EQ(speech::read_recording(file).size(), 2u);
  std::filesystem::remove_all(dir);
}

// No speech server answers here: speaking must neither wait nor fail.
TEST(Speech, WithoutAServerSpeakingReturnsAtOnce) {
  auto dir = testing_support::make_temp_dir("speechd");
  setenv("SPEECHD_ADDRESS", ("unix_socket:" + (dir / "none.sock").string()).c_str(), 1);
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  speech::select("speechd");
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) speech::speak("Hello " + std::to_string(i), i % 2 == 0);
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(took, std::chrono::milliseconds(200));
  // The worker tries to connect meanwhile; the process carries on.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  speech::speak("still fine");
  speech::select("off");
  SUCCEED();
}
