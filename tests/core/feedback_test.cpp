// speak, play, show_dialog, show_note, send_error and add_thread, heard
// through the recording backends.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/defs.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/common/scrub.h"
#include "platform/common/utf8.h"
#include "platform/sound/sound.h"
#include "platform/speech/speech.h"
#include "platform/toast/toast.h"
#include "program/core/action.h"
#include "program/core/feedback.h"
#include "program/core/key_watch.h"
#include "program/toolkit/listview.h"
#include "program/core/module_globals.h"
#include "program/core/settings.h"
#include "tests/core/globals_guard.h"
#include "tests/support/paths.h"

using appglobals::g;

namespace {

class FeedbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::make_temp_dir("feedback");
    speech::select("record:" + (dir_ / "speech").string());
    sound::select("record:" + (dir_ / "sound").string());
    toast::select("record:" + (dir_ / "toasts").string());
    sound::open_output();
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(testing_support::source_dir() / "data");
    handle.set(nullptr);
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    set_message_box_for_tests(nullptr);
    settings::replace(settings::Settings{});
    thread_pool.main.replace({});
    std::filesystem::remove_all(dir_);
  }
  std::vector<speech::Spoken> spoken() { return speech::read_recording((dir_ / "speech").string()); }
  std::vector<sound::Played> played() { return sound::read_recording((dir_ / "sound").string()); }
  std::vector<toast::Shown> toasts() { return toast::read_recording((dir_ / "toasts").string()); }

  GlobalsGuard guard_;
  std::filesystem::path dir_, old_cwd_;
};

}  // namespace

TEST_F(FeedbackTest, SpeakInterruptsByDefault) {
  speak("Hello.");
  speak("queued", false);
  speak("bad \xff byte");
  auto s = spoken();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_TRUE(s[0].interrupt);
  EXPECT_EQ(s[0].text, "Hello.");
  EXPECT_FALSE(s[1].interrupt);
  EXPECT_EQ(s[2].text, "bad \xEF\xBF\xBD byte");
}

TEST_F(FeedbackTest, InformationBoxesAreSpokenWhenAsked) {
  int boxes = 0;
  set_message_box_for_tests([&](const std::string&, const std::string&, long style) {
    ++boxes;
    return (style & wxYES_NO) ? wxYES : wxOK;
  });
  g.msp.set(true);
  EXPECT_EQ(show_dialog("Message sent.", "Great!", wxOK | wxICON_INFORMATION), std::nullopt);
  EXPECT_EQ(boxes, 0);
  ASSERT_EQ(spoken().size(), 1u);
  EXPECT_EQ(spoken()[0].text, "Great!: Message sent.");
  EXPECT_TRUE(spoken()[0].interrupt);
  // An outcome: the screen reader's focus speech does not cancel it.
  EXPECT_EQ(spoken()[0].priority, speech::Priority::message);
  // Anything but the exact information style is shown.
  EXPECT_EQ(show_dialog("Sure?", "Confirmation.", wxYES_NO), 2);
  EXPECT_EQ(show_dialog("x", "y", wxOK), 4);
  EXPECT_EQ(show_dialog("x", "y", wxOK | wxICON_INFORMATION | wxCENTRE), 4);
  EXPECT_EQ(boxes, 3);
  g.msp.set(false);
  std::string seen;
  set_message_box_for_tests([&](const std::string& m, const std::string& c, long) {
    seen = c + "|" + m;
    return wxOK;
  });
  EXPECT_EQ(show_dialog("Message sent.", "Great!", wxOK | wxICON_INFORMATION), 4);
  EXPECT_EQ(seen, "Great!|Message sent.");
  // That box was closed as soon as it opened, before a screen reader could
  // read it: its words are said after it, once.
  ASSERT_EQ(spoken().size(), 2u);
  EXPECT_EQ(spoken()[1].text, "Great!: Message sent.");
  EXPECT_EQ(spoken()[1].priority, speech::Priority::message);
  // Questions are answered, not heard again.
  EXPECT_EQ(show_dialog("Sure?", "Confirmation.", wxYES_NO), 4);
  EXPECT_EQ(spoken().size(), 2u);
}

TEST_F(FeedbackTest, OutcomesAreSpokenAtMessagePriorityAndPlainSpeechAtText) {
  speak_outcome("Approved successfully.");
  speak("Actions.");
  auto s = spoken();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].text, "Approved successfully.");
  EXPECT_EQ(s[0].priority, speech::Priority::message);
  EXPECT_EQ(s[1].priority, speech::Priority::text);
}

// Reddit's text on its way to speech and to a box: a NUL cuts nothing, an
// invisible mark hides nothing and splits no secret, a huge text is cut.
TEST_F(FeedbackTest, SpeechAndBoxesGetCleanBoundedTextWithoutSecrets) {
  scrub::remember("the-refresh-token-9");
  speak(std::string("A title\0 by alice", 17));
  speak_outcome("Leaked the-refresh\U000E0020-token-9\u2066.");
  speak("Huge " + std::string(20u << 20, 'x'));
  std::string seen;
  set_message_box_for_tests([&](const std::string& m, const std::string& c, long) {
    seen = c + "|" + m;
    return wxYES;
  });
  EXPECT_EQ(show_dialog(std::string("Not found\0 here, password: hunter2", 34), "Oops\u202e!", wxYES_NO), wxYES);
  scrub::forget_all();
  auto s = spoken();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].text, "A title by alice");
  EXPECT_EQ(s[1].text, "Leaked [removed].");
  EXPECT_EQ(utf8::to_u32(s[2].text).size(), scrub::kLongestShown);
  EXPECT_EQ(seen, "Oops!|Not found here, password: [removed]");
}

// A secret split by any mark that shows nothing, format character or not,
// is found on every way out: a row, speech, a box and a toast. A row is one
// line whatever breaks its text holds.
TEST_F(FeedbackTest, ASecretSplitByAnyInvisibleMarkIsFoundEverywhere) {
  scrub::remember("the-refresh-token-9");
  g.show_windows_notes.set(true);
  struct Splitter {
    const char* name;
    std::string mark;
  };
  const Splitter splitters[] = {
      {"soft hyphen", "\u00ad"},
      {"combining grapheme joiner", "\u034f"},
      {"Hangul choseong filler", "\u115f"},
      {"Hangul jungseong filler", "\u1160"},
      {"Khmer inherent vowel", "\u17b4"},
      {"Mongolian variation selector", "\u180b"},
      {"Mongolian variation selector four", "\u180f"},
      {"zero-width space", "\u200b"},
      {"word joiner", "\u2060"},
      {"reserved in the invisible operators", "\u2065"},
      {"Hangul filler", "\u3164"},
      {"variation selector 1", "\ufe00"},
      {"emoji presentation selector", "\ufe0f"},
      {"byte order mark", "\ufeff"},
      {"halfwidth Hangul filler", "\uffa0"},
      {"reserved before the specials", "\ufff0"},
      {"reserved before the annotations", "\ufff8"},
      {"shorthand format control", "\U0001bca0"},
      {"musical symbol control", "\U0001d17a"},
      {"reserved tag", "\U000e0000"},
      {"variation selector 256", "\U000e01ef"},
      {"last reserved ignorable", "\U000e0fff"},
  };
  for (const auto& sp : splitters) {
    SCOPED_TRACE(sp.name);
    const std::string said = "got the-refresh" + sp.mark + "-token" + sp.mark + "-9 back";
    EXPECT_EQ(shown_row(said), wxString::FromUTF8("got [removed] back"));
    std::filesystem::remove(dir_ / "speech");
    std::filesystem::remove(dir_ / "toasts");
    speak(said);
    show_note("New Post", said);
    std::string seen;
    set_message_box_for_tests([&](const std::string& m, const std::string&, long) {
      seen = m;
      return wxOK;
    });
    show_dialog(said, "Oops", wxOK);
    auto s = spoken();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].text, "got [removed] back");
    auto t = toasts();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].body, "got [removed] back");
    EXPECT_EQ(seen, "got [removed] back");
  }
  // What shows something stays: the neighbours of those marks.
  for (const char* kept : {"\u034e", "\u1161", "\u3165", "\ufe10", "\uffa1", "\U000e1000"}) {
    EXPECT_EQ(shown_row(std::string("a") + kept + "b"), wxString::FromUTF8(std::string("a") + kept + "b"));
  }
  // A row shows one line.
  struct Lines {
    std::string in, out;
  };
  const Lines lines[] = {
      {"one\r\ntwo", "one two"}, {"one\rtwo", "one two"}, {"one\ntwo\n", "one two "},
      {"one\u2028two\u2029three", "one two three"}, {"plain", "plain"},
  };
  for (const auto& l : lines) EXPECT_EQ(shown_row(l.in), wxString::FromUTF8(l.out)) << l.in;
  scrub::forget_all();
}

// Whether a shown box stayed open long enough for its words to be read.
TEST_F(FeedbackTest, ABoxCountsAsReadOnlyWhenItStayedOpenLongEnoughForItsWords) {
  using std::chrono::milliseconds;
  struct Case {
    const char* caption;
    const char* message;
    long open_ms;
    bool read;
  };
  const Case cases[] = {
      {"Great!", "Page saved!", 0, false},
      {"Great!", "Page saved!", 200, false},   // the next key came at once
      {"Great!", "Page saved!", 1400, false},  // 3 words and the button: 1.7 s
      {"Great!", "Page saved!", 1700, true},
      {"Great!", "Page saved!", 60000, true},
      {"Great!", "The selected person, bob has been banned!", 1700, false},  // more words take longer
      {"Great!", "The selected person, bob has been banned!", 2900, true},
      {"", "", 0, false},
      {"", "", 980, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(box_read_whole(c.caption, c.message, milliseconds(c.open_ms)), c.read)
        << c.caption << " " << c.message << " " << c.open_ms;
}

// With boxes shown (spoken messages off), a confirmation or a failure whose
// box went before it could be read is said once, at message priority, as
// it goes; one left open long enough, a question, or a box of another
// style is left to the screen reader.
TEST_F(FeedbackTest, AnOutcomeBoxClosedBeforeItCouldBeReadIsSaidOnceAsItGoes) {
  g.msp.set(false);
  g.log_ok.set(false);
  const long info = wxOK | wxICON_INFORMATION;
  struct Case {
    const char* name;
    std::function<void()> show;
    long open_ms;
    const char* said;  // a part of the one text said, or null for nothing
  };
  const Case cases[] = {
      {"confirmation closed at once", [&] { show_dialog("Page saved!", "Awesome!", info); }, 0, "Awesome!: Page saved!"},
      {"confirmation closed by the next key", [&] { show_dialog("Page saved!", "Awesome!", info); }, 200,
       "Awesome!: Page saved!"},
      {"confirmation read whole", [&] { show_dialog("Page saved!", "Awesome!", info); }, 2000, nullptr},
      {"failure closed at once",
       [] { send_error2(std::make_exception_ptr(std::runtime_error("down")), "I couldn't save the page."); }, 0,
       "I couldn't save the page."},
      {"question", [] { show_dialog("Sure?", "Confirmation.", wxYES_NO); }, 0, nullptr},
      {"plain box", [] { show_dialog("x", "y", wxOK); }, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "speech");
    int boxes = 0;
    set_message_box_for_tests([&](const std::string&, const std::string&, long) {
      ++boxes;
      std::this_thread::sleep_for(std::chrono::milliseconds(c.open_ms));
      return wxOK;
    });
    c.show();
    EXPECT_EQ(boxes, 1);
    auto s = spoken();
    if (!c.said) {
      EXPECT_TRUE(s.empty()) << s.front().text;
      continue;
    }
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NE(s[0].text.find(c.said), std::string::npos) << s[0].text;
    EXPECT_EQ(s[0].priority, speech::Priority::message);
  }
}

TEST_F(FeedbackTest, ToastsOnlyWhenSwitchedOn) {
  g.show_windows_notes.set(false);
  show_note("New Post", "a title");
  EXPECT_TRUE(toasts().empty());
  g.show_windows_notes.set(true);
  show_note("New Post", "Fish & <chips>");
  auto t = toasts();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].app_name, "Quorva For reddit");
  EXPECT_EQ(t[0].title, "New Post");
  EXPECT_EQ(t[0].body, "Fish & <chips>");
}

TEST_F(FeedbackTest, PlayTakesThePackAndTheVolume) {
  g.pack.set("default");
  g.volume.set(0.4);
  EXPECT_EQ(cue("upvote"), "packs/default/upvote.ogg");
  auto first = play(cue("upvote"));
  ASSERT_TRUE(first);
  EXPECT_EQ(handle.get(), first);
  auto second = play(cue("downvote"), true);
  EXPECT_EQ(handle.get(), second);
  auto p = played();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].path, "sounds/packs/default/upvote.ogg");
  EXPECT_DOUBLE_EQ(p[0].volume, 0.4);
  EXPECT_EQ(p[1].path, "sounds/packs/default/downvote.ogg");
  g.volume.set(7.0);
  EXPECT_DOUBLE_EQ(cue_volume(), 1.0);
}

TEST_F(FeedbackTest, NoSoundsOpensNothing) {
  auto before = play(cue("upvote"));
  g.pack.set("No sounds.");
  EXPECT_EQ(play("packs/No sounds./upvote.ogg"), nullptr);
  EXPECT_EQ(play("packs/nowhere/missing.ogg", true), nullptr);
  EXPECT_EQ(handle.get(), before);
  EXPECT_EQ(played().size(), 1u);
}

TEST_F(FeedbackTest, AMissingCueIsNoneAndKeepsTheLastStream) {
  auto before = play(cue("upvote"));
  ASSERT_TRUE(before);
  EXPECT_EQ(play(cue("no_such_event")), nullptr);
  EXPECT_EQ(play("packs/nowhere/upvote.ogg", true), nullptr);
  EXPECT_EQ(handle.get(), before);
  EXPECT_EQ(played().size(), 1u) << "nothing else was started";
}

TEST_F(FeedbackTest, AddThreadQueuesAOneShotJob) {
  thread_pool.main.replace({});
  int runs = 0;
  auto before = std::chrono::system_clock::now();
  add_thread([&] { ++runs; });
  add_thread([&] { runs += 10; });
  ASSERT_EQ(thread_pool.main.size(), 2u);
  auto job = thread_pool.main.at(0);
  double now = std::chrono::duration<double>(before.time_since_epoch()).count();
  EXPECT_NEAR(job->due, now, 2.0);
  EXPECT_EQ(job->interval, 1);
  EXPECT_FALSE(job->repeats());
  EXPECT_EQ(runs, 0);
  job->run();
  EXPECT_EQ(runs, 1);
  thread_pool.main.at(1)->run();
  EXPECT_EQ(runs, 11);
  // A failure's description goes to send_error: with reports off it is
  // only written out.
  g.log_ok.set(false);
  testing::internal::CaptureStdout();
  job->failed("RuntimeError: vote failed");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "RuntimeError: vote failed\n");
}

TEST_F(FeedbackTest, SendErrorWithoutAnAddressFails) {
  g.log_ok.set(true);
  settings::replace(settings::Settings{});
  testing::internal::CaptureStdout();
  EXPECT_ANY_THROW(send_error("report"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  g.log_ok.set(false);
  testing::internal::CaptureStdout();
  EXPECT_NO_THROW(send_error("Authorization: Bearer abc.def"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Authorization: [removed]\n");
}

// An outcome's first sentence goes where the screen reader's speech
// meanwhile waits for it (message priority); its details follow at plain
// priority, which that speech cuts off. A box's caption is
// said before the first sentence, whatever marks it holds.
TEST_F(FeedbackTest, AnOutcomesFirstSentenceIsHeldAndItsDetailsAreNot) {
  g.msp.set(true);
  struct Case {
    const char* name;
    std::function<void()> tell;
    const char* text;     // the whole text heard
    const char* details;  // the end of it said at plain priority
  };
  const Case cases[] = {
      {"one sentence", [] { speak_outcome("Approved successfully."); }, "Approved successfully.", ""},
      {"with details", [] { speak_outcome("I could not find that person. Extra information: Not found."); },
       "I could not find that person. Extra information: Not found.", "Extra information: Not found."},
      {"a kept note goes with the first sentence",
       [] { speak_outcome("I couldn't send it. Extra information: Server error.", "I kept your text."); },
       "I couldn't send it. I kept your text. Extra information: Server error.", "Extra information: Server error."},
      {"spoken box",
       [] {
         show_dialog("I could not find that person. Extra information: Not found. (404)", "Check it out! an error!",
                     wxOK | wxICON_INFORMATION);
       },
       "Check it out! an error!: I could not find that person. Extra information: Not found. (404)",
       "Extra information: Not found. (404)"},
      {"spoken box of one sentence", [] { show_dialog("Page saved!", "Awesome!", wxOK | wxICON_INFORMATION); },
       "Awesome!: Page saved!", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "speech");
    c.tell();
    auto s = spoken();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].text, c.text);
    EXPECT_EQ(s[0].details, c.details);
    EXPECT_EQ(s[0].priority, speech::Priority::message);
    EXPECT_TRUE(s[0].interrupt);
  }
}

// A failure's box closed before the screen reader reached the end of its
// first sentence: that sentence is said as it goes (with the note that the
// text was kept), never the details the user closed. Read that far, only
// the note is said.
TEST_F(FeedbackTest, AClosedBoxsDetailsAreNotSpokenAgain) {
  g.msp.set(false);
  g.log_ok.set(false);
  struct Case {
    const char* name;
    long open_ms;
    const char* after;
    const char* said;  // the text said whole, null for nothing
  };
  // "<caption>: I couldn't send your reply." is 5 to 14 words: read within
  // 3.9 s; the whole box, with its explanation, takes far longer.
  const Case cases[] = {
      {"closed at once", 0, "", "I couldn't send your reply."},
      {"closed at once, text kept", 0, "I kept your text.", "I couldn't send your reply. I kept your text."},
      {"first sentence read, text kept", 4000, "I kept your text.", "I kept your text."},
      {"first sentence read", 4000, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "speech");
    std::string shown;
    set_message_box_for_tests([&](const std::string& message, const std::string&, long) {
      shown = message;
      std::this_thread::sleep_for(std::chrono::milliseconds(c.open_ms));
      return wxOK;
    });
    send_error2_then(std::make_exception_ptr(std::runtime_error("down")), "I couldn't send your reply.", c.after);
    EXPECT_NE(shown.find("Extra information: "), std::string::npos) << "the box holds the details: " << shown;
    auto s = spoken();
    if (!c.said) {
      EXPECT_TRUE(s.empty()) << s.front().text;
      continue;
    }
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(s[0].text.ends_with(c.said)) << s[0].text;
    EXPECT_EQ(s[0].text.find("Extra information"), std::string::npos) << s[0].text;
    EXPECT_EQ(s[0].details, "");
    EXPECT_EQ(s[0].priority, speech::Priority::message);
  }
}

// The user's next key cuts off an outcome whole, first sentence and
// details, so the screen reader's words for that key are not held back;
// an outcome told after the user's last key is left whole. The key
// silences speech only: an outcome's cue, told before or after it, plays.
TEST_F(FeedbackTest, TheNextKeyCutsOffAnOutcomeAndOneToldAfterTheLastKeyIsLeftWhole) {
  g.msp.set(true);
  g.pack.set("default");
  const std::string banned = "Great!: The selected person, amy, has been banned!";
  const std::string failed = "I could not find that person.";
  show_dialog("The selected person, amy, has been banned! They can no longer post here.", "Great!",
              wxOK | wxICON_INFORMATION);
  tell(Outcome::cue("upvote"));
  silence_for_key();  // the user's next key
  speak_outcome(failed + " Extra information: Not found.");  // an answer that came in after it
  tell(Outcome::cue("downvote"));
  auto all = speech::read_recording_with_cuts((dir_ / "speech").string());
  // Whether a silence after the outcome that starts with `text` reaches it.
  auto cut_off = [&](const std::string& text) -> std::optional<bool> {
    auto said = std::find_if(all.begin(), all.end(), [&](auto& s) { return !s.cut && s.text.starts_with(text); });
    if (said == all.end()) return std::nullopt;
    return std::any_of(said + 1, all.end(), [&](auto& s) { return s.cut && s.priority >= said->priority; });
  };
  EXPECT_EQ(cut_off(banned), std::optional<bool>(true)) << "the key left the outcome holding the screen reader back";
  EXPECT_EQ(cut_off(failed), std::optional<bool>(false)) << "an outcome told after the last key was cut off";
  auto p = played();
  ASSERT_EQ(p.size(), 2u) << "a cue was not played";
  EXPECT_EQ(p[0].path, "sounds/packs/default/upvote.ogg");
  EXPECT_EQ(p[1].path, "sounds/packs/default/downvote.ogg");
}

// One key press is seen up to three ways, and cuts the program's speech at
// each sighting that may come before something said for that key, never at
// one that comes after: the press's X event in a window of the program
// comes before every handler of the key, and its char hook right after
// that; the display's raw event comes on a connection of its own, before
// or after them. A raw event seen after the window has had the same press,
// or a later one, would cut what the handlers said since.
TEST(KeySightingsTest, EachPressCutsBeforeWhatIsSaidForItNeverAfter) {
  enum How { raw, window, hook };
  struct Sighting {
    How how;
    std::uint32_t when;
    bool news;
  };
  struct Case {
    const char* name;
    std::vector<Sighting> sightings;
  };
  const std::uint32_t wrap = 0xFFFFFFF0u;
  const Case cases[] = {
      {"a key of another program: only the display sees it", {{raw, 100, true}, {raw, 180, true}}},
      {"raw first, then the window and its char hook", {{raw, 100, true}, {window, 100, true}, {hook, 100, false}}},
      {"the window first: its raw event comes late", {{window, 100, true}, {hook, 100, false}, {raw, 100, false}}},
      {"a late raw event of an older press", {{window, 200, true}, {raw, 150, false}}},
      {"a later press that only the display sees", {{window, 100, true}, {raw, 101, true}}},
      {"the next press in the window",
       {{window, 100, true}, {hook, 100, false}, {window, 130, true}, {hook, 130, false}}},
      {"two presses in the same millisecond", {{window, 100, true}, {window, 100, true}}},
      {"the clock wraps", {{window, wrap, true}, {raw, 0x10, true}, {window, 0x10, true}, {raw, wrap, false}}},
      {"no time", {{window, 100, true}, {raw, 0, true}, {hook, 0, true}, {window, 0, true}, {raw, 100, false}}},
      {"no X events (Wayland): every char hook", {{hook, 100, true}, {hook, 100, true}, {hook, 130, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeySightings sightings;
    int step = 0;
    for (const Sighting& s : c.sightings) {
      bool news = s.how == raw      ? sightings.raw(s.when)
                  : s.how == window ? sightings.window(s.when)
                                    : sightings.char_hook(s.when);
      EXPECT_EQ(news, s.news) << "sighting " << step++;
    }
  }
}
