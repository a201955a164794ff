#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/common/scrub.h"
#include "platform/common/utf8.h"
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
  // Only no freeze: a caller waiting on the bus would wait seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  toast::select("off");
}

TEST(Toast, TextIsCleanedBeforeItIsShown) {
  struct Case {
    const char* name;
    std::string in;
    bool line_breaks;
    std::string out;
  };
  const std::string rlo = "\u202e", lri = "\u2066", pdi = "\u2069";
  const Case cases[] = {
      {"plain", "New Post by a friend", false, "New Post by a friend"},
      {"NUL is replaced, not a cut", std::string("before\0after", 12), false, "before\uFFFDafter"},
      {"terminal escapes go", "red \x1b[31mtext\x07", false, "red [31mtext"},
      {"C1 controls go", "a\u0085b\u009bc", false, "abc"},
      {"a reversed title", "cute " + rlo + "gpj.exe", false, "cute gpj.exe"},
      {"isolates and embeddings", "a" + lri + "b" + pdi + "c\u202ad\u202ce", false, "abcde"},
      {"tabs", "a\tb", false, "a b"},
      {"a title is one line", "one\r\ntwo\nthree\u2028four", false, "one two three four"},
      {"a body keeps its lines", "one\r\ntwo\rthree", true, "one\ntwo\nthree"},
      {"bad UTF-8", "a\xff\xfe b", false, "a\uFFFD\uFFFD b"},
      {"a control cannot hide a secret", "got the-refresh\x01-token-9 back", false, "got [removed] back"},
      {"words about secrets stay", "My password: hunter2", false, "My password: hunter2"},
      {"markup stays text here", "<b>&amp;</b>", false, "<b>&amp;</b>"},
  };
  scrub::remember("the-refresh-token-9");
  for (const auto& c : cases) EXPECT_EQ(toast::clean(c.in, 50, c.line_breaks), c.out) << c.name;
  scrub::forget_all();

  // Long text is cut to the limit in characters, ending with an ellipsis.
  std::string long_title;
  for (int i = 0; i < 100; ++i) long_title += "é";
  std::string cut = toast::clean(long_title, 10, false);
  EXPECT_EQ(cut, "ééééééééé…");
  EXPECT_EQ(toast::clean("exactly10!", 10, false), "exactly10!");
  EXPECT_EQ(toast::clean("", 10, false), "");
}

TEST(Toast, WhatReachesTheServerIsCleanedAndCut) {
  auto dir = testing_support::make_temp_dir("toast-clean");
  std::string file = (dir / "toasts").string();
  toast::select("record:" + file);
  std::string body("body\0line\nnext ", 15);
  body.append(1000, 'y');
  toast::show("Quorva For reddit", "New\nPost \u202e" + std::string(300, 'x'), body);
  auto t = toast::read_recording(file);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].app_name, "Quorva For reddit");
  EXPECT_EQ(t[0].title.rfind("New Post xxx", 0), 0u) << t[0].title;
  EXPECT_EQ(utf8::to_u32(t[0].title).size(), toast::kTitleLength);
  EXPECT_EQ(t[0].body.rfind("body\uFFFDline\nnext yyy", 0), 0u) << t[0].body;
  EXPECT_EQ(utf8::to_u32(t[0].body).size(), toast::kBodyLength);
  EXPECT_EQ(t[0].body.substr(t[0].body.size() - 3), "…");
  toast::select("off");
  std::filesystem::remove_all(dir);
}
