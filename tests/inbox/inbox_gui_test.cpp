// The inbox screen and the message view driven through the real main window
// under Xvfb, against a fake Reddit: what the user hears, what the screen
// reader sees, where the focus goes, and what Reddit received.

#include <gtest/gtest.h>
#include <wx/button.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/sound/sound.h"
#include "program/toolkit/a11y.h"
#include "program/core/action.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/frame/prompt.h"
#include "program/core/routes.h"
#include "program/toolkit/treeview.h"
#include "program/inbox/inbox_screen.h"
#include "program/inbox/message_view.h"
#include "program/session/background_thread.h"
#include "program/window/mywin.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"
#include "tests/support/route_fakes.h"

using namespace inbox;

namespace {

using appglobals::g;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using testing_support::listing;
using testing_support::ReceivedRequest;
using testing_support::t1;
using testing_support::t4;
using namespace std::chrono_literals;

// F1's speech is compared with this text as a whole, so each letter and space counts. The compiler
// joins the adjacent pieces directly, which is why the space between two words sits at the end of
// a piece.
constexpr const char* kHelp =
    "This is your inbox. there are two lists on the screen, message category and lis of messages. Navigate around "
    "the screen with your tab and shift tab key, then go through the lists with the arrow keys. to change to a new "
    "message category, use the arrow keys to go down in the message category lis, then press enter on one. To go "
    "back, press escape. to delete a message, go to it in the message list, then press the delete key on it.";

// A private message as the inbox lists it.
json msg(const std::string& id, const std::string& subject, const std::string& author, json extra = json::object()) {
  // A private message from someone else to the user, not yet read. Keys in extra are merged over
  // these defaults: {"author", nullptr} replaces the author with null, {"subreddit", "cats"} adds
  // a field.
  json fields = {{"subject", subject}, {"author", author}, {"type", "unknown"}, {"dest", "me"}, {"new", true}};
  fields.update(extra);
  return t4(id, fields);
}
// A reply to one of the user's comments.
json reply(const std::string& id, json extra = json::object()) {
  // The parent is t1_p1, the comment that SetUp serves from /api/info, so a view opened on this
  // reply has a parent whose text it can show.
  json fields = {{"subject", "comment reply"}, {"link_title", "Cats"}, {"author", "zed"},
                 {"type", "comment_reply"}, {"dest", "me"},           {"new", true},
                 {"parent_id", "t1_p1"},    {"first_message_name", nullptr}, {"body", "Well said"}};
  // Merged last so a test can override a default, such as another link_title to tell 25 replies
  // apart.
  fields.update(extra);
  return t1(id, fields);
}

// Each test has its own fake server, session and recorders' start, while the main window, the
// globals in g and the thread pool are shared by the program. SetUp therefore puts the shared
// parts into a known state and TearDown empties them again. The helpers drive the window by focus
// and key presses, pump events until the expected state is seen, and fail if it does not come.
// Tests then compare rows, speech, cues, focus and the requests the server logged.
class InboxGui : public testing::Test {
 protected:
  void SetUp() override {
    sound::select("record:" + cues_.string());
    // The cue file has the same path in each test of a run, so cues left by the test before would
    // otherwise be counted by played().
    std::filesystem::remove(cues_);
    gui_test::clear_spoken();
    testing_support::serve_tokens(server_);
    // Defaults for requests that opening a message or the program itself may make. A test that
    // needs another answer sets it again for the same method and path, as the one with a failing
    // read_message does.
    server_.set_default("POST", "/api/read_message", FakeResponse::json(json::object()));
    server_.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "me"}}));
    server_.set_default("GET", "/api/info",
                        FakeResponse::json(listing({t1("p1", {{"body", "My first comment"}, {"author", "me"}})})));
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    // The program finds its session through the global. The fixture holds session_ as well,
    // because one test parses an answer with it directly.
    g.reddit.set(session_);
    // Set before setup_main() below, so that the home list is built with these rows. A test that
    // wants other rows has to set them and build the home panel anew.
    g.homelist.set({"Inbox.", "Drafts."});
    g.pack.set("default");
    g.msp.set(true);  // confirmations are spoken, so the recorder hears them
    g.log_ok.set(false);
    g.threads.clear();
    // Empties the scheduler's queue, so a test that waits for a size of 1 counts its own vote and
    // not one left over.
    thread_pool.main.replace({});
    w().home.setup_main();
  }
  // The body of the test has returned by now, so its local variables are gone, while server_ and
  // session_ still exist until the fixture is destroyed. What refers to the locals is dropped
  // first, and the events still waiting are run last.
  void TearDown() override {
    // The hook a test installs captures that test's locals by reference. It has to go before any
    // later message box could call it.
    set_message_box_for_tests({});
    w().navigator().clear();
    g.reddit.set(nullptr);
    g.msp.set(false);
    thread_pool.main.replace({});
    // Events posted by closing the screens run here, while the server and the session they may
    // refer to are alive, and do not spill into the next test.
    EXPECT_TRUE(gui_test::pump_posted());
  }

  static window::Mywin& w() { return gui_test::main_window(); }
  // Looks through the navigator's screens and not just at the top one, so the inbox is found while
  // a message view covers it. Tests rely on this to check that it is hidden, and test the pointer
  // for null before they use it.
  InboxScreen* inbox() const { return w().navigator().find<InboxScreen>(); }
  // Null while no message is open. A move within a conversation puts a new view here, so a pointer
  // kept from before the move no longer equals this one.
  MessageView* view() const { return w().inbox.messagepanel(); }
  TreeView* tree() const { return w().inbox.messagelist(); }

  std::vector<std::string> spoken() const { return gui_test::spoken(); }
  void forget_spoken() const { gui_test::clear_spoken(); }
  // Waits until something spoken holds `part`.
  bool heard(const std::string& part) const {
    // Searches everything spoken since the last forget_spoken(). A test that expects a phrase
    // which may have been said before has to call forget_spoken() ahead of the key press, or the
    // old phrase satisfies the wait.
    return gui_test::pump_until([&] {
      for (const auto& s : spoken())
        if (s.find(part) != std::string::npos) return true;
      return false;
    });
  }
  // The paths of the cues in the order they were recorded. The file is read afresh on each call,
  // so this can be polled inside pump_until().
  std::vector<std::string> played() const {
    std::vector<std::string> out;
    for (const auto& p : sound::read_recording(cues_.string())) out.push_back(p.path);
    return out;
  }
  // A null window gives false. Without that check, null would equal the null that FindFocus()
  // returns when no window of the program has the focus.
  bool focus_is(wxWindow* window) const { return window && wxWindow::FindFocus() == window; }

  // The tree's rows in order, children after their node.
  std::vector<std::string> rows() const {
    // Goes two levels deep and marks the second with two spaces. The nodes are asked from the tree
    // itself, so children of a collapsed node are listed too: a conversation with two children
    // takes three rows whether it is open or not.
    std::vector<std::string> out;
    TreeView* t = tree();
    for (std::size_t i = 0; i < t->GetChildrenCount(t->root()); ++i) {
      TreeView::Item top = t->GetNthChild(t->root(), i);
      out.push_back(t->GetItemText(top));
      for (std::size_t j = 0; j < t->GetChildrenCount(top); ++j) out.push_back("  " + t->GetItemText(t->GetNthChild(top, j)));
    }
    return out;
  }
  // Needs an open view. The texts are in the order of the list, so an index here is also the row
  // to pass to Focus().
  std::vector<std::string> options() const {
    std::vector<std::string> out;
    for (long i = 0; i < view()->options()->GetItemCount(); ++i) out.push_back(view()->options()->GetItemText(i));
    return out;
  }
  // Counts top-level nodes alone, so the index differs from that of rows() once a conversation
  // precedes the node. With one conversation of two children in second place, the node after it is
  // top(2) but rows()[4].
  TreeView::Item top(std::size_t i) const { return tree()->GetNthChild(tree()->root(), i); }

  // Opens the inbox from the home list and waits for its first page.
  void open_inbox(std::size_t rows_expected) {
    // rows_expected counts what rows() returns, so children and "Load More." are included: an
    // empty page gives 1. A failed ASSERT in a helper leaves just the helper, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE to stop as well.
    w().home.run_reddit("Inbox.");
    ASSERT_TRUE(inbox());
    ASSERT_TRUE(gui_test::pump_until([&] { return rows().size() == rows_expected; })) << rows().size();
  }
  // The row is an index into the category list: 0 is unread, 1 all, 2 comment replies, 3 mentions,
  // 4 messages, 5 sent and 6 submission replies.
  void choose_category(long row, std::size_t rows_expected) {
    ASSERT_NE(w().inbox.unreadlist(), nullptr) << "no inbox";
    gui_test::focus(w().inbox.unreadlist());
    // Moving the cursor does not open the category; the Enter that follows does. The cursor has to
    // be on the row before the key is pressed.
    w().inbox.unreadlist()->Focus(row);
    gui_test::press(WXK_RETURN);
    ASSERT_TRUE(gui_test::pump_until([&] { return rows().size() == rows_expected; })) << rows().size();
  }
  // The cursor on `item`, the focus in the tree.
  void select(const TreeView::Item& item) {
    ASSERT_NE(tree(), nullptr) << "no inbox";
    gui_test::focus(tree());
    // Callers press a key straight after this helper, and a key goes to the window that has the
    // focus, so the focus has to have arrived in the tree.
    ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(tree()); }));
    tree()->SelectItem(item);
    // What the cursor's move handed on has run before the next key.
    ASSERT_TRUE(gui_test::pump_posted());
  }
  // Enter on the node; waits for the message view.
  void open_node(const TreeView::Item& item) {
    ASSERT_NO_FATAL_FAILURE(select(item));
    gui_test::press(WXK_RETURN);
    ASSERT_TRUE(gui_test::pump_until([&] { return view() && view()->IsShown(); }));
    // The next key goes where the focus is: in the view, once it is there.
    ASSERT_TRUE(gui_test::pump_until([&] { return focus_within(view()); }));
  }
  // Unlike focus_is(), this is also true when a child of the window holds the focus, as the text
  // box inside the message view does. It climbs from the focused window through its parents, and
  // with no focus at all the loop does not run and the answer is false.
  static bool focus_within(wxWindow* window) {
    for (wxWindow* f = wxWindow::FindFocus(); f; f = f->GetParent())
      if (f == window) return true;
    return false;
  }
  // Space on the inbox screen's button with this label.
  void press_button(const std::string& label) {
    ASSERT_NE(inbox(), nullptr) << label;
    wxButton* button = nullptr;
    // Looks at the direct children of the inbox screen. The label is compared in UTF-8 and has to
    // match entirely, with its full stop.
    for (wxWindow* c : inbox()->GetChildren())
      if (auto* b = dynamic_cast<wxButton*>(c); b && u8(b->GetLabel()) == label) button = b;
    ASSERT_NE(button, nullptr) << label;
    gui_test::focus(button);
    gui_test::press(WXK_SPACE);
  }
  // The votes queued for the scheduler, run now on a thread of their own.
  void run_queued_jobs() {
    // The jobs are copied and the queue emptied before any of them runs, so a job queued in the
    // meantime is not wiped. The empty queue also lets the test wait for a size of 1 again at its
    // next vote.
    auto jobs = thread_pool.main.snapshot();
    thread_pool.main.replace({});
    // The jobs run off the UI thread, as they would under the scheduler. The UI thread is blocked
    // in join() meanwhile, so what a job hands to it can run only in the pump_posted() below.
    std::thread([jobs] {
      for (auto& job : jobs) job->run();
    }).join();
    // What they handed to the UI thread has run.
    EXPECT_TRUE(gui_test::pump_posted());
  }

  const std::filesystem::path cues_ = gui_test::scratch_folder() / "inbox-cues";
  // Declared before session_, and members are destroyed in reverse order, so the fixture lets go
  // of its session while the server still exists.
  FakeServer server_;
  reddit::RedditPtr session_;
};

// Opens the inbox from a home row that carries a count and checks the whole first state: the
// category under the cursor, the rows, where the focus stays, what was requested, the spoken help,
// and the same lists as the accessibility tree shows them.
TEST_F(InboxGui, OpensOnTheFirstUnreadPageWithItsListsFocusAndHelp) {
  // Three kinds of item: a reply to a comment, a conversation with two answers, and a message from
  // a subreddit, which has no author. The conversation becomes one node headed by its newest
  // message, o2. Beneath it come o1 and, last, the opening message o. With "Load More." that makes
  // the six rows awaited below.
  server_.set_default(
      "GET", "/message/unread",
      FakeResponse::json(listing({reply("c1"),
                                  msg("o", "Lunch?", "amy",
                                      {{"replies", listing({msg("o1", "re: Lunch?", "me", {{"first_message_name", "t4_o"}}),
                                                            msg("o2", "re: Lunch?", "amy", {{"first_message_name", "t4_o"}})})}}),
                                  msg("m3", "Modmail message", "", {{"author", nullptr}, {"subreddit", "cats"}})})));
  g.homelist.set({"Inbox, 3", "Drafts."});
  // SetUp has already built a home panel with the row "Inbox.". It is removed and built again so
  // that the home list holds "Inbox, 3", the text passed to run_reddit() next.
  w().home.homepanel()->Destroy();
  w().home.setup_main();
  w().home.run_reddit("Inbox, 3");
  ASSERT_TRUE(inbox());
  EXPECT_FALSE(w().home.homepanel()->IsShown());
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().inbox.unreadlist()); }));
  EXPECT_EQ(w().inbox.unreadlist()->GetFocusedItem(), 0);
  EXPECT_TRUE(w().inbox.unreadlist()->IsSelected(0));
  EXPECT_EQ(inbox()->tree_name(), "unread");
  ASSERT_TRUE(gui_test::pump_until([&] { return rows().size() == 6; }));
  EXPECT_EQ(rows(), (std::vector<std::string>{"comment reply to Cats, from zed", "re: Lunch?, from amy",
                                              "  re: Lunch?, from me", "  Lunch?, from amy",
                                              "Modmail message, from cats", "Load More."}));
  EXPECT_TRUE(focus_is(w().inbox.unreadlist())) << "the page arrives without moving the focus";
  // One request and no more is expected for the page. It has to carry mark=false, since listing
  // the unread messages must not change their state at Reddit.
  auto sent = server_.requests("GET", "/message/unread");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param("limit"), "25");
  EXPECT_EQ(sent[0].param("mark"), "false");
  EXPECT_EQ(server_.request_count("POST", "/api/read_message"), 0u) << "opening marks nothing read";
  EXPECT_EQ(g.messages.size(), 0u);

  // The window of a program's first test may not have the keyboard yet:
  // the focus inside it is set at once, the window manager's in its time.
  ASSERT_TRUE(gui_test::pump_until([&] { return w().IsActive(); })) << "keys reach the window";
  forget_spoken();
  gui_test::press(WXK_F1);
  // Waits for the first thing said and then compares the entire record, so extra speech fails the
  // test as well as wrong speech.
  EXPECT_TRUE(gui_test::pump_until([&] { return !spoken().empty(); }));
  EXPECT_EQ(spoken(), std::vector<std::string>{kHelp});

  // The conversation is opened so that its two inner messages appear among the rows the
  // accessibility tree reports.
  tree()->Expand(top(1));
  ASSERT_TRUE(gui_test::pump_posted());
  gui_test::Node at = gui_test::atspi_tree();
  // More than one role is accepted, because how a list control is exposed depends on the toolkit.
  // The name, on the other hand, is what the user hears and has to match exactly.
  const gui_test::Node* categories = at.find([](const gui_test::Node& n) {
    return (n.role == "list" || n.role == "list box" || n.role == "table") && n.name == "Message options.";
  });
  ASSERT_NE(categories, nullptr);
  EXPECT_EQ(categories->row_names(), (std::vector<std::string>{"unread", "all", "comment replies", "mentions",
                                                               "messages", "sent", "submission replies"}));
  const gui_test::Node* messages = at.find([](const gui_test::Node& n) {
    return (n.role == "tree table" || n.role == "tree") && n.name == "unread";
  });
  ASSERT_NE(messages, nullptr);
  // These are the texts the screen reader gets. The two spaces before inner messages are added by
  // rows() and are not part of them.
  EXPECT_EQ(messages->row_names(),
            (std::vector<std::string>{"comment reply to Cats, from zed", "re: Lunch?, from amy", "re: Lunch?, from me",
                                      "Lunch?, from amy", "Modmail message, from cats", "Load More."}));
  for (const char* button : {"New message.", "Mark all as read.", "Home."})
    EXPECT_NE(at.find([&](const gui_test::Node& n) { return n.role == "push button" && n.name == button; }), nullptr)
        << button;
  EXPECT_EQ(gui_test::accessibility_problems(at), std::vector<std::string>{});
}

TEST_F(InboxGui, AFailingFirstPageIsSaidAndLeavesLoadMoreToTryAgain) {
  // An enqueued answer is used once and comes before the default. The first page fails with this
  // one, and the request made by "Load More." gets the default set further down.
  server_.enqueue("GET", "/message/unread", FakeResponse::text("down", 503));
  // One row is expected: the failed page adds no message, but the "Load More." node is there.
  ASSERT_NO_FATAL_FAILURE(open_inbox(1));
  EXPECT_EQ(rows(), std::vector<std::string>{"Load More."});
  EXPECT_TRUE(heard("An error occurred while fetching your message list."));
  // "Load More." starts the category again.
  server_.set_default("GET", "/message/unread", FakeResponse::json(listing({msg("m1", "Hi", "amy")})));
  ASSERT_NO_FATAL_FAILURE(select(top(0)));
  gui_test::press(WXK_RETURN);
  ASSERT_TRUE(gui_test::pump_until([&] { return rows().size() == 2; }));
  EXPECT_EQ(rows(), (std::vector<std::string>{"Hi, from amy", "Load More."}));
  // The failed page gave no position to continue from, so the second request must ask from the
  // start.
  EXPECT_FALSE(server_.requests("GET", "/message/unread").back().has_param("after"));
}

// Checks paging and the node keys together. A page of 25 is followed by one of two, then the
// category is changed, which has to discard both the position and the key count.
TEST_F(InboxGui, CategoriesStartOverAndLoadMoreContinuesWhereThePageEnded) {
  server_.set_default("GET", "/message/unread", FakeResponse::json(listing({})));
  std::vector<json> first;
  for (int i = 0; i < 25; ++i) first.push_back(reply("c" + std::to_string(i), {{"link_title", "P" + std::to_string(i)}}));
  // The first page ends at t1_c24. A request that carries this value as "after" gets the two later
  // replies; any other request gets the first page again.
  server_.set_handler("GET", "/message/comments", [&](const ReceivedRequest& r) {
    if (r.param("after") == "t1_c24")
      return FakeResponse::json(listing({reply("d1", {{"link_title", "Later"}}), reply("d2", {{"link_title", "Last"}})}));
    return FakeResponse::json(listing(first, "t1_c24"));
  });
  ASSERT_NO_FATAL_FAILURE(open_inbox(1));
  forget_spoken();
  // 25 replies and "Load More." make 26 rows.
  ASSERT_NO_FATAL_FAILURE(choose_category(2, 26));
  // The category list keeps the focus: the message list says it filled.
  EXPECT_TRUE(heard("25 messages."));
  // The internal name is written with an underscore, while the name given to the screen reader,
  // checked next, has a space.
  EXPECT_EQ(inbox()->tree_name(), "comment_replies");
  EXPECT_EQ(accessible_name(tree()), "comment replies");
  // The replies have the keys 0 to 24 and "Load More." takes 25, so the last key equals the number
  // of messages.
  EXPECT_EQ(inbox()->key_of(top(0)), 0);
  EXPECT_EQ(inbox()->key_of(top(25)), 25);
  EXPECT_TRUE(focus_is(w().inbox.unreadlist())) << "the category list keeps the focus";
  EXPECT_EQ(server_.requests("GET", "/message/comments").back().param("limit"), "25");

  // The next page is held back: the UI thread runs its timers meanwhile,
  // which one waiting for Reddit could not.
  std::optional<testing_support::HeldRoute> more;
  // From here on the server keeps requests for this route waiting. The optional lets the test
  // release them at a chosen moment with reset(), and its destructor releases them if an ASSERT
  // leaves the test early.
  more.emplace(server_, "GET", "/message/comments");
  ASSERT_NO_FATAL_FAILURE(select(top(25)));
  gui_test::press(WXK_RETURN);
  ASSERT_TRUE(gui_test::wait_held(server_));
  // Set by a timer, and a timer fires only when the UI thread is back in its event loop. If the
  // callback still finds one request held, the loop was running while the page was outstanding. An
  // optional tells "not fired yet" from "fired and found none held".
  std::optional<bool> held_at_tick;
  gui_test::run_later([&] { held_at_tick = server_.held() == 1; }, 0ms);
  ASSERT_TRUE(gui_test::pump_until([&] { return held_at_tick.has_value(); }));
  EXPECT_TRUE(*held_at_tick) << "the UI thread waited for the page";
  more.reset();
  // 25 replies from the first page, two from the second and a new "Load More." make 28.
  ASSERT_TRUE(gui_test::pump_until([&] { return rows().size() == 28; }));
  EXPECT_EQ(rows()[25], "comment reply to Later, from zed");
  EXPECT_EQ(rows()[27], "Load More.");
  // Key 25 belonged to the "Load More." that was replaced, and it is not given out again. The two
  // new replies get 26 and 27, and the new "Load More." gets 28. A key is therefore not the same
  // as a position: top(25) has the key 26.
  EXPECT_EQ(inbox()->key_of(top(25)), 26) << "keys go on from the store";
  EXPECT_EQ(inbox()->key_of(top(27)), 28);
  EXPECT_EQ(server_.requests("GET", "/message/comments").back().param("after"), "t1_c24");
  // The cursor is where "Load More." was: on the first new message.
  EXPECT_EQ(tree()->GetSelection(), top(25));
  EXPECT_TRUE(focus_is(tree()));

  // Back to "unread": keys start again at 0.
  forget_spoken();
  // The unread page is empty here, so the single row is "Load More.".
  ASSERT_NO_FATAL_FAILURE(choose_category(0, 1));
  EXPECT_TRUE(heard("No messages."));
  EXPECT_EQ(inbox()->tree_name(), "unread");
  EXPECT_EQ(inbox()->key_of(top(0)), 0);
}

// "Load More." whose page is empty, or holds only messages the tree shows
// already, says so, and leaves one "Load More." under the cursor to try
// again.
TEST_F(InboxGui, ALoadMoreThatFindsNothingSaysSo) {
  struct Case {
    const char* after;          // what the first page ended with
    std::vector<std::string> rows;  // the tree before and after
    const char* said;
    std::vector<json> next;     // the page "Load More." gets
  };
  // The last field is the page that "Load More." receives. It is empty in the first two cases. In
  // the third it holds m1 once more, which the tree already shows, so it must add no row and count
  // as nothing found.
  const Case cases[] = {
      {"a page", {"Hi, from amy", "Load More."}, "No more messages.", {}},
      {"a page that failed", {"Load More."}, "No messages.", {}},
      {"a page given again", {"Hi, from amy", "Load More."}, "No more messages.", {msg("m1", "Hi", "amy")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    // A tree of one row is "Load More." alone, which among these cases means that the first page
    // failed.
    bool failed = c.rows.size() == 1;
    if (failed)
      server_.enqueue("GET", "/message/unread", FakeResponse::text("down", 503));
    else
      server_.enqueue("GET", "/message/unread", FakeResponse::json(listing({msg("m1", "Hi", "amy")})));
    // The enqueued answer above goes to the opening request, so this default is what "Load More."
    // gets, even though it is set before the inbox opens.
    server_.set_default("GET", "/message/unread", FakeResponse::json(listing(c.next)));
    open_inbox(c.rows.size());
    // The error has to be heard before the speech is cleared below, or it could arrive late and be
    // mixed with what "Load More." says.
    if (failed) {
      EXPECT_TRUE(heard("An error occurred while fetching your message list."));
    }
    // Counted just before the key press, so the check below proves that Enter sent one request and
    // no second try followed.
    std::size_t asked = server_.request_count("GET", "/message/unread");
    select(top(c.rows.size() - 1));
    forget_spoken();
    gui_test::press(WXK_RETURN);
    EXPECT_TRUE(heard(c.said)) << testing::PrintToString(spoken());
    ASSERT_EQ(server_.request_count("GET", "/message/unread"), asked + 1);
    // After a page that arrived, the request continues behind its last message. After a failed one
    // there is nothing to continue from and it starts over.
    EXPECT_EQ(server_.requests("GET", "/message/unread").back().has_param("after"), !failed);
    EXPECT_EQ(rows(), c.rows);
    EXPECT_EQ(tree()->GetSelection(), top(c.rows.size() - 1));
    // SetUp and TearDown run once for the test and not for each case, so the screens are reset
    // here to let the next case open the inbox from the home list.
    w().navigator().clear();
    w().home.setup_main();
  }
}

// From the answer's bytes to rows the screen reader reads: parsing, the
// page's plan and its nodes, for a page of 100 items; and a real page of
// 25 from the server's answer to its rows. How fast: bench/screens.
TEST_F(InboxGui, AnAnswerOfAHundredItemsBecomesRows) {
  // Even numbers become comment replies and odd ones private messages, so both ways of building a
  // row are used.
  std::vector<json> items;
  for (int i = 0; i < 100; ++i)
    items.push_back(i % 2 ? msg("m" + std::to_string(i), "Subject " + std::to_string(i), "amy")
                          : reply("c" + std::to_string(i), {{"link_title", "Post " + std::to_string(i)}}));
  std::string body = listing(items).dump();
  // The screen asks for a page of 25, and Reddit sends as many: a page is
  // shown whole.
  std::string page = listing(std::vector<json>(items.begin(), items.begin() + 25)).dump();
  // The page is sent as ready-made text with a JSON content type, so the program parses these very
  // bytes.
  server_.set_default("GET", "/message/unread", FakeResponse::text(page, 200, "application/json; charset=UTF-8"));
  w().home.run_reddit("Inbox.");
  ASSERT_TRUE(gui_test::pump_until([&] { return tree()->GetChildrenCount(tree()->root()) == 26; }));

  // The larger answer goes through the same steps by hand, without a request: parse the text, turn
  // it into items, plan the page, then add its nodes.
  auto things = session_->objectify_listing(reddit::Value::parse(body));
  auto plan = inbox::plan_page(things);
  inbox()->add_page(plan);
  // The 26 nodes already there, 100 new ones and another "Load More." make 127. The first 25 items
  // appear twice: adding a page does not itself look for duplicates or remove the old "Load
  // More.".
  ASSERT_EQ(tree()->GetChildrenCount(tree()->root()), 127u);
}

// Opens a reply from "unread", where reading it takes the node out of the tree, and then a message
// from "all", where the node must remain and regain the cursor. In both cases Escape has to bring
// the focus back to the tree.
TEST_F(InboxGui, AMessageOpensReadWithItsContextAndEscapeReturnsToTheTree) {
  server_.set_default("GET", "/message/unread", FakeResponse::json(listing({reply("c1"), msg("m2", "Hi", "amy")})));
  ASSERT_NO_FATAL_FAILURE(open_inbox(3));
  ASSERT_NO_FATAL_FAILURE(open_node(top(0)));
  // Opening tells Reddit that the item is read, naming it by its full name: the type prefix t1 for
  // a comment, then its id.
  EXPECT_EQ(server_.requests("POST", "/api/read_message").back().form_value("id"), "t1_c1");
  std::string text = u8(view()->text()->GetValue());
  // rfind() with position 0 can match only at the very start, so this is a test for a prefix. The
  // time that follows is left out because it depends on the local settings.
  EXPECT_EQ(text.rfind("From: zed\nTo: me\nReceived on: ", 0), 0u) << text;
  EXPECT_NE(text.find("Message:\t\t\t\t\nWell said\n"), std::string::npos) << text;
  // The parent's text comes from the /api/info answer in SetUp and not from the listing, so this
  // also shows that the view fetched the context.
  EXPECT_NE(text.find("Your comment appears below: ---\nMy first comment"), std::string::npos) << text;
  EXPECT_EQ(options(), (std::vector<std::string>{"Reply.", "View sender.", "Block sender.", "Mark as unread.",
                                                 "View Submission."}));
  EXPECT_EQ(view()->options()->GetFocusedItem(), 0);
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(view()->text()); }));
  EXPECT_EQ(view()->text()->GetInsertionPoint(), 0);
  EXPECT_FALSE(inbox()->IsShown());
  EXPECT_EQ(accessible_name(view()->text()), "Message.");
  EXPECT_EQ(accessible_name(view()->options()), "Message options.");
  // Read now: it leaves the unread tree (once the screen reader is on the view).
  EXPECT_TRUE(gui_test::pump_until([&] { return rows().size() == 2; }));
  EXPECT_EQ(rows(), (std::vector<std::string>{"Hi, from amy", "Load More."}));

  gui_test::Node at = gui_test::atspi_tree();
  EXPECT_EQ(gui_test::accessibility_problems(at), std::vector<std::string>{});

  gui_test::press(WXK_ESCAPE);
  // The view may already be gone or merely hidden. The null check comes first because IsShown()
  // must not be called through a null pointer.
  ASSERT_TRUE(gui_test::pump_until([&] { return !view() || !view()->IsShown(); }));
  EXPECT_TRUE(inbox()->IsShown());
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(tree()); }));

  // Outside "unread" the node stays.
  server_.set_default("GET", "/message/inbox", FakeResponse::json(listing({msg("m2", "Hi", "amy"), msg("m3", "Yo", "bo")})));
  ASSERT_NO_FATAL_FAILURE(choose_category(1, 3));
  ASSERT_NO_FATAL_FAILURE(open_node(top(1)));
  // A private message belongs to no post, so "View Submission." is missing here.
  EXPECT_EQ(options(), (std::vector<std::string>{"Reply.", "View sender.", "Block sender.", "Mark as unread."}));
  gui_test::press(WXK_ESCAPE);
  ASSERT_TRUE(gui_test::pump_until([&] { return inbox()->IsShown(); }));
  EXPECT_EQ(rows(), (std::vector<std::string>{"Hi, from amy", "Yo, from bo", "Load More."}));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(tree()); }));
  EXPECT_EQ(tree()->GetSelection(), top(1)) << "back on the node it opened";
}

TEST_F(InboxGui, AMessageThatCannotBeOpenedLeavesTheInboxAsItWas) {
  server_.set_default("GET", "/message/unread", FakeResponse::json(listing({msg("m1", "Hi", "amy")})));
  // Replaces the answer from SetUp. Opening a message includes marking it read, and when Reddit
  // refuses that, no view may appear and the row must stay.
  server_.set_default("POST", "/api/read_message", FakeResponse::text("down", 500));
  ASSERT_NO_FATAL_FAILURE(open_inbox(2));
  ASSERT_NO_FATAL_FAILURE(select(top(0)));
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(heard("I couldn't open this message."));
  EXPECT_FALSE(view());
  EXPECT_TRUE(inbox()->IsShown());
  EXPECT_EQ(rows(), (std::vector<std::string>{"Hi, from amy", "Load More."}));
}

// Goes through each way a deletion can end: no question on "Load More.", the answer No, the answer
// Yes, a comment by someone else, and a refusal by Reddit.
TEST_F(InboxGui, DeleteAsksFirstAndMarksTheNode) {
  server_.set_default("GET", "/message/unread",
                      FakeResponse::json(listing({msg("m1", "Hi", "amy"), reply("c2"), msg("m3", "Yo", "bo")})));
  server_.set_default("POST", "/api/del_msg", FakeResponse::json(json::object()));
  ASSERT_NO_FATAL_FAILURE(open_inbox(4));
  std::vector<std::string> asked;
  // The hook below captures this by reference, so setting it to wxYES later changes what the same
  // hook answers.
  int answer = wxNO;
  set_message_box_for_tests([&](const std::string& message, const std::string& caption, long style) {
    // The buttons are recorded as part of the text, so one comparison covers caption, question and
    // the choice offered.
    asked.push_back(caption + ": " + message + (style == wxYES_NO ? " (yes/no)" : ""));
    return answer;
  });

  // "Load More." asks nothing.
  ASSERT_NO_FATAL_FAILURE(select(top(3)));
  gui_test::press(WXK_DELETE);
  // Proving that nothing happened needs a point by which it would have. Once a later marker key
  // has come through, the Delete before it has been handled.
  ASSERT_TRUE(gui_test::keys_reached([] {}));
  EXPECT_TRUE(asked.empty());

  ASSERT_NO_FATAL_FAILURE(select(top(0)));
  gui_test::press(WXK_DELETE);
  ASSERT_TRUE(gui_test::pump_until([&] { return asked.size() == 1; }));
  EXPECT_EQ(asked[0], "Confirmation.: Are you sure you wish to delete this message? (yes/no)");
  // The answer is returned to the program after the hook has recorded the question, so what
  // follows from it gets time to run before the checks that nothing was sent.
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(actions_running(), 0) << "No deletes nothing";
  EXPECT_EQ(server_.request_count("POST", "/api/del_msg"), 0u) << "No deletes nothing";
  EXPECT_EQ(rows()[0], "Hi, from amy");

  answer = wxYES;
  forget_spoken();
  gui_test::press(WXK_DELETE);
  EXPECT_TRUE(heard("Okay!: Message deleted."));
  ASSERT_EQ(server_.request_count("POST", "/api/del_msg"), 1u) << "No deleted nothing before";
  EXPECT_EQ(server_.requests("POST", "/api/del_msg").back().form_value("id"), "t4_m1");
  // The node stays in its place with a new text, so the tree still has four rows and the cursor
  // need not move.
  EXPECT_EQ(rows(), (std::vector<std::string>{"Deleted.", "comment reply to Cats, from zed", "Yo, from bo", "Load More."}));
  EXPECT_EQ(tree()->GetSelection(), top(0));
  EXPECT_TRUE(focus_is(tree()));

  // Someone else's comment cannot be deleted: said, and nothing is sent.
  ASSERT_NO_FATAL_FAILURE(select(top(1)));
  forget_spoken();
  gui_test::press(WXK_DELETE);
  EXPECT_TRUE(heard("Message could not be deleted: only the author of a comment can delete it."));
  // /api/del is the address for comments, unlike /api/del_msg for private messages. The author of
  // c2 is "zed" and the user is "me", so the program has to refuse before it sends anything.
  EXPECT_EQ(server_.request_count("POST", "/api/del"), 0u);
  EXPECT_EQ(rows()[1], "comment reply to Cats, from zed");

  // A refusal keeps the node's text.
  server_.set_default("POST", "/api/del_msg", FakeResponse::text("down", 500));
  ASSERT_NO_FATAL_FAILURE(select(top(2)));
  forget_spoken();
  gui_test::press(WXK_DELETE);
  EXPECT_TRUE(heard("Message could not be deleted."));
  EXPECT_EQ(rows()[2], "Yo, from bo");
}

// The same two messages, one new and one read, are served in "unread" and in "all". Each time the
// cursor lands on the new one in "all" a cue is due, while in "unread" none is.
TEST_F(InboxGui, UnreadItemsSoundOutsideTheUnreadCategory) {
  json page = listing({msg("m1", "New", "amy"), msg("m2", "Old", "bo", {{"new", false}})});
  server_.set_default("GET", "/message/unread", FakeResponse::json(page));
  server_.set_default("GET", "/message/inbox", FakeResponse::json(page));
  ASSERT_NO_FATAL_FAILURE(open_inbox(3));
  ASSERT_NO_FATAL_FAILURE(select(top(0)));
  ASSERT_NO_FATAL_FAILURE(select(top(1)));
  ASSERT_NO_FATAL_FAILURE(select(top(0)));

  // Each check that no cue played waits for a later cue that must play.
  ASSERT_NO_FATAL_FAILURE(choose_category(1, 3));
  ASSERT_NO_FATAL_FAILURE(select(top(0)));
  ASSERT_TRUE(gui_test::pump_until([&] { return !played().empty(); }));
  // The cursor met the new message twice in "unread" before this. A total of 1 shows that those
  // visits played nothing, because their cues would have been recorded first.
  EXPECT_EQ(played().size(), 1u) << "never in unread";
  ASSERT_NO_FATAL_FAILURE(select(top(1)));  // read
  ASSERT_NO_FATAL_FAILURE(select(top(2)));  // "Load More."
  ASSERT_NO_FATAL_FAILURE(select(top(0)));  // unread again
  ASSERT_TRUE(gui_test::pump_until([&] { return played().size() >= 2; }));
  g.pack.set("No sounds.");
  ASSERT_NO_FATAL_FAILURE(select(top(1)));
  ASSERT_NO_FATAL_FAILURE(select(top(0)));
  // A pack without the cue: nothing plays, and the tree goes on working.
  g.pack.set("a pack without cues");
  ASSERT_NO_FATAL_FAILURE(select(top(1)));
  ASSERT_NO_FATAL_FAILURE(select(top(0)));
  // Leaves the cursor on the read message, so that selecting the new one with the default pack
  // below is a real move and plays its cue.
  ASSERT_NO_FATAL_FAILURE(select(top(1)));
  EXPECT_EQ(tree()->GetSelection(), top(1));
  g.pack.set("default");
  ASSERT_NO_FATAL_FAILURE(select(top(0)));
  ASSERT_TRUE(gui_test::pump_until([&] { return played().size() >= 3; }));
  // The three are the first visit in "all", the return from "Load More.", and the visit after the
  // default pack is set again. The visits under the other two pack names add nothing.
  EXPECT_EQ(played(), std::vector<std::string>(3, "sounds/packs/default/new_message.ogg"))
      << "one cue for each unread row met with the default pack, none else";
}

// The request is the same in each category, but just the unread tree may be emptied by it, and not
// before Reddit has accepted.
TEST_F(InboxGui, MarkAllAsReadEmptiesTheUnreadTreeOnlyWhenRedditTookIt) {
  server_.set_default("GET", "/message/unread", FakeResponse::json(listing({msg("m1", "Hi", "amy")})));
  server_.set_default("GET", "/message/sent", FakeResponse::json(listing({msg("s1", "Sent", "me")})));
  ASSERT_NO_FATAL_FAILURE(open_inbox(2));
  auto press_markall = [&] { ASSERT_NO_FATAL_FAILURE(press_button("Mark all as read.")); };
  server_.enqueue("POST", "/api/read_all_messages", FakeResponse::text("down", 503));
  press_markall();
  EXPECT_TRUE(heard("I couldn't mark your messages as read."));
  EXPECT_EQ(rows(), (std::vector<std::string>{"Hi, from amy", "Load More."})) << "the tree is kept";

  // Reddit answers this request with 202, accepted but not necessarily finished, and this has to
  // count as success.
  server_.set_default("POST", "/api/read_all_messages", FakeResponse::json(json::object(), 202));
  forget_spoken();
  press_markall();
  EXPECT_TRUE(heard("Done.: All messages are now marked as read."));
  // In "unread" the "Load More." node goes as well, so no row at all is left.
  EXPECT_TRUE(rows().empty());

  // Row 5 is "sent". Messages there do not leave the list by being read, so its two rows must
  // survive the success.
  ASSERT_NO_FATAL_FAILURE(choose_category(5, 2));
  forget_spoken();
  press_markall();
  EXPECT_TRUE(heard("Done.: All messages are now marked as read."));
  EXPECT_EQ(rows(), (std::vector<std::string>{"Sent, from me", "Load More."}));
  // One refused and two accepted presses: each sent its own request.
  EXPECT_EQ(server_.request_count("POST", "/api/read_all_messages"), 3u);
}

// Two ways lead home. Escape just returns, while the "Home." button also starts a thread that
// counts the unread messages and is listed in g.threads.
TEST_F(InboxGui, HomeRefreshesTheCountOnAThreadLogoutWaitsForAndEscapeDoesNot) {
  server_.set_default("GET", "/message/unread", FakeResponse::json(listing({msg("m1", "Hi", "amy"), reply("c2")})));
  ASSERT_NO_FATAL_FAILURE(open_inbox(3));
  // The count before Escape is the measure: any refresh would ask for /message/unread once more.
  std::size_t counted = server_.request_count("GET", "/message/unread");
  gui_test::press(WXK_ESCAPE);
  ASSERT_TRUE(gui_test::pump_until([&] { return w().home.homepanel()->IsShown(); }));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.homelist()); }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_TRUE(g.threads.empty()) << "Escape starts no count refresh";
  EXPECT_EQ(server_.request_count("GET", "/message/unread"), counted);
  EXPECT_EQ(w().home.homelist()->GetItemText(0), "Inbox.");

  ASSERT_NO_FATAL_FAILURE(open_inbox(3));
  // The delay keeps the counting thread busy long enough for the test to see the home screen and
  // the listed thread before the count arrives.
  server_.set_default("GET", "/message/unread",
                      FakeResponse::json(listing({msg("m1", "Hi", "amy"), reply("c2")})).with_delay(300ms));
  ASSERT_NO_FATAL_FAILURE(press_button("Home."));
  ASSERT_TRUE(gui_test::pump_until([&] { return w().home.homepanel()->IsShown() && !g.threads.empty(); }));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.homelist()); }));
  // The answer holds two unread items, so the row changes from "Inbox." to "Inbox, 2".
  EXPECT_TRUE(gui_test::pump_until([&] { return w().home.homelist()->GetItemText(0) == "Inbox, 2"; }));
  // The thread has to have ended before the list is cleared, since the server it talks to goes
  // away with this test.
  EXPECT_TRUE(gui_test::pump_until([&] { return !g.threads.get().front()->is_alive(); }));
  g.threads.clear();
}

// A vote key does not send the vote at once. It changes the item, plays a cue and queues a job,
// which the test runs itself with run_queued_jobs(). This allows the state between key and request
// to be checked.
TEST_F(InboxGui, VotesAreQueuedByNameCuedAndARefusalIsReported) {
  server_.set_default("GET", "/message/unread",
                      FakeResponse::json(listing({reply("c1"), reply("c2", {{"type", "username_mention"}})})));
  server_.set_default("POST", "/api/vote", FakeResponse::json(json::object()));
  ASSERT_NO_FATAL_FAILURE(open_inbox(3));
  // The mention is opened first. Reading it takes it out of the unread tree, but the reply before
  // it remains top(0).
  ASSERT_NO_FATAL_FAILURE(open_node(top(1)));  // the mention: no votes at all
  gui_test::press(WXK_UP, wxMOD_CONTROL);
  // The marker key comes after Ctrl+Up, so an empty queue below means that the vote key was
  // ignored and not merely late.
  ASSERT_TRUE(gui_test::keys_reached([] {}));
  EXPECT_EQ(thread_pool.main.size(), 0u);
  EXPECT_TRUE(played().empty());
  gui_test::press(WXK_ESCAPE);
  ASSERT_TRUE(gui_test::pump_until([&] { return inbox()->IsShown(); }));

  ASSERT_NO_FATAL_FAILURE(open_node(top(0)));
  gui_test::focus(view()->text());
  forget_spoken();
  gui_test::press(WXK_BACK, wxMOD_CONTROL);  // never voted: nothing to clear
  EXPECT_TRUE(heard("Uh oh!: You already cleared your vote for this."));
  EXPECT_EQ(thread_pool.main.size(), 0u);

  gui_test::press(WXK_UP, wxMOD_CONTROL);
  ASSERT_TRUE(gui_test::pump_until([&] { return thread_pool.main.size() == 1; }));
  EXPECT_TRUE(gui_test::pump_until([&] { return played().size() == 1; }));
  EXPECT_EQ(played().back(), "sounds/packs/default/upvote.ogg");
  forget_spoken();
  gui_test::press(WXK_UP, wxMOD_CONTROL);
  // The queued vote has not been sent yet, but the item already reads as upvoted. A second press
  // is answered from that state and adds no job.
  EXPECT_TRUE(heard("Uh oh!: You already upvoted this."));
  EXPECT_EQ(thread_pool.main.size(), 1u);
  run_queued_jobs();
  auto vote = server_.requests("POST", "/api/vote");
  ASSERT_EQ(vote.size(), 1u);
  EXPECT_EQ(vote[0].form_value("id"), "t1_c1");
  // In Reddit's vote request a "dir" of 1 is an upvote, -1 a downvote and 0 clears the vote.
  EXPECT_EQ(vote[0].form_value("dir"), "1");

  // Refused: said, and the item reads as before so the key works again.
  server_.set_default("POST", "/api/vote", FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403));
  gui_test::press(WXK_DOWN, wxMOD_CONTROL);
  ASSERT_TRUE(gui_test::pump_until([&] { return thread_pool.main.size() == 1; }));
  forget_spoken();
  // The key press put the item to downvoted and queued the job. Running the job brings the 403,
  // and it is then that the vote is taken back and the refusal spoken.
  run_queued_jobs();
  EXPECT_TRUE(heard("I couldn't downvote."));
  auto likes = std::dynamic_pointer_cast<reddit::Votable>(view()->facts().item)->likes();
  // The earlier upvote was accepted, so true is the value to return to. An empty optional would
  // mean no vote at all.
  EXPECT_EQ(likes, std::optional<bool>(true));

  // A pack without the cue: the vote still goes, and no failure is said.
  g.pack.set("a pack without cues");
  std::size_t cues = played().size();
  forget_spoken();
  gui_test::press(WXK_DOWN, wxMOD_CONTROL);
  // The job is queued again because the refusal restored the upvote. Had the item stayed
  // downvoted, this press would have been answered as already done.
  ASSERT_TRUE(gui_test::pump_until([&] { return thread_pool.main.size() == 1; }));
  ASSERT_TRUE(gui_test::keys_reached([] {}));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(spoken(), std::vector<std::string>{});
  // Compared with the count taken before the key, since the earlier votes have left cues in the
  // recording.
  EXPECT_EQ(played().size(), cues);
  g.pack.set("default");
}

// Works through the option rows of one message in sequence. Rows vanish as their actions succeed,
// and each step builds on the list that the step before left. The reply dialog comes last, once
// sent, once cancelled and once sent again.
TEST_F(InboxGui, OptionsActOnTheMessage) {
  // A moderator invitation is an ordinary private message with this subject and a subreddit. These
  // two fields bring up the "Accept invite." row and the address it posts to.
  json invite = msg("i1", "invitation to moderate /r/cats", "modbob", {{"subreddit", "cats"}});
  server_.set_default("GET", "/message/unread", FakeResponse::json(listing({invite})));
  server_.set_default("POST", "/api/block", FakeResponse::json(json::object()));
  server_.set_default("POST", "/api/unread_message", FakeResponse::json(json::object()));
  server_.set_default("POST", "/r/cats/api/accept_moderator_invite", FakeResponse::json({{"json", {{"errors", json::array()}}}}));
  server_.set_default("POST", "/api/comment",
                      FakeResponse::json({{"json", {{"errors", json::array()}, {"data", {{"things", {t4("r1")}}}}}}}));
  ASSERT_NO_FATAL_FAILURE(open_inbox(2));
  ASSERT_NO_FATAL_FAILURE(open_node(top(0)));
  EXPECT_EQ(options(), (std::vector<std::string>{"Accept invite.", "Reply.", "View sender.", "Block sender.",
                                                 "Mark as unread."}));
  // Finds the row by its text because positions shift: "Mark as unread." is row 4 at first, row 3
  // after the invite is accepted and row 2 after the sender is blocked.
  auto activate = [&](const std::string& row) {
    for (long i = 0; i < view()->options()->GetItemCount(); ++i) {
      if (view()->options()->GetItemText(i) != row) continue;
      gui_test::focus(view()->options());
      view()->options()->Focus(i);
      gui_test::press(WXK_RETURN);
      return;
    }
    ADD_FAILURE() << "no row " << row;
  };

  forget_spoken();
  ASSERT_NO_FATAL_FAILURE(activate("Accept invite."));
  EXPECT_TRUE(heard("We're in business!: You have accepted the invite!"));
  // The accepted invite cannot be accepted again, so its row goes and five rows become four.
  EXPECT_TRUE(gui_test::pump_until([&] { return options().size() == 4; }));
  EXPECT_EQ(options().front(), "Reply.");
  EXPECT_EQ(server_.request_count("POST", "/r/cats/api/accept_moderator_invite"), 1u);

  forget_spoken();
  ASSERT_NO_FATAL_FAILURE(activate("Mark as unread."));
  EXPECT_TRUE(heard("We're in business!: This will appear as unread until you next open it."));
  EXPECT_EQ(server_.requests("POST", "/api/unread_message").back().form_value("id"), "t4_i1");

  ASSERT_NO_FATAL_FAILURE(activate("Block sender."));
  EXPECT_TRUE(gui_test::pump_until([&] { return options().size() == 3; }));
  // Only the row for blocking has gone. "Mark as unread." remains although it was used
  // successfully, so it can be chosen again below.
  EXPECT_EQ(options(), (std::vector<std::string>{"Reply.", "View sender.", "Mark as unread."}));
  EXPECT_EQ(server_.requests("POST", "/api/block").back().form_value("id"), "t4_i1");

  // A refusal keeps the row and says so.
  server_.set_default("POST", "/api/unread_message", FakeResponse::text("down", 500));
  forget_spoken();
  ASSERT_NO_FATAL_FAILURE(activate("Mark as unread."));
  EXPECT_TRUE(heard("Something went wrong. Isn't that helpful?"));

  // Reply: the whole text above the answer, read by its own name (the
  // question above it labels the box to answer in, not it); Ctrl+R asks the
  // same.
  std::string original;
  // Filled inside the dialog's callback and checked after it. They are copies, as the
  // accessibility tree they are taken from lives no longer than the callback.
  std::optional<gui_test::Node> original_read, answer_read, question_read;
  std::vector<std::string> problems;
  // Registered before the key that opens the dialog, because a modal dialog does not return
  // control to the test until it is closed. The callback runs while the dialog is up and must end
  // it.
  gui_test::when_dialog<mkm>("Please enter your reply.", [&](mkm* d) {
    original = d->original_box ? u8(d->original_box->GetValue()) : "";
    EXPECT_EQ(u8(d->GetTitle()), "Please enter your reply.");
    const gui_test::Node tree = gui_test::atspi_tree();
    // Role and name alone may match a control that is hidden, so the "showing" state is required
    // too. No match gives an empty optional, which the ASSERT after the dialog reports.
    auto shown = [&](const std::string& role, const std::string& name) -> std::optional<gui_test::Node> {
      const gui_test::Node* n =
          tree.find([&](const gui_test::Node& x) { return x.role == role && x.name == name && x.has_state("showing"); });
      return n ? std::optional<gui_test::Node>(*n) : std::nullopt;
    };
    original_read = shown("text", "Original content.");
    answer_read = shown("text", "Please enter your reply.");
    question_read = shown("label", "Please enter your reply.");
    problems = gui_test::accessibility_problems(tree);
    d->input->SetValue("Gladly");
    d->EndModal(wxID_OK);
  });
  forget_spoken();
  gui_test::focus(view()->text());
  gui_test::press('r', wxMOD_CONTROL);
  EXPECT_TRUE(heard("Great!: Reply sent!"));
  // The dialog has to show the message as the view does, complete with its heading lines.
  EXPECT_EQ(original, u8(view()->text()->GetValue()));
  ASSERT_TRUE(original_read && answer_read && question_read);
  EXPECT_TRUE(original_read->has_state("focusable"));
  // An empty list means that no other control acts as this box's label, so its name is its own.
  EXPECT_EQ(original_read->labels, std::vector<std::string>{}) << "read by another control's label";
  // Passes with no label as well as with the right one. What must not occur is a different text.
  for (const std::string& label : answer_read->labels) EXPECT_EQ(label, "Please enter your reply.");
  EXPECT_EQ(std::count(question_read->label_for.begin(), question_read->label_for.end(), "Original content."), 0);
  EXPECT_EQ(problems, std::vector<std::string>{});
  auto sent = server_.requests("POST", "/api/comment").back();
  EXPECT_EQ(sent.form_value("thing_id"), "t4_i1");
  EXPECT_EQ(sent.form_value("text"), "Gladly");
  // Cancelled: nothing sent, nothing said.
  gui_test::when_dialog<mkm>("Please enter your reply.", [&](mkm* d) {
    // Ends the dialog without typing anything. That no request resulted is proved further down,
    // where the next reply has to be the second in the log.
    d->EndModal(wxID_CANCEL);
  });
  forget_spoken();
  ASSERT_NO_FATAL_FAILURE(activate("Reply."));
  // The marker key reaches the program only once its window has the focus
  // back from the dialog.
  ASSERT_TRUE(gui_test::wait_focus(&w()));
  ASSERT_TRUE(gui_test::keys_reached([] {}));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(actions_running(), 0);
  EXPECT_TRUE(spoken().empty());
  // A reply sent after it is the next request Reddit gets.
  gui_test::when_dialog<mkm>("Please enter your reply.", [&](mkm* d) {
    d->input->SetValue("Again");
    d->EndModal(wxID_OK);
  });
  ASSERT_NO_FATAL_FAILURE(activate("Reply."));
  EXPECT_TRUE(heard("Great!: Reply sent!"));
  auto replies = server_.requests("POST", "/api/comment");
  // Two requests for three dialogs: the cancelled one in between sent nothing.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[1].form_value("text"), "Again");
}

// The profile and the thread are replaced by fakes that note what they were asked to show and push
// an empty screen. That is enough to cover the message view, so the way back to it can be tested.
TEST_F(InboxGui, SenderAndPostOpenOverTheViewAndComeBackToItsText) {
  server_.set_default("GET", "/message/unread",
                      FakeResponse::json(listing({reply("c1"), msg("s1", "Rules", "", {{"author", nullptr}, {"subreddit", "cats"}})})));
  std::vector<std::string> opened;
  testing_support::DirectoryFake directory({.view_user = [&](const reddit::RedditorPtr& user, int num) {
    opened.push_back("user " + user->name() + " " + std::to_string(num));
    w().navigator().push(new Screen(&w()));
  }});
  testing_support::ThreadFake thread({.view_thread = [&](const reddit::SubmissionPtr& post, int actual) {
    opened.push_back("post " + post->fullname() + " " + std::to_string(actual));
    w().navigator().push(new Screen(&w()));
  }});
  ASSERT_NO_FATAL_FAILURE(open_inbox(3));
  ASSERT_NO_FATAL_FAILURE(open_node(top(0)));
  // Kept across the loop because the same view is expected back each time: it is hidden under the
  // new screen and not built again.
  MessageView* shown = view();
  for (const char* row : {"View sender.", "View Submission."}) {
    gui_test::focus(shown->options());
    // The options of a comment reply are Reply, View sender, Block sender, Mark as unread and View
    // Submission, which puts the sender at row 1 and the post at row 4.
    shown->options()->Focus(row == std::string("View sender.") ? 1 : 4);
    gui_test::press(WXK_RETURN);
    ASSERT_TRUE(gui_test::pump_until([&] { return !shown->IsShown(); }));
    w().navigator().back();
    ASSERT_TRUE(gui_test::pump_until([&] { return shown->IsShown(); }));
    EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(shown->text()); })) << row;
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"user zed 3", "post t3_post1 2"}));

  // A subreddit's message has no one to show.
  gui_test::press(WXK_ESCAPE);
  ASSERT_TRUE(gui_test::pump_until([&] { return inbox()->IsShown(); }));
  // The reply has been read and has left the unread tree, so the subreddit's message is now the
  // first node.
  ASSERT_NO_FATAL_FAILURE(open_node(top(0)));
  forget_spoken();
  gui_test::focus(view()->options());
  view()->options()->Focus(1);
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(heard("This message has no sender whose profile can be shown."));
  // Still the two entries from the loop, so no profile was requested for the message without an
  // author.
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_TRUE(view()->IsShown());
}

// A sender whose account is gone is said to be deleted and no profile
// opens over the message: one whose profile answers 404 costs that one
// request, one Reddit names "[deleted]" none.
TEST_F(InboxGui, ADeletedSenderIsSaidToBeDeletedAndTheMessageStays) {
  server_.set_default("GET", "/message/unread",
                      FakeResponse::json(listing({msg("g1", "Hello", "gone"), msg("d1", "Hi", "[deleted]")})));
  server_.set_default("GET", "/user/gone/about", FakeResponse::json({{"message", "Not Found"}, {"error", 404}}, 404));
  ASSERT_NO_FATAL_FAILURE(open_inbox(3));
  struct Case {
    std::string row;
    std::vector<std::string> sent;
  } cases[] = {{"Hello, from gone", {"GET /user/gone/about"}}, {"Hi, from Deleted.", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // A message read leaves the unread list: each is found by its row.
    std::optional<std::size_t> at;
    // "[deleted]" is shown in the tree as "Deleted.", which is why the second case looks for "Hi,
    // from Deleted.".
    for (std::size_t i = 0; i < tree()->GetChildrenCount(tree()->root()); ++i)
      if (tree()->GetItemText(top(i)) == c.row) at = i;
    ASSERT_TRUE(at);
    ASSERT_NO_FATAL_FAILURE(open_node(top(*at)));
    MessageView* shown = view();
    // Stays -1 when there is no such row, and the ASSERT below then stops the test before Focus()
    // is called with it.
    long row = -1;
    for (long i = 0; i < shown->options()->GetItemCount(); ++i)
      if (shown->options()->GetItemText(i) == "View sender.") row = i;
    ASSERT_GE(row, 0);
    gui_test::focus(shown->options());
    shown->options()->Focus(row);
    // Cleared after the message is open, so the log holds what choosing the sender causes and not
    // the requests of the opening.
    server_.clear_log();
    forget_spoken();
    gui_test::press(WXK_RETURN);
    EXPECT_TRUE(heard("Oops!: This account has been deleted."));
    // A profile that was going to open would do so once its load has ended and the posted events
    // have run. After both, the current screen can be trusted to be final.
    ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0; }));
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(w().navigator().current(), shown);
    EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(shown->options()); }));
    std::vector<std::string> sent;
    // Token requests and the marking as read do not come from looking up the sender, but could
    // still fall into this span, so they are left out of the comparison.
    for (const ReceivedRequest& r : server_.requests())
      if (r.path != testing_support::kTokenPath && r.path != "/api/read_message") sent.push_back(r.method + " " + r.path);
    EXPECT_EQ(sent, c.sent);
    gui_test::press(WXK_ESCAPE);
    ASSERT_TRUE(gui_test::pump_until([&] { return inbox()->IsShown(); }));
  }
}

TEST_F(InboxGui, MovesWalkTheConversationAndEscapeStillLeadsToTheInbox) {
  // Three messages in a chain: o1 answers o, and o2 answers o1. The parent_id fields give the
  // order that "Next in thread." and "Previous in thread." follow.
  json conversation =
      msg("o", "Lunch?", "amy",
          {{"replies", listing({msg("o1", "re: Lunch?", "me", {{"first_message_name", "t4_o"}, {"parent_id", "t4_o"}}),
                                msg("o2", "re: Lunch?", "amy", {{"first_message_name", "t4_o"}, {"parent_id", "t4_o1"}})})}});
  server_.set_default("GET", "/message/messages", FakeResponse::json(listing({conversation})));
  server_.set_default("GET", "/message/unread", FakeResponse::json(listing({})));
  for (const char* id : {"o", "o1", "o2"})
    server_.set_default("GET", std::string("/message/messages/") + id, FakeResponse::json(listing({conversation})));
  ASSERT_NO_FATAL_FAILURE(open_inbox(1));
  // Row 4 is the "messages" category. The conversation's node, its two children and "Load More."
  // make four rows.
  ASSERT_NO_FATAL_FAILURE(choose_category(4, 4));
  tree()->Expand(top(0));
  ASSERT_NO_FATAL_FAILURE(open_node(tree()->GetNthChild(top(0), 1)));  // the opening message, last under its conversation
  EXPECT_EQ(view()->facts().item->fullname(), "t4_o");
  EXPECT_EQ(options()[1], "Next in thread.");
  // Waits for a view that is a different object from the one before, because a move builds a new
  // view. Waiting for any visible view would end at once with the old one.
  auto activate = [&](long row) {
    MessageView* before = view();
    gui_test::focus(before->options());
    before->options()->Focus(row);
    gui_test::press(WXK_RETURN);
    ASSERT_TRUE(gui_test::pump_until([&] { return view() && view() != before && view()->IsShown(); }));
  };
  ASSERT_NO_FATAL_FAILURE(activate(1));  // Next in thread.
  EXPECT_EQ(view()->facts().item->fullname(), "t4_o1");
  // The middle message has a neighbour on both sides and so shows both moves, with "Next in
  // thread." in row 1. At the newest message that row is "Reply.".
  EXPECT_EQ(options(), (std::vector<std::string>{"Previous in thread.", "Next in thread.", "Reply.", "View sender.",
                                                 "Block sender.", "Mark as unread."}));
  ASSERT_NO_FATAL_FAILURE(activate(1));  // Next in thread.
  EXPECT_EQ(view()->facts().item->fullname(), "t4_o2");
  EXPECT_EQ(options()[1], "Reply.") << "the newest has no next";
  ASSERT_NO_FATAL_FAILURE(activate(0));  // Previous in thread.
  EXPECT_EQ(view()->facts().item->fullname(), "t4_o1");
  ASSERT_NO_FATAL_FAILURE(activate(0));
  EXPECT_EQ(view()->facts().item->fullname(), "t4_o");
  EXPECT_EQ(rows().size(), 4u) << "moves leave the tree as it was";
  gui_test::press(WXK_ESCAPE);
  ASSERT_TRUE(gui_test::pump_until([&] { return inbox()->IsShown(); }));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(tree()); }));
  // Four moves were made. Each replaced the view instead of putting another on top, so a single
  // Escape was enough to reach the inbox.
  EXPECT_EQ(w().navigator().depth(), 2u) << "home and inbox, no view left behind";
}

}  // namespace
