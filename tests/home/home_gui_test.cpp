// The home screen and the screens it opens, driven through the real main
// window under Xvfb: what the user hears, sees and reaches with keys.

#include <gtest/gtest.h>

#include <utility>
#include <wx/button.h>
#include <wx/timer.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>

#include <thread>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "platform/common/log.h"
#include "platform/sound/sound.h"
#include "platform/speech/speech.h"
#include "program/core/action.h"
#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/window/mywin.h"
#include "program/frame/screen.h"
#include "program/core/settings.h"
#include "program/home/home_opener.h"
#include "program/home/learn_sounds.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"

using namespace home;

namespace {

using appglobals::g;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::listing;
using testing_support::t1;
using testing_support::t3;
using testing_support::t4;
using namespace std::chrono_literals;

// Reads the rows as the control holds them now, so a test must first wait for rows that arrive
// later.
std::vector<std::string> texts(ListView* list) {
  std::vector<std::string> out;
  for (long i = 0; i < list->GetItemCount(); ++i) out.push_back(list->GetItemText(i));
  return out;
}

// A logged-in main window on a fake Reddit, with speech and cues recorded.
class HomeScreen : public testing::Test {
 protected:
  void SetUp() override {
    // Speech and sound go to files, and deleting a file empties its recording. Tests do the same
    // halfway through to forget what was said before.
    speech::select("record:" + (gui_test::scratch_folder() / "speech").string());
    sound::select("record:" + (gui_test::scratch_folder() / "sound").string());
    std::filesystem::remove(gui_test::scratch_folder() / "speech");
    std::filesystem::remove(gui_test::scratch_folder() / "sound");
    testing_support::serve_tokens(server_);
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    g.reddit.set(session_);
    // setup_main builds the rows from this list, so the globals have to be set before it is
    // called. A test that changes the list later has to build the home screen again.
    g.homelist.set({"Learn Sounds.", "Drafts.", "Friends.", "Inbox.", "Front Page.", "Exit.", "Logout."});
    g.pack.set("default");
    // With 1 new stream rows go to the end of the list; with 0 they go to the top.
    g.streamorder.set(1);
    g.savedsubs.clear();
    // The queue is global and outlives a test, so rows left by an earlier one would otherwise turn
    // up in this stream.
    boxes.second.clear();
    w().home.setup_main();
  }
  void TearDown() override {
    // As logout does: the home screen goes, with any screen opened from it.
    w().navigator().clear();
    // The session goes after the screens, so none of them is left open on a Reddit that is no
    // longer there.
    g.reddit.set(nullptr);
    g.savedsubs.clear();
    boxes.second.clear();
  }

  static window::Mywin& w() { return gui_test::main_window(); }
  // Reads the file anew at each call, so it can be polled in a wait until the expected words
  // appear.
  std::vector<std::string> spoken() const {
    std::vector<std::string> out;
    for (const auto& s : speech::read_recording((gui_test::scratch_folder() / "speech").string())) out.push_back(s.text);
    return out;
  }
  std::vector<std::string> played() const {
    std::vector<std::string> out;
    for (const auto& p : sound::read_recording((gui_test::scratch_folder() / "sound").string())) out.push_back(p.path);
    return out;
  }
  bool focus_is(wxWindow* window) const { return wxWindow::FindFocus() == window; }
  // A queued row is not on screen until handle_stream or the timer's tick moves it there. Without
  // an item the row has no post to open.
  void queue(const std::string& text, reddit::ThingPtr item = nullptr) {
    boxes.second.append(StreamRow{text, std::move(item)});
  }

  FakeServer server_;
  reddit::RedditPtr session_;
};

TEST_F(HomeScreen, BuiltWithItsListsFocusAndKeys) {
  ASSERT_TRUE(w().home.homepanel());
  EXPECT_EQ(w().shown_panel(), w().home.homepanel());
  EXPECT_EQ(texts(w().home.homelist()), g.homelist.get());
  EXPECT_EQ(w().home.homelist()->GetFocusedItem(), 0);
  EXPECT_TRUE(w().home.homelist()->IsSelected(0));
  EXPECT_EQ(w().home.stream()->GetItemCount(), 0);
  EXPECT_EQ(w().home.chatbtn()->GetLabel(), "Log Into Chat.");
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.homelist()); }));
  ASSERT_TRUE(w().home.timer());
  // The timer exists but does not run, so the tick below is sent by hand; rows would not move by
  // themselves during a test.
  EXPECT_FALSE(w().home.timer()->IsRunning());
  // Its tick, were it ever started, moves the queued rows.
  queue("ticked in");
  wxTimerEvent tick(*w().home.timer());
  w().home.timer()->ProcessEvent(tick);
  EXPECT_EQ(texts(w().home.stream()), std::vector<std::string>{"ticked in"});

  // Tab goes home list, stream list, chat button, and Shift+Tab back.
  gui_test::focus(w().home.homelist());
  gui_test::press(WXK_TAB);
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.stream()); }));
  gui_test::press(WXK_TAB);
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.chatbtn()); }));
  // Going back from the button has to land on the stream, the stop before it, and not on the home
  // list.
  gui_test::press(WXK_TAB, wxMOD_SHIFT);
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.stream()); }));
}

// Set to 0 by the test that installs the handler, as the count is shared by the whole program.
int gtk_criticals = 0;  // UI thread

// Counts warnings as well as criticals, since the handler is registered for both, and prints the
// text so that a failed run shows what GTK objected to.
void count_critical(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
  ++gtk_criticals;
  std::fprintf(stderr, "GTK complained: %s\n", message);
}

// The space GtkScrolledWindow `list` would scroll through vertically: none
// when every row shows.
double scroll_range(wxWindow* list) {
  // The list's handle is the scrolled window around the rows. Its adjustment's upper end is the
  // height of the content and its page size the visible part: 240 of content in a page of 200
  // leaves 40 to scroll, and 200 in 200 leaves 0.
  auto* outer = static_cast<GtkWidget*>(list->GetHandle());
  GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(outer));
  return gtk_adjustment_get_upper(v) - gtk_adjustment_get_page_size(v);
}

// Both lists are as tall as the home list's rows need, so moving through
// them never scrolls; laying them out makes GTK complain of nothing.
TEST_F(HomeScreen, TheListsAreTallEnoughForTheirRows) {
  // Takes down the home screen made by SetUp, so that the one measured is built from the default
  // list and while the handler is counting.
  w().navigator().clear();
  g.homelist.set(appglobals::default_homelist());
  gtk_criticals = 0;
  // Installed before setup_main, because GTK may complain while the lists are being built and laid
  // out, not just when they are drawn.
  guint handler = g_log_set_handler("Gtk", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING), count_critical,
                                    nullptr);
  w().home.setup_main();
  // Five rows against the home list's eleven: the stream must get the home list's height even
  // though its own rows need less.
  for (int i = 0; i < 5; ++i) queue("stream row " + std::to_string(i));
  w().home.handle_stream();
  ASSERT_TRUE(gui_test::pump_until([&] { return w().home.homelist()->IsShownOnScreen() && w().home.stream()->GetItemCount() == 5; }));
  // Laid out as they are drawn.
  ASSERT_TRUE(gui_test::drawn(w().home.homelist()));
  // The adjustments have their final values once the lists are laid out; read earlier, a range of
  // 0 could mean that nothing had been measured yet.
  ASSERT_TRUE(gui_test::drawn(w().home.stream()));
  // Eleven rows, numbered 0 to 10, which is why ten presses of Down below reach the last one.
  ASSERT_EQ(w().home.homelist()->GetItemCount(), 11);
  // The values are floating point, so half a pixel is allowed for rounding.
  EXPECT_LE(scroll_range(w().home.homelist()), 0.5) << "the home list scrolls";
  EXPECT_LE(scroll_range(w().home.stream()), 0.5) << "the stream list scrolls";
  EXPECT_GE(w().home.stream()->GetSize().y, w().home.homelist()->GetSize().y);
  // Walking to the last row moves nothing on screen.
  gui_test::focus(w().home.homelist());
  for (int i = 0; i < 10; ++i) gui_test::press(WXK_DOWN);
  ASSERT_TRUE(gui_test::pump_until([&] { return w().home.homelist()->GetFocusedItem() == 10; }));
  auto* outer = static_cast<GtkWidget*>(w().home.homelist()->GetHandle());
  // A value of 0 is the very top: the list has not scrolled although the cursor is on its last
  // row.
  EXPECT_EQ(gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(outer))), 0.0);
  // Removed before the count is checked, so that later tests go back to GTK's usual logging.
  g_log_remove_handler("Gtk", handler);
  EXPECT_EQ(gtk_criticals, 0);
}

// F1 speaks each screen's help, word for word, wherever the focus is.// F1 speaks each screen's help, word for word, wherever the focus is.
TEST_F(HomeScreen, F1SpeaksTheHelpOfEachScreen) {
  // Empty answers are enough, since the help does not depend on the rows, but without any answer
  // the drafts and friends screens would have nothing to open with.
  server_.set_default("GET", "/api/v1/drafts", FakeResponse::json({{"drafts", reddit::Json::array()}}));
  server_.set_default("GET", "/api/v1/me/friends",
                      FakeResponse::json({{"kind", "UserList"}, {"data", {{"children", reddit::Json::array()}}}}));
  // How to reach a screen from home, and the exact words F1 must speak there.
  struct Case {
    std::function<void()> open;
    std::string help;
  };
  std::vector<Case> cases{
      {[] {},
       "This is the home screen. Use your up and down arrow keys to navigate through the home list. Press tab or "
       "shift tab to cycle through the home list, the stream and the login to chat button. For more information on "
       "the stream, consult the readme file."},
      {[] { gui_test::main_window().home.run_reddit("Learn Sounds."); },
       "this is the learn sounds screen. Press enter on a sound in the list to hear its sound. to go back, press "
       "escape, or tab to the close button and press enter on it."},
      {[] { gui_test::main_window().home.run_reddit("Drafts."); },
       "This is a list of your saved drafts. Use your arrow keys to navigate the list and press enter to open one "
       "of the drafts. Go to the end of the list to go back."},
      {[] { gui_test::main_window().home.run_reddit("Friends."); },
       "this is a list of your friendables! Navigate this list with the up and down arrows then press enter on a "
       "friend to open their profile. To add a friend, either find something they wrote, or find them using the "
       "subredditor option, then on their profile, click add friend."},
  };
  for (const Case& c : cases) {
    // The previous case may have left its screen open. A drafts panel still there after going home
    // is destroyed below and home shown in its place, so each case opens its screen from the same
    // start.
    if (w().navigator().depth() > 1) w().home.gohome();
    if (w().home.draftpanel()) {
      w().home.draftpanel()->Destroy();
      w().showpanel(w().home.homepanel());
    }
    // What going home said is said before the recording starts again.
    ASSERT_TRUE(gui_test::pump_posted());
    std::filesystem::remove(gui_test::scratch_folder() / "speech");
    c.open();
    // Every case but the first opens a screen, some once their rows are in.
    if (&c != &cases.front()) {
      ASSERT_TRUE(gui_test::pump_until([&] { return w().navigator().current() != w().home.homepanel(); }));
    }
    // A key press needs a focused window to go to. The control the new screen focused is kept, and
    // the home list is taken when nothing has the focus.
    gui_test::focus(wxWindow::FindFocus() ? wxWindow::FindFocus() : w().home.homelist());
    gui_test::press(WXK_F1);
    EXPECT_TRUE(gui_test::pump_until([&] { return !spoken().empty(); }));
    // Compares the whole recording, so the help must be spoken once and nothing else along with
    // it.
    EXPECT_EQ(spoken(), std::vector<std::string>{c.help});
  }
  // From the stream list too.
  if (w().navigator().depth() > 1) w().home.gohome();
  ASSERT_TRUE(gui_test::pump_posted());
  std::filesystem::remove(gui_test::scratch_folder() / "speech");
  gui_test::focus(w().home.stream());
  gui_test::press(WXK_F1);
  EXPECT_TRUE(gui_test::pump_until([&] { return !spoken().empty(); }));
  EXPECT_EQ(spoken(), std::vector<std::string>{cases[0].help});
}

TEST_F(HomeScreen, ScreenReaderReadsBothListsAndTheirRows) {
  // The markup characters are there on purpose: a list that took its text for markup would lose
  // the tags or fail on the ampersand.
  queue("r/cats, a <b>bold</b> & plain title");
  queue("Message from alice, - 09:05:07");
  w().home.handle_stream();
  ASSERT_TRUE(gui_test::pump_until([&] { return w().home.stream()->GetItemCount() == 2; }));
  // The tree shows the window as it is at this moment, so the rows must be in the list before it
  // is read.
  gui_test::Node tree = gui_test::atspi_tree();
  auto list_named = [&](const std::string& name) {
    // Any of four list or table roles will do, but the name must match exactly, with its full
    // stop.
    return tree.find([&](const gui_test::Node& n) {
      return (n.role == "table" || n.role == "list" || n.role == "list box" || n.role == "tree table") &&
             n.name == name;
    });
  };
  const gui_test::Node* home = list_named("Home.");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->row_names(), g.homelist.get());
  const gui_test::Node* stream = list_named("Stream.");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->row_names(),
            (std::vector<std::string>{"r/cats, a <b>bold</b> & plain title", "Message from alice, - 09:05:07"}));
  EXPECT_NE(tree.find([](const gui_test::Node& n) { return n.role == "push button" && n.name == "Log Into Chat."; }),
            nullptr);
  // Compared with an empty list rather than tested for emptiness, so a failure prints the problems
  // found.
  EXPECT_EQ(gui_test::accessibility_problems(tree), std::vector<std::string>{});
}

TEST_F(HomeScreen, QueuedRowsFollowTheStreamOrderAndOpenTheirPosts) {
  auto post = session_->submission("p1");
  // A comment carries the id of its post with a type prefix, here t3_p2. Opening the comment's row
  // must lead to post p2.
  auto reply = reddit::Comment::from_json(session_, reddit::Json(t1("c1", {{"link_id", "t3_p2"}})["data"]));
  queue("a post", post);
  queue("a message");
  w().home.handle_stream();
  EXPECT_EQ(texts(w().home.stream()), (std::vector<std::string>{"a post", "a message"}));
  // From here each new row goes in at the top and pushes the older ones down by one.
  g.streamorder.set(0);
  queue("a reply", reply);
  queue("newest");
  w().home.handle_stream();
  // "a reply" goes in at 0 above "a post" and "a message", then "newest" goes in at 0 above it,
  // which leaves the reply at 1 and the post at 2.
  EXPECT_EQ(texts(w().home.stream()), (std::vector<std::string>{"newest", "a reply", "a post", "a message"}));
  // The map goes from row number to post id, so its keys have to move with the rows. p1 was saved
  // under 0 and has been pushed down twice to 2; p2 went in at 0 and was pushed to 1. Rows without
  // an item have no entry.
  EXPECT_EQ(g.savedsubs.get(), (std::map<int, std::string>{{1, "p2"}, {2, "p1"}}));
  EXPECT_EQ(boxes.second.size(), 0u);

  // Enter on a row without a post does nothing at all.
  gui_test::focus(w().home.stream());
  // Row 3 is "a message", queued without an item and so absent from savedsubs.
  w().home.stream()->Focus(3);
  gui_test::press(WXK_RETURN);
  // The checks below expect nothing to have happened, which proves something only once the key has
  // arrived and any work it posted has run.
  ASSERT_TRUE(gui_test::keys_reached([] {}));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(loads_running() + actions_running(), 0);
  EXPECT_TRUE(spoken().empty());
  EXPECT_TRUE(w().home.homepanel()->IsShown());
  // A row with a post opens it; closing it comes back to the row.
  server_.set_default("GET", "/comments/p2",
                      FakeResponse::json(nlohmann::json::array({listing({t3("p2")}), listing({})})));
  // Row 1 is the reply, so the thread that opens must be its post, p2.
  w().home.stream()->Focus(1);
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::pump_until([&] { return w().thread.postpanel() && w().thread.postpanel()->IsShown(); }));
  EXPECT_EQ(w().thread.actual(), 4);
  EXPECT_EQ(w().thread.post()->id(), "p2");
  EXPECT_FALSE(w().home.homepanel()->IsShown());
  gui_test::press(WXK_ESCAPE);
  EXPECT_TRUE(gui_test::pump_until([&] { return w().home.homepanel()->IsShown() && focus_is(w().home.stream()); }));
  // Coming back must not rebuild the stream or move its cursor, or the user would lose the place
  // in the list.
  EXPECT_EQ(w().home.stream()->GetFocusedItem(), 1);
  EXPECT_EQ(texts(w().home.stream()), (std::vector<std::string>{"newest", "a reply", "a post", "a message"}));
}

TEST_F(HomeScreen, WithoutAHomeScreenTheRowsWait) {
  // Without the panel there is no stream list to put rows in. handle_stream has to notice that and
  // leave the queue untouched, not drain it.
  w().home.homepanel()->Destroy();
  queue("kept for the next login");
  w().home.handle_stream();
  EXPECT_EQ(boxes.second.size(), 1u);
}

TEST_F(HomeScreen, AltDigitRunsTheStoredEntryWithoutMovingTheSelection) {
  gui_test::focus(w().home.homelist());
  gui_test::press('1', wxMOD_ALT);  // Learn Sounds.
  // Waits for both the list and the shown panel, as the list may exist a moment before its screen
  // is the one in front.
  ASSERT_TRUE(gui_test::pump_until([&] { return w().home.soundslist() && dynamic_cast<LearnSoundsScreen*>(w().shown_panel()); }));
  EXPECT_FALSE(w().home.homepanel()->IsShown());
  EXPECT_EQ(w().home.homelist()->GetFocusedItem(), 0);

  // The learn-sounds list plays each cue of the pack.
  EXPECT_EQ(texts(w().home.soundslist()), (std::vector<std::string>{"Misspelling", "clear vote", "up vote", "down vote",
                                                              "new comment", "new message", "new submission"}));
  gui_test::focus(w().home.soundslist());
  // Waits for each cue to be recorded before the next Enter, so the order of the recording is the
  // order of the rows.
  for (long row = 0; row < 7; ++row) {
    w().home.soundslist()->Focus(row);
    gui_test::press(WXK_RETURN);
    gui_test::pump_until([&] { return played().size() == static_cast<std::size_t>(row + 1); });
  }
  // Labels and file names differ in places: the row "Misspelling" plays badword.ogg.
  EXPECT_EQ(played(), (std::vector<std::string>{
                          "sounds/packs/default/badword.ogg", "sounds/packs/default/clearvote.ogg",
                          "sounds/packs/default/upvote.ogg", "sounds/packs/default/downvote.ogg",
                          "sounds/packs/default/new_comment.ogg", "sounds/packs/default/new_message.ogg",
                          "sounds/packs/default/new_submission.ogg"}));

  // Close. goes back home with the focus in the home list.
  gui_test::press(WXK_TAB);
  // The cast gives null when nothing or some other kind of control has the focus, and the wait
  // simply goes on.
  ASSERT_TRUE(gui_test::pump_until([&] {
    auto* button = dynamic_cast<wxButton*>(wxWindow::FindFocus());
    return button && button->GetLabel() == "Close.";
  }));
  gui_test::press(' ');
  // A depth of 1 means that the home screen alone is left in the navigator.
  EXPECT_TRUE(gui_test::pump_until([&] { return w().navigator().depth() == 1 && w().home.homepanel()->IsShown(); }));
  EXPECT_EQ(w().shown_panel(), w().home.homepanel());
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.homelist()); }));
}

TEST_F(HomeScreen, AltDigitPastTheListAndUnknownItemsAreNotSilentOrHarmful) {
  // Seven entries counted from 1: Alt+4 is "My Profile.", Alt+6 is "Exit." and Alt+9 is past the
  // end.
  g.homelist.set({"Learn Sounds.", "Drafts.", "Friends.", "My Profile.", "Front Page.", "Exit.", "Logout."});
  // The rows are made in setup_main, so the home screen is taken down and built again to pick up
  // the new list.
  w().home.homepanel()->Destroy();
  w().home.setup_main();
  gui_test::focus(w().home.homelist());
  gui_test::press('6', wxMOD_ALT);  // "Exit.": no item, nothing happens
  gui_test::press('9', wxMOD_ALT);  // there is no ninth entry
  // An item whose screen is missing (its route left empty) says so.
  auto profile = std::exchange(routes().directory, nullptr);
  gui_test::press('4', wxMOD_ALT);
  EXPECT_TRUE(gui_test::pump_until([&] { return spoken().size() >= 2; }));
  // The routes are shared by the whole program and later tests need this one. The wait above is an
  // EXPECT, so a failure there still reaches this line.
  routes().directory = profile;
  // An exact match of two sentences, which also shows that Alt+6 said nothing.
  EXPECT_EQ(spoken(), (std::vector<std::string>{"There is no home item 9.", "Not available yet: My Profile."}));
  EXPECT_TRUE(w().home.homepanel()->IsShown());
}

// The list has no "Back." row; Escape goes home, as its help says.
TEST_F(HomeScreen, LearnSoundsGoesHomeWithEscape) {
  w().home.run_reddit("Learn Sounds.");
  ASSERT_TRUE(gui_test::pump_until([&] { return w().home.soundslist() && focus_is(w().home.soundslist()); }));
  gui_test::press(WXK_ESCAPE);
  // Closing the screen must also reset the pointer to its list, or soundslist() would go on
  // pointing at a destroyed control.
  EXPECT_TRUE(gui_test::pump_until([&] { return !w().home.soundslist() && w().home.homepanel()->IsShown(); }));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.homelist()); }));
}

// A cue the pack lacks is said on every Enter, and logged once.
TEST_F(HomeScreen, LearnSoundsSaysAMissingCueEachTimeAndLogsItOnce) {
  // The log callback below holds this by reference, so the callback has to be taken out again
  // before the test ends.
  std::vector<std::string> logged;
  logging::set_error_output_for_tests([&](std::string_view line) { logged.emplace_back(line); });
  // The pack's name becomes part of the path of each cue, which is how the log lines are
  // recognised further down.
  g.pack.set("a pack without its cues");
  w().home.run_reddit("Learn Sounds.");
  ASSERT_TRUE(gui_test::pump_until([&] { return w().home.soundslist() && focus_is(w().home.soundslist()); }));
  w().home.soundslist()->Focus(2);  // "up vote"
  const std::string missing = "This sound is missing from your sound pack.";
  // The count must equal the number of presses, so the second Enter has to speak again even though
  // the same cue was already reported.
  for (int press = 1; press <= 2; ++press) {
    gui_test::press(WXK_RETURN);
    EXPECT_TRUE(gui_test::pump_until([&] {
      auto said = spoken();
      return std::count(said.begin(), said.end(), missing) == press;
    }))
        << testing::PrintToString(spoken());
  }
  logging::set_error_output_for_tests(nullptr);
  g.pack.set("default");
  EXPECT_TRUE(played().empty());
  std::size_t lines = 0;
  // Other lines may be logged meanwhile, so just those naming this cue's path are counted.
  for (const auto& line : logged)
    if (line.find("sounds/packs/a pack without its cues/upvote.ogg") != std::string::npos) ++lines;
  EXPECT_EQ(lines, 1u) << testing::PrintToString(logged);
}

TEST_F(HomeScreen, LearnSoundsRefusedWithSoundsOff) {
  g.msp.set(true);  // the message is spoken instead of shown
  g.pack.set("No sounds.");
  w().home.run_reddit("Learn Sounds.");
  g.msp.set(false);
  // The title and the text of the message are spoken as one, joined by a colon. No wait is needed,
  // since the refusal is spoken before run_reddit returns.
  EXPECT_EQ(spoken(), std::vector<std::string>{"Uh oh!: You have selected for no sounds to be played."});
  EXPECT_TRUE(w().home.homepanel()->IsShown());
  EXPECT_EQ(w().navigator().depth(), 1u);
}

TEST_F(HomeScreen, InboxCountRelabelsTheFirstInboxRowOnly) {
  // Two rows begin with "Inbox", so matching on the start of the text alone would find both; the
  // first is the one to relabel.
  g.homelist.set({"Drafts.", "Inbox.", "Inbox, again"});
  w().home.homepanel()->Destroy();
  w().home.setup_main();
  // Two messages and one comment reply are unread, and all three count.
  server_.set_default("GET", "/message/unread", FakeResponse::json(listing({t4("m1"), t1("c1"), t4("m2")})));
  // Runs on a thread of its own while the join holds up the UI thread, so refresh_inbox must not
  // wait for the UI thread or both would hang. The new label shows once events are pumped again.
  std::thread([] { gui_test::main_window().home.refresh_inbox(); }).join();
  EXPECT_TRUE(gui_test::pump_until([&] { return w().home.homelist()->GetItemText(1) == "Inbox, 3"; }));
  EXPECT_EQ(w().home.homelist()->GetItemText(2), "Inbox, again");
  // The relabelled row still opens the inbox item.
  server_.set_default("GET", "/message/unread", FakeResponse::json(listing({})));
  // With nothing unread the number goes away altogether. The row now reads "Inbox, 3", so it has
  // to be found again under its changed label.
  std::thread([] { gui_test::main_window().home.refresh_inbox(); }).join();
  EXPECT_TRUE(gui_test::pump_until([&] { return w().home.homelist()->GetItemText(1) == "Inbox"; }));
}

// An unread count that has not moved since the last leaves the inbox row
// alone: relabelled anyway, every half minute, the home list would be drawn
// and the screen laid out again.
TEST_F(HomeScreen, AnUnchangedInboxCountLeavesTheRowAlone) {
  g.homelist.set({"Drafts.", "Inbox."});
  w().home.homepanel()->Destroy();
  w().home.setup_main();
  auto refresh = [] { std::thread([] { gui_test::main_window().home.refresh_inbox(); }).join(); };
  server_.set_default("GET", "/message/unread", FakeResponse::json(listing({t4("m1"), t4("m2")})));
  refresh();
  // The first count has to be on the row before the signal is connected, or this change would be
  // counted with the later ones.
  ASSERT_TRUE(gui_test::pump_until([&] { return w().home.homelist()->GetItemText(1) == "Inbox, 2"; }));
  // The handle is the scrolled window, its child the tree view, and the model behind that emits
  // "row-changed" when a row is written, even with the same text.
  auto* outer = static_cast<GtkWidget*>(w().home.homelist()->GetHandle());
  GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(outer))));
  int changed = 0;
  // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK can cast; a
  // lambda object can't be cast that way.
  auto count = +[](GtkTreeModel*, GtkTreePath*, GtkTreeIter*, gpointer n) { ++*static_cast<int*>(n); };
  const gulong handler = g_signal_connect(model, "row-changed", G_CALLBACK(count), &changed);

  refresh();
  // Lets any relabelling that was posted run first; otherwise a count of 0 would only show that it
  // was still waiting.
  EXPECT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(changed, 0);
  // A new count still relabels it, once.
  server_.set_default("GET", "/message/unread", FakeResponse::json(listing({t4("m1"), t4("m2"), t1("c1")})));
  refresh();
  EXPECT_TRUE(gui_test::pump_until([&] { return w().home.homelist()->GetItemText(1) == "Inbox, 3"; }));
  // Exactly one: writing the row twice for a single new count would also draw the list more often
  // than needed.
  EXPECT_EQ(changed, 1);
  // The handler writes to a local variable, so it must be gone before the test returns.
  g_signal_handler_disconnect(model, handler);
}

TEST_F(HomeScreen, AltTExpandsATweetInTheFocusedStreamRow) {
  FakeServer tweets;
  tweets.set_default("GET", "/status/20", FakeResponse::json({{{"username", "jo"}, {"renderedContent", "hi"}}}));
  // One copy is changed and the other kept, because the settings are shared with the rest of the
  // program and are put back at the end.
  settings::Settings s = settings::get();
  settings::Settings saved = s;
  s.tweet_url = tweets.base_url() + "/status";
  settings::replace(s);
  queue("first row");
  // The link sits in the middle of the text and has a query after the number. The whole link must
  // be replaced, "?s=1" included, with the words on both sides kept, while the lookup asks for
  // /status/20.
  queue("Comment on thread T: see https://twitter.com/jo/status/20?s=1 now");
  w().home.handle_stream();
  // Sets the stream's current row, which it keeps while the keyboard focus is in the home list.
  w().home.stream()->Focus(1);
  gui_test::focus(w().home.homelist());  // the key acts on the stream whatever has the focus
  gui_test::press('t', wxMOD_ALT);
  EXPECT_TRUE(gui_test::pump_until([&] { return w().home.stream()->GetItemText(1) == "Comment on thread T: see jo: hi now"; }));
  EXPECT_EQ(w().home.stream()->GetItemText(0), "first row");
  EXPECT_EQ(tweets.request_count(), 1u);
  // A row without a link changes nothing and says nothing (whatever was
  // said before does not count).
  std::filesystem::remove(gui_test::scratch_folder() / "speech");
  w().home.stream()->Focus(0);
  gui_test::press('t', wxMOD_ALT);
  ASSERT_TRUE(gui_test::keys_reached([] {}));
  // Waits until no load or action is left, since a lookup started by mistake could otherwise
  // finish after the checks.
  ASSERT_TRUE(gui_test::pump_until([] { return loads_running() + actions_running() == 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(w().home.stream()->GetItemText(0), "first row");
  EXPECT_EQ(tweets.request_count(), 1u);
  EXPECT_TRUE(spoken().empty()) << testing::PrintToString(spoken());
  // A lookup that fails leaves the row and says so.
  tweets.set_default("GET", "/status/21", FakeResponse::json(nlohmann::json::object(), 404));
  // With the stream order at 1 this row is added at the end, as row 2. Here the link is the whole
  // end of the text, with nothing after it.
  queue("see https://twitter.com/jo/status/21");
  w().home.handle_stream();
  w().home.stream()->Focus(2);
  gui_test::press('t', wxMOD_ALT);
  EXPECT_TRUE(gui_test::pump_until([&] { return !spoken().empty(); }));
  // Looks at the last sentence, so something said before the lookup failed does not matter.
  EXPECT_EQ(spoken().back(), "I couldn't fetch that tweet.");
  EXPECT_EQ(w().home.stream()->GetItemText(2), "see https://twitter.com/jo/status/21");
  settings::replace(saved);
}

TEST_F(HomeScreen, DraftsLoadBeforeBackAndBackGoesHome) {
  server_.set_default("GET", "/api/v1/drafts",
                      FakeResponse::json({{"drafts",
                                           {{{"id", "d1"}, {"title", "First"}, {"body", "x"}},
                                            {{"id", "d2"}, {"title", "Second"}, {"body", "y"}}}}}));
  gui_test::focus(w().home.homelist());
  gui_test::press('2', wxMOD_ALT);  // Drafts.
  // Three rows are the two drafts and "Back.", so the wait ends when the whole load is in.
  ASSERT_TRUE(gui_test::pump_until([&] { return w().home.drafts() && w().home.drafts()->GetItemCount() == 3; }));
  EXPECT_EQ(texts(w().home.drafts()), (std::vector<std::string>{"First", "Second", "Back."}));
  // "Back." is a row without an entry: three rows, two drafts, with equal indexes up to the last
  // draft.
  EXPECT_EQ(g.drafts.size(), 2u);
  // The user came for the drafts: the cursor is on the first, not on "Back.".
  EXPECT_EQ(w().home.drafts()->GetFocusedItem(), 0);
  EXPECT_TRUE(w().home.drafts()->IsSelected(0));
  EXPECT_FALSE(w().home.homepanel()->IsShown());
  gui_test::focus(w().home.drafts());
  // Row 2 is "Back.", the one after both drafts.
  w().home.drafts()->Focus(2);
  gui_test::press(WXK_RETURN);
  // The drafts panel must be gone and not merely hidden, as its pointer is what tells whether the
  // screen is open.
  EXPECT_TRUE(gui_test::pump_until([&] { return !w().home.draftpanel() && w().home.homepanel()->IsShown(); }));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.homelist()); }));
}

TEST_F(HomeScreen, FriendsListedThenEscapeGoesHome) {
  server_.set_default("GET", "/api/v1/me/friends",
                      FakeResponse::json({{"kind", "UserList"},
                                          {"data", {{"children", {{{"name", "zed"}, {"id", "t2_1"}},
                                                                  {{"name", "amy"}, {"id", "t2_2"}}}}}}}));
  w().home.run_reddit("Friends.");
  // The list does not exist until the answer is in and is then built with its rows, so its texts
  // can be read at once without a further wait.
  ASSERT_TRUE(gui_test::pump_until([&] { return w().home.rlist() != nullptr; }));
  // The names keep the order of the answer, "zed" before "amy"; sorting them would fail here.
  EXPECT_EQ(texts(w().home.rlist()), (std::vector<std::string>{"zed", "amy", "Back."}));
  EXPECT_EQ(w().home.rlist()->GetFocusedItem(), 0);
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.rlist()); }));
  gui_test::press(WXK_ESCAPE);
  EXPECT_TRUE(gui_test::pump_until([&] { return w().navigator().depth() == 1 && w().home.homepanel()->IsShown(); }));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.homelist()); }));
}

TEST_F(HomeScreen, FriendsFetchFailureLeavesBackOnly) {
  // With this on, a message is spoken where a box would otherwise wait for someone to close it.
  g.msp.set(true);
  server_.set_default("GET", "/api/v1/me/friends", FakeResponse::text("down", 500));
  w().home.run_reddit("Friends.");
  const std::string failure = "An error occurred while fetching your friends.";
  // Searches inside each sentence, because a message may be spoken together with its title and
  // after other announcements.
  EXPECT_TRUE(gui_test::pump_until([&] {
    for (const std::string& s : spoken())
      if (s.find(failure) != std::string::npos) return true;
    return false;
  }));
  g.msp.set(false);
  ASSERT_TRUE(gui_test::pump_until([&] { return w().home.rlist() != nullptr; }));
  // A failed fetch still opens the screen, with "Back." as a way out, so the user is not left on a
  // half-opened one.
  EXPECT_EQ(texts(w().home.rlist()), std::vector<std::string>{"Back."});
  auto said = spoken();
  // A slow answer is first announced as awaited.
  std::erase(said, std::string("Loading your friends."));
  // The failure must be spoken once. Stops the test when the count is wrong, as the next line
  // reads the first element.
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("An error occurred while fetching your friends."), std::string::npos) << said[0];
  w().home.rlist()->Focus(0);
  gui_test::focus(w().home.rlist());
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::pump_until([&] { return w().navigator().depth() == 1 && w().home.homepanel()->IsShown(); }));
}

// A list shown before its rows came would be read as "Back." with a count
// of one, and the rows that come later are never read: the screen reader's
// first words for each list are its name, all its rows and the first.
TEST_F(HomeScreen, AListIsFirstReadWithItsRowsAndTheirCount) {
  using Json = reddit::Json;
  // The item to open, the answer to give it, and what a screen reader must be told first: the
  // list's name, its number of rows and the row in focus.
  struct Case {
    const char* item;
    std::function<void()> serve;
    gui_test::ListFocus first;
  };
  // Each item comes once with two entries and once with none to show. "Back." is part of the
  // count, so two entries are read as 3 rows and a failed or empty answer as 1.
  const Case cases[] = {
      {"Friends.",
       [this] {
         server_.set_default("GET", "/api/v1/me/friends",
                             FakeResponse::json({{"kind", "UserList"},
                                                 {"data", {{"children", {{{"name", "zed"}, {"id", "t2_1"}},
                                                                         {{"name", "amy"}, {"id", "t2_2"}}}}}}}));
       },
       {"Friends.", 3, "zed"}},
      {"Friends.", [this] { server_.set_default("GET", "/api/v1/me/friends", FakeResponse::text("down", 500)); },
       {"Friends.", 1, "Back."}},
      {"Drafts.",
       [this] {
         server_.set_default("GET", "/api/v1/drafts",
                             FakeResponse::json({{"drafts",
                                                  {{{"id", "d1"}, {"title", "First"}, {"body", "x"}},
                                                   {{"id", "d2"}, {"title", "Second"}, {"body", "y"}}}}}));
       },
       {"Drafts.", 3, "First"}},
      {"Drafts.", [this] { server_.set_default("GET", "/api/v1/drafts", FakeResponse::json({{"drafts", Json::array()}})); },
       {"Drafts.", 1, "Back."}},
  };
  g.msp.set(true);  // a failure is spoken, not shown in a box
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.first));
    // Each case starts with the focus on the home list, so that opening the screen really moves
    // the focus and gives the reader something to announce.
    w().home.gohome();
    ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.homelist()); }));
    c.serve();
    // A new log for each case, started before the screen opens: two cases share each list name,
    // and the second must not find the words of the first.
    gui_test::ListFocusLog log;
    w().home.run_reddit(c.item);
    // Must hold before the next line, which reads the optional without checking it.
    ASSERT_TRUE(gui_test::pump_until([&] { return log.first(c.first.name).has_value(); }));
    EXPECT_EQ(*log.first(c.first.name), c.first);
  }
  g.msp.set(false);
}

}  // namespace
