#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/toast/toast.h"
#include "tests/support/paths.h"

TEST(Toast, MarkupIsEscaped) {
  EXPECT_EQ(toast::escape_markup("Fish & <b>chips</b> \"it's\""),
            "Fish &amp; &lt;b&gt;chips&lt;/b&gt; &quot;it&apos;s&quot;");
  EXPECT_EQ(toast::escape_markup("plain ☕"), "plain ☕");
  EXPECT_EQ(toast::escape_markup(""), "");
}

TEST(Toast, RecorderKeepsAppTitleAndBody) {
  auto dir = testing_support::make_temp_dir("toast");
  std::string file = (dir / "toasts").string();
  toast::select("record:" + file);
  toast::show("Quorva For reddit", "New Post", "pics, A <title> & more");
  auto t = toast::read_recording(file);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].app_name, "Quorva For reddit");
  EXPECT_EQ(t[0].title, "New Post");
  EXPECT_EQ(t[0].body, "pics, A <title> & more");
  toast::select("off");
  toast::show("a", "b", "c");
  EXPECT_EQ(toast::read_recording(file).size(), 1u);
  std::filesystem::remove_all(dir);
}

// No notification server: the caller is never held, nothing fails.
TEST(Toast, ADeadServerNeverHoldsTheCaller) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  toast::select("notify");
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) toast::show("Quorva For reddit", "New Post", "title \xff " + std::to_string(i));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  toast::select("off");
}
