// The post list driven through the real main window under Xvfb, on a fake
// Reddit: opening it from each home item and from other screens, what the
// screen reader finds, keys, cues, and what Reddit received.

#include <gtest/gtest.h>
#include <wx/button.h>

#include <map>
#include <optional>
#include <thread>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "platform/sound/sound.h"
#include "platform/speech/speech.h"
#include "program/toolkit/a11y.h"
#include "program/core/action.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/core/module_globals.h"
#include "program/frame/prompt.h"
#include "program/core/routes.h"
#include "program/frame/screen.h"
#include "program/core/sortchoice.h"
#include "program/listing/bars_screens.h"
#include "program/listing/post_list_screen.h"
#include "program/listing/search_dialog.h"
#include "program/core/votes.h"
#include "program/window/mywin.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"
#include "tests/support/route_fakes.h"

using namespace listing;

namespace {

using appglobals::g;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using testing_support::listing;
using testing_support::t3;
using testing_support::t5;
using namespace std::chrono_literals;

// Returns the text of each row from top to bottom, the trailing "Load More." and "Back." rows
// included, so a comparison against it checks the posts, their order and the fixed rows in one
// step.
std::vector<std::string> texts(ListView* list) {
  std::vector<std::string> out;
  for (long i = 0; i < list->GetItemCount(); ++i) out.push_back(list->GetItemText(i));
  return out;
}

// Starts from default fields and lets `extra` replace or add to them key by key. post("f",
// {{"subreddit", "cats"}}) keeps the title "post f" and the author "poster" but swaps the
// subreddit "test" for "cats". With the fixture's format "%title by %author" the row then reads
// "post f by poster", which is where the expected strings in the tests come from.
json post(const std::string& id, json extra = json::object()) {
  json data = {{"title", "post " + id}, {"author", "poster"}, {"subreddit", "test"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) data[it.key()] = it.value();
  return t3(id, data);
}

// Keeps the order and any repeated id as given: the paging test passes {"a", "b", "a"} and needs
// both copies of "a" in the served page.
std::vector<json> posts(const std::vector<std::string>& ids) {
  std::vector<json> out;
  for (const auto& id : ids) out.push_back(post(id));
  return out;
}

// A stand-in for the screen another subsystem opens a post list from.
class OpenerScreen : public Screen {
 public:
  // Builds a one-row list and registers it as the screen's first focus. The return tests depend on
  // that: after Escape or "Back." they wait until this list, not merely this screen, holds the
  // focus again.
  explicit OpenerScreen(wxWindow* parent, const std::string& name) : Screen(parent, "Opener help.") {
    list = new ListView(this, name);
    list->AppendItem("a subreddit");
    list->Focus(0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list, 1, wxEXPAND);
    SetSizer(sizer);
    set_first_focus(list);
  }
  // Public so that a test can check the focus against it. It is a child window of the screen, so
  // wxWidgets deletes it together with the screen and the pointer must not be used after that.
  ListView* list;
};

// A listing source without the sort "rising": its listing cannot be made.
class WithoutRising : public reddit::ListingSource {
 public:
  // Wraps a real subreddit source. Apart from the one refused sort, what it lists comes from the
  // wrapped subreddit, so the fake server's answers for that subreddit apply here too.
  explicit WithoutRising(reddit::SubredditPtr sub) : sub_(std::move(sub)) {}

 protected:
  // Called with the name of the sort wanted. "rising" throws before a listing exists, so that
  // failure happens without any request to the server, unlike a sort that Reddit answers with an
  // error. Other sorts are passed on with their parameters: "new" on the wrapped r/test ends at
  // /r/test/new.
  reddit::ListingPtr make_sorted(const std::string& sort, reddit::ListingParams params) const override {
    // The failed-sort test looks for this exact text as the cause inside the spoken message, so
    // the two must change together.
    if (sort == "rising") throw reddit::ClientException("no rising here");
    return sub_->sorted(sort, std::move(params));
  }

 private:
  reddit::SubredditPtr sub_;
};

// The modal dialog now running, if any.
// Runs `steps` in the next modal dialog of kind D titled `title` (any title
// when empty), as the user would; a dialog the steps did not close fails
// the test and is closed, so a failure cannot hang it.
template <class D>
void in_dialog(const std::string& title, std::function<void(D*)> steps) {
  // Only registers the steps, so call it before the key or call that opens the dialog: a modal
  // dialog runs its own event loop, and code placed after the opening would wait until it closed.
  // `steps` is copied into the handler because the handler runs after this function has returned.
  // Whatever `steps` captures by reference must still exist when the dialog appears.
  gui_test::when_dialog_if(
      [](wxDialog& d) { return dynamic_cast<D*>(&d) && d.IsModal(); }, title,
      [steps](wxDialog& shown) {
        // A weak reference becomes null when the dialog is destroyed, so the check scheduled below
        // can tell a dialog that is gone from one still open. It is taken before the steps run,
        // since they may close the dialog.
        wxWeakRef<wxDialog> d(&shown);
        steps(dynamic_cast<D*>(&shown));
        // Runs after the time limit, not straight after the steps, because the keys they press
        // take effect through the event loop. A dialog that has been destroyed or is no longer
        // modal by then needs nothing. Otherwise the failure is recorded and EndModal returns
        // control to the code that opened the dialog, so the test can go on to its end.
        gui_test::run_later([d] {
          if (d && d->IsModal()) {
            ADD_FAILURE() << "the dialog stayed open";
            d->EndModal(wxID_CANCEL);
          }
        }, gui_test::kLimit);
      });
}

// Whether no dialog of kind D is left, shown or waiting to be destroyed.
template <class D>
bool no_dialog() {
  // Looks through the wxWidgets list of top-level windows, which a window leaves on being deleted
  // and not on being hidden. This makes it a stricter wait than asking whether a dialog is still
  // modal: a closed dialog that awaits deletion still counts here.
  return std::none_of(wxTopLevelWindows.begin(), wxTopLevelWindows.end(),
                      [](wxWindow* w) { return dynamic_cast<D*>(w) != nullptr; });
}

// Presses a dialog's button by its keyboard, once it has the focus.
void press_button(wxWindow* button) {
  // The space key goes to whichever window has the focus, and a focus change arrives through the
  // event loop. Hence the wait between asking for the focus and pressing the key.
  gui_test::focus(button);
  gui_test::pump_until([button] { return wxWindow::FindFocus() == button; });
  gui_test::press(WXK_SPACE);
}

// Fixture that joins one fake server and one logged-in session to the application's main window.
// Speech, sounds and message boxes are redirected to recordings the tests read back. The window,
// the globals in `g`, the routes and the job queue live longer than a test, so whatever a test
// changes there must be put back by TearDown or by the test itself.
class PostList : public testing::Test {
 protected:
  // The order matters. Recordings are chosen and emptied first, the server's answers are set
  // before the session opens and before the home screen is built, and the preferences are in place
  // before any list can be opened.
  void SetUp() override {
    speech::select("record:" + (gui_test::scratch_folder() / "speech").string());
    sound::select("record:" + (gui_test::scratch_folder() / "sound").string());
    // Tests compare what was spoken and played from the start of the recording, so leftovers of an
    // earlier test would count as their own. Removing a file that does not exist is no error.
    std::filesystem::remove(gui_test::scratch_folder() / "speech");
    std::filesystem::remove(gui_test::scratch_folder() / "sound");
    w();  // the window fills the routes
    // A copy of the real routes. The tests put fakes over some of them, and TearDown writes this
    // copy back.
    saved_routes_ = routes();
    testing_support::serve_tokens(server_);
    // This name makes "tester" the logged-in user. The paths under /user/tester and the
    // multireddit paths depend on it, and so does the vote test's post by "tester", which is
    // expected to count as the user's own.
    server_.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "tester"}}));
    // The values here are what the tests later expect: the title "Test subreddit" becomes the
    // list's accessible name, the enabled wiki goes with the "Wiki." button, and the false
    // moderator flag reappears in the post menu that the flair test receives.
    server_.set_default("GET", "/r/test/about",
                        FakeResponse::json(t5("test", {{"title", "Test subreddit"},
                                                       {"wiki_enabled", true},
                                                       {"user_is_moderator", false},
                                                       {"name", "t5_te5t"},
                                                       {"id", "te5t"}})));
    // No flairs and no collections by default. The test that reads the button captions expects
    // exactly "New Post.", "Search.", "Wiki." and "Rules."; a test that needs "View a collection."
    // serves a collection before it opens the list.
    server_.set_default("POST", "/r/test/api/flairselector", FakeResponse::json({{"choices", json::array()}}));
    server_.set_default("GET", "/api/v1/collections/subreddit_collections", FakeResponse::json(json::array()));
    // The page most tests start from. It gives five rows: posts a, b and c on rows 0 to 2, "Load
    // More." on row 3 and "Back." on row 4. The row numbers given to Focus in the tests are
    // counted from this.
    server_.set_default("GET", "/r/test/new", FakeResponse::json(listing(posts({"a", "b", "c"}))));
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    g.reddit.set(session_);
    g.homelist.set({"Front Page.", "Logout."});
    g.pack.set("default");
    // Turns post a into the row "post a by poster". TearDown sets the longer format with the flair
    // again, so a test that expects a flair in its row would have to set its own.
    g.postformat.set("%title by %author");
    g.msp.set(true);  // information boxes are spoken, so the recorder hears them
    // Keeps the cue for posts with comments silent, so a test that counts sounds hears just its
    // own. The vote test turns it on.
    g.hasmore1.set(false);
    // Sort "new" with no time filter: that is why a first fill of r/test asks for /r/test/new in
    // the tests that do not change it.
    g.sort_preference.set(appglobals::SortChoice{"new", std::nullopt});
    w().set_more_cue(sound::Cue::load("sounds/packs/default/hasmore.ogg"));
    // Replaces the message box with a recorder that returns at once. A real box would wait for a
    // user. The entry is "caption: message", for example "Confirmation.: Are you sure you wish to
    // delete this submission?", and the answer is whatever box_answer_ holds at that moment.
    set_message_box_for_tests([this](const std::string& message, const std::string& caption, long) {
      boxes_.push_back(caption + ": " + message);
      return box_answer_;
    });
    w().home.setup_main();
  }
  // Undoes SetUp in an order that matters. The box recorder goes first because it captures this
  // fixture. Clearing the screens comes before the wait for loads and actions to end, since those
  // may still be talking to server_, which is destroyed with the fixture. Only then are the
  // routes, the session and the preferences reset. Emptying the job queue last keeps a vote that
  // was queued but not run out of the next test.
  void TearDown() override {
    set_message_box_for_tests({});
    w().navigator().clear();
    gui_test::pump_until([] { return loads_running() == 0 && actions_running() == 0; });
    routes() = saved_routes_;
    g.reddit.set(nullptr);
    g.msp.set(false);
    g.postformat.set("%flair %title by %author");
    thread_pool.main.replace({});
  }

  static window::Mywin& w() { return gui_test::main_window(); }
  // Null when no post list exists. Tests that use the result directly have first waited for
  // list_shown(), which makes the null check.
  PostListScreen* list() const { return w().listing.post_list(); }
  // Three conditions together: the list exists, it is the panel the main window shows, and it is
  // visible. A list that exists under another screen, such as the rules, does not count.
  bool list_shown() const {
    PostListScreen* s = list();
    return s && w().shown_panel() == s && s->IsShown();
  }
  // Compares with the focus wxWidgets reports at this moment. Since the focus moves through the
  // event loop, tests usually poll this inside pump_until.
  bool focus_is(wxWindow* window) const { return wxWindow::FindFocus() == window; }
  // Reads the recording again on each call and returns all that was said since the file was last
  // removed. A test that must tell a new message from an old one removes the file first or
  // compares counts.
  std::vector<std::string> spoken() const {
    std::vector<std::string> out;
    for (const auto& s : speech::read_recording((gui_test::scratch_folder() / "speech").string())) out.push_back(s.text);
    return out;
  }
  // Matches a whole utterance, not a part of one. Where a message carries extra information after
  // its text, the tests search spoken() for a substring instead.
  bool heard(const std::string& text) const {
    auto all = spoken();
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  // The sound files in the order they were played, which lets the vote test check that the
  // comments cue comes before the vote cue.
  std::vector<std::string> played() const {
    std::vector<std::string> out;
    for (const auto& p : sound::read_recording((gui_test::scratch_folder() / "sound").string())) out.push_back(p.path);
    return out;
  }
  void forget_sounds() { std::filesystem::remove(gui_test::scratch_folder() / "sound"); }
  // Opens r/test over whatever screen is current, as another subsystem does.
  void open_test(int backto = 0) {
    // The two empty fields leave the name to the subreddit itself, so the list is called "Test
    // subreddit"; the front page tests fill them with "Front Page." instead. g.subr is set first
    // because the call below takes its value from there.
    g.subr.set(appglobals::PostSource{session_->subreddit("test"), std::nullopt, std::nullopt});
    routes().listing->browse_sub(*g.subr.get(), backto, std::nullopt);
    ASSERT_TRUE(gui_test::pump_until([&] { return list_shown(); }));
    // Keys go to the focused window, so a test may press one only after this wait. An ASSERT here
    // leaves just this helper, not the test that called it. That is why most callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(list()->creddit()); }));
  }
  // Runs the votes the scheduler would run, off the UI thread.
  void run_queued_jobs() {
    // Takes the queued jobs, empties the queue and runs them in order on another thread. The join
    // means that the requests the jobs make themselves have been sent when this returns. It also
    // blocks the UI thread meanwhile, so a job that waited for the UI thread would hang. Results
    // the jobs post back arrive only once events are pumped, which is why callers wait after this.
    auto jobs = thread_pool.main.snapshot();
    thread_pool.main.replace({});
    std::thread([jobs] {
      for (const auto& job : jobs) job->run();
    }).join();
  }
  wxButton* button(const std::string& label) const {
    // The label must match exactly. A caption that is not there gives null, which click() turns
    // into a test failure.
    for (wxButton* b : list()->buttons())
      if (b->GetLabel() == label) return b;
    return nullptr;
  }
  void click(wxButton* b) {
    ASSERT_NE(b, nullptr);
    // Sends the button event straight to the button's handlers, without mouse or keyboard. The
    // focus is not moved by the click itself, so any change of focus afterwards comes from what
    // the handler did.
    wxCommandEvent e(wxEVT_BUTTON, b->GetId());
    e.SetEventObject(b);
    b->ProcessWindowEvent(e);
  }

  // Declared before session_ so that it is destroyed after it: members go in reverse order, and
  // the session is configured with this server.
  FakeServer server_;
  reddit::RedditPtr session_;
  // The routes as the main window filled them, written back by TearDown.
  Routes saved_routes_;
  // A chooser that a case of a table puts in for the rest of the test.
  std::optional<testing_support::ChoosersFake> choosers_;
  // One "caption: message" entry for each message box asked, in order.
  std::vector<std::string> boxes_;
  // What the recorded message box answers. It starts as yes; a test sets wxNO to check that
  // refusing does nothing.
  int box_answer_ = wxYES;
};

// Each table row runs the same trip: open the item from the home list, check the name, the rows,
// the return code and the request, then press Escape and expect the home list focused again.
// Because a case ends where the next one starts, an Escape that fails also disturbs the cases
// after it.
TEST_F(PostList, EachHomeItemOpensItsListAndEscapeComesHome) {
  server_.set_default("GET", "/new", FakeResponse::json(listing({post("f", {{"subreddit", "cats"}})})));
  server_.set_default("GET", "/r/all/new", FakeResponse::json(listing(posts({"r"}))));
  server_.set_default("GET", "/r/all/search", FakeResponse::json(listing(posts({"s"}))));
  server_.set_default("GET", "/user/tester/saved", FakeResponse::json(listing(posts({"v"}))));
  server_.set_default("GET", "/user/tester/upvoted", FakeResponse::json(listing(posts({"u"}))));
  server_.set_default("GET", "/user/tester/submitted", FakeResponse::json(listing(posts({"m"}))));
  struct Case {
    const char* item;
    const char* name;
    const char* row;
    const char* path;
    // The parameters the request must carry. An empty list means that none are checked, not that
    // there must be none; the saved and upvoted lists use that.
    std::vector<std::pair<std::string, std::string>> query;
  };
  const Case cases[] = {
      {"Front Page.", "Front Page.", "cats, post f by poster", "/new", {{"limit", "50"}}},
      {"r/all", "All.", "post r by poster", "/r/all/new", {{"limit", "50"}}},
      {"Global Search.", "All.", "post s by poster", "/r/all/search", {{"q", "kittens"}, {"limit", "50"}}},
      {"My Saved Posts.", "Your saved posts.", "post v by poster", "/user/tester/saved", {}},
      {"My Upvoted posts.", "Your upvoted posts.", "post u by poster", "/user/tester/upvoted", {}},
      {"My Submissions.", "Your Submissions.", "post m by poster", "/user/tester/submitted",
       {{"sort", "new"}, {"limit", "50"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // Empties the server's log so that the count of one request below covers this case alone.
    // Building the home screen and the earlier cases have sent requests too.
    server_.clear_log();
    gui_test::focus(w().home.homelist());
    // This item asks for the search words in a prompt before it opens the list. The steps must be
    // registered before run_reddit is called, because the prompt is modal and is answered while
    // that call runs.
    if (std::string(c.item) == "Global Search.") {
      in_dialog<mkm>("Please enter something to search for.", [](mkm*) {
        gui_test::type_text("kittens");
        gui_test::press(WXK_RETURN);
      });
    }
    w().home.run_reddit(c.item);
    ASSERT_TRUE(gui_test::pump_until([&] { return list_shown(); }));
    EXPECT_FALSE(w().home.homepanel()->IsShown());
    EXPECT_EQ(accessible_name(list()->creddit()), c.name);
    // Checks all rows. The front page case expects the post's subreddit in front of its text: a
    // post f in "cats" reads "cats, post f by poster", while the other lists show the formatted
    // text alone.
    EXPECT_EQ(texts(list()->creddit()), (std::vector<std::string>{c.row, "Load More.", "Back."}));
    // The stored items are the posts only. Three rows are shown here, but "Load More." and "Back."
    // have no entry, so one post gives a size of 1.
    EXPECT_EQ(g.subrc.size(), 1u);
    // 6 is the return code for going home. The next test shows the codes that go back to an
    // opener.
    EXPECT_EQ(list()->backto, 6);
    EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(list()->creddit()); }));
    EXPECT_EQ(list()->creddit()->GetFocusedItem(), 0);
    auto asked = server_.requests("GET", c.path);
    ASSERT_EQ(asked.size(), 1u);
    for (auto& [k, v] : c.query) EXPECT_EQ(asked[0].param(k), v) << k;

    gui_test::press(WXK_ESCAPE);
    // The panel and the focus are awaited separately, since a panel can be shown before its list
    // has taken the focus.
    EXPECT_TRUE(gui_test::pump_until([&] { return w().shown_panel() == w().home.homepanel(); }));
    EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.homelist()); }));
  }
}

// The return code chooses the way back: its opener, or home for any other
// code (the author's posts opened from a post, whatever lay under it).
TEST_F(PostList, EscapeAndBackReturnToTheScreenThatOpenedTheList) {
  // `home` stays false unless a case sets it, so the cases that leave it out expect to return to
  // their opener.
  struct Case {
    int backto;
    const char* opener;
    bool by_escape;
    bool home = false;
  };
  // Codes 0, 2, 4 and 7 must uncover the opener. Code 6 must go home although the same kind of
  // opener lies right under the list, so it is the code that decides, not what the navigator holds
  // below. Both ways back, Escape and the "Back." row, are used with each outcome.
  for (const Case& c : {Case{0, "Subreddits.", true}, Case{2, "Redditors.", false}, Case{4, "Profile.", true},
                        Case{7, "Post Information.", false}, Case{6, "Message.", false, true},
                        Case{6, "Inbox.", true, true}}) {
    SCOPED_TRACE(c.opener);
    auto* opener = new OpenerScreen(&w(), c.opener);
    w().navigator().push(opener);
    ASSERT_NO_FATAL_FAILURE(open_test(c.backto));
    EXPECT_EQ(list()->backto, c.backto);
    EXPECT_EQ(w().listing.backto(), c.backto);
    if (c.by_escape) {
      list()->creddit()->Focus(1);  // whatever row is focused
      gui_test::press(WXK_ESCAPE);
    } else {
      list()->creddit()->Focus(4);  // "Back."
      gui_test::press(WXK_RETURN);
    }
    if (c.home) {
      EXPECT_TRUE(gui_test::pump_until([&] { return w().shown_panel() == w().home.homepanel(); }));
      EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.homelist()); }));
      // Going home has to drop the opener from the stack as well, not merely hide it. From here on
      // the pointer may refer to a screen that is gone, so it is only compared and handed on, not
      // dereferenced.
      EXPECT_FALSE(w().navigator().contains(opener));
    } else {
      EXPECT_TRUE(gui_test::pump_until([&] { return w().shown_panel() == opener; }));
      EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(opener->list); }));
    }
    w().navigator().close(opener);
  }
}

TEST_F(PostList, TheScreenReaderReadsTheNamedListItsRowsAndEveryControl) {
  ASSERT_NO_FATAL_FAILURE(open_test());
  EXPECT_EQ(accessible_name(list()->creddit()), "Test subreddit");
  // The captions are collected in order and compared as a whole, so a button that should not be
  // offered for this subreddit fails the test just as a missing one does.
  std::vector<std::string> captions;
  for (wxButton* b : list()->buttons()) captions.push_back(u8(b->GetLabel()));
  EXPECT_EQ(captions, (std::vector<std::string>{"New Post.", "Search.", "Wiki.", "Rules."}));
  gui_test::Node tree = gui_test::atspi_tree();
  // Finds a list in the accessibility tree by its name and accepts four roles for it. What the
  // user depends on is that some list carries the name, not which of these roles it is given.
  auto named = [&](const std::string& name) {
    return tree.find([&](const gui_test::Node& n) {
      return (n.role == "table" || n.role == "list" || n.role == "list box" || n.role == "tree table") &&
             n.name == name;
    });
  };
  const gui_test::Node* posts = named("Test subreddit");
  ASSERT_NE(posts, nullptr);
  // These names come from the accessibility tree, not from the widget. Rows that look right on the
  // screen but have no accessible text would pass a check of texts() and fail this one.
  EXPECT_EQ(posts->row_names(), (std::vector<std::string>{"post a by poster", "post b by poster", "post c by poster",
                                                         "Load More.", "Back."}));
  const gui_test::Node* sorts = named("Sort by.");
  ASSERT_NE(sorts, nullptr);
  EXPECT_EQ(sorts->row_names(), sort_labels());
  for (const char* caption : {"New Post.", "Search.", "Wiki.", "Rules."}) {
    EXPECT_NE(tree.find([&](const gui_test::Node& n) { return n.role == "push button" && n.name == caption; }), nullptr)
        << caption;
  }
  EXPECT_EQ(gui_test::accessibility_problems(tree), std::vector<std::string>{});
  // The sort list starts on the user's sort.
  EXPECT_EQ(list()->sort_by()->GetFocusedItem(), 0);
  // F1 speaks the list's help from either list.
  gui_test::focus(list()->sort_by());
  gui_test::press(WXK_F1);
  EXPECT_TRUE(gui_test::pump_until([&] {
    return heard(
        "This is a list of posts. Open the post by pressing enter on it. you can also see more options with the post "
        "by pressing the context key, (f10 on some systems) such as reporting, cross posting, awarding and editing. to "
        "upvote this post, press control up arrow. To downvote this post, press control down arrow. To clear your "
        "vote, press control backspace.");
  }));
}

TEST_F(PostList, StickyPostsComeFirstAndTheSortListShowsTheUsersSort) {
  // A sort with a time filter tests two things below: the label "controversial weekly" in the sort
  // list, and the value "week" sent as the parameter t.
  g.sort_preference.set(appglobals::SortChoice{"controversial", "week"});
  // Slot 1 redirects to the comments page of s1, as Reddit answers for a sticky, and any other
  // slot is a 404. A missing sticky must therefore be taken as "no more stickies", not as a
  // failure of the list.
  server_.set_handler("GET", "/r/test/about/sticky", [](const testing_support::ReceivedRequest& r) {
    if (r.param("num") == "1") return FakeResponse::redirect("https://oauth.reddit.com/r/test/comments/s1/x/.json");
    return FakeResponse::json({{"message", "Not Found"}, {"error", 404}}, 404);
  });
  // A comments page is an array of two listings, the post first and its comments second. The
  // second is empty because only the post is used here.
  server_.set_default("GET", "/comments/s1",
                      FakeResponse::json(json::array({listing({post("s1", {{"stickied", true}})}), listing({})})));
  // The ordinary listing contains s1 again, between a and b. The rows expected below have it once,
  // at the top: the sticky is placed first and its second copy is left out.
  server_.set_default("GET", "/r/test/controversial", FakeResponse::json(listing(posts({"a", "s1", "b"}))));
  ASSERT_NO_FATAL_FAILURE(open_test());
  EXPECT_EQ(texts(list()->creddit()), (std::vector<std::string>{"post s1 by poster", "post a by poster",
                                                               "post b by poster", "Load More.", "Back."}));
  EXPECT_EQ(list()->sort_by()->GetItemText(list()->sort_by()->GetFocusedItem()), "controversial weekly");
  EXPECT_EQ(server_.requests("GET", "/r/test/controversial").at(0).param("t"), "week");
}

TEST_F(PostList, AFirstPageThatCannotBeReadLeavesTheOpenerAndSaysWhy) {
  server_.set_default("GET", "/r/secret/new", FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403));
  // Gives the home list the focus beforehand, so that the check at the end proves that the failed
  // opening did not take it away.
  gui_test::focus(w().home.homelist());
  g.subr.set(appglobals::PostSource{session_->subreddit("secret"), std::nullopt, std::nullopt});
  routes().listing->browse_sub(*g.subr.get(), 6, std::nullopt);
  // Looks for the message as a part of what was said, since the utterance may hold more than this
  // sentence.
  EXPECT_TRUE(gui_test::pump_until([&] {
    for (const auto& s : spoken())
      if (s.find("I can't access this subreddit, maybe it is restricted?") != std::string::npos) return true;
    return false;
  }));
  // The message has been heard by now, so the failure is over. The home panel must still be the
  // one shown and its list still focused.
  EXPECT_EQ(w().shown_panel(), w().home.homepanel());
  EXPECT_TRUE(focus_is(w().home.homelist()));
  EXPECT_FALSE(list_shown());
}

TEST_F(PostList, AListStillLoadingIsDroppedWhenTheUserGoesElsewhere) {
  // The delay keeps the load running while the test opens another screen. With an immediate answer
  // the list might already be shown by then, and nothing would be left to drop.
  server_.set_default("GET", "/r/test/new",
                      FakeResponse::json(listing(posts({"a"}))).with_delay(std::chrono::milliseconds(800)));
  g.subr.set(appglobals::PostSource{session_->subreddit("test"), std::nullopt, std::nullopt});
  routes().listing->browse_sub(*g.subr.get(), 6, std::nullopt);
  // The user opens the drafts meanwhile: the list would come from nowhere.
  server_.set_default("GET", "/api/v1/drafts", FakeResponse::json({{"drafts", json::array()}}));
  // Goes to another screen without cancelling the load explicitly. The dropping has to follow from
  // the move itself.
  w().home.draftlist();
  // The list's load ends and hands back what it has before these checks.
  ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0; }));
  // loads_running() reaching zero says that the load ended, not that its posted result was
  // handled. Pumping the posted events makes a list that was wrongly kept appear before the checks
  // below.
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_FALSE(list_shown());
  EXPECT_EQ(w().shown_panel(), w().home.draftpanel());
  // The posts of the dropped load must not reach the shared items either, since other code reads
  // them as the rows of the current list.
  EXPECT_EQ(g.subrc.size(), 0u);

  // Logging out while a list loads drops it as well.
  w().navigator().home();
  routes().listing->browse_sub(*g.subr.get(), 6, std::nullopt);
  // Clears the screens right after the load was started. Unlike the move to the drafts, this must
  // also empty g.subr, which is checked at the end.
  w().navigator().clear();
  ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_FALSE(list_shown());
  EXPECT_EQ(w().navigator().depth(), 0u);
  EXPECT_FALSE(g.subr.get().has_value());
}

TEST_F(PostList, VotesCheckSendByNameAndPlayTheirCues) {
  // Three kinds of post: a has no vote, b is downvoted and has two comments, and c is the user's
  // own with an upvote. Which cues a row plays depends on these fields.
  server_.set_default("GET", "/r/test/new",
                      FakeResponse::json(listing({post("a"), post("b", {{"likes", false}, {"num_comments", 2}}),
                                                  post("c", {{"author", "tester"}, {"likes", true}})})));
  server_.set_default("POST", "/api/vote", FakeResponse::json(json::object()));
  // Turns on the cue for posts with comments. Post b then plays two sounds when it is selected,
  // the comments cue first and the vote cue second.
  g.hasmore1.set(true);
  ASSERT_NO_FATAL_FAILURE(open_test());
  ListView* posts = list()->creddit();

  // Selecting somebody else's downvoted post with comments: both cues.
  forget_sounds();
  // Moves from a to b. Both sounds are awaited by their count and then compared in order.
  posts->Focus(1);
  EXPECT_TRUE(gui_test::pump_until([&] { return played().size() == 2; }));
  EXPECT_EQ(played(), (std::vector<std::string>{"sounds/packs/default/hasmore.ogg", "sounds/packs/default/downvote.ogg"}));
  // The user's own upvoted post: no vote cue.
  forget_sounds();
  posts->Focus(2);
  // The cues of the post met next follow any it played.
  posts->Focus(1);
  // Silence cannot be waited for, so the test goes on to b, whose two cues are known. Had c played
  // anything, it would stand in front of them and the comparison would fail.
  EXPECT_TRUE(gui_test::pump_until([&] { return played().size() >= 2; }));
  EXPECT_EQ(played(), (std::vector<std::string>{"sounds/packs/default/hasmore.ogg", "sounds/packs/default/downvote.ogg"}))
      << "the user's own post plays nothing";

  // The recording is emptied after the move, so that the next cue found in it belongs to the vote
  // and not to selecting the row.
  posts->Focus(0);
  forget_sounds();
  // An upvote plays its cue as soon as the key is handled, while the request waits in the job
  // queue. The zero requests checked here and the single one after run_queued_jobs() show the two
  // parts separately.
  gui_test::press(WXK_UP, wxMOD_CONTROL);
  EXPECT_TRUE(gui_test::pump_until([&] { return !played().empty(); }));
  EXPECT_EQ(played(), std::vector<std::string>{"sounds/packs/default/upvote.ogg"});
  EXPECT_EQ(server_.request_count("POST", "/api/vote"), 0u) << "the upvote waits for the scheduler";
  run_queued_jobs();
  auto votes = server_.requests("POST", "/api/vote");
  ASSERT_EQ(votes.size(), 1u);
  // Votes are sent with the full name of the post, "t3_" and its id. The direction is "1" for up,
  // "0" for clearing and "-1" for down, as the three parts of this test check.
  EXPECT_EQ(votes[0].form_value("id"), "t3_a");
  EXPECT_EQ(votes[0].form_value("dir"), "1");
  EXPECT_EQ(posts->GetItemText(0), "post a by poster") << "the row reads as before";

  // The same key again is refused: the row's item carries the vote.
  gui_test::press(WXK_UP, wxMOD_CONTROL);
  EXPECT_TRUE(gui_test::pump_until([&] { return heard("Uh oh!: you already upvoted this submission."); }));
  // A refused vote must not be queued as well as being announced.
  EXPECT_TRUE(thread_pool.main.snapshot().empty());

  // Clearing waits in the same queue, and plays its cue once Reddit took it.
  forget_sounds();
  gui_test::press(WXK_BACK, wxMOD_CONTROL);
  // Waits for the job itself to be queued, so that the two checks below look at the moment between
  // the key and Reddit's answer.
  ASSERT_TRUE(gui_test::pump_until([&] { return thread_pool.main.size() == 1; }));
  EXPECT_EQ(server_.request_count("POST", "/api/vote"), 1u) << "the clear waits for the scheduler";
  EXPECT_TRUE(played().empty()) << "the clear's cue waits for Reddit";
  run_queued_jobs();
  EXPECT_TRUE(gui_test::pump_until([&] { return server_.request_count("POST", "/api/vote") == 2; }));
  EXPECT_EQ(server_.requests("POST", "/api/vote").back().form_value("dir"), "0");
  // The answer has to travel back from the job's thread to the UI before the cue plays, hence a
  // wait and not an immediate check.
  EXPECT_TRUE(gui_test::pump_until([&] { return !played().empty(); }));
  EXPECT_EQ(played(), std::vector<std::string>{"sounds/packs/default/clearvote.ogg"});
  gui_test::press(WXK_BACK, wxMOD_CONTROL);
  EXPECT_TRUE(gui_test::pump_until([&] { return heard("Uh oh!: you already cleared the vote of this submission."); }));

  // Lower in the list the keys still vote: the list's own Ctrl+arrow moves
  // do not take them.
  posts->Focus(2);
  // Row 2 is c, which already has an upvote, so this changes a vote in the opposite direction and
  // must be sent as "-1". The focus has to stay on row 2.
  gui_test::press(WXK_DOWN, wxMOD_CONTROL);
  EXPECT_TRUE(gui_test::pump_until([&] { return !thread_pool.main.snapshot().empty(); }));
  EXPECT_EQ(posts->GetFocusedItem(), 2);
  run_queued_jobs();
  EXPECT_EQ(server_.requests("POST", "/api/vote").back().form_value("id"), "t3_c");
  EXPECT_EQ(server_.requests("POST", "/api/vote").back().form_value("dir"), "-1");

  // The vote keys on "Back." do nothing.
  posts->Focus(4);
  gui_test::press(WXK_DOWN, wxMOD_CONTROL);
  // Sends a marker key after the vote key and waits until it arrives. Keys arrive in order, so the
  // vote key has been handled by then, and an empty queue means that it did nothing rather than
  // that it was still on its way.
  ASSERT_TRUE(gui_test::keys_reached([] {}));
  EXPECT_TRUE(thread_pool.main.snapshot().empty());
}

// A vote Reddit refuses leaves the row with the vote Reddit holds, so the
// same key can try again; a vote pressed after it decides the row instead.
TEST_F(PostList, AVoteRedditRefusesGoesBackToTheVoteRedditHolds) {
  const FakeResponse taken = FakeResponse::json(json::object());
  const FakeResponse refused = FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403);
  // A vote key together with the answer Reddit will give to it.
  struct Press {
    int key;
    FakeResponse answer;
  };
  struct Case {
    const char* name;
    std::vector<Press> presses;  // each answered in turn
    // Empty means no vote, true an upvote and false a downvote. For "taken, then a downvote
    // refused" it is true: Reddit accepted the upvote and refused the change, so the upvote is
    // what it still holds. For "both refused" it is empty, the state before the first key.
    std::optional<bool> shown;   // the row's vote once every answer is in
    int failures;                // outcomes that say a failure
  };
  const Case cases[] = {
      {"an upvote refused", {{WXK_UP, refused}}, std::nullopt, 1},
      {"a downvote refused", {{WXK_DOWN, refused}}, std::nullopt, 1},
      {"refused, then a downvote taken", {{WXK_UP, refused}, {WXK_DOWN, taken}}, false, 1},
      {"taken, then a downvote refused", {{WXK_UP, taken}, {WXK_DOWN, refused}}, true, 1},
      {"both refused", {{WXK_UP, refused}, {WXK_DOWN, refused}}, std::nullopt, 2},
  };
  // Five posts for five cases. Each case votes on a row of its own, so no vote left by one case
  // can make the next one be refused as a repeat.
  server_.set_default("GET", "/r/test/new", FakeResponse::json(listing(posts({"a", "b", "c", "d", "e"}))));
  ASSERT_NO_FATAL_FAILURE(open_test());
  ListView* rows = list()->creddit();
  // Counts the failure messages of either direction, so that a failure said twice is noticed as
  // well as one not said.
  auto failures_told = [this] {
    int n = 0;
    for (const auto& s : spoken())
      if (s.find("I couldn't upvote the post!") != std::string::npos ||
          s.find("I couldn't downvote the post!") != std::string::npos)
        ++n;
    return n;
  };
  long row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recording starts empty for each case; failures_told() would otherwise add the failures
    // of the earlier cases.
    std::filesystem::remove(gui_test::scratch_folder() / "speech");
    std::size_t sent = server_.request_count("POST", "/api/vote");
    rows->Focus(row);
    gui_test::focus(rows);
    for (const Press& p : c.presses) {
      // The answer is queued before its key is pressed. The server gives queued answers out in
      // order, and the jobs run in order too, so the first answer belongs to the first vote.
      server_.enqueue("POST", "/api/vote", p.answer);
      gui_test::press(p.key, wxMOD_CONTROL);
    }
    // Waits until the jobs of all keys are queued before any of them runs. In the cases with two
    // keys, the second vote is thus pressed while the outcome of the first is still unknown, which
    // is the situation being tested.
    ASSERT_TRUE(gui_test::pump_until([&] { return thread_pool.main.snapshot().size() == c.presses.size(); }));
    run_queued_jobs();
    EXPECT_EQ(server_.request_count("POST", "/api/vote"), sent + c.presses.size());
    ASSERT_TRUE(gui_test::pump_until([&] { return actions_running() == 0 && failures_told() == c.failures; }))
        << testing::PrintToString(spoken());
    // Reads the post behind the row, since the row's text does not show its vote. A missing entry
    // or an item of another kind gives null and stops the test here.
    auto post = std::dynamic_pointer_cast<reddit::Submission>(g.subrc.at(row).value_or(nullptr));
    ASSERT_TRUE(post);
    EXPECT_EQ(post->likes(), c.shown);
    EXPECT_EQ(rows->GetItemText(row), "post " + std::string(1, static_cast<char>('a' + row)) + " by poster");

    // The key of the refused vote is not refused here: it goes to Reddit again.
    const Press& again = c.presses.back();
    // True if the last key's vote is not the one the row now holds. After "an upvote refused" the
    // row has no vote and the key stands for true, so it is pressed again. After "refused, then a
    // downvote taken" both are false, and a second press would rightly be refused as a repeat, so
    // it is skipped.
    if (c.shown != std::optional<bool>(again.key == WXK_UP)) {
      gui_test::press(again.key, wxMOD_CONTROL);
      EXPECT_TRUE(gui_test::pump_until([&] { return thread_pool.main.snapshot().size() == 1; }));
      // The new job only had to be accepted into the queue. It is thrown away unsent so that the
      // next case counts its own jobs and requests from zero.
      thread_pool.main.replace({});
    }
    for (const auto& s : spoken()) EXPECT_EQ(s.find("you already"), std::string::npos) << s;
    ++row;
  }
}

TEST_F(PostList, AMissingCueDoesNotMakeAVoteFail) {
  // The sound pack's name forms part of a cue's path, so with this name the downvote has no sound
  // file to play.
  g.pack.set("nowhere");
  ASSERT_NO_FATAL_FAILURE(open_test());
  list()->creddit()->Focus(0);
  gui_test::press(WXK_DOWN, wxMOD_CONTROL);
  EXPECT_TRUE(gui_test::pump_until([&] { return !thread_pool.main.snapshot().empty(); }));
  // The key and everything it posted must be finished before looking for a failure message,
  // because the check below is for something that was not said.
  ASSERT_TRUE(gui_test::keys_reached([] {}));
  ASSERT_TRUE(gui_test::pump_posted());
  for (const auto& s : spoken()) EXPECT_EQ(s.find("I couldn't downvote the post!"), std::string::npos) << s;
  // Asks the vote rule whether another downvote would be refused. It is refused when the post
  // already carries that vote, so a true result shows that the vote was kept in spite of the
  // missing sound.
  EXPECT_TRUE(votes::refused(votes::vote_rule(reddit::VoteDirection::down, votes::Target::post),
                             std::dynamic_pointer_cast<reddit::Submission>(list()->focused_item())->likes()));
}

TEST_F(PostList, LoadMoreAppendsBeforeBackWithoutMovingTheFocus) {
  // Two queued answers for the same path: the first fill takes a and b, and "Load More." takes c
  // and d. Queued answers come before the fixture's default page.
  server_.enqueue("GET", "/r/test/new", FakeResponse::json(listing(posts({"a", "b"}))));
  server_.enqueue("GET", "/r/test/new", FakeResponse::json(listing(posts({"c", "d"}))));
  ASSERT_NO_FATAL_FAILURE(open_test());
  ListView* posts = list()->creddit();
  EXPECT_EQ(texts(posts), (std::vector<std::string>{"post a by poster", "post b by poster", "Load More.", "Back."}));
  posts->Focus(2);
  gui_test::press(WXK_RETURN);
  // Two posts and two fixed rows become four posts and two fixed rows, hence six.
  ASSERT_TRUE(gui_test::pump_until([&] { return posts->GetItemCount() == 6; }));
  EXPECT_EQ(texts(posts), (std::vector<std::string>{"post a by poster", "post b by poster", "post c by poster",
                                                   "post d by poster", "Load More.", "Back."}));
  // Row 2 was "Load More." and is now post c. The focus keeps its position, so the user continues
  // reading at the first of the new posts.
  EXPECT_EQ(posts->GetFocusedItem(), 2);
  EXPECT_EQ(g.subrc.size(), 4u);
  // The cursor is the full name of the last post that was shown.
  EXPECT_EQ(server_.requests("GET", "/r/test/new").back().param("after"), "t3_b");
}

// "Load More." whose next page is empty says so, on every kind of list; the
// rows and the cursor stay as they were.
TEST_F(PostList, ALoadMoreThatFindsNothingSaysSo) {
  server_.set_default("GET", "/new", FakeResponse::json(listing({post("f", {{"subreddit", "cats"}})})));
  server_.set_default("GET", "/user/tester/submitted", FakeResponse::json(listing(posts({"m"}))));
  struct Case {
    const char* list;
    // Opens the list; each case supplies its own way, since the kinds of list are reached through
    // different calls.
    std::function<void()> open;
    bool search;        // then searched for "dogs" with Alt+S
    const char* path;   // where the next page is asked
    const char* first;  // the first row once the list is in
  };
  const Case cases[] = {
      {"a subreddit", [this] { open_test(); }, false, "/r/test/new", "post a by poster"},
      {"a subreddit's search", [this] { open_test(); }, true, "/r/test/search", "post found by poster"},
      {"the front page's search", [this] {
         g.subr.set(appglobals::PostSource{session_->front(), "Front Page.", "Front Page."});
         routes().listing->browse_sub(*g.subr.get(), 6, std::nullopt);
       }, true, "/r/all/search", "test, post found by poster"},
      {"the user's submissions", [this] { w().home.run_reddit("My Submissions."); }, false, "/user/tester/submitted",
       "post m by poster"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    // Set again for each case, because the case before replaced the answer of its own path with an
    // empty page further down.
    server_.set_default("GET", "/r/test/new", FakeResponse::json(listing(posts({"a", "b", "c"}))));
    server_.set_default("GET", "/r/test/search", FakeResponse::json(listing(posts({"found"}))));
    server_.set_default("GET", "/r/all/search", FakeResponse::json(listing(posts({"found"}))));
    c.open();
    ASSERT_TRUE(gui_test::pump_until([&] { return list_shown() && focus_is(list()->creddit()); }));
    if (c.search) {
      // Registered before Alt+S is pressed, so that the steps are ready when the dialog opens.
      in_dialog<searchdialog>("", [](searchdialog* d) {
        gui_test::focus(d->t1);
        gui_test::type_text("dogs");
        gui_test::press(WXK_RETURN);
      });
      gui_test::press('s', wxMOD_ALT);
    }
    // Waits for the focus and the first row together. After a search the dialog gives the focus
    // back and the rows are replaced, and only both together mean that the wanted list is ready
    // for keys.
    ASSERT_TRUE(gui_test::pump_until([&] {
      return focus_is(list()->creddit()) && list()->creddit()->GetItemText(0) == c.first;
    })) << testing::PrintToString(spoken());
    ListView* rows = list()->creddit();
    ASSERT_TRUE(gui_test::pump_until([&] { return rows->GetItemText(rows->GetItemCount() - 2) == "Load More."; }));
    std::vector<std::string> shown = texts(rows);
    // "Back." is the last row and "Load More." the one before it, hence the count minus 2 for a
    // list of any length.
    long load_more = rows->GetItemCount() - 2;
    // The full name of the last stored post, which the next page must be asked after. It is read
    // before the load, while it surely belongs to the rows on the screen.
    std::string last = g.subrc.get().back()->fullname();
    // From now on the same path answers with no posts. It is changed only after the rows are in,
    // because the first page came from this path as well.
    server_.set_default("GET", c.path, FakeResponse::json(listing({})));
    std::size_t asked = server_.request_count("GET", c.path);
    std::filesystem::remove(gui_test::scratch_folder() / "speech");
    rows->Focus(load_more);
    gui_test::press(WXK_RETURN);
    EXPECT_TRUE(gui_test::pump_until([&] { return heard("No more posts."); })) << testing::PrintToString(spoken());
    // Exactly one more request: an empty page must end the attempt and not be asked for again.
    ASSERT_EQ(server_.request_count("GET", c.path), asked + 1);
    EXPECT_EQ(server_.requests("GET", c.path).back().param("after"), last);
    EXPECT_EQ(texts(rows), shown);
    EXPECT_EQ(rows->GetFocusedItem(), load_more);
    gui_test::press(WXK_ESCAPE);
    ASSERT_TRUE(gui_test::pump_until([&] { return w().shown_panel() == w().home.homepanel(); }));
    ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.homelist()); }));
  }
}

// Reddit's pages as they come when the listing moves between two requests
// or its cursor misleads: each post gets one row, in Reddit's order, on
// the first fill and on every "Load More."; a "Load More." that brings no
// post the list lacks says "No more posts." and adds nothing.
TEST_F(PostList, EachPostIsListedOnceHoweverRedditsPagesRepeat) {
  // One answer of the server. Without a cursor Reddit says that no page follows; with one, the
  // cursor need not match the last id, and some cases use exactly that.
  struct Page {
    std::vector<std::string> ids;
    std::optional<std::string> cursor;
  };
  struct Step {
    std::vector<std::string> rows;  // the posts listed after it, top to bottom
    bool no_more;                   // "No more posts." is said
  };
  struct Case {
    const char* name;
    // The number of posts a fill aims for. With 5, a fill that got a, b and c from its first page
    // goes on to the next page for d and e and stops there. With 50 the page never fills the
    // limit, so the end comes from the pages themselves.
    int limit;
    std::map<std::string, Page> pages;  // by the "after" asked with; "" for the first page
    std::vector<Step> steps;            // the fill, then one "Load More." each
  };
  // Traced for the first case: the fill takes a, b, c, then skips the repeated b and c and adds d
  // and e, which makes 5. The first "Load More." skips d and e, adds f and then g and h. The
  // second asks after h, finds no page and says so. In the fifth case the fill stops at e in the
  // middle of a page, so the next request must use e as its cursor; the page's own cursor would
  // skip f and g.
  const Case cases[] = {
      {"a later page repeats the end of the page before",
       5,
       {{"", {{"a", "b", "c"}, "t3_c"}},
        {"t3_c", {{"b", "c", "d", "e"}, "t3_e"}},
        {"t3_e", {{"d", "e", "f"}, "t3_f"}},
        {"t3_f", {{"g", "h"}, std::nullopt}}},
       {{{"a", "b", "c", "d", "e"}, false},
        {{"a", "b", "c", "d", "e", "f", "g", "h"}, false},
        {{"a", "b", "c", "d", "e", "f", "g", "h"}, true}}},
      {"a cursor that points back at its own page",
       50,
       {{"", {{"a", "b", "c"}, "t3_c"}}, {"t3_c", {{"a", "b", "c"}, "t3_c"}}},
       {{{"a", "b", "c"}, false}, {{"a", "b", "c"}, true}, {{"a", "b", "c"}, true}}},
      {"a page of the posts shown under a fresh cursor",
       50,
       {{"", {{"a", "b"}, "t3_b"}}, {"t3_b", {{"b", "a"}, "t3_x"}}, {"t3_x", {{"c"}, std::nullopt}}},
       {{{"a", "b"}, false}, {{"a", "b"}, true}}},
      {"an empty page with a cursor",
       50,
       {{"", {{"a", "b"}, "t3_b"}}, {"t3_b", {{}, "t3_z"}}, {"t3_z", {{"c"}, std::nullopt}}},
       {{{"a", "b"}, false}, {{"a", "b"}, true}}},
      {"a later page larger than asked stops at the limit; Load More goes on from there",
       5,
       {{"", {{"a", "b"}, "t3_b"}}, {"t3_b", {{"c", "d", "e", "f", "g"}, "t3_g"}}, {"t3_e", {{"f", "g"}, std::nullopt}}},
       {{{"a", "b", "c", "d", "e"}, false}, {{"a", "b", "c", "d", "e", "f", "g"}, false}}},
      {"a post twice in one page stays as Reddit sent it, and Load More adds no third",
       50,
       {{"", {{"a", "b", "a"}, std::nullopt}}, {"t3_a", {{"a", "c"}, std::nullopt}}},
       {{{"a", "b", "a"}, false}, {{"a", "b", "a", "c"}, false}}},
  };
  // Puts the limit back from its destructor. A failed ASSERT returns from the test early, and a
  // plain statement at the end would be passed over then.
  struct LimitKept {
    int was = g.limit.get();
    ~LimitKept() { g.limit.set(was); }
  } kept;
  // Turns ids into the full list of rows, with the two fixed rows at the end, so that the steps in
  // the table can name posts only.
  auto rows_of = [](const std::vector<std::string>& ids) {
    std::vector<std::string> out;
    for (const auto& id : ids) out.push_back("post " + id + " by poster");
    out.push_back("Load More.");
    out.push_back("Back.");
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.limit.set(c.limit);
    // A subreddit of its own: r/test's pages have a fixed answer.
    server_.set_handler("GET", "/r/moving/new", [pages = c.pages](const testing_support::ReceivedRequest& r) {
      // A request without "after" is looked up under the empty string, the key of the first page.
      // A cursor the table does not mention gets an empty page with no cursor, which is how a case
      // runs out of posts. The pages are copied into the handler, so it does not depend on the
      // table.
      auto it = pages.find(r.has_param("after") ? r.param("after") : "");
      if (it == pages.end()) return FakeResponse::json(listing({}));
      return FakeResponse::json(listing(posts(it->second.ids), it->second.cursor));
    });
    std::filesystem::remove(gui_test::scratch_folder() / "speech");
    g.subr.set(appglobals::PostSource{session_->subreddit("moving"), std::nullopt, std::nullopt});
    routes().listing->browse_sub(*g.subr.get(), 0, std::nullopt);
    ASSERT_TRUE(gui_test::pump_until([&] { return list_shown() && focus_is(list()->creddit()); }));
    ListView* rows = list()->creddit();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i == 0 ? std::string("the fill") : "Load More. " + std::to_string(i));
      const Step& step = c.steps[i];
      if (i > 0) {
        std::filesystem::remove(gui_test::scratch_folder() / "speech");
        rows->Focus(rows->GetItemCount() - 2);
        gui_test::press(WXK_RETURN);
      }
      // The rows alone are not enough to wait for: a step that adds nothing has the right rows
      // before the key has even been handled. Such a step also waits for the message, and all
      // steps wait until no load is running.
      ASSERT_TRUE(gui_test::pump_until([&] {
        return loads_running() == 0 && texts(rows) == rows_of(step.rows) && (!step.no_more || heard("No more posts."));
      })) << testing::PrintToString(texts(rows));
      // Handles whatever is still posted, so that a message said wrongly would be in the recording
      // before the next line requires its absence.
      ASSERT_TRUE(gui_test::pump_posted());
      EXPECT_EQ(heard("No more posts."), step.no_more);
      // Compares the stored items with the same list as the rows. Keys find their post by row
      // number, so one entry too many or too few would make them act on the wrong post.
      std::vector<std::string> ids;
      for (const auto& item : g.subrc.get()) ids.push_back(item->id());
      EXPECT_EQ(ids, step.rows) << "row i shows entry i";
    }
    gui_test::press(WXK_ESCAPE);
    ASSERT_TRUE(gui_test::pump_until([&] { return w().shown_panel() == w().home.homepanel(); }));
  }
}

TEST_F(PostList, ASortActivatedRefillsWithItsSortAndTimeFilter) {
  // Two posts that the default page lacks, so the first row shows when the refill has arrived.
  server_.set_default("GET", "/r/test/top", FakeResponse::json(listing(posts({"t1", "t2"}))));
  ASSERT_NO_FATAL_FAILURE(open_test());
  ListView* sorts = list()->sort_by();
  // The row number depends on the order of the sort labels. "top weekly" stands for two values,
  // sort "top" and time filter "week", checked below as the path and the parameter t.
  sorts->Focus(6);  // "top weekly"
  gui_test::focus(sorts);
  gui_test::press(WXK_RETURN);
  ASSERT_TRUE(gui_test::pump_until([&] { return list()->creddit()->GetItemText(0) == "post t1 by poster"; }));
  // The focus stays on the sorts: the new order is said once it is in.
  EXPECT_TRUE(gui_test::pump_until([&] { return heard("Sorted by top weekly."); }));
  EXPECT_TRUE(focus_is(sorts));
  auto asked = server_.requests("GET", "/r/test/top");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].param("t"), "week");
  EXPECT_EQ(list()->creddit()->GetFocusedItem(), 0);
  // The keys of the list work from the sort list too: Delete asks about the post.
  box_answer_ = wxNO;
  // The focus is still on the sort list here. The question must appear all the same, about the
  // post focused in the post list.
  gui_test::press(WXK_DELETE);
  EXPECT_TRUE(gui_test::pump_until([&] { return !boxes_.empty(); }));
  EXPECT_EQ(boxes_, std::vector<std::string>{"Confirmation.: Are you sure you wish to delete this submission?"});
  // Gives a deletion that was started in spite of the answer a chance to show up as a running
  // action or a request before both are checked to be zero.
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(actions_running(), 0) << "No deletes nothing";
  EXPECT_EQ(server_.request_count("POST", "/api/del"), 0u);
}

TEST_F(PostList, ReportSendsTheReasonAndDeleteRefillsTheList) {
  server_.set_default("POST", "/api/report", FakeResponse::json({{"json", {{"errors", json::array()}}}}));
  server_.set_default("POST", "/api/del", FakeResponse::json(json::object()));
  ASSERT_NO_FATAL_FAILURE(open_test());
  list()->creddit()->Focus(1);
  // Presses the OK button here, whereas the global search confirms its prompt with Return, so both
  // ways of closing the prompt are used.
  in_dialog<mkm>("What is your reason for reporting?", [](mkm* d) {
    gui_test::type_text("rule two");
    press_button(d->FindWindow(wxID_OK));
  });
  gui_test::press('t', wxMOD_CONTROL);
  EXPECT_TRUE(gui_test::pump_until([&] { return heard("Okay!: Report sent!"); }));
  auto reports = server_.requests("POST", "/api/report");
  ASSERT_EQ(reports.size(), 1u);
  // Row 1 is post b. The report must name the focused post by its full name.
  EXPECT_EQ(reports[0].form_value("thing_id"), "t3_b");
  EXPECT_EQ(reports[0].form_value("reason"), "rule two");

  // Taken before the deletion, so that the refill can be counted as exactly one more request.
  std::size_t fills = server_.request_count("GET", "/r/test/new");
  // The listing without b has to be in place before Delete is pressed, because the refill follows
  // the deletion without waiting for the test.
  server_.set_default("GET", "/r/test/new", FakeResponse::json(listing(posts({"a", "c"}))));
  box_answer_ = wxYES;
  gui_test::focus(list()->creddit());
  gui_test::press(WXK_DELETE);
  EXPECT_TRUE(gui_test::pump_until([&] { return heard("Okay!: Submission deleted."); }));
  EXPECT_EQ(server_.requests("POST", "/api/del").at(0).form_value("id"), "t3_b");
  // Two posts and two fixed rows. The count drops from five only when the refill is in, so it
  // serves as the signal to compare the rows.
  EXPECT_TRUE(gui_test::pump_until([&] { return list()->creddit()->GetItemCount() == 4; }));
  EXPECT_EQ(server_.request_count("GET", "/r/test/new"), fills + 1);
  EXPECT_EQ(texts(list()->creddit()),
            (std::vector<std::string>{"post a by poster", "post c by poster", "Load More.", "Back."}));
}

TEST_F(PostList, TheSearchDialogRefillsTheListWithWhatItFinds) {
  server_.set_default("GET", "/r/test/search", FakeResponse::json(listing(posts({"found"}))));
  ASSERT_NO_FATAL_FAILURE(open_test());
  // The steps record what they find, and the checks follow after the dialog has closed. The
  // starting values are those of a failure, "not read" among them, so a dialog that never opened
  // cannot pass.
  bool started_in_field = false;
  bool named = false;
  std::vector<std::string> problems{"not read"};
  in_dialog<searchdialog>("", [&](searchdialog* d) {
    // The dialog must put the focus into its field by itself. If it does not, the steps focus the
    // field further down, so that the rest of the test can still run while this flag reports the
    // failure.
    started_in_field = gui_test::pump_until([&] { return wxWindow::FindFocus() == d->t1; });
    // The screen reader says the dialog's name, then its field's.
    gui_test::Node tree = gui_test::atspi_tree();
    named = tree.find([](const gui_test::Node& n) { return n.role == "dialog" && n.name == "Search."; }) != nullptr;
    problems = gui_test::accessibility_problems(tree);
    if (!started_in_field) gui_test::focus(d->t1);
    gui_test::type_text("dogs");
    gui_test::press(WXK_RETURN);
  });
  gui_test::press('s', wxMOD_ALT);
  ASSERT_TRUE(gui_test::pump_until([&] { return list()->creddit()->GetItemText(0) == "post found by poster"; }));
  EXPECT_TRUE(started_in_field);
  EXPECT_TRUE(named);
  EXPECT_EQ(problems, std::vector<std::string>{});
  auto asked = server_.requests("GET", "/r/test/search");
  ASSERT_EQ(asked.size(), 1u);
  // The dialog was confirmed with only the words typed, so the sort, the time filter and the
  // restriction to the subreddit are the values it starts with.
  EXPECT_EQ(asked[0].param("q"), "dogs");
  EXPECT_EQ(asked[0].param("sort"), "relevance");
  EXPECT_EQ(asked[0].param("t"), "all");
  EXPECT_EQ(asked[0].param("restrict_sr"), "on");
  // The list has the focus back, also the X server's, before the next key.
  ASSERT_TRUE(gui_test::wait_focus(list()->creddit()));
  // Load More goes on with the search.
  list()->creddit()->Focus(1);
  // One post was found, which puts "Load More." on row 1. The request must go to the search again
  // and carry the found post as its cursor.
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::pump_until([&] { return server_.request_count("GET", "/r/test/search") == 2; }));
  EXPECT_EQ(server_.requests("GET", "/r/test/search").back().param("after"), "t3_found");

  // Cancel leaves the list alone.
  std::size_t before = server_.request_count();
  bool closed_by_escape = false;
  in_dialog<searchdialog>("", [&](searchdialog* dialog) {
    // Escape may destroy the dialog while the steps are still waiting. The weak reference makes
    // both outcomes testable: the dialog is gone, or it exists but is no longer modal.
    wxWeakRef<wxDialog> d(dialog);
    gui_test::press(WXK_ESCAPE);
    closed_by_escape = gui_test::pump_until([&] { return !d || !d->IsModal(); });
  });
  gui_test::press('s', wxMOD_ALT);
  // The marker key reaches the program only once the list has the focus
  // back from the dialog.
  ASSERT_TRUE(gui_test::wait_focus(list()->creddit()));
  // With the marker key handled, everything the cancelled dialog set off has had its turn. Without
  // this, the unchanged request count could simply mean that the test looked too early.
  ASSERT_TRUE(gui_test::keys_reached([] {}));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_TRUE(closed_by_escape);
  EXPECT_EQ(loads_running(), 0);
  EXPECT_EQ(server_.request_count(), before);
}

TEST_F(PostList, RulesOpenOverTheListAndEscapeReturnsToTheSameRow) {
  server_.set_default("GET", "/r/test/about/rules",
                      FakeResponse::json({{"rules", {{{"short_name", "Be kind"}, {"description", "No insults."}}}}}));
  ASSERT_NO_FATAL_FAILURE(open_test());
  // A row other than the first, so that the return at the end can tell a kept position from one
  // that was reset to the top.
  list()->creddit()->Focus(2);
  ASSERT_NO_FATAL_FAILURE(click(button("Rules.")));
  ASSERT_TRUE(gui_test::pump_until([&] { return dynamic_cast<RulesScreen*>(w().shown_panel()) != nullptr; }));
  auto* rules = dynamic_cast<RulesScreen*>(w().shown_panel());
  // Looks for the rule's name as part of the text, leaving the layout around it open.
  EXPECT_NE(u8(rules->text()->GetValue()).find("Be kind"), std::string::npos);
  EXPECT_EQ(accessible_name(rules->text()), "Rules.");
  EXPECT_EQ(gui_test::accessibility_problems(gui_test::atspi_tree()), std::vector<std::string>{});
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(rules->text()); }));
  gui_test::press(WXK_F1);
  EXPECT_TRUE(gui_test::pump_until([&] {
    return heard("There are no special keystrokes for this screen, only the standard arrow keys and tab key.");
  }));
  // The rules screen lies over the list. Closing it must show the same list with row 2 still
  // focused, not a newly loaded one.
  gui_test::press(WXK_ESCAPE);
  EXPECT_TRUE(gui_test::pump_until([&] { return list_shown() && focus_is(list()->creddit()); }));
  EXPECT_EQ(list()->creddit()->GetFocusedItem(), 2);

  // Rules that cannot be read say so on the screen itself.
  server_.set_default("GET", "/r/test/about/rules", FakeResponse::text("down", 500));
  ASSERT_NO_FATAL_FAILURE(click(button("Rules.")));
  ASSERT_TRUE(gui_test::pump_until([&] { return dynamic_cast<RulesScreen*>(w().shown_panel()) != nullptr; }));
  rules = dynamic_cast<RulesScreen*>(w().shown_panel());
  // The button still opens the screen if the rules cannot be fetched. The failure then stands
  // where the rules would, within reach of the arrow keys.
  EXPECT_NE(u8(rules->text()->GetValue()).find("Unable to retrieve rules."), std::string::npos);
}

TEST_F(PostList, TopAndSideBarItemsOpenOnlyWebLinks) {
  // One button widget with two links in the top bar and one text widget in the side bar. The rows
  // follow the layout, top bar first, and each link of a button widget gets a row of its own: two
  // links and one text make three rows.
  server_.set_default(
      "GET", "/r/test/api/widgets",
      FakeResponse::json(
          {{"items",
            {{"w1",
              {{"kind", "button"},
               {"buttons",
                {{{"kind", "text"}, {"text", "Site"}, {"url", "https://example.org/"}},
                 {{"kind", "text"}, {"text", "Sneaky"}, {"url", "file:///etc/passwd"}}}}}},
             {"w2", {{"kind", "textarea"}, {"shortName", "About"}, {"text", "Hello"}}}}},
           {"layout", {{"topbar", {{"order", {"w1"}}}}, {"sidebar", {{"order", {"w2"}}}}}}}));
  // Records the links the program opens, so that the test can compare them afterwards.
  gui_test::record_opened();
  ASSERT_NO_FATAL_FAILURE(open_test());
  ASSERT_NO_FATAL_FAILURE(click(button("Top and side bar items.")));
  ASSERT_TRUE(gui_test::pump_until([&] { return dynamic_cast<WidgetsScreen*>(w().shown_panel()) != nullptr; }));
  auto* bars = dynamic_cast<WidgetsScreen*>(w().shown_panel());
  EXPECT_EQ(texts(bars->list()), (std::vector<std::string>{"button, Site", "button, Sneaky", "text, About"}));
  EXPECT_EQ(accessible_name(bars->list()), "Widgets.");
  gui_test::Node tree = gui_test::atspi_tree();
  EXPECT_EQ(gui_test::accessibility_problems(tree), std::vector<std::string>{});
  const gui_test::Node* list_node = tree.find([](const gui_test::Node& n) { return n.name == "Widgets." && !n.children.empty(); });
  ASSERT_NE(list_node, nullptr);
  // The tree has to offer the same rows as the widget, so that the screen reader finds each of the
  // three items.
  EXPECT_EQ(list_node->row_names(), texts(bars->list()));
  bars->activate_widget(0);
  EXPECT_TRUE(gui_test::pump_until([] { return !gui_test::opened().empty(); }));
  // This row's link is not a web link. It must be refused aloud, and the list of opened links
  // below must still hold just the first one.
  bars->activate_widget(1);
  EXPECT_TRUE(gui_test::pump_until([&] { return heard("This link cannot be opened."); }));
  EXPECT_EQ(gui_test::opened(), std::vector<std::string>{"https://example.org/"});
  gui_test::focus(bars->list());
  gui_test::press(WXK_ESCAPE);
  EXPECT_TRUE(gui_test::pump_until([&] { return list_shown() && focus_is(list()->creddit()); }));

  // Bars that can no longer be read: the list stays and the user is told.
  server_.set_default("GET", "/r/test/api/widgets", FakeResponse::text("down", 503));
  // The button remains on the list from the earlier, successful read. This press therefore meets
  // the failure at the time of opening, and no empty screen may replace the list.
  ASSERT_NO_FATAL_FAILURE(click(button("Top and side bar items.")));
  EXPECT_TRUE(gui_test::pump_until([&] {
    for (const auto& said : spoken())
      if (said.find("I couldn't get the top and side bar items of this subreddit.") != std::string::npos) return true;
    return false;
  }));
  EXPECT_TRUE(list_shown());
}

TEST_F(PostList, ACollectionIsShownUntilBackReturnsToTheListing) {
  const std::string uuid = "847e4548-a3b5-4ad7-afb4-edbfc2ed0a6b";
  // The list of collections is what makes the "View a collection." button available. It must be
  // served before the list opens.
  server_.set_default("GET", "/api/v1/collections/subreddit_collections",
                      FakeResponse::json({{{"collection_id", uuid}, {"title", "Best of"}, {"description", "d"}}}));
  // The collection itself, with its posts inside the answer. They differ from the listing's a, b
  // and c, so the rows show which of the two is on the screen.
  server_.set_default("GET", "/api/v1/collections/collection",
                      FakeResponse::json({{"collection_id", uuid},
                                          {"title", "Best of"},
                                          {"sorted_links", listing(posts({"x", "y"}))}}));
  // Declared before the fakes that write into it by reference, so that it outlives them.
  std::vector<reddit::CollectionPtr> offered;
  // Stands in for the picker dialog: it keeps what was offered and chooses the collection by its
  // id. The fake has to exist until the last press of the button in this test.
  testing_support::ChoosersFake choosers({.launch_collection_picker = [&](const std::vector<reddit::CollectionPtr>& c) {
    offered = c;
    return std::optional<std::string>(uuid);
  }});
  reddit::SubmissionPtr opened;
  testing_support::ThreadFake thread({.view_thread = [&](const reddit::SubmissionPtr& p, int actual) {
    opened = p;
    EXPECT_EQ(actual, 0);
  }});
  ASSERT_NO_FATAL_FAILURE(open_test());
  ASSERT_NO_FATAL_FAILURE(click(button("View a collection.")));
  ASSERT_TRUE(gui_test::pump_until([&] { return list()->is_col(); }));
  EXPECT_EQ(offered.size(), 1u);
  ListView* rows = list()->creddit();
  // A collection arrives whole, so its rows have no "Load More.", and "Back." stands right after
  // the last post, on row 2.
  EXPECT_EQ(texts(rows), (std::vector<std::string>{"post x by poster", "post y by poster", "Back."}));
  EXPECT_EQ(accessible_name(rows), "Best of");
  EXPECT_EQ(g.subrc.size(), 3u) << "the listing's items wait behind the collection";
  // Keys act on the post the row shows.
  rows->Focus(1);
  // The shared items still hold the listing, whose row 1 is b. Getting y proves that the focused
  // post is looked up in the collection while one is shown.
  EXPECT_EQ(list()->focused_item()->id(), "y");
  gui_test::focus(rows);
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::pump_until([&] { return opened != nullptr; }));
  EXPECT_EQ(opened->id(), "y");

  // In a collection "Back." returns to the listing on the same screen; it does not leave the
  // screen as it does in the listing.
  rows->Focus(2);
  gui_test::press(WXK_RETURN);
  ASSERT_TRUE(gui_test::pump_until([&] { return !list()->is_col(); }));
  EXPECT_EQ(texts(rows), (std::vector<std::string>{"post a by poster", "post b by poster", "post c by poster",
                                                  "Load More.", "Back."}));
  EXPECT_EQ(accessible_name(rows), "Test subreddit");

  // A collection that cannot be fetched leaves the rows.
  server_.set_default("GET", "/api/v1/collections/collection", FakeResponse::text("gone", 404));
  ASSERT_NO_FATAL_FAILURE(click(button("View a collection.")));
  // The fetch fails after the picker has chosen. The listing must stay, with all five rows, and
  // must not be marked as a collection.
  EXPECT_TRUE(gui_test::pump_until([&] { return heard("Uh oh.: I could not retrieve the collection information."); }));
  EXPECT_FALSE(list()->is_col());
  EXPECT_EQ(rows->GetItemCount(), 5);
}

TEST_F(PostList, EnterOnAPostOpensItOnThePostScreen) {
  ASSERT_NO_FATAL_FAILURE(open_test());
  list()->creddit()->Focus(1);
  std::vector<std::pair<std::string, int>> opened;
  // Takes the place of the post screen and records the post's id and the second argument, so the
  // test sees what Enter would have opened without opening it.
  testing_support::ThreadFake thread(
      {.view_thread = [&](const reddit::SubmissionPtr& p, int actual) { opened.emplace_back(p->id(), actual); }});
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::pump_until([&] { return !opened.empty(); }));
  EXPECT_EQ(opened, (std::vector<std::pair<std::string, int>>{{"b", 0}}));
}

TEST_F(PostList, ANewPostOffersTheSubscriptionsWithTheShownSubredditChosen) {
  // Served unsorted and with one capital letter. The expected order Apple, banana, cats, test
  // ignores case; sorting by plain character codes would give the same result here, but the served
  // order would not.
  server_.set_default("GET", "/subreddits/mine/subscriber",
                      FakeResponse::json(listing({t5("cats"), t5("Apple"), t5("test"), t5("banana")})));
  Routes::SubredditRows offered;
  // Marks that the dialog has not been launched yet. Any value the program passes ends the wait
  // below.
  int which = -2;
  testing_support::ComposeFake compose({.launch_new_post = [&](const Routes::SubredditRows& rows, int w, const std::string&,
                                                                const std::string&, const reddit::DraftPtr&) {
    offered = rows;
    which = w;
    // Nonzero reports that a post was made, and the list then reads itself again. The front page
    // test returns 0 instead.
    return 1;
  }});
  ASSERT_NO_FATAL_FAILURE(open_test());
  std::size_t fills = server_.request_count("GET", "/r/test/new");
  gui_test::press('n', wxMOD_ALT);
  ASSERT_TRUE(gui_test::pump_until([&] { return which != -2; }));
  std::vector<std::string> names;
  for (auto& r : offered) names.push_back(r.second);
  EXPECT_EQ(names, (std::vector<std::string>{"Apple", "banana", "cats", "test"}));
  // The rows are sorted after the subreddits are collected, so the chosen one is given by its
  // sorted position: "test" is the fourth row, number 3.
  EXPECT_EQ(which, 3);
  // A post was made: the list is read again.
  EXPECT_TRUE(gui_test::pump_until([&] { return server_.request_count("GET", "/r/test/new") == fills + 1; }));
}

// The front page is no subreddit: Alt+N there offers the subscriptions
// alone, the first chosen, so the dialog asks a real subreddit's rules.
TEST_F(PostList, ANewPostFromTheFrontPageOffersTheSubscriptionsOnly) {
  // r/test is left out of the subscriptions, and the front page must not be added in its place.
  // Three subscriptions have to give exactly three rows.
  server_.set_default("GET", "/subreddits/mine/subscriber",
                      FakeResponse::json(listing({t5("cats"), t5("Apple"), t5("banana")})));
  // Answers the front page under three sorts, so that the list fills whichever of them is asked
  // for.
  for (const char* path : {"/new", "/hot", "/best"})
    server_.set_default("GET", path, FakeResponse::json(listing({post("a"), post("b")})));
  Routes::SubredditRows offered;
  int which = -2;
  testing_support::ComposeFake compose({.launch_new_post = [&](const Routes::SubredditRows& rows, int w, const std::string&,
                                                                const std::string&, const reddit::DraftPtr&) {
    offered = rows;
    which = w;
    return 0;
  }});
  g.subr.set(appglobals::PostSource{session_->front(), "Front Page.", "Front Page."});
  routes().listing->browse_sub(*g.subr.get(), 6, std::nullopt);
  ASSERT_TRUE(gui_test::pump_until([&] { return list_shown(); }));
  ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(list()->creddit()); }));
  gui_test::press('n', wxMOD_ALT);
  ASSERT_TRUE(gui_test::pump_until([&] { return which != -2; }));
  std::vector<std::string> names;
  for (auto& r : offered) names.push_back(r.second);
  EXPECT_EQ(names, (std::vector<std::string>{"Apple", "banana", "cats"}));
  EXPECT_EQ(which, 0);
  // Each row must carry a subreddit object. A null here would leave the dialog with a name but
  // nothing to post to.
  for (auto& r : offered) EXPECT_NE(r.first, nullptr);
}

TEST_F(PostList, ALinkFlairChosenFromThePostMenuShowsInTheRow) {
  // Offers one template, which replaces the fixture's empty choice and gives the chooser something
  // to return.
  server_.set_default("POST", "/r/test/api/flairselector",
                      FakeResponse::json({{"choices", {{{"flair_template_id", "tmpl-1"}, {"flair_text", "Solved"}}}}}));
  server_.set_default("POST", "/r/test/api/selectflair", FakeResponse::json({{"json", {{"errors", json::array()}}}}));
  // The page read after the flair is set. Its title differs from the listing's, so the row's new
  // text can have come only from reading the post again.
  server_.set_default("GET", "/comments/b",
                      FakeResponse::json(json::array({listing({post("b", {{"title", "post b, solved"}})}), listing({})})));
  std::vector<std::string> shown_templates;
  testing_support::ChoosersFake choosers({.launch_choose_flair = [&](const std::vector<Routes::FlairTemplate>& t) {
    // Keeps the texts the user would choose from, while the return value is the template's id. The
    // id is what has to reach Reddit.
    for (auto& x : t) shown_templates.push_back(x.text);
    return std::optional<std::string>(t.at(0).id);
  }});
  std::vector<Routes::PostMenu> menus;
  testing_support::ItemsFake items({.submissioncontext = [&](const Routes::PostMenu& m) { menus.push_back(m); }});
  ASSERT_NO_FATAL_FAILURE(open_test());
  list()->creddit()->Focus(1);
  // Opens the post's menu from the keyboard. The fake records the menu's contents instead of
  // showing it, so there is nothing to close afterwards.
  gui_test::press(WXK_F10, wxMOD_SHIFT);
  ASSERT_TRUE(gui_test::pump_until([&] { return menus.size() == 1; }));
  EXPECT_EQ(menus[0].post->id(), "b");
  EXPECT_EQ(menus[0].row, 1);
  EXPECT_FALSE(menus[0].moderator);
  EXPECT_EQ(menus[0].subreddit->display_name(), "test");

  // Called directly, as the menu's entry would do. It acts on the focused post, row 1, so the
  // request must name t3_b.
  routes().listing->change_flair();
  ASSERT_TRUE(gui_test::pump_until([&] { return list()->creddit()->GetItemText(1) == "post b, solved by poster"; }));
  EXPECT_EQ(shown_templates, std::vector<std::string>{"Solved"});
  auto chosen = server_.requests("POST", "/r/test/api/selectflair");
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].form_value("link"), "t3_b");
  EXPECT_EQ(chosen[0].form_value("flair_template_id"), "tmpl-1");
  EXPECT_EQ(server_.request_count("GET", "/comments/b"), 1u) << "fetched again by its id";
  // The new post has to replace the old one in the same entry. If it were appended, the row and
  // the stored item would no longer match, and the count of five rows below would change.
  EXPECT_EQ(g.subrc.at(1).value()->id(), "b");
  EXPECT_EQ(list()->creddit()->GetItemCount(), 5);
}

TEST_F(PostList, SubscribingKeepsTheStreamMultiredditInStep) {
  // The stream is a multireddit named "feed". Subscribing adds the subreddit to it with PUT and
  // leaving removes it with DELETE, next to the ordinary subscription request.
  server_.set_default("PUT", "/api/multi/user/tester/m/feed/r/test", FakeResponse::json({{"name", "test"}}, 201));
  server_.set_default("DELETE", "/api/multi/user/tester/m/feed/r/test", FakeResponse::text("", 200));
  server_.set_default("POST", "/api/subscribe", FakeResponse::json(json::object()));
  g.stream.set(session_->multireddit("tester", "feed"));
  auto sub = session_->subreddit("test");
  routes().listing->do_sub(sub);
  EXPECT_TRUE(gui_test::pump_until([&] { return heard("You got it.: You are now subscribed to the subreddit."); }));
  EXPECT_EQ(server_.request_count("PUT", "/api/multi/user/tester/m/feed/r/test"), 1u);
  EXPECT_EQ(server_.requests("POST", "/api/subscribe").at(0).form_value("action"), "sub");
  routes().listing->un_sub(sub);
  // The counts go up to 2 and then 3 because subscribing and leaving use the same path. The
  // "action" field tells them apart.
  EXPECT_TRUE(gui_test::pump_until([&] { return server_.request_count("POST", "/api/subscribe") == 2; }));
  EXPECT_EQ(server_.request_count("DELETE", "/api/multi/user/tester/m/feed/r/test"), 1u);
  EXPECT_EQ(server_.requests("POST", "/api/subscribe").back().form_value("action"), "unsub");
  // A subreddit not in the stream is still left, silently.
  server_.set_default("DELETE", "/api/multi/user/tester/m/feed/r/test", FakeResponse::text("no", 404));
  routes().listing->un_sub(sub);
  EXPECT_TRUE(gui_test::pump_until([&] { return server_.request_count("POST", "/api/subscribe") == 3; }));
  // The last part checks that nothing was said, so the action has to be over and its posted
  // messages handled before the recording is read.
  ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  for (const auto& s : spoken()) EXPECT_EQ(s.find("unsubscribe"), std::string::npos) << s;
  // TearDown does not reset the stream, so the test does it here. Otherwise a later test would
  // change the multireddit of a session that has ended.
  g.stream.set(nullptr);
}

// A refill whose first page fails keeps the rows the user had and says
// what failed; a search that failed is offered again by the next dialog.
TEST_F(PostList, ARefillThatFailsKeepsTheRowsAndSaysWhy) {
  const std::string uuid = "847e4548-a3b5-4ad7-afb4-edbfc2ed0a6b";
  const std::vector<std::string> listed = {"post a by poster", "post b by poster", "post c by poster", "Load More.",
                                           "Back."};
  const std::vector<std::string> collection = {"post x by poster", "post y by poster", "Back."};
  const FakeResponse down = FakeResponse::json({{"message", "Internal Server Error"}, {"error", 500}}, 500);
  const char* restricted = "I can't access this subreddit, maybe it is restricted?";
  // Searches for a part because a failure message can carry its cause after the sentence that is
  // looked for.
  auto said_part = [this](const std::string& part) {
    for (const auto& s : spoken())
      if (s.find(part) != std::string::npos) return true;
    return false;
  };
  // `before` prepares the server and may be null. `refill` does what the user does. `failing` is
  // the path that starts to fail between the first fill and the refill. `said` lists parts of
  // messages, and its last one also ends the wait.
  struct Case {
    const char* name;
    std::function<void()> before;  // before the list opens
    std::function<void()> refill;
    std::string failing;                    // the path whose first page fails
    std::vector<std::string> said;          // in this order
    bool collection;                        // the rows are a collection's
  };
  const Case cases[] = {
      {"sort", nullptr,
       [this] {
         // Finds the label by converting each one and comparing the sort, so the case does not
         // depend on the label's position in the list.
         ListView* sorts = list()->sort_by();
         for (long i = 0; i < sorts->GetItemCount(); ++i)
           if (convert_choice(u8(sorts->GetItemText(i))).sort == "hot") list()->change_sort(u8(sorts->GetItemText(i)));
       },
       "/r/test/hot", {"I couldn't load the posts sorted by hot."}, false},
      {"search", nullptr,
       [this] {
         in_dialog<searchdialog>("", [](searchdialog* d) {
           gui_test::focus(d->t1);
           gui_test::type_text("dogs");
           gui_test::press(WXK_RETURN);
         });
         gui_test::focus(list()->creddit());
         gui_test::press('s', wxMOD_ALT);
       },
       "/r/test/search", {restricted}, false},
      {"after delete",
       [this] { server_.set_default("POST", "/api/del", FakeResponse::json(json::object())); },
       [this] {
         // Deletes post b with the question answered by yes. The deletion succeeds and only the
         // refill fails, so two messages are expected in this order, and the rows stay as they
         // were, the deleted one among them.
         box_answer_ = wxYES;
         list()->creddit()->Focus(1);
         list()->delete_submission();
       },
       "/r/test/new", {"Okay!: Submission deleted.", restricted}, false},
      {"collection back",
       [this, &uuid] {
         server_.set_default("GET", "/api/v1/collections/subreddit_collections",
                               FakeResponse::json({{{"collection_id", uuid}, {"title", "Best of"}, {"description", "d"}}}));
         server_.set_default("GET", "/api/v1/collections/collection",
                               FakeResponse::json({{"collection_id", uuid},
                                                   {"title", "Best of"},
                                                   {"sorted_links", listing(posts({"x", "y"}))}}));
         // Kept in a fixture member because this function returns before the button is pressed. A
         // local fake would be gone by then.
         choosers_.emplace(testing_support::ChoosersFake::Methods{
             .launch_collection_picker = [uuid](const std::vector<reddit::CollectionPtr>&) {
               return std::optional<std::string>(uuid);
             }});
       },
       [this] {
         ASSERT_NO_FATAL_FAILURE(click(button("View a collection.")));
         ASSERT_TRUE(gui_test::pump_until([&] { return list()->is_col(); }));
         // The failure starts here and not in the loop, since the list has to be filled from this
         // same path before the collection can be opened.
         server_.set_default("GET", "/r/test/new",
                               FakeResponse::json({{"message", "Internal Server Error"}, {"error", 500}}, 500));
         ListView* rows = list()->creddit();
         // "Back." of a collection of two posts. It asks for the listing again, which now fails,
         // so the collection has to stay on the screen.
         rows->Focus(2);
         gui_test::focus(rows);
         gui_test::press(WXK_RETURN);
       },
       "/r/test/new", {restricted}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restored for each case, because some cases leave this path failing and the list must fill
    // before its refill can fail.
    server_.set_default("GET", "/r/test/new", FakeResponse::json(listing(posts({"a", "b", "c"}))));
    if (c.before) {
      ASSERT_NO_FATAL_FAILURE(c.before());
    }
    ASSERT_NO_FATAL_FAILURE(open_test());
    ASSERT_EQ(texts(list()->creddit()), listed);
    // The collection fills from /r/test/new first: it fails only once shown.
    if (!c.collection) server_.set_default("GET", c.failing, down);
    // The failing path may have been asked already by the fill. Comparing with this count proves
    // that the refill really sent a request.
    std::size_t asked = server_.request_count("GET", c.failing);
    std::filesystem::remove(gui_test::scratch_folder() / "speech");

    ASSERT_NO_FATAL_FAILURE(c.refill());
    ASSERT_TRUE(gui_test::pump_until([&] { return said_part(c.said.back()); }))
        << testing::PrintToString(spoken());
    EXPECT_GT(server_.request_count("GET", c.failing), asked);
    EXPECT_TRUE(gui_test::pump_until([] { return loads_running() == 0 && actions_running() == 0; }));
    EXPECT_EQ(texts(list()->creddit()), c.collection ? collection : listed) << "the rows the user had stay";
    EXPECT_EQ(list()->is_col(), c.collection);
    // Each said once, in order.
    std::vector<std::string> told;
    // Gathers the expected parts in the order in which they were said. A message said twice would
    // appear twice, and one said too early would be out of place, so the comparison below checks
    // number and order together.
    for (const auto& s : spoken())
      for (const auto& want : c.said)
        if (s.find(want) != std::string::npos) told.push_back(want);
    EXPECT_EQ(told, c.said);
    w().navigator().home();
    gui_test::pump_until([&] { return list() == nullptr || !list()->IsShown(); });
  }

  // The search that failed is what the next search dialog starts with.
  server_.set_default("GET", "/r/test/new", FakeResponse::json(listing(posts({"a", "b", "c"}))));
  // Makes the search fail before its dialog opens. The listing itself is served normally again.
  server_.set_default("GET", "/r/test/search", down);
  ASSERT_NO_FATAL_FAILURE(open_test());
  // The last case said the same failure: only this search's saying counts,
  // or the next dialog's steps could meet the first search dialog.
  std::filesystem::remove(gui_test::scratch_folder() / "speech");
  const std::size_t searched = server_.request_count("GET", "/r/test/search");
  in_dialog<searchdialog>("", [](searchdialog* d) {
    gui_test::focus(d->t1);
    gui_test::type_text("cats");
    gui_test::press(WXK_RETURN);
  });
  gui_test::press('s', wxMOD_ALT);
  ASSERT_TRUE(gui_test::pump_until([&] { return said_part(restricted); })) << testing::PrintToString(spoken());
  EXPECT_GT(server_.request_count("GET", "/r/test/search"), searched);
  // Being closed is not enough. in_dialog takes the next modal dialog of this kind, so the first
  // has to be deleted before steps for the second are registered.
  ASSERT_TRUE(gui_test::pump_until([] { return no_dialog<searchdialog>(); }));
  std::string offered;
  in_dialog<searchdialog>("", [&](searchdialog* d) {
    // Read before the dialog is closed, while its field still exists. Nothing is typed this time,
    // so the text found is what the program put there: the words of the failed search.
    offered = u8(d->t1->GetValue());
    d->EndModal(1);
  });
  // What the second Alt+S needs: the first dialog gone, not only closed,
  // and the list holding the focus again.
  ASSERT_TRUE(gui_test::pump_until([] { return no_dialog<searchdialog>(); }));
  ASSERT_TRUE(gui_test::focus(list()->creddit()));
  gui_test::press('s', wxMOD_ALT);
  EXPECT_TRUE(gui_test::pump_until([&] { return !offered.empty(); }));
  EXPECT_EQ(offered, "cats");
  EXPECT_EQ(texts(list()->creddit()), listed);
}

// A sort that fails says so as a failure with its cause (or, where the
// listing has no such sort, that it is not available), and leaves the rows,
// the sort shown and what "Load More." continues as they were.
TEST_F(PostList, AFailedSortLeavesTheRowsTheirSortAndLoadMoreAsTheyWere) {
  const std::vector<std::string> listed = {"post a by poster", "post b by poster", "post c by poster", "Load More.",
                                           "Back."};
  // The two ways a sort can fail: Reddit answers with an error, or the source cannot make such a
  // listing at all. Both must name the cause, "(500)" in one case and the exception's own text in
  // the other.
  struct Case {
    const char* label;
    std::string said;   // the start of the message
    std::string cause;  // in the message's extra information
  } cases[] = {
      {"hot", "I couldn't load the posts sorted by hot.", "(500)"},
      {"rising", "that sorting mode is not available here.", "no rising here"},
  };
  server_.set_default("GET", "/r/test/hot", FakeResponse::json({{"message", "Internal Server Error"}, {"error", 500}}, 500));
  // Shared by both cases. "new" and "hot" pass through to r/test, so only "rising" fails without a
  // request.
  auto source = std::make_shared<WithoutRising>(session_->subreddit("test"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    server_.set_default("GET", "/r/test/new", FakeResponse::json(listing(posts({"a", "b", "c"}))));
    g.subr.set(appglobals::PostSource{source, "Test.", "Test."});
    routes().listing->browse_sub(*g.subr.get(), 6, std::nullopt);
    ASSERT_TRUE(gui_test::pump_until([&] { return list_shown() && focus_is(list()->creddit()); }));
    ASSERT_EQ(texts(list()->creddit()), listed);
    std::filesystem::remove(gui_test::scratch_folder() / "speech");

    ListView* sorts = list()->sort_by();
    // Moves the focus of the sort list to the wanted label without activating it. The Return key
    // below does that.
    for (long i = 0; i < sorts->GetItemCount(); ++i)
      if (sorts->GetItemText(i) == c.label) sorts->Focus(i);
    gui_test::focus(sorts);
    gui_test::press(WXK_RETURN);
    std::string message;
    // Keeps the whole utterance, not just a yes or no, because the cause is looked for in the same
    // message afterwards.
    ASSERT_TRUE(gui_test::pump_until([&] {
      for (const auto& said : spoken())
        if (said.find(c.said) != std::string::npos) message = said;
      return !message.empty();
    })) << testing::PrintToString(spoken());
    EXPECT_NE(message.find(c.cause), std::string::npos) << message;
    EXPECT_TRUE(gui_test::pump_until([] { return loads_running() == 0 && actions_running() == 0; }));
    EXPECT_EQ(texts(list()->creddit()), listed);
    // The focus was moved to the failed sort above, so the program must set it back. Otherwise the
    // sort list would name an order the rows do not have.
    EXPECT_EQ(sorts->GetItemText(sorts->GetFocusedItem()), "new") << "the sort the rows came in";
    for (const auto& said : spoken()) EXPECT_EQ(said.find("Sorted by"), std::string::npos) << said;

    // "Load More." goes on with the rows' own sort.
    std::size_t hot = server_.request_count("GET", "/r/test/hot");
    std::size_t fills = server_.request_count("GET", "/r/test/new");
    // The next page is a single post d. The rows grow from five to six, and d takes row 3, where
    // "Load More." was.
    server_.set_default("GET", "/r/test/new", FakeResponse::json(listing(posts({"d"}))));
    list()->creddit()->Focus(3);
    gui_test::focus(list()->creddit());
    gui_test::press(WXK_RETURN);
    ASSERT_TRUE(gui_test::pump_until([&] { return list()->creddit()->GetItemCount() == 6; }));
    EXPECT_EQ(server_.request_count("GET", "/r/test/new"), fills + 1);
    // The cursor is the last of the rows that were kept. The failed sort must not have replaced
    // the listing that "Load More." continues.
    EXPECT_EQ(server_.requests("GET", "/r/test/new").back().param("after"), "t3_c");
    EXPECT_EQ(server_.request_count("GET", "/r/test/hot"), hot);
    EXPECT_EQ(texts(list()->creddit()).at(3), "post d by poster");
    w().navigator().home();
    EXPECT_TRUE(gui_test::pump_until([&] { return list() == nullptr || !list()->IsShown(); }));
  }
}

// The front page's search searches all of Reddit, as the web site's does,
// and "Load More." goes on with it.
TEST_F(PostList, TheFrontPagesSearchSearchesAllOfReddit) {
  // The front page's own listing holds a post from "cats", while the search finds one from "test".
  // The first row therefore tells the two apart.
  server_.set_default("GET", "/new", FakeResponse::json(listing({post("f", {{"subreddit", "cats"}})})));
  server_.set_default("GET", "/r/all/search", FakeResponse::json(listing(posts({"found"}))));
  g.subr.set(appglobals::PostSource{session_->front(), "Front Page.", "Front Page."});
  routes().listing->browse_sub(*g.subr.get(), 6, std::nullopt);
  ASSERT_TRUE(gui_test::pump_until([&] { return list_shown() && focus_is(list()->creddit()); }));
  in_dialog<searchdialog>("", [](searchdialog* d) {
    gui_test::focus(d->t1);
    gui_test::type_text("dogs");
    gui_test::press(WXK_RETURN);
  });
  gui_test::press('s', wxMOD_ALT);
  ASSERT_TRUE(gui_test::pump_until([&] { return list()->creddit()->GetItemText(0) == "test, post found by poster"; }))
      << testing::PrintToString(spoken());
  auto asked = server_.requests("GET", "/r/all/search");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].param("q"), "dogs");
  // In a subreddit the search is limited with this parameter. Here it has to be absent, as the
  // search covers r/all.
  EXPECT_FALSE(asked[0].has_param("restrict_sr"));
  list()->creddit()->Focus(1);
  gui_test::focus(list()->creddit());
  gui_test::press(WXK_RETURN);
  // The second request must go to the same search path. Continuing the front page's listing would
  // ask for /new instead.
  EXPECT_TRUE(gui_test::pump_until([&] { return server_.request_count("GET", "/r/all/search") == 2; }));
  EXPECT_EQ(server_.requests("GET", "/r/all/search").back().param("after"), "t3_found");
}

// A search's results are named as search results: the name the screen
// reader says as the focus comes back to the list, and the list's name
// while they are shown ("Load More." included). The list's own sort gives
// it back its own name; a search that fails leaves it as it was.
TEST_F(PostList, ASearchsResultsAreNamedAsSearchResults) {
  server_.set_default("GET", "/new", FakeResponse::json(listing({post("f", {{"subreddit", "cats"}})})));
  server_.set_default("GET", "/hot", FakeResponse::json(listing({post("h", {{"subreddit", "cats"}})})));
  server_.set_default("GET", "/r/test/hot", FakeResponse::json(listing(posts({"h"}))));
  // `front` chooses how the list is opened, and `fails` chooses both the server's answer and which
  // half of the checks runs. `found` is not used in the failing case.
  struct Case {
    const char* list;
    bool front;
    bool fails;          // Reddit refuses the search
    const char* title;   // the list's own name
    const char* path;    // the search asked
    const char* found;   // its first row
  };
  const Case cases[] = {
      {"a subreddit", false, false, "Test subreddit", "/r/test/search", "post found by poster"},
      {"the front page", true, false, "Front Page.", "/r/all/search", "test, post found by poster"},
      {"a search that fails", false, true, "Test subreddit", "/r/test/search", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    // The answer is set per case because two of the cases search the same path, one with success
    // and one with an error.
    server_.set_default("GET", c.path,
                        c.fails ? FakeResponse::json({{"message", "Internal Server Error"}, {"error", 500}}, 500)
                                : FakeResponse::json(listing(posts({"found", "more"}))));
    if (c.front) {
      g.subr.set(appglobals::PostSource{session_->front(), "Front Page.", "Front Page."});
      routes().listing->browse_sub(*g.subr.get(), 6, std::nullopt);
    } else {
      open_test();
    }
    ASSERT_TRUE(gui_test::pump_until([&] { return list_shown() && focus_is(list()->creddit()); }));
    ListView* rows = list()->creddit();
    EXPECT_EQ(accessible_name(rows), c.title);
    std::vector<std::string> before = texts(rows);
    std::size_t asked = server_.request_count("GET", c.path);
    // Starts logging before the dialog is opened, so that it sees the focus come back to the list
    // and the name the list had at that moment. A name set only afterwards would be correct on the
    // screen but would not be the one spoken.
    gui_test::ListFocusLog focus;
    in_dialog<searchdialog>("", [](searchdialog* d) {
      gui_test::focus(d->t1);
      gui_test::type_text("dogs");
      gui_test::press(WXK_RETURN);
    });
    gui_test::press('s', wxMOD_ALT);
    if (c.fails) {
      // A failed search leaves the rows alone, so they give no signal to wait for. The request
      // having been made and no load running take its place.
      ASSERT_TRUE(gui_test::pump_until([&] { return server_.request_count("GET", c.path) == asked + 1 && loads_running() == 0; }));
      ASSERT_TRUE(gui_test::pump_posted());
      EXPECT_EQ(texts(rows), before);
      EXPECT_EQ(accessible_name(rows), c.title);
    } else {
      ASSERT_TRUE(gui_test::pump_until([&] { return rows->GetItemText(0) == c.found; }));
      EXPECT_EQ(accessible_name(rows), "Search results.");
      ASSERT_FALSE(focus.seen().empty()) << "the focus never came back to the list";
      // The last entry is the final return of the focus; earlier entries may still carry the
      // list's own name.
      EXPECT_EQ(focus.seen().back().name, "Search results.") << testing::PrintToString(focus.seen());
      // What the screen reader finds: the list by that name, and no label
      // of another name said in its place.
      gui_test::Node tree = gui_test::atspi_tree();
      const gui_test::Node* found = tree.find([](const gui_test::Node& n) {
        return (n.role == "table" || n.role == "list" || n.role == "list box") && n.name == "Search results.";
      });
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->labels, std::vector<std::string>{});
      EXPECT_EQ(found->row_names().at(0), c.found);
      // The next page is more of the same results.
      server_.set_default("GET", c.path, FakeResponse::json(listing(posts({"third"}))));
      // Two results were found, so "Load More." is on row 2. One more post brings the rows from
      // four to five, and the name must stay that of the results.
      rows->Focus(2);
      gui_test::press(WXK_RETURN);
      ASSERT_TRUE(gui_test::pump_until([&] { return rows->GetItemCount() == 5; }));
      EXPECT_EQ(accessible_name(rows), "Search results.");
      // A sort of the list's own: its own posts, its own name.
      // (An earlier case said it already: this one's is the one more.)
      auto sorted_said = [&] {
        auto all = spoken();
        return std::count(all.begin(), all.end(), std::string("Sorted by hot."));
      };
      // Counts the utterances because this recording runs through all cases and is not emptied.
      // The second case has to see one more than the first left behind.
      const auto sorted_before = sorted_said();
      ListView* sorts = list()->sort_by();
      // Sorting leaves the search and lists the subreddit or front page itself, so the list's own
      // title has to return with its posts.
      sorts->Focus(1);  // "hot"
      gui_test::focus(sorts);
      gui_test::press(WXK_RETURN);
      ASSERT_TRUE(gui_test::pump_until([&] { return sorted_said() > sorted_before; }));
      EXPECT_EQ(accessible_name(rows), c.title);
    }
    gui_test::focus(rows);
    gui_test::press(WXK_ESCAPE);
    ASSERT_TRUE(gui_test::pump_until([&] { return w().shown_panel() == w().home.homepanel(); }));
  }
}

// Alt+N on the front page, whose only subreddits to post to are the
// subscriptions: when they cannot be fetched, that failure is what is said.
TEST_F(PostList, ANewPostFromTheFrontPageSaysWhenTheSubscriptionsCannotBeFetched) {
  // Fails the request for the subscriptions while the front page itself loads normally, so the
  // failure belongs to Alt+N alone.
  server_.set_default("GET", "/subreddits/mine/subscriber",
                      FakeResponse::json({{"message", "Internal Server Error"}, {"error", 500}}, 500));
  server_.set_default("GET", "/new", FakeResponse::json(listing({post("a")})));
  // Set by the fake if the dialog is launched. It has to stay false: with no subscriptions there
  // is no subreddit to offer on the front page.
  bool launched = false;
  testing_support::ComposeFake compose({.launch_new_post = [&](const Routes::SubredditRows&, int, const std::string&,
                                                                const std::string&, const reddit::DraftPtr&) {
    launched = true;
    return 0;
  }});
  g.subr.set(appglobals::PostSource{session_->front(), "Front Page.", "Front Page."});
  routes().listing->browse_sub(*g.subr.get(), 6, std::nullopt);
  ASSERT_TRUE(gui_test::pump_until([&] { return list_shown() && focus_is(list()->creddit()); }));
  gui_test::press('n', wxMOD_ALT);
  std::string message;
  // Keeps the whole message, so that the status code can be found in it afterwards. The user
  // should hear the cause together with the failure.
  ASSERT_TRUE(gui_test::pump_until([&] {
    for (const auto& said : spoken())
      if (said.find("I couldn't fetch your subscriptions.") != std::string::npos) message = said;
    return !message.empty();
  })) << testing::PrintToString(spoken());
  EXPECT_NE(message.find("(500)"), std::string::npos) << message;
  // The dialog could still open after the message if a load were running, so the test waits for
  // the loads to end before it checks that nothing was launched.
  EXPECT_TRUE(gui_test::pump_until([] { return loads_running() == 0; }));
  EXPECT_FALSE(launched);
}

}  // namespace
