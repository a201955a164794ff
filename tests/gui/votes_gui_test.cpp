// Two vote keys pressed on one item before the scheduler's next pass, on
// every screen that takes votes, with Reddit holding the first vote's
// request: Reddit gets the votes in the order pressed, and once every
// answer is in, the item shows the vote Reddit holds and the cues and
// speech agree with it.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "platform/sound/sound.h"
#include "program/core/action.h"
#include "program/core/errors.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/core/module_globals.h"
#include "program/core/routes.h"
#include "program/toolkit/treeview.h"
#include "program/core/votes.h"
#include "program/inbox/inbox_model.h"
#include "program/inbox/message_view.h"
#include "program/listing/post_list_screen.h"
#include "program/session/scheduler.h"
#include "program/thread/post_screen.h"
#include "program/window/mywin.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"
#include "tests/support/gui/held_job.h"
#include "tests/support/gui/logged_in.h"

namespace {

using appglobals::g;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using testing_support::listing;
using testing_support::t1;
using testing_support::t3;
using testing_support::t5;

constexpr const char* kVote = "/api/vote";

// A new screen needs a case in name_of, failure_of and Votes::open, and a place in the test's own
// list of screens.
enum class Where { post_list, comment_tree, message_view };

const char* name_of(Where where) {
  switch (where) {
    case Where::post_list: return "post list";
    case Where::comment_tree: return "comment tree";
    case Where::message_view: return "message view";
  }
  return "";
}

// What each key asks Reddit for and leaves the item at.
std::string direction_of(int key) { return key == WXK_UP ? "1" : key == WXK_DOWN ? "-1" : "0"; }
// A vote has three states: true for up, false for down, no value for none. Backspace is tested
// first, because the comparison with WXK_UP would turn it into false, a downvote.
std::optional<bool> likes_of(int key) {
  if (key == WXK_BACK) return std::nullopt;
  return key == WXK_UP;
}
// The path as the sound recording holds it, for example "sounds/packs/default/upvote.ogg" for
// WXK_UP, so it is tied to the default pack.
std::string cue_of(int key) {
  return std::string("sounds/packs/default/") + (key == WXK_UP ? "upvote" : key == WXK_DOWN ? "downvote" : "clearvote") +
         ".ogg";
}
// What a screen says when Reddit refuses the key's vote.
std::string failure_of(Where where, int key) {
  // The wording differs by screen: the message view names no item and ends in a full stop, while
  // the other two name the post or the comment and end in an exclamation mark.
  switch (where) {
    case Where::post_list:
      return key == WXK_UP     ? "I couldn't upvote the post!"
             : key == WXK_DOWN ? "I couldn't downvote the post!"
                               : "I couldn't clear the vote on the post!";
    case Where::comment_tree:
      return key == WXK_UP     ? "I couldn't upvote the comment!"
             : key == WXK_DOWN ? "I couldn't downvote the comment!"
                               : "I couldn't clear the vote on the comment!";
    case Where::message_view:
      return key == WXK_UP ? "I couldn't upvote." : key == WXK_DOWN ? "I couldn't downvote." : "I couldn't clear the vote.";
  }
  return "";
}

// No vote has to be sent as a JSON null, which is not the same as false, a downvote.
json likes_json(std::optional<bool> likes) { return likes ? json(*likes) : json(nullptr); }

// Opens a screen that takes votes against a fake Reddit and offers views of the outcome: the
// item's vote, the requests received, the cues played and the speech. The server and the session
// are new for each test, but g, the routes and the thread pool are global, so TearDown resets
// them.
class Votes : public testing::Test {
 public:
  void SetUp() override {
    // Cues are written to a file instead of being heard, and played() reads them back from it. The
    // file is removed next, so that cues from an earlier run are not counted.
    sound::select("record:" + sound_file());
    std::filesystem::remove(sound_file());
    w();
    saved_routes_ = routes();
    testing_support::serve_tokens(server_);
    server_.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "me"}}));
    server_.set_default("GET", "/r/test/about",
                        FakeResponse::json(t5("test", {{"title", "Test subreddit"},
                                                       {"user_is_moderator", false},
                                                       {"name", "t5_te5t"},
                                                       {"id", "te5t"}})));
    server_.set_default("POST", "/r/test/api/flairselector", FakeResponse::json({{"choices", json::array()}}));
    server_.set_default("GET", "/api/v1/collections/subreddit_collections", FakeResponse::json(json::array()));
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    gui_test::logged_in(session_, "me", {"Inbox.", "Drafts."});
    g.hasmore1.set(false);
    g.hasmore2.set(false);
    g.comment_sort.set("confidence");
    w().home.setup_main();
  }
  void TearDown() override {
    // The release comes before the join: if an assertion failed while the vote was held, the pass
    // may still be waiting for its answer, and joining first could block for good.
    server_.release("POST", kVote);
    if (runner_.joinable()) runner_.join();
    w().navigator().clear();
    // Loads and actions still running may use the session, so they finish before g.reddit is
    // cleared below.
    gui_test::pump_until([] { return loads_running() == 0 && actions_running() == 0; });
    set_message_box_for_tests({});
    routes() = saved_routes_;
    thread_pool.main.replace({});
    g.reddit.set(nullptr);
    g.msp.set(false);
    g.postformat.set("%flair %title by %author");
  }

  static window::Mywin& w() { return gui_test::main_window(); }
  static std::string sound_file() { return (gui_test::scratch_folder() / "votes-sound").string(); }
  std::vector<std::string> played() const {
    std::vector<std::string> out;
    for (const auto& p : sound::read_recording(sound_file())) out.push_back(p.path);
    return out;
  }
  // Counts the spoken phrases that contain `part`; a phrase that holds it twice still counts once.
  static std::size_t times_said(const std::string& part) {
    std::size_t n = 0;
    for (const auto& s : gui_test::spoken())
      if (s.find(part) != std::string::npos) ++n;
    return n;
  }
  // The "dir" field of each vote request in the server's log, in the order listed there: "1" up,
  // "-1" down, "0" clear. It covers everything since the last clear_log.
  std::vector<std::string> directions() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests("POST", kVote)) out.push_back(r.form_value("dir"));
    return out;
  }

  // Opens the screen on one item of the user's own (so no selection cue
  // plays) that shows `likes`, the keys' focus on it. Returns what the
  // screen shows as the item's vote.
  std::function<std::optional<bool>()> open(Where where, std::optional<bool> likes) {
    // Starts again from a fresh home screen, so that the screen and item of the previous run
    // cannot be taken for the new ones.
    w().navigator().clear();
    w().home.setup_main();
    switch (where) {
      case Where::post_list: return open_post_list(likes);
      case Where::comment_tree: return open_comment_tree(likes);
      case Where::message_view: return open_message(likes);
    }
    return nullptr;
  }

  std::function<std::optional<bool>()> open_post_list(std::optional<bool> likes) {
    server_.set_default("GET", "/r/test/new",
                        FakeResponse::json(listing({t3("a", {{"title", "post a"},
                                                             {"author", "me"},
                                                             {"subreddit", "test"},
                                                             {"num_comments", 0},
                                                             {"likes", likes_json(likes)}})})));
    routes().listing->browse_sub(appglobals::PostSource{session_->subreddit("test"), std::nullopt, std::nullopt}, 6,
                                 std::nullopt);
    // [post a] [Load More.] [Back.]
    bool shown = gui_test::pump_until([&] {
      listing::PostListScreen* s = w().listing.post_list();
      return s && s->IsShown() && s->creddit()->GetItemCount() == 3 && loads_running() == 0;
    });
    EXPECT_TRUE(shown) << "the post list did not come";
    // ASSERT macros cannot be used in a function that returns a value, so a failure is reported
    // with EXPECT and an empty function is returned, which the caller asserts on.
    if (!shown) return nullptr;
    listing::PostListScreen* list = w().listing.post_list();
    list->creddit()->Focus(0);
    gui_test::focus(list->creddit());
    EXPECT_TRUE(gui_test::pump_until([list] { return wxWindow::FindFocus() == list->creddit(); }));
    // The row is looked up at each call, so the answer is what the list holds at that moment. A
    // row without a votable item is reported as a failure, because the empty result alone would
    // read as "no vote".
    return [this]() -> std::optional<bool> {
      listing::PostListScreen* s = w().listing.post_list();
      auto* votable = dynamic_cast<reddit::Votable*>(s ? s->focused_item().get() : nullptr);
      if (!votable) ADD_FAILURE() << "the row has no post";
      return votable ? votable->likes() : std::nullopt;
    };
  }

  std::function<std::optional<bool>()> open_comment_tree(std::optional<bool> likes) {
    json post = t3("p1", {{"title", "A post"},
                          {"selftext", "Hello there"},
                          {"author", "poster"},
                          {"subreddit", "test"},
                          {"num_comments", 1},
                          {"created", 1600000000.0},
                          {"num_crossposts", 0},
                          {"edited", false},
                          {"is_original_content", false},
                          {"saved", false}});
    json c1 = t1("c1", {{"author", "me"}, {"body", "first"}, {"link_id", "t3_p1"}, {"likes", likes_json(likes)}});
    // Reddit answers a thread with two listings, the post first and its comments second.
    server_.set_default("GET", "/comments/p1", FakeResponse::json(json::array({listing({post}), listing({c1})})));
    // Reddit's copy fetched again after a vote lags behind it.
    server_.set_default("GET", "/api/info", FakeResponse::json(listing({c1})));
    w().thread.view_thread(session_->objectify(post), 0);
    bool shown = gui_test::pump_until([&] {
      auto* s = dynamic_cast<thread::PostScreen*>(w().thread.postpanel());
      TreeView* tree = w().thread.comments();
      return s && s->IsShown() && tree && tree->GetChildrenCount(tree->root()) == 1 && loads_running() == 0;
    });
    EXPECT_TRUE(shown) << "the post screen did not come";
    if (!shown) return nullptr;
    TreeView* tree = w().thread.comments();
    tree->SelectItem(tree->GetNthChild(tree->root(), 0));
    gui_test::focus(tree);
    // The focus may be on a window inside the tree instead of the tree itself, so a descendant is
    // accepted too. FindFocus can return null, hence the check before it.
    EXPECT_TRUE(gui_test::pump_until([tree] { return wxWindow::FindFocus() && tree->IsDescendant(wxWindow::FindFocus()); }));
    // Keeps a pointer to the tree's own comment, so the returned function sees votes applied to it
    // later.
    reddit::ThingPtr comment = *tree->item_data<reddit::ThingPtr>(tree->GetNthChild(tree->root(), 0));
    return [comment] { return dynamic_cast<reddit::Votable&>(*comment).likes(); };
  }

  std::function<std::optional<bool>()> open_message(std::optional<bool> likes) {
    inbox::MessageFacts facts;
    // No request is made for the message: the item is built from JSON here, and the facts shown on
    // the screen are filled in by hand to match it.
    facts.item = session_->objectify(t1("c1", {{"subject", "comment reply"},
                                               {"link_title", "Cats"},
                                               {"author", "me"},
                                               {"type", "comment_reply"},
                                               {"dest", "me"},
                                               {"parent_id", "t1_p1"},
                                               {"body", "Well said"},
                                               {"likes", likes_json(likes)}}));
    facts.type = "comment_reply";
    facts.subject = "comment reply";
    facts.from = "me";
    facts.to = "me";
    facts.body = "Well said";
    w().inbox.show_message(facts, false);
    inbox::MessageView* view = w().inbox.messagepanel();
    EXPECT_NE(view, nullptr) << "the message view did not come";
    if (!view) return nullptr;
    gui_test::focus(view->text());
    EXPECT_TRUE(gui_test::pump_until([view] { return wxWindow::FindFocus() == view->text(); }));
    // The same object that was handed to the view, so a vote made there shows through this
    // pointer.
    reddit::ThingPtr item = facts.item;
    return [item] { return dynamic_cast<reddit::Votable&>(*item).likes(); };
  }

  // The scheduler's next pass, on a thread of its own as the scheduler's.
  void start_pass() {
    // Assigning to a std::thread that is still joinable terminates the program, so the previous
    // pass is joined first.
    if (runner_.joinable()) runner_.join();
    // Reset before the thread starts; done afterwards, it could wipe out the true set by a pass
    // that finished quickly.
    pass_done_ = false;
    runner_ = std::thread([this] {
      session::run_pass(thread_pool.main, gui_test::one_pass_hooks());
      pass_done_ = true;
    });
  }

  // Members are destroyed in reverse order, so the server outlives the session that talks to it.
  FakeServer server_;
  reddit::RedditPtr session_;
  Routes saved_routes_;
  std::thread runner_;
  // Atomic because the pass's thread writes it while the test's thread polls it.
  std::atomic<bool> pass_done_{false};
};

TEST_F(Votes, TwoKeysReachRedditInTheOrderPressedAndTheItemShowsWhatRedditHolds) {
  const FakeResponse taken = FakeResponse::json(json::object());
  const FakeResponse refused = FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403);
  struct Pair {
    const char* name;
    // Used twice: as the vote in the JSON the screen is opened with, and as the value the item
    // must show before any key is pressed.
    std::optional<bool> before;  // the item's vote before the keys
    int first, second;
    // When false, Reddit takes the first vote and answers the second with 403, so the item must
    // end at the first key's vote.
    bool second_taken;
  };
  // "clear then down" starts from an upvote, so that its first key has a vote to clear. With three
  // screens, the four pairs make twelve runs.
  const Pair pairs[] = {
      {"up then clear", std::nullopt, WXK_UP, WXK_BACK, true},
      {"down then up", std::nullopt, WXK_DOWN, WXK_UP, true},
      {"clear then down", true, WXK_BACK, WXK_DOWN, true},
      {"up then a clear Reddit refuses", std::nullopt, WXK_UP, WXK_BACK, false},
  };
  for (Where where : {Where::post_list, Where::comment_tree, Where::message_view}) {
    for (const Pair& p : pairs) {
      SCOPED_TRACE(std::string(name_of(where)) + ": " + p.name);
      auto shown = open(where, p.before);
      ASSERT_TRUE(shown);
      ASSERT_EQ(shown(), p.before);
      // Cleared after the screen has opened, so directions() and the request count cover this pair
      // alone.
      server_.clear_log();
      // Answers are used in the order queued, so the first request gets the first one, whichever
      // key it came from. The hold then keeps them back until the release below.
      server_.enqueue("POST", kVote, taken);
      server_.enqueue("POST", kVote, p.second_taken ? taken : refused);
      server_.hold("POST", kVote);
      gui_test::clear_spoken();
      std::filesystem::remove(sound_file());

      // Both keys before the scheduler's next pass.
      ASSERT_TRUE(gui_test::keys_reached([&] {
        gui_test::press(p.first, wxMOD_CONTROL);
        gui_test::press(p.second, wxMOD_CONTROL);
      }));
      // Checked before the pass starts, so what is seen here comes from the keys alone and not
      // from an answer by Reddit.
      EXPECT_EQ(shown(), likes_of(p.second)) << "the keys show their vote at once";
      start_pass();
      // Also guards the next line: front() on an empty list of requests would be undefined.
      ASSERT_TRUE(server_.wait_held(1, gui_test::kLimit)) << "no vote went out";
      EXPECT_EQ(directions().front(), direction_of(p.first)) << "the first vote Reddit gets is the first key's";
      server_.release("POST", kVote);
      ASSERT_TRUE(gui_test::pump_until([&] {
        // All three are needed: the pass can end while an action is still running, and no action
        // may be running yet before the second vote goes out. "At least two" ends the wait; the
        // exact list is compared below.
        return pass_done_.load() && actions_running() == 0 && server_.request_count("POST", kVote) >= 2;
      })) << testing::PrintToString(directions());
      // Work the answers posted to the main thread must be done before the item, the speech and
      // the cues are read.
      ASSERT_TRUE(gui_test::pump_posted());

      // For "up then clear" this is "1", "0". A lost, repeated, merged or swapped vote would
      // change the list.
      EXPECT_EQ(directions(), (std::vector<std::string>{direction_of(p.first), direction_of(p.second)}));
      EXPECT_EQ(votes::vote_ledger().pending(), 0u);
      EXPECT_EQ(times_said("Uh oh!"), 0u) << testing::PrintToString(gui_test::spoken());
      std::vector<std::string> cues = played();
      if (p.second_taken) {
        EXPECT_EQ(shown(), likes_of(p.second)) << "Reddit holds the last key's vote";
        EXPECT_TRUE(gui_test::spoken().empty()) << testing::PrintToString(gui_test::spoken());
        ASSERT_FALSE(cues.empty());
        // Only the last cue is fixed here, because it must agree with the vote the item ends at;
        // the loop below limits what may come before it.
        EXPECT_EQ(cues.back(), cue_of(p.second)) << testing::PrintToString(cues);
      } else {
        // For "up then a clear Reddit refuses" the item showed no vote after the keys and must now
        // show the upvote again.
        EXPECT_EQ(shown(), likes_of(p.first)) << "refused, the item goes back to the vote Reddit holds";
        // Waits for the refusal to be spoken, and wants it exactly once.
        EXPECT_TRUE(gui_test::pump_until([&] { return times_said(failure_of(where, p.second)) == 1; }))
            << testing::PrintToString(gui_test::spoken());
      }
      // Checked for both outcomes. An empty list passes, which matters for a refused vote, where
      // no cue is required.
      for (const std::string& cue : cues)
        EXPECT_TRUE(cue == cue_of(p.first) || cue == cue_of(p.second)) << cue;
    }
  }
}

}  // namespace
