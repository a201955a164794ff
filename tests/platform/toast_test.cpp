/*
 * Checks how the text of a toast travels from toast::show to the chosen outlet. toast::select
 * picks the outlet ("record:" plus a path, "notify" or "off"), show sends the text there, and
 * read_recording reads back what a recording holds. The cleaning that show applies is also called
 * directly as toast::clean, with a length limit and a rule for line breaks. The selected outlet
 * and the secrets given to scrub::remember outlive a single test, so a test that sets either one
 * undoes it with select("off") or forget_all before it ends.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "platform/common/scrub.h"
#include "platform/common/utf8.h"
#include "platform/toast/toast.h"
#include "tests/support/paths.h"
#include "tests/support/silent_socket.h"

// The "&" must be replaced without touching the entities made for the other characters: escaping
// "<" first and "&" afterwards would turn "<" into "&amp;lt;".
TEST(Toast, MarkupIsEscaped) {
  EXPECT_EQ(toast::escape_markup("Fish & <b>chips</b> \"it's\""),
            "Fish &amp; &lt;b&gt;chips&lt;/b&gt; &quot;it&apos;s&quot;");
  EXPECT_EQ(toast::escape_markup("plain ☕"), "plain ☕");
  EXPECT_EQ(toast::escape_markup(""), "");
}

// The body comes back with its "<title> &" as written, so a recording holds plain text, not
// escaped markup.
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
  // With the outlet off, show returns normally and adds nothing: the recording stays at one entry.
  toast::select("off");
  toast::show("a", "b", "c");
  EXPECT_EQ(toast::read_recording(file).size(), 1u);
  std::filesystem::remove_all(dir);
}

// A notification server that accepts and never answers: the caller is
// never held, nothing fails.
TEST(Toast, AHangingServerNeverHoldsTheCaller) {
  auto dir = testing_support::make_temp_dir("toast-bus");
  testing_support::SilentSocket bus((dir / "bus").string());
  ASSERT_TRUE(bus.listening());
  // Set before "notify" is selected, so that the worker connects to the silent socket and not to
  // the session bus of the machine.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "bus").string()).c_str(), 1);
  toast::select("notify");
  // The calls run on a second thread, so a blocked show fails the timed wait below; called
  // directly it would hang the test. The stray \xff is not valid UTF-8 and must not make a show
  // fail either.
  auto shown = std::async(std::launch::async, [] {
    for (int i = 0; i < 100; ++i) toast::show("Quorva For reddit", "New Post", "title \xff " + std::to_string(i));
  });
  // The shows end while the bus, which the worker reached, still says nothing.
  EXPECT_EQ(shown.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the caller waited on the bus";
  EXPECT_TRUE(bus.wait_accepted(1, std::chrono::seconds(30))) << "the worker never tried the bus";
  // Closed before get(), which waits without a limit: a show still stuck on the socket then has a
  // chance to end.
  bus.close();
  shown.get();
  toast::select("off");
  std::filesystem::remove_all(dir);
}

TEST(Toast, TextIsCleanedBeforeItIsShown) {
  struct Case {
    const char* name;
    std::string in;
    bool line_breaks;
    std::string out;
  };
  // U+202E reverses the display of what follows, so "cute " + rlo + "gpj.exe" would be seen as
  // "cute exe.jpg". U+2066 and U+2069 open and close an isolate.
  const std::string rlo = "\u202e", lri = "\u2066", pdi = "\u2069";
  // A carriage return with its newline counts as one break; each break becomes a space in a title
  // and "\n" in a body. The NUL row gives its length, 6 + 1 + 6 = 13, because a plain literal
  // would end at the NUL.
  const Case cases[] = {
      {"plain", "New Post by a friend", false, "New Post by a friend"},
      {"NUL is dropped, not a cut", std::string("before\0 after", 13), false, "before after"},
      {"terminal escapes go", "red \x1b[31mtext\x07", false, "red [31mtext"},
      {"C1 controls go", "a\u0085b\u009bc", false, "abc"},
      {"a reversed title", "cute " + rlo + "gpj.exe", false, "cute gpj.exe"},
      {"isolates and embeddings", "a" + lri + "b" + pdi + "c\u202ad\u202ce", false, "abcde"},
      {"tabs", "a\tb", false, "a b"},
      {"a title is one line", "one\r\ntwo\nthree\u2028four", false, "one two three four"},
      {"a body keeps its lines", "one\r\ntwo\rthree", true, "one\ntwo\nthree"},
      {"bad UTF-8", "a\xff\xfe b", false, "a\uFFFD\uFFFD b"},
      {"a control cannot hide a secret", "got the-refresh\x01-token-9 back", false, "got [removed] back"},
      {"nor a variation selector", "got the-refresh\ufe0f-token-9 back", false, "got [removed] back"},
      {"nor a Hangul filler", "got the-refresh\u3164-token-9 back", true, "got [removed] back"},
      {"nor a grapheme joiner", "got the-refresh\u034f-token-9 back", false, "got [removed] back"},
      {"words about secrets stay", "My password: hunter2", false, "My password: hunter2"},
      {"markup stays text here", "<b>&amp;</b>", false, "<b>&amp;</b>"},
  };
  // The rows that expect "[removed]" need this value remembered first. "My password: hunter2"
  // passes unchanged because clean replaces the remembered value, not whatever follows a telling
  // word.
  scrub::remember("the-refresh-token-9");
  for (const auto& c : cases) EXPECT_EQ(toast::clean(c.in, 50, c.line_breaks), c.out) << c.name;
  scrub::forget_all();

  // Long text is cut to the limit in characters, ending with an ellipsis.
  std::string long_title;
  // Each "é" takes two bytes in UTF-8. With a limit of 10, nine letters stay and the ellipsis
  // takes the tenth place; a limit counted in bytes would keep about half as many.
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
  // The length keeps the NUL inside the string: "body", NUL, "line", newline and "next " make 4 +
  // 1 + 4 + 1 + 5 = 15 bytes.
  std::string body("body\0line\nnext ", 15);
  body.append(1000, 'y');
  toast::show("Quorva For reddit", "New\nPost \u202e" + std::string(300, 'x'), body);
  auto t = toast::read_recording(file);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].app_name, "Quorva For reddit");
  // The newline in the title has become a space while the one in the body stays, so show cleans
  // the two with different line break rules.
  EXPECT_EQ(t[0].title.rfind("New Post xxx", 0), 0u) << t[0].title;
  EXPECT_EQ(utf8::to_u32(t[0].title).size(), toast::kTitleLength);
  EXPECT_EQ(t[0].body.rfind("bodyline\nnext yyy", 0), 0u) << t[0].body;
  EXPECT_EQ(utf8::to_u32(t[0].body).size(), toast::kBodyLength);
  // The ellipsis is one character but three bytes in UTF-8, hence the 3.
  EXPECT_EQ(t[0].body.substr(t[0].body.size() - 3), "…");
  toast::select("off");
  std::filesystem::remove_all(dir);
}

// Marks that show nothing would hide text in plain sight, or split a secret
// so that the scrubber no longer finds it: none reaches a toast.
TEST(Toast, MarksThatShowNothingAreRemoved) {
  const char* marks[] = {"\u200b", "\u200c", "\u200d", "\u200e", "\u200f", "\u061c", "\ufeff",
                         "\u00ad", "\u180e", "\u2060", "\u2061", "\u2062", "\u2063", "\u2064",
                         // the rest of the invisible format characters, range by range
                         "\u206a", "\u206f", "\ufff9", "\ufffb", "\U000E0001", "\U000E0020", "\U000E007F",
                         "\U0001D173", "\U0001D17A", "\u0600", "\u06dd", "\u070f", "\u0890", "\u08e2",
                         "\U000110BD", "\U00013430", "\U0001BCA0"};
  scrub::remember("the-refresh-token-9");
  for (const char* mark : marks) {
    // The first check shows that the mark is gone, the second that it goes before secrets are
    // looked for. A failure prints the code point as a number because the mark itself would be
    // invisible.
    EXPECT_EQ(toast::clean(std::string("a") + mark + "b", 50, false), "ab") << static_cast<unsigned>(utf8::to_u32(mark)[0]);
    EXPECT_EQ(toast::clean(std::string("got the-refresh") + mark + "-token-9 back", 50, true), "got [removed] back")
        << static_cast<unsigned>(utf8::to_u32(mark)[0]);
  }
  // Through the real exit too.
  auto dir = testing_support::make_temp_dir("toast-marks");
  std::string file = (dir / "toasts").string();
  toast::select("record:" + file);
  toast::show("Quorva For reddit", "New\U000E0020 the-refresh\U0001D173-token-9",
              std::string("post\0 by alice ", 15) + "\ufff9the-refresh\u206b-token-9");
  auto t = toast::read_recording(file);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].title, "New [removed]");
  EXPECT_EQ(t[0].body, "post by alice [removed]");
  toast::select("off");
  std::filesystem::remove_all(dir);
  scrub::forget_all();
  // Letters and the emoji around them stay.
  EXPECT_EQ(toast::clean("caf\u00e9 \u2615", 50, false), "caf\u00e9 \u2615");
}

// A body of megabytes is cut near the limit; a secret that runs across the
// limit, or lies far past it, leaves no piece of itself.
TEST(Toast, ALongBodyIsCutWithoutAPieceOfASecret) {
  const std::string secret = "s3cret-access-token-abcdefghijklmnop";
  scrub::remember(secret);
  struct Case {
    const char* name;
    std::string body;
  };
  // The first secret starts five characters before the limit, so a cut made before scrubbing would
  // split it. In the last row the visible text alone would be "[removed]", nine characters and no
  // ellipsis; the ellipsis expected below means that clean stops before the end of the 600,000
  // bytes of marks.
  const Case cases[] = {
      {"across the limit", std::string(toast::kBodyLength - 5, 'x') + secret + std::string(2 << 20, 'y')},
      {"far past the limit", std::string(2 << 20, 'y') + secret},
      {"after invisible marks", [] {
         std::string s;
         for (int i = 0; i < 200000; ++i) s += "\u200b";
         return s;
       }() + secret},
  };
  for (const Case& c : cases) {
    std::string out = toast::clean(c.body, toast::kBodyLength, true);
    // The first five characters are enough to count as a leaked piece, so a partly kept secret
    // fails as well as a whole one.
    EXPECT_EQ(out.find(secret.substr(0, 5)), std::string::npos) << c.name;
    EXPECT_LE(utf8::to_u32(out).size(), toast::kBodyLength) << c.name;
    EXPECT_EQ(out.substr(out.size() - 3), "…") << c.name;
  }
  scrub::forget_all();
}
