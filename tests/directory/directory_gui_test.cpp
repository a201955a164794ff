// The subreddit and redditor lists and the profiles driven through the real
// main window under Xvfb, against a fake Reddit: what the user hears, what
// the screen reader sees, where the focus goes, and what Reddit received.

#include <gtest/gtest.h>
#include <atk/atk.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/weakref.h>

#include <chrono>
#include <memory>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/core/action.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/frame/prompt.h"
#include "program/core/routes.h"
#include "program/directory/directory_fetch.h"
#include "program/directory/lookup_screens.h"
#include "program/directory/profile_screens.h"
#include "program/directory/side_screens.h"
#include "program/directory/subreddit_list_screen.h"
#include "program/home/friends_screen.h"
#include "program/window/mywin.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"
#include "tests/support/route_fakes.h"

using namespace directory;

namespace {

using appglobals::g;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using testing_support::listing;
using testing_support::t2;
using testing_support::t5;
using namespace std::chrono_literals;

// Builds the body of a Reddit user list. The ids count from t2_1 in the order given, so {"zed",
// "amy"} makes zed t2_1 and amy t2_2. Starting from json::array() keeps an empty list an empty
// array; a default json would be null.
json user_list(std::vector<std::string> names) {
  json children = json::array();
  for (std::size_t i = 0; i < names.size(); ++i) children.push_back({{"name", names[i]}, {"id", "t2_" + std::to_string(i + 1)}});
  return {{"kind", "UserList"}, {"data", {{"children", children}}}};
}

// A form post's success: the errors list is present and empty. SetUp gives it to the endpoints
// that change something, and a test that wants a failure puts its own answer over it.
json ok_body() { return {{"json", {{"errors", json::array()}}}}; }

// What the post list route was asked to open.
struct Opened {
  // The tests see 0 from a subreddit list, 2 from a profile subreddit found among the redditors,
  // and 4 from the buttons of a profile.
  int code;
  std::optional<std::string> title;
  std::optional<appglobals::PostSource> source;
};

// The base of the other fixtures here. The main window, the globals in g, the thread pool and the
// routes live outside the fixture, so what one test leaves there would reach the next. Settings a
// test changes, such as g.sml, are put back by the next SetUp rather than by TearDown; a new test
// that changes another global has to see to it in one of the two.
class DirectoryGui : public testing::Test {
 protected:
  // The order counts: the token answers are in place before the session that needs them is opened,
  // the session is in g before the window's home screen is set up, and the fake for the post lists
  // comes after the window.
  void SetUp() override {
    // heard() searches the whole recorder, so words left by an earlier test could satisfy a wait
    // in this one.
    gui_test::clear_spoken();
    testing_support::serve_tokens(server_);
    json me = {{"name", "me"},
               {"id", "4cixf"},
               {"created", 1.3e9},
               {"link_karma", 1},
               {"comment_karma", 2},
               {"subreddit",
                {{"display_name", "u_me"},
                 {"title", "Old title"},
                 {"public_description", "# About me\nSee [my site](https://example.com/me)"}}}};
    server_.set_default("GET", "/api/v1/me", FakeResponse::json(me));
    // The same subreddit object goes into both answers, so the title and the description agree
    // whichever of the two a screen reads.
    server_.set_default("GET", "/user/me/about", FakeResponse::json(t2("me", {{"subreddit", me["subreddit"]}})));
    server_.set_default("GET", "/user/me/moderated_subreddits", FakeResponse::json({{"data", json::array()}}));
    // With no trophies the profile text ends at its "Trophies:" heading, which is how
    // kSuspendedFriend ends.
    for (const char* who : {"me", "amy"})
      server_.set_default("GET", std::string("/api/v1/user/") + who + "/trophies",
                          FakeResponse::json({{"kind", "TrophyList"}, {"data", {{"trophies", json::array()}}}}));
    // Nobody is trusted unless a test says so; a profile's button then reads "Trust.".
    server_.set_default("GET", "/prefs/trusted", FakeResponse::json(user_list({})));
    for (const char* p : {"/api/site_admin", "/api/subscribe", "/api/compose", "/api/add_whitelisted",
                          "/api/remove_whitelisted", "/r/all/api/unfriend"})
      server_.set_default("POST", p, FakeResponse::json(ok_body()));
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    g.reddit.set(session_);
    g.homelist.set({"My Profile.", "My Subscriptions.", "Subreddits.", "Redditors.", "Friends."});
    g.msp.set(true);  // confirmations are spoken, so the recorder hears them
    g.log_ok.set(false);
    // Keeps subscriber counts out of the rows, so a row's text is the bare name.
    // SubscriptionsWithCountsAndAFailureThatStillOpensTheList turns it on.
    g.sml.set(false);
    g.mode.set(true);  // text views show markdown's reading form
    g.threads.clear();
    thread_pool.main.replace({});
    w();  // the window fills the routes when it is made: made first, so this one stays
    listing_.emplace(testing_support::ListingFake::Methods{
        .browse_sub = [this](const appglobals::PostSource& source, int code, std::optional<std::string> title) {
          // Besides taking the note, the fake pushes a blank screen, as a real post list would
          // cover the one below. Without it the back() calls in the tests would leave the list or
          // profile under test instead of returning to it.
          opened_.push_back({code, title, source});
          w().navigator().push(new Screen(&w()));
        }});
    w().home.setup_main();
  }
  void TearDown() override {
    // The hook goes first: a test's own hook may hold references to that test's locals, which no
    // longer exist by now.
    set_message_box_for_tests({});
    // The handlers a test puts in listing_->on can refer to its locals too, as asked in
    // ItemsFollowTheRowAndTheSubscription does.
    listing_.reset();
    w().navigator().clear();
    g.reddit.set(nullptr);
    g.stream.set(nullptr);
    g.msp.set(false);
    thread_pool.main.replace({});
    // Whatever closing the screens has posted runs here, while server_ and session_ still exist,
    // and not in the middle of the next test.
    EXPECT_TRUE(gui_test::pump_posted());
  }

  static window::Mywin& w() { return gui_test::main_window(); }
  Screen* current() const { return w().navigator().current(); }
  // Null when there is no subreddit list. The one it gives need not be on top, which is why waits
  // pair it with current() == sublist().
  SubredditListScreen* sublist() const { return dynamic_cast<SubredditListScreen*>(w().directory.subpanel()); }
  // Null when the current screen is of another type or there is none, so the same call serves as a
  // wait's condition and afterwards as the way to the screen.
  template <class S>
  S* shown() const {
    return dynamic_cast<S*>(current());
  }
  // The test for null matters: FindFocus() gives null when nothing of ours has the focus, and two
  // nulls would otherwise count as a match.
  bool focus_is(wxWindow* window) const { return window && wxWindow::FindFocus() == window; }

  // Waits until something spoken holds `part`.
  bool heard(const std::string& part, gui_test::Millis timeout = gui_test::kLimit) const {
    // Looks at what has been said since the last clear_spoken(), old words included. Clear the
    // recorder before the action under test, or an earlier sentence makes this true at once. Gives
    // false when the time runs out.
    return gui_test::pump_until(
        [&] {
          for (const auto& s : gui_test::spoken())
            if (s.find(part) != std::string::npos) return true;
          return false;
        },
        timeout);
  }
  // The rows as shown, the closing "Back." among them, so a list of two subreddits gives three
  // strings.
  static std::vector<std::string> rows(ListView* list) {
    std::vector<std::string> out;
    for (long i = 0; i < list->GetItemCount(); ++i) out.push_back(list->GetItemText(i));
    return out;
  }
  // Enter on `row` of `list`.
  void enter(ListView* list, long row) {
    // The key goes to the window that has the focus, so the list gets it first. An ASSERT that
    // fails in here ends this helper and not the test that called it.
    gui_test::focus(list);
    list->Focus(row);
    // What the cursor's move handed on has run before the key.
    ASSERT_TRUE(gui_test::pump_posted());
    gui_test::press(WXK_RETURN);
  }
  // The next prompt (the next one titled `title`, when given) gets
  // `answer`, or is cancelled when there is none.
  static void answer_prompt(std::optional<std::string> answer, std::string* asked = nullptr, std::string title = "",
                            std::function<void(mkm&)> check = {}) {
    // Arms the answer and returns; the prompt comes later, so call it before the key that opens
    // one. The filter passes over dialogs that are not a modal mkm. The lambda copies answer and
    // check since it outlives this call, but asked is a plain pointer: the string behind it has to
    // last until the prompt has been answered.
    gui_test::when_dialog_if(
        [](wxDialog& d) { return dynamic_cast<mkm*>(&d) && d.IsModal(); }, title,
        [answer, asked, check](wxDialog& shown) {
          auto& d = static_cast<mkm&>(shown);
          if (asked) *asked = u8(d.GetTitle());
          // Runs before the answer is typed, so check still sees the text the prompt opened with.
          if (check) check(d);
          // No answer and an empty answer differ: nullopt cancels the prompt, while "" presses OK
          // on an empty field.
          if (!answer) {
            d.EndModal(wxID_CANCEL);
            return;
          }
          d.input->SetValue(wxs(*answer));
          d.EndModal(wxID_OK);
        });
  }
  // The titles of the two prompts of a message. Given to answer_prompt they tie each answer to its
  // own prompt, so the subject's words cannot end up in the body.
  static constexpr const char* kSubject = "Please enter the subject of the message.";
  static constexpr const char* kBody = "Now enter the body of the message.";
  // Space on the current screen's button with this label.
  void press_button(const std::string& label) {
    wxButton* button = nullptr;
    // Looks through the screen's direct children. Were two buttons to carry the same label, the
    // later one would be pressed.
    for (wxWindow* c : current()->GetChildren())
      if (auto* b = dynamic_cast<wxButton*>(c); b && u8(b->GetLabel()) == label) button = b;
    // This ends press_button alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test
    // as well.
    ASSERT_NE(button, nullptr) << label;
    gui_test::focus(button);
    gui_test::press(WXK_SPACE);
  }
  // The captions in the order of the screen's children. Comparing the whole vector therefore
  // checks the buttons' order along with their names.
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (wxWindow* c : current()->GetChildren())
      if (auto* b = dynamic_cast<wxButton*>(c)) out.push_back(u8(b->GetLabel()));
    return out;
  }
  // Opens a home item and waits until `ready`.
  void home_item(const std::string& item, const std::function<bool()>& ready) {
    // Hands the row's text straight to the home screen instead of pressing keys on it. The wait is
    // needed because such a screen may open only after Reddit has answered.
    w().home.run_reddit(item);
    ASSERT_TRUE(gui_test::pump_until(ready)) << item;
  }
  // The subreddit lookup menu, from the home screen.
  SubredditLookupMenu* lookup_menu() {
    // There is no wait here: the menu needs nothing from Reddit and is up when run_reddit returns.
    // A null result means it did not open, which the tests check first.
    w().home.run_reddit("Subreddits.");
    return shown<SubredditLookupMenu>();
  }
  // Runs lookup row `row` of the open menu and waits for a list with
  // `expected` rows.
  void run_lookup(long row, std::size_t expected) {
    auto* menu = shown<SubredditLookupMenu>();
    ASSERT_NE(menu, nullptr);
    enter(menu->list(), row);
    // `expected` counts "Back." too: two subreddits make 3. Checking the count as well as the
    // screen keeps a list with the wrong rows from passing, and the message then tells how many
    // there were.
    ASSERT_TRUE(gui_test::pump_until([&] { return sublist() && current() == sublist() && rows(sublist()->list()).size() == expected; }))
        << "row " << row << ": " << (sublist() ? rows(sublist()->list()).size() : 0);
  }
  // The entries behind a list's rows, by the names they show.
  static std::vector<std::string> entry_names(const SubredditListScreen& s) {
    std::vector<std::string> out;
    // "Back." has no entry, so this is one shorter than rows(). An entry without a subreddit goes
    // by its title, as "Front Page." does, and "?" marks one that has neither.
    for (auto& e : s.record()->entries) {
      auto sub = directory::subreddit_of(e);
      out.push_back(sub ? sub->display_name() : e.title.value_or("?"));
    }
    return out;
  }

  // Declared first and so destroyed last: the session and the fake that use the server are gone
  // before it is.
  FakeServer server_;
  reddit::RedditPtr session_;
  std::vector<Opened> opened_;
  // The post lists, which only record what they were asked to open.
  std::optional<testing_support::ListingFake> listing_;
};

// ---- the user's subscriptions ----

TEST_F(DirectoryGui, SubscriptionsOpenWholeWithTheFrontPageFirst) {
  // The 300ms delay leaves time to see that home is still the current screen just after the item
  // was run; an instant answer could make that check a matter of luck.
  server_.set_default("GET", "/subreddits/mine/subscriber",
                      FakeResponse::json(listing({t5("cherry", {{"user_is_subscriber", true}}),
                                                  t5("Banana", {{"user_is_subscriber", true}, {"subscribers", 1200}}),
                                                  t5("apple", {{"user_is_subscriber", true}})}))
                          .with_delay(300ms));
  w().home.run_reddit("My Subscriptions.");
  EXPECT_EQ(current(), w().home.homepanel()) << "home stays until the list is whole";
  ASSERT_TRUE(gui_test::pump_until([&] { return sublist() && current() == sublist(); }));
  SubredditListScreen* s = sublist();
  // Sent as cherry, Banana, apple and shown without regard to case; a plain byte order would have
  // put Banana before apple. "Front Page." stays outside the sorting, and so does "Back.".
  EXPECT_EQ(rows(s->list()), (std::vector<std::string>{"Front Page.", "apple", "Banana", "cherry", "Back."}));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(s->list()); }));
  EXPECT_EQ(s->list()->GetFocusedItem(), 0);
  ASSERT_TRUE(g.subr.get());
  EXPECT_EQ(g.subr.get()->title, "Front Page.") << "the first row is selected, and so the current source";
  // The global and the screen hold the same record, not two equal ones: a change made through one
  // is seen through the other.
  ASSERT_EQ(g.subs.get(), s->record());
  // 1 marks the user's own subscriptions; the lists of the lookup menu have kind 2.
  EXPECT_EQ(s->kind(), 1);
  EXPECT_EQ(entry_names(*s), (std::vector<std::string>{"Front Page.", "apple", "Banana", "cherry"}));

  gui_test::Node at = gui_test::atspi_tree();
  // Three role names are accepted for the list; its accessible name and its rows are what have to
  // match.
  const gui_test::Node* list = at.find([](const gui_test::Node& n) {
    return (n.role == "list" || n.role == "list box" || n.role == "table") && n.name == "Subreddits.";
  });
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->row_names(), rows(s->list()));
  EXPECT_NE(at.find([](const gui_test::Node& n) { return n.role == "push button" && n.name == "Unsubscribe from all."; }),
            nullptr);
  // Compared with an empty vector instead of asking empty(), so that a failure prints the problems
  // found.
  EXPECT_EQ(gui_test::accessibility_problems(at), std::vector<std::string>{});

  gui_test::clear_spoken();
  gui_test::press(WXK_F1);
  EXPECT_TRUE(heard("This is a list of subreddits. Press enter to open it, or press the context menu"));

  // Enter opens the row's posts; back again, the cursor is where it was.
  enter(s->list(), 2);
  ASSERT_TRUE(gui_test::pump_until([&] { return opened_.size() == 1; }));
  // Row 2 is Banana, with "Front Page." at 0 and apple at 1: "Back." comes last, so a row's number
  // is also its entry's.
  EXPECT_EQ(opened_[0].code, 0);
  EXPECT_EQ(opened_[0].title, std::nullopt);
  ASSERT_TRUE(opened_[0].source);
  EXPECT_EQ(directory::subreddit_of(*opened_[0].source)->display_name(), "Banana");
  w().navigator().back();
  // The focus comes back through posted events, some time after back() returns, hence a wait and
  // not a plain check.
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(s->list()); }));
  EXPECT_EQ(s->list()->GetFocusedItem(), 2);

  // Escape from any row is "Back.", which leaves the current source alone.
  s->list()->Focus(1);
  ASSERT_TRUE(gui_test::pump_posted());
  gui_test::press(WXK_ESCAPE);
  ASSERT_TRUE(gui_test::pump_until([&] { return current() == w().home.homepanel(); }));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.homelist()); }));
  // Moving the cursor to row 1 made apple the current source. Had Escape first moved the cursor to
  // "Back." and selected it, or reset the choice, this would differ.
  EXPECT_EQ(directory::subreddit_of(*g.subr.get())->display_name(), "apple");
}

TEST_F(DirectoryGui, SubscriptionsWithCountsAndAFailureThatStillOpensTheList) {
  // Queued for a single request. The second opening below falls to the default answer, which by
  // then is a 503.
  server_.enqueue("GET", "/subreddits/mine/subscriber",
                  FakeResponse::json(listing({t5("books", {{"subscribers", 1200}})})));
  g.sml.set(true);
  ASSERT_NO_FATAL_FAILURE(home_item("My Subscriptions.", [&] { return sublist() && current() == sublist(); }));
  // With g.sml on, the count follows the name. "Front Page." has no subscribers to tell and stays
  // as it is.
  EXPECT_EQ(rows(sublist()->list()), (std::vector<std::string>{"Front Page.", "books - 1200 subscribers.", "Back."}));
  ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(sublist()->list()); }));
  gui_test::press(WXK_ESCAPE);
  ASSERT_TRUE(gui_test::pump_until([&] { return current() == w().home.homepanel(); }));

  server_.set_default("GET", "/subreddits/mine/subscriber", FakeResponse::text("down", 503));
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(home_item("My Subscriptions.", [&] { return sublist() && current() == sublist() && sublist()->IsShown(); }));
  EXPECT_TRUE(heard("An error occurred while fetching your subscriptions. Extra information: Server error."));
  // After a failure not even "Front Page." is offered. "Back." is then the sole row and has the
  // cursor, so Return needs no move before it to go home.
  EXPECT_EQ(rows(sublist()->list()), std::vector<std::string>{"Back."});
  EXPECT_EQ(labels(), std::vector<std::string>{"Unsubscribe from all."});
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::pump_until([&] { return current() == w().home.homepanel(); }));
}

// ---- the subreddit lookup ----

TEST_F(DirectoryGui, TheLookupMenuFindsSubredditsTenWays) {
  // Several of these answers come out of alphabetical order or mix their case, so that the sorted
  // rows expected below could not come from copying Reddit's order.
  server_.set_default("GET", "/subreddits/default", FakeResponse::json(listing({t5("b_default"), t5("A_default")})));
  server_.set_default("GET", "/subreddits/popular", FakeResponse::json(listing({t5("zeta"), t5("Alpha")})));
  server_.set_default("GET", "/subreddits/premium", FakeResponse::json(listing({t5("gold")})));
  server_.set_default("GET", "/subreddits/search", FakeResponse::json(listing({t5("catpics"), t5("Cats")})));
  server_.set_default("GET", "/subreddits/mine/moderator", FakeResponse::json(listing({t5("mine")})));
  server_.set_default("GET", "/api/recommend/sr/cpp,rust",
                      FakeResponse::json(json::array({{{"sr_name", "zig"}}, {{"sr_name", "Go"}}})));
  // The random subreddit's name comes from where the redirect points, so Lucky has to be served as
  // well.
  server_.set_default("GET", "/r/random", FakeResponse::redirect("/r/Lucky/"));
  // Lookups that end with no more than a name ask for the subreddit itself, so each name they can
  // yield has an answer.
  for (const char* name : {"zig", "Go", "Lucky", "books"})
    server_.set_default("GET", std::string("/r/") + name + "/about", FakeResponse::json(t5(name)));
  // The recommendations start from the subreddits of the current multireddit: cpp and rust here
  // give the path /api/recommend/sr/cpp,rust that is served above.
  g.stream.set(std::make_shared<reddit::Multireddit>(
      session_,
      reddit::Json{{"name", "feed"}, {"owner", "me"}, {"path", "/user/me/m/feed"},
                   {"subreddits", {{{"name", "cpp"}}, {{"name", "rust"}}}}},
      true));

  struct Case {
    long row;
    std::optional<std::string> answer;  // to the row's prompt
    std::string method, path;           // what it asks Reddit
    std::vector<std::string> rows;      // what the list shows; none: no list opens
  };
  // Row numbers follow the menu's order, checked below. An answer of {} means the row asks
  // nothing. Row 8 is given "r/books" and must ask for /r/books/about, so the prefix the user
  // typed is dropped, not doubled.
  const std::vector<Case> cases = {
      {0, {}, "GET", "/subreddits/default", {"A_default", "b_default", "Back."}},
      {1, {}, "GET", "/subreddits/popular", {"Alpha", "zeta", "Back."}},
      {2, {}, "GET", "/subreddits/premium", {"gold", "Back."}},
      {3, {}, "GET", "/api/recommend/sr/cpp,rust", {"Go", "zig", "Back."}},
      {4, "cats", "GET", "/subreddits/search", {"catpics", "Cats", "Back."}},
      {5, {}, "GET", "/r/random", {"Lucky", "Back."}},
      {6, {}, "GET", "/subreddits/mine/moderator", {"mine", "Back."}},
      {7, "my_new_sub", "POST", "/api/site_admin", {}},
      {8, "r/books", "GET", "/r/books/about", {"books", "Back."}},
  };
  SubredditLookupMenu* menu = lookup_menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(menu->list()); }));
  EXPECT_EQ(rows(menu->list()), (std::vector<std::string>{"Default", "Popular", "Premium", "Recommended", "Search",
                                                          "Random.", "Moderated by you.", "New subreddit.",
                                                          "a specific subreddit.", "Back."}));
  for (const Case& c : cases) {
    // The log starts anew for each case, so sent[0] further down is this case's request and not
    // one left by an earlier row.
    server_.clear_log();
    gui_test::clear_spoken();
    // Armed before the key, because the prompt opens as a result of it.
    if (c.answer) answer_prompt(c.answer);
    // Creating a subreddit is the case with no rows: success is spoken and the menu stays the
    // current screen.
    if (c.rows.empty()) {
      enter(menu->list(), c.row);
      EXPECT_TRUE(heard("Great!: Subreddit created!"));
      EXPECT_EQ(current(), menu) << "creating opens no list";
    } else {
      ASSERT_NO_FATAL_FAILURE(run_lookup(c.row, c.rows.size()));
      EXPECT_EQ(rows(sublist()->list()), c.rows) << c.path;
      EXPECT_EQ(sublist()->kind(), 2);
      std::vector<std::string> names = entry_names(*sublist());
      // Leaving out the last row drops "Back.". The record has been sorted along with the rows;
      // were just the rows sorted, Enter on "A_default" would open b_default.
      EXPECT_EQ(names, std::vector<std::string>(c.rows.begin(), c.rows.end() - 1)) << "row i is entry i";
      EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(sublist()->list()); }));
      EXPECT_EQ(sublist()->list()->GetFocusedItem(), 0) << "the first row arriving takes the cursor";
      EXPECT_EQ(directory::subreddit_of(*g.subr.get())->display_name(), c.rows[0]);
      gui_test::press(WXK_ESCAPE);
      ASSERT_TRUE(gui_test::pump_until([&] { return current() == menu; }));
      EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(menu->list()); }));
    }
    auto sent = server_.requests(c.method, c.path);
    ASSERT_FALSE(sent.empty()) << c.path;
    // A search sends its words in the query, while creating a subreddit sends a form, hence
    // param() here and form_value() for row 7.
    if (c.row == 4) {
      EXPECT_EQ(sent[0].param("q"), "cats");
    }
    // The recommendations came by name: they were fetched on the worker,
    // never on the UI thread (which the test build would not allow).
    if (c.row == 3) {
      // Exactly one request: sorting and showing the row asked for zig no second time.
      EXPECT_EQ(server_.request_count("GET", "/r/zig/about"), 1u);
    }
    if (c.row == 7) {
      EXPECT_EQ(sent[0].form_value("name"), "my_new_sub");
      EXPECT_EQ(sent[0].form_value("type"), "public");
    }
  }
  // Row 9 is "Back.", after the nine lookups 0 to 8.
  enter(menu->list(), 9);
  EXPECT_TRUE(gui_test::pump_until([&] { return current() == w().home.homepanel(); }));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.homelist()); }));
}

TEST_F(DirectoryGui, ALookupLeftBeforeItsRowsCameNeverReachesTheNextList) {
  // Twenty slow rows against a single fast one: should the slow ones slip into another lookup's
  // list, the row count that run_lookup waits for would be far off.
  std::vector<json> many;
  for (int i = 0; i < 20; ++i) many.push_back(t5("slow" + std::to_string(i)));
  server_.set_default("GET", "/subreddits/popular", FakeResponse::json(listing(many)).with_delay(700ms));
  server_.set_default("GET", "/subreddits/default", FakeResponse::json(listing({t5("fast")})));
  SubredditLookupMenu* menu = lookup_menu();
  ASSERT_NE(menu, nullptr);
  // The slow lookup is not shown before its rows: the user asks for
  // another meanwhile, which takes its place.
  enter(menu->list(), 1);
  // The slow request has to be on its way before the next lookup starts; otherwise it might be
  // replaced before it was sent, and no late answer would exist to be dropped.
  ASSERT_TRUE(gui_test::wait_request(server_, "GET", "/subreddits/popular"));
  EXPECT_EQ(current(), menu);
  // 2 is "fast" and "Back.". The popular answer is still some hundred milliseconds off when this
  // list opens.
  ASSERT_NO_FATAL_FAILURE(run_lookup(0, 2));
  SubredditListScreen* second = sublist();
  // Its answer comes after the slow one's, which is dropped on the way.
  server_.set_default("GET", "/subreddits/premium", FakeResponse::json(listing({t5("gold")})).with_delay(1400ms));
  gui_test::press(WXK_ESCAPE);
  ASSERT_TRUE(gui_test::pump_until([&] { return current() == menu; }));
  // Premium takes 1400ms and the slow lookup 700ms in all, so the dropped answer arrives while
  // this wait is running.
  ASSERT_NO_FATAL_FAILURE(run_lookup(2, 2));
  EXPECT_NE(sublist(), second);
  EXPECT_EQ(rows(sublist()->list()), (std::vector<std::string>{"gold", "Back."}));
  EXPECT_EQ(entry_names(*sublist()), std::vector<std::string>{"gold"});
  // The current record is that of the list on screen, so the abandoned lookup has not written over
  // it either.
  EXPECT_EQ(g.subs.get(), sublist()->record());
  EXPECT_EQ(w().navigator().depth(), 3u) << "home, the menu and one list";
}

// A lookup's list is shown once its rows are in: the screen reader's first
// words for it are its name, its rows counted and the first of them, not
// "Back." alone, and later rows are never left unread.
TEST_F(DirectoryGui, ALookupsListIsFirstReadWithItsRowsAndTheirCount) {
  server_.set_default("GET", "/subreddits/default", FakeResponse::json(listing({t5("b_default"), t5("A_default")})));
  server_.set_default("GET", "/subreddits/popular", FakeResponse::text("down", 500));
  server_.set_default("GET", "/subreddits/premium", FakeResponse::json(listing({})));
  server_.set_default("GET", "/users/popular", FakeResponse::json(listing({t2("zed"), t2("amy")})));
  g.msp.set(true);  // a failure is spoken, not shown in a box
  struct Case {
    const char* home_item;
    long row;  // of its lookup menu
    // The list's name, its number of rows and the row that has the cursor, as they stand when the
    // list first takes the focus.
    gui_test::ListFocus first;
  };
  // The count includes "Back.": two subreddits are read as 3. A failed lookup (row 1, a 500) and
  // an empty one (row 2) both end as a list of 1 with the cursor on "Back.".
  const Case cases[] = {
      {"Subreddits.", 0, {"Subreddits.", 3, "A_default"}},
      {"Subreddits.", 1, {"Subreddits.", 1, "Back."}},
      {"Subreddits.", 2, {"Subreddits.", 1, "Back."}},
      {"Redditors.", 0, {"Redditors.", 3, "amy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.home_item) + " row " + std::to_string(c.row));
    // A case leaves its list open, so the next one starts by going home.
    w().navigator().home();
    w().home.run_reddit(c.home_item);
    ListView* menu = nullptr;
    // At most one of the two casts succeeds, depending on the home item; a null menu after both
    // means that no lookup menu opened.
    if (auto* m = shown<SubredditLookupMenu>()) menu = m->list();
    if (auto* m = shown<RedditorLookupMenu>()) menu = m->list();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(menu); }));
    // Made once the menu has the focus, so the log records what Enter brings about and not the
    // opening of the menu.
    gui_test::ListFocusLog log;
    enter(menu, c.row);
    ASSERT_TRUE(gui_test::pump_until([&] { return log.first(c.first.name).has_value(); }));
    // The first record counts. A list shown with "Back." alone and filled a moment later would
    // have 1 here, even if its rows were right in the end.
    EXPECT_EQ(*log.first(c.first.name), c.first);
  }
}

TEST_F(DirectoryGui, LookupPromptsLeftEmptyOrNamesReddItCannotTakeSendNothing) {
  SubredditLookupMenu* menu = lookup_menu();
  ASSERT_NE(menu, nullptr);
  // Empties the log after the menu is up, so what is found in it below was caused by the prompts.
  server_.clear_log();
  struct Case {
    long row;
    std::optional<std::string> answer;
    std::string said;  // "" for silence
  };
  // A cancelled prompt and an empty answer both end in silence, while an impossible name gets a
  // reason. "no good" has 7 characters, within the 3 to 21, so it is the space that is refused;
  // "../api" holds characters no subreddit name has.
  const Case cases[] = {
      {4, std::nullopt, ""},
      {7, "", ""},
      {8, std::nullopt, ""},
      {7, "no good", "I couldn't create that subreddit. A new subreddit's name is 3 to 21 letters"},
      {8, "../api", "I couldn't find a subreddit by that name. A subreddit's name is letters"},
  };
  for (const Case& c : cases) {
    gui_test::clear_spoken();
    answer_prompt(c.answer);
    enter(menu->list(), c.row);
    if (c.said.empty()) {
      // To show that nothing happened, the keys must have been dealt with first: without these two
      // waits the checks could run before the prompt had even opened.
      ASSERT_TRUE(gui_test::keys_reached([] {}));
      ASSERT_TRUE(gui_test::pump_posted());
      // The two counters are added so that one check covers work of either kind, fetching or
      // changing.
      EXPECT_EQ(loads_running() + actions_running(), 0) << c.row;
      EXPECT_TRUE(gui_test::spoken().empty()) << c.row;
    } else {
      EXPECT_TRUE(heard(c.said)) << c.said;
    }
    EXPECT_EQ(current(), menu);
  }
  // A request for a token is the session's own business and may fall here; one to another path
  // would mean that a refused name was sent.
  for (auto& r : server_.requests()) EXPECT_EQ(r.path, testing_support::kTokenPath) << "sent " << r.path;

  // A name Reddit does not know.
  server_.set_default("GET", "/r/ghost/about", FakeResponse::json({{"message", "Not Found"}}, 404));
  gui_test::clear_spoken();
  answer_prompt("ghost");
  // "ghost" passes the check of the name, so this time the request does go out, and its 404 is
  // told as "Not found.".
  enter(menu->list(), 8);
  EXPECT_TRUE(heard("I couldn't find a subreddit by that name. Extra information: Not found."));
  EXPECT_EQ(current(), menu);
}

// ---- the subreddit context menu ----

class ContextMenuGui : public DirectoryGui {
 protected:
  // Leaves the popular list open with joined at row 0 and plain at row 1, the one subscribed and
  // the other not. A fatal failure in here keeps the test's body from running, so list_ can be
  // used there without a check.
  void SetUp() override {
    DirectoryGui::SetUp();
    server_.set_default("GET", "/subreddits/popular",
                        FakeResponse::json(listing({t5("joined", {{"user_is_subscriber", true}}), t5("plain")})));
    // The side bar that the description screen shows. Its link gives the reading keys something to
    // find.
    server_.set_default("GET", "/r/plain/about",
                        FakeResponse::json(t5("plain", {{"description", "# Rules\nBe kind.\nRead [the wiki](https://example.com/w)"}})));
    server_.set_default("GET", "/r/plain/about/moderators", FakeResponse::json(user_list({"zed", "amy"})));
    menu_ = lookup_menu();
    ASSERT_NE(menu_, nullptr);
    // 3 rows: joined, plain and "Back.".
    ASSERT_NO_FATAL_FAILURE(run_lookup(1, 3));
    list_ = sublist();
  }
  // Opens the menu of `row` with the context key, and presses `keys` in it.
  void context_menu(long row, std::vector<int> keys) {
    // A fresh menu has nothing selected, so the first Down lands on the first item and the first
    // Up on the last. {Down, Return} takes "Subscribe.", {Down, Down, Return} "Description.", {Up,
    // Return} "View Wiki." and {Up, Up, Return} the message to the moderators.
    gui_test::focus(list_->list());
    list_->list()->Focus(row);
    ASSERT_TRUE(gui_test::pump_posted());
    // Starts out true when there are no keys, since no handler will set it. It is shared with the
    // handler because the lambda holds its own copy of the pointer and may outlive this call.
    auto done = std::make_shared<bool>(keys.empty());
    if (!keys.empty()) {
      // Armed before the context key: while the menu is open it takes the keys, so they are
      // pressed from inside this handler.
      gui_test::when_menu("", [keys, done](const std::vector<std::string>&) {
        for (int k : keys) gui_test::press(k);
        *done = true;
      });
    }
    gui_test::press(WXK_MENU);
    // The keys were pressed in the menu, and it has closed.
    EXPECT_TRUE(gui_test::pump_until([&] { return *done && !gui_test::menu_shown(); }));
  }

  SubredditLookupMenu* menu_ = nullptr;
  SubredditListScreen* list_ = nullptr;
};

TEST_F(ContextMenuGui, ItemsFollowTheRowAndTheSubscription) {
  EXPECT_EQ(list_->menu_items(0), (std::vector<std::string>{"Unsubscribe.", "Description.", "List The Moderators.",
                                                            "Send a message to The Moderators.", "View Wiki."}));
  EXPECT_EQ(list_->menu_items(1)[0], "Subscribe.");
  EXPECT_TRUE(list_->menu_items(2).empty()) << "\"Back.\" has no menu";

  // The toggle acts on the focused row's subreddit; once the post lists
  // took it, the item says the other way round.
  std::vector<std::string> asked;
  // The fake does what the real post lists do once Reddit agrees: it changes the field on the
  // shared subreddit. The menu's first item is worked out from that field when it is asked for.
  listing_->on.do_sub = [&](const reddit::SubredditPtr& sub) {
    asked.push_back("sub " + sub->display_name());
    sub->set_field("user_is_subscriber", reddit::Json(true));
  };
  listing_->on.un_sub = [&](const reddit::SubredditPtr& sub) {
    asked.push_back("unsub " + sub->display_name());
    sub->set_field("user_is_subscriber", reddit::Json(false));
  };
  context_menu(1, {WXK_DOWN, WXK_RETURN});
  ASSERT_TRUE(gui_test::pump_until([&] { return asked.size() == 1; }));
  EXPECT_EQ(asked[0], "sub plain");
  // The record still holds the subreddit the handler changed, so the new wording shows without
  // fetching the list again.
  EXPECT_EQ(list_->menu_items(1)[0], "Unsubscribe.");
  context_menu(0, {WXK_DOWN, WXK_RETURN});
  ASSERT_TRUE(gui_test::pump_until([&] { return asked.size() == 2; }));
  EXPECT_EQ(asked[1], "unsub joined");
  EXPECT_EQ(list_->menu_items(0)[0], "Subscribe.");
  EXPECT_EQ(rows(list_->list()), (std::vector<std::string>{"joined", "plain", "Back."})) << "rows stay as they were";

  // Without the post lists the toggle says so.
  routes().listing = nullptr;
  gui_test::clear_spoken();
  // Row 0 was unsubscribed above, so its toggle reads "Subscribe.", and that is the name the
  // message has to give.
  context_menu(0, {WXK_DOWN, WXK_RETURN});
  EXPECT_TRUE(heard("Not available yet: Subscribe."));

  // "Back." opens nothing, and nothing is said.
  // No key is sent after it: with no menu to take it, a late key would
  // reach the list (or the next test's screens).
  gui_test::clear_spoken();
  // With no keys to press, the helper just waits until no menu is up, which is so from the start
  // if none opened.
  context_menu(2, {});
  ASSERT_TRUE(gui_test::keys_reached([] {}));  // a key no screen takes
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(loads_running() + actions_running(), 0);
  EXPECT_TRUE(gui_test::spoken().empty());
  EXPECT_EQ(current(), list_);
}

TEST_F(ContextMenuGui, DescriptionIsReadWithTheReadingKeysAndClosesBackToTheRow) {
  // Down twice is the second item, "Description.".
  context_menu(1, {WXK_DOWN, WXK_DOWN, WXK_RETURN});
  ASSERT_TRUE(gui_test::pump_until([&] { return shown<DescriptionScreen>() != nullptr; }));
  auto* d = shown<DescriptionScreen>();
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(d->text()); }));
  EXPECT_NE(u8(d->text()->GetValue()).find("Be kind."), std::string::npos);
  gui_test::clear_spoken();
  gui_test::press('k');
  EXPECT_TRUE(heard("the wiki")) << "the link key finds the side bar's link";
  gui_test::Node at = gui_test::atspi_tree();
  EXPECT_NE(at.find([](const gui_test::Node& n) { return n.role == "text" && n.name == "Description."; }), nullptr);
  EXPECT_EQ(gui_test::accessibility_problems(at), std::vector<std::string>{});
  ASSERT_NO_FATAL_FAILURE(press_button("Close."));
  ASSERT_TRUE(gui_test::pump_until([&] { return current() == list_; }));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(list_->list()); }));
  // Closing puts the cursor back on the row whose menu was opened, not on the first row.
  EXPECT_EQ(list_->list()->GetFocusedItem(), 1);

  // A side bar that cannot be read.
  server_.set_default("GET", "/r/joined/about", FakeResponse::text("down", 500));
  // A subreddit made from its name alone takes the place of the listed one, so its description has
  // to be fetched, and that request now fails. The screen opens all the same and says so in its
  // text.
  list_->record()->entries[0] = appglobals::PostSource{session_->subreddit("joined"), std::nullopt, std::nullopt};
  context_menu(0, {WXK_DOWN, WXK_DOWN, WXK_RETURN});
  ASSERT_TRUE(gui_test::pump_until([&] { return shown<DescriptionScreen>() != nullptr; }));
  EXPECT_EQ(u8(shown<DescriptionScreen>()->text()->GetValue()), "Unable to retrieve description.");
}

TEST_F(ContextMenuGui, ModeratorsMessagesAndTheWiki) {
  // The moderators, sorted, over the list; Escape comes back to it.
  context_menu(1, {WXK_DOWN, WXK_DOWN, WXK_DOWN, WXK_RETURN});
  ASSERT_TRUE(gui_test::pump_until([&] { return shown<RedditorListScreen>() != nullptr; }));
  auto* mods = shown<RedditorListScreen>();
  EXPECT_EQ(rows(mods->list()), (std::vector<std::string>{"amy", "zed", "Back."}));
  // 1 for a subreddit's moderators, 0 for the people found through the redditor lookup.
  EXPECT_EQ(mods->kl(), 1);
  ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(mods->list()); }));
  gui_test::press(WXK_ESCAPE);
  ASSERT_TRUE(gui_test::pump_until([&] { return current() == list_; }));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(list_->list()); }));
  // Moderators that cannot be fetched: said, and the list stays.
  server_.set_default("GET", "/r/plain/about/moderators", FakeResponse::json({{"message", "Forbidden"}}, 403));
  gui_test::clear_spoken();
  context_menu(1, {WXK_DOWN, WXK_DOWN, WXK_DOWN, WXK_RETURN});
  // The reason Reddit gave is added after the sentence. No empty list opens over the current one.
  EXPECT_TRUE(heard("I couldn't fetch the moderators. Extra information: forbidden."));
  EXPECT_EQ(current(), list_);

  // A message to the moderators.
  std::string asked;
  gui_test::clear_spoken();
  // Both answers are armed before the menu opens, because the two prompts follow one another from
  // a single item.
  answer_prompt("Hello", &asked, kSubject);
  // The check runs while the prompt is up: a body may have several lines, so its field has to take
  // them.
  answer_prompt("  A question.  ", nullptr, kBody, [](mkm& d) { EXPECT_TRUE(d.input->IsMultiLine()); });
  context_menu(1, {WXK_UP, WXK_UP, WXK_RETURN});
  EXPECT_TRUE(heard("Okay!: Message sent!"));
  EXPECT_EQ(asked, "Please enter the subject of the message.");
  auto sent = server_.requests("POST", "/api/compose");
  ASSERT_EQ(sent.size(), 1u);
  // A message to the moderators is addressed to the subreddit by its /r/ path; one to a person, in
  // ProfileGui, goes to the bare name.
  EXPECT_EQ(sent[0].form_value("to"), "/r/plain");
  EXPECT_EQ(sent[0].form_value("subject"), "Hello");
  EXPECT_EQ(sent[0].form_value("text"), "  A question.  ") << "sent exactly as typed";
  // No subject: said, no body asked, nothing sent.
  gui_test::clear_spoken();
  // Given without a title, so it takes whichever prompt comes next. No answer is armed for the
  // body, as that prompt must not open.
  answer_prompt(std::nullopt);
  context_menu(1, {WXK_UP, WXK_UP, WXK_RETURN});
  EXPECT_TRUE(heard("Oops!: The subject was required."));
  // Still the one message sent before: the count runs over the whole log, which has not been
  // cleared since.
  EXPECT_EQ(server_.request_count("POST", "/api/compose"), 1u);

  // The wiki, through its route.
  std::vector<std::string> wikis;
  // wikis is declared before the fake, so it is still there for as long as the handler can be
  // called.
  testing_support::WikiFake wiki({.view_wiki = [&](const reddit::SubredditPtr& sub) { wikis.push_back(sub->display_name()); }});
  context_menu(1, {WXK_UP, WXK_RETURN});
  ASSERT_TRUE(gui_test::pump_until([&] { return !wikis.empty(); }));
  EXPECT_EQ(wikis, std::vector<std::string>{"plain"});
}

// ---- unsubscribe from all ----

class UnsubscribeAllGui : public DirectoryGui {
 protected:
  // Serves these names as the subscriptions, in the order given, and opens the list through the
  // home screen. Left to run, list_ stays valid while the screen is under the progress screen.
  void open_subscriptions(std::vector<std::string> names) {
    std::vector<json> subs;
    for (auto& n : names) subs.push_back(t5(n, {{"user_is_subscriber", true}}));
    server_.set_default("GET", "/subreddits/mine/subscriber", FakeResponse::json(listing(subs)));
    ASSERT_NO_FATAL_FAILURE(home_item("My Subscriptions.", [&] { return sublist() && current() == sublist(); }));
    list_ = sublist();
  }
  void confirm(int answer) {
    // Stands in for the message box: it notes the words and returns the answer at once, so no real
    // box waits for a key. It stays in place until another takes over or TearDown removes it.
    set_message_box_for_tests([this, answer](const std::string& message, const std::string& caption, long style) {
      boxes_.push_back(caption + ": " + message);
      // wxYES_NO is two bits, Yes and No; comparing the masked style with the whole value asks for
      // both.
      EXPECT_EQ(style & wxYES_NO, wxYES_NO);
      return answer;
    });
    ASSERT_NO_FATAL_FAILURE(press_button("Unsubscribe from all."));
  }
  // The subreddits Reddit was asked to leave, in the order the requests came and counted from the
  // last clear_log(). A refused request is in here too.
  std::vector<std::string> left() const {
    std::vector<std::string> out;
    for (auto& r : server_.requests("POST", "/api/subscribe")) {
      EXPECT_EQ(r.form_value("action"), "unsub");
      out.push_back(r.form_value("sr_name"));
    }
    return out;
  }

  SubredditListScreen* list_ = nullptr;
  std::vector<std::string> boxes_;
};

TEST_F(UnsubscribeAllGui, LeavesEachSubredditOnceASecondWithAReadableGauge) {
  // Given as c, a, b so that the two orders differ: the requests are expected in this one, the
  // rows in the sorted one.
  open_subscriptions({"c", "a", "b"});
  ASSERT_NO_FATAL_FAILURE(confirm(wxNO));
  EXPECT_EQ(boxes_, std::vector<std::string>{"Confirmation.: Are you sure you wish to unsubscribe from all your subreddits?"});
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(loads_running(), 0) << "No starts nothing";
  EXPECT_EQ(current(), list_);
  EXPECT_TRUE(left().empty());

  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(confirm(wxYES));
  ASSERT_TRUE(gui_test::pump_until([&] { return shown<UnsubscribeAllScreen>() != nullptr; }));
  auto* screen = shown<UnsubscribeAllScreen>();
  FocusGauge* gauge = screen->progress();
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(gauge); })) << "the gauge takes the focus";
  std::vector<int> seen;
  auto start = std::chrono::steady_clock::now();
  gui_test::pump_until(
      [&] {
        // Looked at before the gauge is read, since the gauge belongs to the screen and must not
        // be touched once that has closed. It is also what ends the wait.
        if (shown<UnsubscribeAllScreen>() != screen) return true;
        int v = gauge->GetValue();
        // Keeps a value when it differs from the last one seen, so the many looks during a pause
        // leave a single entry.
        if (seen.empty() || seen.back() != v) seen.push_back(v);
        return false;
      });
  auto took = std::chrono::steady_clock::now() - start;
  // The gauge starts at 0; the first unsubscription may come before the
  // first look.
  if (!seen.empty() && seen.front() == 0) seen.erase(seen.begin());
  // Whole percent of the number done, rounded down: 1 of 3 is 33, 2 of 3 is 66, 3 of 3 is 100.
  EXPECT_EQ(seen, (std::vector<int>{33, 66, 100}));
  // A second's pause follows each of the three, which makes about 3 s. The bound is lower because
  // the clock starts after the gauge has got the focus, when part of the first pause may be over.
  EXPECT_GE(took, 2500ms) << "one a second";
  EXPECT_EQ(left(), (std::vector<std::string>{"c", "a", "b"})) << "in the order Reddit lists them";
  EXPECT_TRUE(heard("Unsubscribed from all 3 subreddits."));
  ASSERT_TRUE(gui_test::pump_until([&] { return current() == list_; }));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(list_->list()); }));
  EXPECT_EQ(rows(list_->list()), (std::vector<std::string>{"Front Page.", "a", "b", "c", "Back."}))
      << "the list is not rebuilt";
}

TEST_F(UnsubscribeAllGui, TheGaugeIsAFocusableNamedProgressBarWithItsValue) {
  // Four, so that one done is exactly 25 percent.
  open_subscriptions({"a", "b", "c", "d"});
  server_.set_default("POST", "/api/subscribe", FakeResponse::json(json::object()));
  // One subreddit is left, the next waits: the gauge stays at a quarter
  // however long the looks below take.
  server_.hold("POST", "/api/subscribe");
  ASSERT_NO_FATAL_FAILURE(confirm(wxYES));
  ASSERT_TRUE(gui_test::pump_until([&] { return shown<UnsubscribeAllScreen>() != nullptr; }));
  auto* screen = shown<UnsubscribeAllScreen>();
  // Waits until the first request is at the server. Letting one through is then sure to release
  // that request and leave the next one held.
  ASSERT_TRUE(gui_test::wait_held(server_));
  server_.let_one_through("POST", "/api/subscribe");
  ASSERT_TRUE(gui_test::pump_until([&] { return screen->progress()->GetValue() == 25; }));
  // What the screen reader reads: the value through the accessibility
  // interface, the role and the name over AT-SPI.
  AtkObject* accessible = gtk_widget_get_accessible(screen->progress()->GetHandle());
  // The screen reader can read a value only from a widget that offers ATK's value interface;
  // without it the call below has nothing to work on.
  ASSERT_TRUE(ATK_IS_VALUE(accessible));
  gdouble value = 0;
  gchar* text = nullptr;
  // The text is handed over to the caller, who frees it; g_free takes null, so a gauge without a
  // text needs no special case. The value is a fraction, 0.25 where the gauge itself says 25.
  atk_value_get_value_and_text(ATK_VALUE(accessible), &value, &text);
  g_free(text);
  EXPECT_NEAR(value, 0.25, 0.01);
  gui_test::Node at = gui_test::atspi_tree();
  const gui_test::Node* bar = at.find([](const gui_test::Node& n) { return n.role == "progress bar"; });
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->name, "Progress.");
  EXPECT_TRUE(bar->has_state("focusable"));
  EXPECT_NE(at.find([](const gui_test::Node& n) { return n.role == "push button" && n.name == "Cancel."; }), nullptr);
  EXPECT_EQ(gui_test::accessibility_problems(at), std::vector<std::string>{});
  // The gauge takes the focus when the screen shows; F1 goes where it is.
  ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(screen->progress()); }));
  gui_test::clear_spoken();
  gui_test::press(WXK_F1);
  EXPECT_TRUE(heard("This is a confirmation screen. Use your tab key and enter key to navigate it."));
  // Lets the held request go, so that the worker is not left waiting for an answer when the test
  // is torn down.
  server_.release("POST", "/api/subscribe");
}

TEST_F(UnsubscribeAllGui, AFailureInTheMiddleStopsAndSaysHowFar) {
  open_subscriptions({"a", "b", "c", "d", "e"});
  // The queued answers are used in turn: the first subreddit is left, the second request gets a
  // 500. Later ones would have met SetUp's default success, so a run that went on would show in
  // left().
  server_.enqueue("POST", "/api/subscribe", FakeResponse::json(json::object()));
  server_.enqueue("POST", "/api/subscribe", FakeResponse::text("down", 500));
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(confirm(wxYES));
  EXPECT_TRUE(heard("I stopped after unsubscribing from 1 of 5 subreddits. Extra information: Server error."));
  ASSERT_TRUE(gui_test::pump_until([&] { return current() == list_; }));
  // The run's own end: what it would send after the failure comes before.
  ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0; }));
  // b is listed because it was asked for, though refused; that is why the message counts 1 while
  // two requests are found.
  EXPECT_EQ(left(), (std::vector<std::string>{"a", "b"})) << "nothing after the failure";
}

TEST_F(UnsubscribeAllGui, CancelAndLogoutStopIt) {
  open_subscriptions({"a", "b", "c"});
  // The first unsubscription waits for the test, so Cancel and logout come
  // while it is under way however slow the machine (the pause after it is
  // a second only).
  server_.hold("POST", "/api/subscribe");
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(confirm(wxYES));
  // The request is at the server by now, so Cancel comes in the middle of it and not before the
  // run has begun.
  ASSERT_TRUE(gui_test::wait_held(server_));
  ASSERT_TRUE(gui_test::pump_until([&] { return shown<UnsubscribeAllScreen>() != nullptr; }));
  ASSERT_NO_FATAL_FAILURE(press_button("Cancel."));
  // Said at once, while the request is still held; how far it got can be told only when that one
  // has been answered.
  EXPECT_TRUE(heard("Stopping."));
  server_.release("POST", "/api/subscribe");
  // The request under way is not taken back: its answer comes after Cancel, and a is counted as
  // left.
  EXPECT_TRUE(heard("Stopped. Unsubscribed from 1 of 3 subreddits."));
  ASSERT_TRUE(gui_test::pump_until([&] { return current() == list_; }));
  ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0; }));
  EXPECT_EQ(left(), std::vector<std::string>{"a"});

  // Logout closes the screen; the worker sends nothing more.
  server_.clear_log();
  // The list still shows its old rows, so a second run can start from it. The request is held
  // again so that the screens close while it is out.
  server_.hold("POST", "/api/subscribe");
  ASSERT_NO_FATAL_FAILURE(confirm(wxYES));
  ASSERT_TRUE(gui_test::wait_held(server_));
  w().navigator().clear();
  server_.release("POST", "/api/subscribe");
  // The worker has to be done before the count: a request sent after the release would otherwise
  // come too late to be seen.
  ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0; }));
  // The one held when the screens closed; b and c were not asked for.
  EXPECT_EQ(left().size(), 1u);
}

// ---- the user's own profile ----

TEST_F(DirectoryGui, OwnProfileShowsTheProfileAndChangesItsSettings) {
  server_.set_default("GET", "/r/u_me/about/edit",
                      FakeResponse::json({{"kind", "subreddit_settings"},
                                          {"data", {{"subreddit_id", "t5_1"}, {"title", "Old title"}, {"public_description", "x"}}}}));
  // The screen opens once the profile has been fetched, so the wait covers that request as well.
  ASSERT_NO_FATAL_FAILURE(home_item("My Profile.", [&] { return shown<OwnProfileScreen>() != nullptr; }));
  auto* p = shown<OwnProfileScreen>();
  EXPECT_EQ(w().directory.userpanel(), p);
  EXPECT_EQ(w().directory.tt1(), p->text());
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(p->text()); }));
  // The caret is at the start, so reading begins with the name and not at the end of the text.
  EXPECT_EQ(p->text()->GetInsertionPoint(), 0);
  std::string text = u8(p->text()->GetValue());
  // rfind() from position 0 matches nowhere but at the start, so this checks how the text begins.
  EXPECT_EQ(text.rfind("Name: me.\nTitle: Old title\n", 0), 0u) << text;
  EXPECT_EQ(labels(), (std::vector<std::string>{"Set Title.", "Set Description.", "My submissions.",
                                                "My upvoted posts.", "My Comments.", "My saved posts.", "Close."}));
  gui_test::clear_spoken();
  gui_test::press('k');
  EXPECT_TRUE(heard("my site")) << "the reading keys work in the profile";
  gui_test::Node at = gui_test::atspi_tree();
  const gui_test::Node* view = at.find([](const gui_test::Node& n) { return n.role == "text" && n.name == "Your profile."; });
  ASSERT_NE(view, nullptr);
  EXPECT_NE(view->text.find("Title: Old title"), std::string::npos);
  EXPECT_EQ(gui_test::accessibility_problems(at), std::vector<std::string>{});

  // "clear" empties the title; the prompt starts with the value Reddit has.
  std::string start;
  // The check copies the prompt's first text into start before "clear" is typed over it.
  answer_prompt("clear", nullptr, "", [&start](mkm& d) { start = u8(d.input->GetValue()); });
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(press_button("Set Title."));
  EXPECT_TRUE(heard("Great!: Title updated! You'll need to reopen the profile screen to see it take affect."));
  EXPECT_EQ(start, "Old title");
  auto sent = server_.requests("POST", "/api/site_admin");
  ASSERT_EQ(sent.size(), 1u);
  // Asked for apart from its value: an empty string alone would not tell a title that was sent
  // empty from one that was not sent.
  EXPECT_TRUE(sent[0].has_form("title"));
  EXPECT_EQ(sent[0].form_value("title"), "");
  // Reddit takes the settings as a whole, so the description read from the edit form goes back
  // along with the new title. The form's subreddit_id, t5_1, becomes "sr".
  EXPECT_EQ(sent[0].form_value("public_description"), "x") << "the other setting is kept";
  EXPECT_EQ(sent[0].form_value("sr"), "t5_1");
  EXPECT_NE(u8(p->text()->GetValue()).find("Title: Old title"), std::string::npos) << "the open screen keeps the old";
  // Cancelled: nothing sent, nothing said.
  gui_test::clear_spoken();
  answer_prompt(std::nullopt);
  ASSERT_NO_FATAL_FAILURE(press_button("Set Description."));
  ASSERT_TRUE(gui_test::keys_reached([] {}));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(actions_running(), 0);
  EXPECT_TRUE(gui_test::spoken().empty());
  // The one request is the title's. A cancelled prompt must not send the description as it was,
  // either.
  EXPECT_EQ(server_.request_count("POST", "/api/site_admin"), 1u);
  // A failed change is said.
  server_.set_default("POST", "/api/site_admin", FakeResponse::text("down", 500));
  answer_prompt("New words");
  ASSERT_NO_FATAL_FAILURE(press_button("Set Description."));
  // Its first sentence, with the note that the words were kept, then the rest.
  EXPECT_TRUE(heard("Something went wrong. I've copied what you wrote"));
  EXPECT_TRUE(heard("Please try again later. Extra information: Server error."));

  // The four listings come back here with the code 4.
  const std::vector<std::pair<std::string, std::string>> listings = {
      {"My submissions.", "Your submissions."}, {"My upvoted posts.", "Your upvoted posts."},
      {"My Comments.", "Your Comments."}, {"My saved posts.", "Your saved posts."}};
  for (const auto& [button, caption] : listings) {
    ASSERT_NO_FATAL_FAILURE(press_button(button));
    // back() on an empty vector is undefined, so emptiness is tested first. Waiting for the
    // caption, not for a count, keeps the entry of the button before from passing.
    ASSERT_TRUE(gui_test::pump_until([&] { return !opened_.empty() && opened_.back().title == caption; })) << button;
    EXPECT_EQ(opened_.back().code, 4);
    EXPECT_EQ(opened_.back().source->title, caption);
    w().navigator().back();
    // The focus returns to the text and not to the button that was pressed, so the reading can go
    // on at once.
    EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(p->text()); })) << button;
  }

  // Something other than 0 goes in first, or the check at the end would hold even if closing the
  // profile left the message store alone.
  g.messagedata.set(appglobals::MessageStore{5, {}});
  gui_test::press(WXK_ESCAPE);
  ASSERT_TRUE(gui_test::pump_until([&] { return current() == w().home.homepanel(); }));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.homelist()); }));
  EXPECT_EQ(g.messagedata.get().id, 0);
}

TEST_F(DirectoryGui, AProfileThatCannotBeFetchedStillOffersEverything) {
  // Just the account request fails. The screen opens with a line in place of the profile, and its
  // seven buttons are the same as usual.
  server_.set_default("GET", "/api/v1/me", FakeResponse::text("down", 503));
  ASSERT_NO_FATAL_FAILURE(home_item("My Profile.", [&] { return shown<OwnProfileScreen>() != nullptr; }));
  EXPECT_EQ(u8(shown<OwnProfileScreen>()->text()->GetValue()), "Unable to retrieve profile.\n");
  EXPECT_EQ(labels().size(), 7u);
  ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(shown<OwnProfileScreen>()->text()); }));
  gui_test::clear_spoken();
  gui_test::press(WXK_F1);
  EXPECT_TRUE(heard("this is your profile! Read it using your up and down arrow keys."));
}

// ---- another redditor's profile ----

class ProfileGui : public DirectoryGui {
 protected:
  // amy is a friend by both accounts, the friends list and her own is_friend field, and neither
  // blocked nor trusted. Her buttons therefore start as "Unfriend.", "Trust." and "Block.".
  void SetUp() override {
    DirectoryGui::SetUp();
    server_.set_default("GET", "/api/v1/me/friends", FakeResponse::json(user_list({"amy"})));
    server_.set_default("GET", "/user/amy/about",
                        FakeResponse::json(t2("amy", {{"is_friend", true}, {"is_blocked", false},
                                                      {"subreddit", {{"title", "Amy"}, {"public_description", ""}}}})));
    server_.set_default("DELETE", "/api/v1/me/friends/amy", FakeResponse::text("", 204));
    server_.set_default("PUT", "/api/v1/me/friends/amy", FakeResponse::json({{"name", "amy"}}, 201));
    server_.set_default("POST", "/api/block_user", FakeResponse::json({{"name", "amy"}, {"id", "t2_1"}}));
  }
  // The friends screen, then Enter on amy.
  void open_from_friends() {
    // 2 rows are amy and "Back.". Waiting for them matters, because Enter on row 0 of a list not
    // yet filled would be "Back.".
    ASSERT_NO_FATAL_FAILURE(home_item("Friends.", [&] { return dynamic_cast<home::FriendsScreen*>(current()) && w().home.rlist() && w().home.rlist()->GetItemCount() == 2; }));
    friends_ = current();
    enter(w().home.rlist(), 0);
    ASSERT_TRUE(gui_test::pump_until([&] { return shown<ProfileScreen>() != nullptr; }));
    profile_ = shown<ProfileScreen>();
  }
  Screen* friends_ = nullptr;
  ProfileScreen* profile_ = nullptr;
};

TEST_F(ProfileGui, OpensFromTheFriendsListWithItsRelationsAndClosesBackToIt) {
  // Trusted as "Amy" while the account is "amy": names are compared without regard to case, so the
  // button must read "Untrust.".
  server_.set_default("GET", "/prefs/trusted", FakeResponse::json(user_list({"Amy"})));
  ASSERT_NO_FATAL_FAILURE(open_from_friends());
  EXPECT_EQ(w().directory.user(), profile_->user());
  EXPECT_EQ(w().directory.rnum(), 2);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Send a message.", "View User Submissions.", "View User Comments.",
                                                "Unfriend.", "Untrust.", "Block.", "Close."}));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(profile_->text()); }));
  EXPECT_EQ(u8(profile_->text()->GetValue()).rfind("Name: amy.\nTitle: Amy\n", 0), 0u);
  gui_test::Node at = gui_test::atspi_tree();
  EXPECT_NE(at.find([](const gui_test::Node& n) { return n.role == "text" && n.name == "Profile."; }), nullptr);
  for (const char* b : {"Unfriend.", "Untrust.", "Block."})
    EXPECT_NE(at.find([&](const gui_test::Node& n) { return n.role == "push button" && n.name == b; }), nullptr) << b;
  EXPECT_EQ(gui_test::accessibility_problems(at), std::vector<std::string>{});

  gui_test::press(WXK_ESCAPE);
  ASSERT_TRUE(gui_test::pump_until([&] { return current() == friends_; }));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.rlist()); }));
  // Closing the profile also forgets whose it was, so no later screen finds the old user there.
  EXPECT_EQ(w().directory.user(), nullptr);
}

// Reddit's answer for a suspended account: little more than its name.
json suspended_amy() {
  // There is no is_friend, no creation date and no separate karma in here. A profile that relied
  // on one of them would fail or make something up; the total of 12 is the one figure the text
  // repeats.
  return {{"kind", "t2"},
          {"data",
           {{"name", "amy"},
            {"is_suspended", true},
            {"awardee_karma", 0},
            {"awarder_karma", 0},
            {"is_blocked", false},
            {"total_karma", 12}}}};
}

// The lines of suspended_amy's profile when she is a friend: only what
// Reddit gave, the friendship from the friends list.
constexpr const char* kSuspendedFriend =
    "Name: amy.\nThis account is suspended.\nTotal Karma: 12.\nIs your friend: yes.\n  Trophies:\n";

// Reddit answers for a suspended account with little more than its name:
// the profile opens all the same and says so, tells nothing Reddit did not
// give, and a friend from the user's own friends list is a friend.
TEST_F(ProfileGui, ASuspendedFriendOpensAsAFriendAndTellsOnlyWhatRedditGave) {
  server_.set_default("GET", "/user/amy/about", FakeResponse::json(suspended_amy()));
  std::vector<std::string> boxes;
  // A box would stop the test until somebody closed it. The hook notes the message and answers OK,
  // and the list of them must stay empty.
  set_message_box_for_tests([&](const std::string& message, const std::string&, long) {
    boxes.push_back(message);
    return wxOK;
  });
  open_from_friends();
  ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(profile_->text()); }));
  EXPECT_EQ(u8(profile_->text()->GetValue()), kSuspendedFriend);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Send a message.", "View User Submissions.", "View User Comments.",
                                                "Unfriend.", "Trust.", "Block.", "Close."}));
  EXPECT_EQ(server_.request_count("GET", "/api/v1/me/friends"), 1u) << "the list's own answer says she is a friend";
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(boxes, std::vector<std::string>{});
  for (const std::string& said : gui_test::spoken()) EXPECT_EQ(said.find("Unable"), std::string::npos) << said;

  // The button does what it offers.
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(press_button("Unfriend."));
  EXPECT_TRUE(heard("Okay!: User removed from friends list."));
  // One DELETE and no PUT: the button went by the friendship it showed. Had the missing is_friend
  // been read as "no", it would have added her instead.
  EXPECT_EQ(server_.request_count("DELETE", "/api/v1/me/friends/amy"), 1u);
  EXPECT_EQ(server_.request_count("PUT", "/api/v1/me/friends/amy"), 0u);
}

// "A specific Redditor." finds a suspended account by its name from the
// same answer, and its profile says so; an answer that names no account
// is told as a name Reddit does not know.
TEST_F(ProfileGui, ASuspendedAccountIsFoundByNameAndItsProfileSaysSo) {
  server_.set_default("GET", "/user/amy/about", FakeResponse::json(suspended_amy()));
  // A well-formed answer with status 200 but no name in it. It must be told just like a 404.
  server_.set_default("GET", "/user/nobody/about", FakeResponse::json({{"kind", "t2"}, {"data", {{"is_suspended", false}}}}));
  w().home.run_reddit("Redditors.");
  auto* menu = shown<RedditorLookupMenu>();
  ASSERT_NE(menu, nullptr);

  gui_test::clear_spoken();
  answer_prompt("nobody");
  // Row 2 is "A specific Redditor.".
  enter(menu->list(), 2);
  EXPECT_TRUE(heard("I could not find that person. Extra information: Not found."));
  EXPECT_EQ(current(), menu);

  // Starts the log anew, so the counts of 1 below belong to the search for amy and the opening of
  // her profile.
  server_.clear_log();
  gui_test::clear_spoken();
  answer_prompt("amy");
  enter(menu->list(), 2);
  ASSERT_TRUE(gui_test::pump_until([&] { auto* l = shown<RedditorListScreen>(); return l && l->list()->GetItemCount() == 2; }));
  auto* people = shown<RedditorListScreen>();
  EXPECT_EQ(rows(people->list()), (std::vector<std::string>{"amy", "Back."}));
  enter(people->list(), 0);
  ASSERT_TRUE(gui_test::pump_until([&] { return shown<ProfileScreen>() != nullptr; }));
  auto* profile = shown<ProfileScreen>();
  ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(profile->text()); }));
  // The answer does not say whether she is a friend. That line comes from the friends list, which
  // was fetched once for it.
  EXPECT_EQ(u8(profile->text()->GetValue()), kSuspendedFriend) << "the friends list names her";
  EXPECT_EQ(profile->friendbutton()->GetLabel(), "Unfriend.");
  EXPECT_EQ(server_.request_count("GET", "/user/amy/about"), 1u) << "the lookup's answer is the profile's";
  EXPECT_EQ(server_.request_count("GET", "/api/v1/me/friends"), 1u);
  ASSERT_TRUE(gui_test::pump_posted());
  for (const std::string& said : gui_test::spoken()) {
    EXPECT_EQ(said.find("could not find"), std::string::npos) << said;
    EXPECT_EQ(said.find("has no field"), std::string::npos) << said;
  }
}

// A friend whose account is gone is said to be so, with no profile and no
// button that cannot work, and the friends list keeps the focus: "[deleted]"
// (how Reddit lists one) is never asked about, and an account whose profile
// answers 404 costs that one request.
TEST_F(ProfileGui, ADeletedFriendIsSaidToBeDeletedAndOpensNothing) {
  // Both kinds of gone account: one that the list itself marks, and one whose name looks alive
  // until its profile is asked for. The first is shown as "Deleted account.", so 3 rows with
  // "Back.".
  server_.set_default("GET", "/api/v1/me/friends", FakeResponse::json(user_list({"[deleted]", "gone"})));
  server_.set_default("GET", "/user/gone/about", FakeResponse::json({{"message", "Not Found"}, {"error", 404}}, 404));
  ASSERT_NO_FATAL_FAILURE(home_item("Friends.", [&] {
    return dynamic_cast<home::FriendsScreen*>(current()) && w().home.rlist() && w().home.rlist()->GetItemCount() == 3;
  }));
  Screen* friends = current();
  EXPECT_EQ(rows(w().home.rlist()), (std::vector<std::string>{"Deleted account.", "gone", "Back."}));
  for (long row : {0, 1}) {
    SCOPED_TRACE(row);
    // Both the log and the speech are emptied for each row, as the same sentence is expected twice
    // but not the same requests.
    server_.clear_log();
    gui_test::clear_spoken();
    enter(w().home.rlist(), row);
    EXPECT_TRUE(heard("Oops!: This account has been deleted."));
    // The checks that follow are about things that did not happen, so the work has to be over
    // before they mean anything.
    ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0; }));
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(current(), friends);
    // Searches the navigator's screens and not just the top one, so a profile left underneath
    // would be found too.
    EXPECT_EQ(w().navigator().find<ProfileScreen>(), nullptr);
    EXPECT_EQ(w().directory.user(), nullptr);
    EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.rlist()); }));
    std::vector<std::string> sent;
    for (auto& r : server_.requests())
      if (r.path != testing_support::kTokenPath) sent.push_back(r.method + " " + r.path);
    // Row 0 costs no request; row 1 costs the one that came back 404, and trophies or the friends
    // list are not asked for after it.
    EXPECT_EQ(sent, row == 0 ? std::vector<std::string>{} : std::vector<std::string>{"GET /user/gone/about"});
    for (const std::string& said : gui_test::spoken()) EXPECT_EQ(said.find("Unable"), std::string::npos) << said;
  }
}

TEST_F(ProfileGui, TheTwoStateButtonsFollowWhatRedditTook) {
  ASSERT_NO_FATAL_FAILURE(open_from_friends());
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(press_button("Unfriend."));
  EXPECT_TRUE(heard("Okay!: User removed from friends list."));
  EXPECT_EQ(server_.request_count("DELETE", "/api/v1/me/friends/amy"), 1u);
  // The caption has changed by the time the sentence is heard, so it can be read without a further
  // wait.
  EXPECT_EQ(profile_->friendbutton()->GetLabel(), "Friend.");
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(press_button("Friend."));
  EXPECT_TRUE(heard("Okay!: User added to your friends list."));
  EXPECT_EQ(profile_->friendbutton()->GetLabel(), "Unfriend.");

  // Trust changes its caption without a word.
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(press_button("Trust."));
  // With nothing spoken to wait for, the caption itself is the sign that Reddit took the change.
  ASSERT_TRUE(gui_test::pump_until([&] { return profile_->trustbutton()->GetLabel() == "Untrust."; }));
  EXPECT_EQ(server_.requests("POST", "/api/add_whitelisted").back().form_value("name"), "amy");
  ASSERT_NO_FATAL_FAILURE(press_button("Untrust."));
  ASSERT_TRUE(gui_test::pump_until([&] { return profile_->trustbutton()->GetLabel() == "Trust."; }));
  EXPECT_EQ(server_.request_count("POST", "/api/remove_whitelisted"), 1u);
  // Silence can be checked only once the action has ended and what it posted has run; a late
  // sentence would slip past otherwise.
  ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_TRUE(gui_test::spoken().empty());

  ASSERT_NO_FATAL_FAILURE(press_button("Block."));
  EXPECT_TRUE(heard("Okay!: I have blocked the user."));
  EXPECT_EQ(server_.requests("POST", "/api/block_user").back().param("name"), "amy");
  // The button now offers the opposite, and the next press sends it to the unfriend path, which is
  // made to fail below.
  EXPECT_EQ(profile_->blockbutton()->GetLabel(), "Unblock.");
  // A refusal keeps the caption and says so.
  server_.set_default("POST", "/r/all/api/unfriend", FakeResponse::text("down", 500));
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(press_button("Unblock."));
  EXPECT_TRUE(heard("I couldn't unblock the user. Extra information: Server error."));
  // The caption follows what Reddit accepted and not what was pressed, so after a refusal the same
  // button can be tried again.
  EXPECT_EQ(profile_->blockbutton()->GetLabel(), "Unblock.");
}

TEST_F(ProfileGui, MessagesAndTheUsersPosts) {
  ASSERT_NO_FATAL_FAILURE(open_from_friends());
  gui_test::clear_spoken();
  answer_prompt("Hi", nullptr, kSubject);
  // Three spaces go through as they are. Trimming the body before testing it would make this the
  // empty case below.
  answer_prompt("   ", nullptr, kBody);
  ASSERT_NO_FATAL_FAILURE(press_button("Send a message."));
  EXPECT_TRUE(heard("Okay!: Message sent!"));
  auto sent = server_.requests("POST", "/api/compose").back();
  EXPECT_EQ(sent.form_value("to"), "amy");
  EXPECT_EQ(sent.form_value("subject"), "Hi");
  EXPECT_EQ(sent.form_value("text"), "   ") << "a body of spaces is not empty";
  // No body: said, nothing sent.
  gui_test::clear_spoken();
  answer_prompt("Hi", nullptr, kSubject);
  // An empty answer given with OK, not a cancelled prompt; it still gets a spoken reason.
  answer_prompt("", nullptr, kBody);
  ASSERT_NO_FATAL_FAILURE(press_button("Send a message."));
  EXPECT_TRUE(heard("Uh oh!: Body is required."));
  EXPECT_EQ(server_.request_count("POST", "/api/compose"), 1u);

  for (const char* button : {"View User Submissions.", "View User Comments."}) {
    // Both buttons open under the same title, "u/amy", so the title cannot tell a new opening from
    // the old one. The number of openings can.
    std::size_t before = opened_.size();
    ASSERT_NO_FATAL_FAILURE(press_button(button));
    ASSERT_TRUE(gui_test::pump_until([&] { return opened_.size() == before + 1; })) << button;
    EXPECT_EQ(opened_.back().code, 4);
    EXPECT_EQ(opened_.back().title, "u/amy");
    w().navigator().back();
    EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(profile_->text()); })) << button;
  }
  EXPECT_EQ(profile_->friendbutton()->GetLabel(), "Unfriend.") << "captions are as they were";
}

// ---- the redditor lookup ----

TEST_F(DirectoryGui, RedditorLookupListsPeopleAndOpensThem) {
  server_.set_default("GET", "/users/popular",
                      FakeResponse::json(listing({t5("u_zed", {{"title", "Zed"}}), t2("amy")})));
  server_.set_default("GET", "/user/amy/about", FakeResponse::json(t2("amy")));
  w().home.run_reddit("Redditors.");
  auto* menu = shown<RedditorLookupMenu>();
  ASSERT_NE(menu, nullptr);
  // Like the subreddit lookup, the menu is there as soon as the item has been run.
  EXPECT_EQ(rows(menu->list()), (std::vector<std::string>{"Popular", "Search", "A specific Redditor.", "Back."}));
  // Gone once destroyed: a new menu may come at the same address.
  wxWeakRef<RedditorLookupMenu> first(menu);
  enter(menu->list(), 0);
  ASSERT_TRUE(gui_test::pump_until([&] { auto* l = shown<RedditorListScreen>(); return l && l->list()->GetItemCount() == 3; }));
  auto* people = shown<RedditorListScreen>();
  // One list of two kinds: the profile subreddit u_zed goes by its title "Zed", the redditor by
  // name. They are sorted together without regard to case, since a byte order would put "Zed"
  // first.
  EXPECT_EQ(rows(people->list()), (std::vector<std::string>{"amy", "Zed", "Back."}));
  EXPECT_EQ(people->kl(), 0);
  EXPECT_EQ(w().navigator().depth(), 2u) << "the list took the menu's place";

  // A profile subreddit opens its posts; a redditor the profile.
  enter(people->list(), 1);
  ASSERT_TRUE(gui_test::pump_until([&] { return opened_.size() == 1; }));
  // 2, where an ordinary subreddit list passes 0.
  EXPECT_EQ(opened_[0].code, 2);
  EXPECT_EQ(directory::subreddit_of(*opened_[0].source)->display_name(), "u_zed");
  w().navigator().back();
  ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(people->list()); }));
  enter(people->list(), 0);
  ASSERT_TRUE(gui_test::pump_until([&] { return shown<ProfileScreen>() != nullptr; }));
  EXPECT_EQ(shown<ProfileScreen>()->rnum(), 2);
  ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(shown<ProfileScreen>()->text()); }));
  gui_test::press(WXK_ESCAPE);
  ASSERT_TRUE(gui_test::pump_until([&] { return current() == people; }));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(people->list()); }));

  // "Back." makes a new menu, its first row under the cursor.
  gui_test::press(WXK_ESCAPE);
  // Waits for the old menu's destruction as well as the new one's arrival; the weak reference
  // turns null when the window is gone.
  ASSERT_TRUE(gui_test::pump_until([&] { return shown<RedditorLookupMenu>() != nullptr && !first; }))
      << "the first menu is still there";
  auto* again = shown<RedditorLookupMenu>();
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(again->list()); }));
  EXPECT_EQ(again->list()->GetFocusedItem(), 0);

  // One redditor by name; an unknown or impossible name is said and the
  // menu stays.
  server_.set_default("GET", "/user/ghost/about", FakeResponse::json({{"message", "Not Found"}}, 404));
  gui_test::clear_spoken();
  answer_prompt("ghost");
  enter(again->list(), 2);
  EXPECT_TRUE(heard("I could not find that person. Extra information: Not found."));
  EXPECT_EQ(current(), again);
  // "ghost" was asked for above. The log is emptied so that a request found below can come only
  // from "two words", whose space rules it out before it is sent.
  server_.clear_log();
  gui_test::clear_spoken();
  answer_prompt("two words");
  enter(again->list(), 2);
  EXPECT_TRUE(heard("I could not find that person. A user name is"));
  for (auto& r : server_.requests()) EXPECT_EQ(r.path, testing_support::kTokenPath) << "sent " << r.path;
  // The "u/" in front is dropped: /user/amy/about is what is served, and the row shows the bare
  // name.
  answer_prompt("u/amy");
  enter(again->list(), 2);
  ASSERT_TRUE(gui_test::pump_until([&] { auto* l = shown<RedditorListScreen>(); return l && l->list()->GetItemCount() == 2; }));
  EXPECT_EQ(rows(shown<RedditorListScreen>()->list()), (std::vector<std::string>{"amy", "Back."}));
}

}  // namespace
