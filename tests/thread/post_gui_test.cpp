// The post screen driven through the real main window under Xvfb, on a
// fake Reddit: what the user hears and reaches with keys, what the screen
// reader sees, and what Reddit receives.

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/sizer.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "platform/sound/sound.h"
#include "platform/speech/speech.h"
#include "program/toolkit/a11y.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/core/markdown.h"
#include "program/frame/prompt.h"
#include "program/core/routes.h"
#include "program/frame/screen.h"
#include "program/toolkit/treeview.h"
#include "program/toolkit/view_text.h"
#include "program/core/votes.h"
#include "program/session/scheduler.h"
#include "program/core/action.h"
#include "program/thread/post_screen.h"
#include "program/window/mywin.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"
#include "tests/support/gui/held_job.h"
#include "tests/support/route_fakes.h"

using namespace thread;

namespace {

using appglobals::g;
using nlohmann::json;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::listing;
using testing_support::more;
using testing_support::t1;
using testing_support::t3;
using testing_support::t5;
using namespace std::chrono_literals;
using Item = TreeView::Item;

// heard() and wait_keys_handled() compare whole lines with this text, so it has to match the help
// of the screen character for character, odd spellings included.
constexpr const char* kHelp =
    "This is a post. You can use your web navigation keystrokes with in the post, h for headings, q for block "
    "quotes, k for links and l for lists or just read it in your standard way. If you use your tab key, you are "
    "able to cycle between post information, post content and comments. Within the comments, use up, down, left "
    "and right to navigate the treeview. Use control up arrow to upvote a comment, control down arrow to downvote "
    "a comment and control backspace to clear a comment. Press control N to write a new comment and press control "
    "R to reply to a comment. You can also use your context menu key (shift f10 on some systems) for more comment "
    "options. Press enter while in the post information list for more options relating to the post. Press f5 to "
    "refresh the post. Press control 1 to 7 to hear pieces of information about a post. Press the key twice to "
    "copy it to the clibpboard. Press escape to close.";

// A screen that opens posts: a list of post rows, as the post list is.
class OpenerScreen : public Screen {
 public:
  // The list has two rows so that a test can put the cursor on the second and leave it there while
  // a post is open above this screen.
  explicit OpenerScreen(wxWindow* parent) : Screen(parent) {
    list = new ListView(this, "Screen Selection.");
    list->SetMinSize(wxSize(300, 200));
    list->AppendItem("first row");
    list->AppendItem("second row");
    set_accessible_name(list, "Posts.");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list, 1, wxEXPAND);
    SetSizer(sizer);
    set_first_focus(list);
  }
  ListView* list;
};

// `extra` is merged last, so a test can add "likes" or "replies" or replace a default field. The
// link_id ties each comment to p1, which is how a comment on its own leads back to its post.
json comment(const std::string& id, const std::string& author, const std::string& body, json extra = json::object()) {
  json fields = {{"author", author}, {"body", body}, {"link_id", "t3_p1"}};
  fields.update(extra);
  return t1(id, fields);
}

// p1's comments: a thread three levels deep with a load-more reply, the
// user's own voted comment, an upvoted comment whose only reply is a
// load-more entry, and two top-level load-more entries.
json p1_forest() {
  // The tests address these six entries by position: 0 amy, 1 the user's own, 2 dee, 3 eve, 4 a
  // load-more entry with two ids and 5 one with none. At the top level an entry without ids reads
  // "continue this thread."; below a comment it reads "Load more comments, (0 available." A change
  // of order or number here changes what top(i) means throughout.
  return json::array(
      {comment("c1", "amy", "first",
               {{"replies", listing({comment("c1a", "bob", "reply one", {{"replies", listing({comment("c1a1", "cy", "deep")})}}),
                                     more("t1_c1", {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12"})})}}),
       comment("c2", "me", "mine", {{"likes", true}}),
       comment("c3", "dee", "third", {{"likes", true}, {"replies", listing({more("t1_c3", {})})}}),
       comment("c4", "eve", "fourth", {{"likes", false}}), more("t3_p1", {"m1", "m2"}), more("t3_p1", {})});
}

// The two gildings of gid_1, matched with the award row that SetUp puts in g.table, give the body
// its first line, "Awarded: 2 Silver." A field in `extra` replaces the whole default value, so an
// empty gildings object takes that line away.
json p1_post(json extra = json::object()) {
  json fields = {{"title", "A post"},
                 {"selftext", "Hello there"},
                 {"author", "poster"},
                 {"subreddit", "cats"},
                 {"num_comments", 9},
                 {"created", 1600000000.0},
                 {"num_crossposts", 0},
                 {"edited", false},
                 {"is_original_content", false},
                 {"gildings", {{"gid_1", 2}}},
                 {"saved", false}};
  fields.update(extra);
  return t3("p1", fields);
}

// Reads the direct children only, in their order, and opens nothing, so a comment whose replies
// are not nodes yet gives an empty list.
std::vector<std::string> children_of(TreeView* tree, const Item& parent) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < tree->GetChildrenCount(parent); ++i)
    out.push_back(tree->GetItemText(tree->GetNthChild(parent, i)));
  return out;
}

std::vector<std::string> rows_of(ListView* list) {
  std::vector<std::string> out;
  for (long i = 0; i < list->GetItemCount(); ++i) out.push_back(list->GetItemText(i));
  return out;
}

// Runs each test on the window from gui_test::main_window() and on the global state in g. Since g
// outlives a test, SetUp writes the values the tests rely on and TearDown ends the work still
// running before it takes the session away. Speech and sound go to recording files, which the
// helpers read back.
class PostScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    speech::select("record:" + speech_file());
    sound::select("record:" + sound_file());
    // The recordings of the test before are dropped here, or its lines could satisfy this test's
    // checks.
    std::filesystem::remove(speech_file());
    std::filesystem::remove(sound_file());
    testing_support::serve_tokens(server_);
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    g.reddit.set(session_);
    g.homelist.set({"Paste post link.", "Drafts."});
    g.pack.set("default");
    g.hasmore2.set(false);
    g.msp.set(true);  // information boxes are spoken, so tests hear them
    g.log_ok.set(false);
    g.comment_sort.set("confidence");
    g.livethreads.clear();
    g.streamthreads.clear();
    g.ct.set({});
    // The second text of the row is the id looked up for a post's gildings and the first is the
    // name spoken, so gid_1 with a count of 2 becomes "2 Silver."
    g.table.set(json::array({json::array({"Silver", "gid_1", "d", "100"})}));
    // This name is the author of c2, which makes c2 the user's own comment, the one whose vote
    // gives no cue.
    server_.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "me"}}));
    server_.set_default("GET", "/r/cats/about", FakeResponse::json(t5("cats", {{"user_is_moderator", false}})));
    // The route for p1 is in place before the home screen is set up, and a test that needs another
    // answer sets the route again before it opens the post.
    serve_p1();
    w().home.setup_main();
  }
  // The order matters: the screens go first, then the running actions and loads are pumped to
  // their end while the session is still there, and only after that is the session cleared.
  void TearDown() override {
    w().navigator().clear();
    gui_test::pump_until([] { return actions_running() == 0 && loads_running() == 0; });
    set_message_box_for_tests(nullptr);
    // A test may have set a clock that reads one of its own local variables, which is gone by now,
    // so the real clock is put back.
    w().thread.fact_clock = [] {
      return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    // Votes that a test queued and never ran are dropped, so the next test starts with an empty
    // queue.
    thread_pool.main.replace({});
    g.reddit.set(nullptr);
    g.msp.set(false);
    g.livethreads.clear();
    g.streamthreads.clear();
  }

  static window::Mywin& w() { return gui_test::main_window(); }
  static std::string speech_file() { return (gui_test::scratch_folder() / "post-speech").string(); }
  static std::string sound_file() { return (gui_test::scratch_folder() / "post-sound").string(); }
  // The file is read again on each call, so the result holds what was said since the last
  // clear_spoken(), oldest first.
  std::vector<std::string> spoken() const {
    std::vector<std::string> out;
    for (const auto& s : speech::read_recording(speech_file())) out.push_back(s.text);
    return out;
  }
  void clear_spoken() const { std::filesystem::remove(speech_file()); }
  // Matches a whole line, not a part of one, and looks through the entire recording. A line said
  // earlier satisfies it as well, so a test that expects a line again calls clear_spoken() first.
  // Checks for a part of a line search spoken() themselves.
  bool heard(const std::string& text, gui_test::Millis timeout = gui_test::kLimit) const {
    return gui_test::pump_until(
        [&] {
          auto all = spoken();
          return std::find(all.begin(), all.end(), text) != all.end();
        },
        timeout);
  }
  std::vector<std::string> played() const {
    std::vector<std::string> out;
    for (const auto& p : sound::read_recording(sound_file())) out.push_back(p.path);
    return out;
  }
  void clear_played() const { std::filesystem::remove(sound_file()); }
  bool focus_is(wxWindow* window) const { return wxWindow::FindFocus() == window; }
  // Presses F1 and waits for its help: the keys pressed before it have been
  // handled by then, so what they did not do can be checked.
  void wait_keys_handled() const {
    // Counts the help lines rather than looking for one, since an earlier F1 may already be in the
    // recording; the wait ends when the count has grown past the one taken before the key.
    auto helps = [this] {
      auto said = spoken();
      return std::count(said.begin(), said.end(), std::string(kHelp));
    };
    auto before = helps();
    gui_test::press(WXK_F1);
    EXPECT_TRUE(gui_test::pump_until([&] { return helps() > before; })) << "F1 was not answered";
  }

  // Sets the answer for p1 as the two listings of a comments page, the post first and its comments
  // second. Later fetches of p1 get the new answer, which is how a test makes the post change
  // between opening and refreshing. `delay` makes that answer slow.
  void serve_p1(json post_extra = json::object(), json forest = p1_forest(),
                std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    FakeResponse answer = FakeResponse::json(json::array({listing({p1_post(post_extra)}), listing(forest)}));
    answer.delay = delay;
    server_.set_default("GET", "/comments/p1", answer);
  }
  // The post as a post list holds it: its fields are there, its comments not.
  reddit::SubmissionPtr listed_post(json extra = json::object()) {
    // The object is built from JSON without a request, so opening it leaves the comments as the
    // part still to be fetched, and the tests can count exactly one request for /comments/p1.
    return std::static_pointer_cast<reddit::Submission>(session_->objectify(p1_post(std::move(extra))));
  }
  // The cursor goes to the second row and the focus to the list, so a test can tell afterwards
  // whether closing a post gave the focus back to this control.
  OpenerScreen* push_opener() {
    auto* opener = new OpenerScreen(&w());
    w().navigator().push(opener);
    gui_test::focus(opener->list);
    opener->list->Focus(1);
    return opener;
  }
  // Gives null while no post is open, because dynamic_cast passes a null pointer through; the
  // tests use that to wait for a screen to come or go.
  PostScreen* post_screen() const { return dynamic_cast<PostScreen*>(w().thread.postpanel()); }
  // Opens `post` with the return code and waits for the screen and its tree.
  PostScreen* open(const reddit::ThingPtr& post, int actual, std::size_t top_rows = 6) {
    // Loading goes on after view_thread() returns, so this pumps events until the screen is shown
    // and its tree has at least `top_rows` top-level nodes. The default of six fits p1_forest(); a
    // smaller forest needs its own number, or the wait runs to its limit. When the wait fails the
    // result may be null, so callers that use it assert it first.
    w().thread.view_thread(post, actual);
    bool shown = gui_test::pump_until([&] {
      return post_screen() && post_screen()->IsShown() && w().thread.comments() &&
             w().thread.comments()->GetChildrenCount(w().thread.comments()->root()) >= top_rows;
    });
    EXPECT_TRUE(shown) << "the post screen did not come";
    return post_screen();
  }
  // The item is looked up by position on each call, so top(0) stays usable after a refresh has
  // replaced the nodes, where an Item kept from before would not be.
  Item top(std::size_t i) const { return w().thread.comments()->GetNthChild(w().thread.comments()->root(), i); }
  Item child(const Item& parent, std::size_t i) const { return w().thread.comments()->GetNthChild(parent, i); }
  // Changing the selection may post events, and they are let run here so that the next key finds
  // their work done.
  void select(const Item& item) {
    w().thread.comments()->SelectItem(item);
    EXPECT_TRUE(gui_test::pump_posted());
  }
  // Runs the scheduler's queue once, off the UI thread, as the scheduler does.
  void run_queue() {
    // The UI thread keeps pumping while the worker runs the pass, since a job may hand work to it;
    // joining at once would leave that work waiting. `done` is set as the worker's last step, so
    // the join that follows is short.
    std::atomic<bool> done{false};
    std::thread worker([&] {
      session::run_pass(thread_pool.main, gui_test::one_pass_hooks());
      done = true;
    });
    gui_test::pump_until([&] { return done.load(); });
    worker.join();
    // What the pass handed to the UI thread has run.
    EXPECT_TRUE(gui_test::pump_posted());
  }

  // Declared before the session, so it is destroyed after it: members go in reverse order, and the
  // session never outlives the server it talks to.
  FakeServer server_;
  reddit::RedditPtr session_;
};

TEST_F(PostScreenTest, OpensWithItsFactsBodyAndTopLevelComments) {
  // Replaces the answer from SetUp, in which the user is no moderator, before the post is opened;
  // the Moderator Actions button checked below depends on it.
  server_.set_default("GET", "/r/cats/about", FakeResponse::json(t5("cats", {{"user_is_moderator", true}})));
  OpenerScreen* opener = push_opener();
  PostScreen* s = open(listed_post({{"saved", true}}), 0);
  ASSERT_TRUE(s);
  EXPECT_FALSE(opener->IsShown());
  EXPECT_EQ(s->actual, 0);
  EXPECT_EQ(w().thread.actual(), 0);
  std::vector<std::string> facts = rows_of(w().thread.postinfo());
  ASSERT_EQ(facts.size(), 16u);
  EXPECT_EQ(facts[0], "Author: poster");
  EXPECT_EQ(facts[6], "Title: A post");
  EXPECT_EQ(facts[15], "Short link: https://redd.it/p1");
  EXPECT_EQ(w().thread.postinfo()->GetFocusedItem(), 0);
  EXPECT_TRUE(w().thread.postinfo()->IsSelected(0));
  EXPECT_EQ(accessible_name(w().thread.postinfo()), "Post Information.");
  EXPECT_EQ(u8(w().thread.tt1()->GetValue()), "Awarded: 2 Silver.\nHello there");
  EXPECT_EQ(accessible_name(w().thread.tt1()), "A post");
  // The focus goes to the body, not to the first control in the tab order, and the caret stands at
  // the start of the text so that reading begins there.
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().thread.tt1()); }));
  EXPECT_EQ(w().thread.tt1()->GetInsertionPoint(), 0);

  TreeView* tree = w().thread.comments();
  EXPECT_EQ(children_of(tree, tree->root()),
            (std::vector<std::string>{"amy - first", "me - mine", "dee - third", "eve - fourth",
                                      "Load more comments.", "continue this thread."}));
  EXPECT_EQ(tree->GetSelection(), top(0));
  EXPECT_TRUE(tree->ItemHasChildren(top(0)));
  EXPECT_FALSE(tree->ItemHasChildren(top(1)));
  EXPECT_TRUE(tree->ItemHasChildren(top(2))) << "a load-more reply counts";
  EXPECT_FALSE(tree->ItemHasChildren(top(4)));
  // Having children and having child nodes are separate things here: the row can be opened, yet
  // its replies are not made into nodes until it first is.
  EXPECT_EQ(tree->GetChildrenCount(top(0)), 0u) << "replies wait for the first expansion";

  // The buttons that apply, in the tab order.
  EXPECT_TRUE(gui_test::pump_until([&] { return s->modbutton()->IsShown(); }));
  EXPECT_TRUE(s->savebutton()->IsShown());
  // The post has no live thread address, so this button stays hidden and must not turn up among
  // the tab stops collected below.
  EXPECT_FALSE(s->threadbutton()->IsShown());
  std::vector<std::string> tab_order;
  gui_test::focus(w().thread.postinfo());
  // Starts on the information list and records the six stops after it. Each Tab is waited for
  // until the focus has really moved, so a slow step cannot be recorded twice as the same control.
  for (int i = 0; i < 6; ++i) {
    wxWindow* from = wxWindow::FindFocus();
    gui_test::press(WXK_TAB);
    EXPECT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() != from; })) << "Tab moved nothing";
    wxWindow* f = wxWindow::FindFocus();
    // Buttons are recorded by their label. The tree is recognised either by itself or by its child
    // window, because the focus may rest on the inner window that draws the rows.
    if (auto* b = dynamic_cast<wxButton*>(f)) tab_order.push_back(u8(b->GetLabel()));
    else if (f == w().thread.tt1()) tab_order.push_back("body");
    else if (f && (f == w().thread.comments() || f->GetParent() == w().thread.comments())) tab_order.push_back("tree");
    else tab_order.push_back("?");
  }
  EXPECT_EQ(tab_order, (std::vector<std::string>{"body", "Unsave.", "tree", "Refresh.", "Moderator Actions.", "Close."}));
  // One answer carried both the fresh post and its comments, so opening costs a single request for
  // them.
  EXPECT_EQ(server_.request_count("GET", "/comments/p1"), 1u);
}

// A body of one long unbroken run is shown in lines of bounded length, so
// the text view lays out little on each key; the reading keys still find a
// link that had to be broken to be shown, and copying gives the body's own
// characters.
TEST_F(PostScreenTest, ALongUnbrokenBodyIsShownInBoundedLinesAndCopiedWhole) {
  // SetUp does not set g.mode, so the test keeps the value it found and puts it back on its last
  // line.
  const bool mode = g.mode.get();
  g.mode.set(false);
  // The address is 1520 characters, 20 for its start and 1500 for the rest, without a space to
  // break at. With the 30000 characters before it the source has two runs to break, one of plain
  // text and one inside a link.
  const std::string address = "https://example.com/" + std::string(1500, 'q');
  const std::string link = "[the link](" + address + ")";
  const std::string source = std::string(30000, 'x') + "\n\n" + link;
  // The gildings are emptied so that no award line stands before the text; otherwise the view and
  // the copy would not equal the cleaned source.
  const json fields = {{"selftext", source}, {"gildings", json::object()}};
  serve_p1(fields);
  push_opener();
  open(listed_post(fields), 0);
  wxTextCtrl* body = w().thread.tt1();
  ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(body); }));
  // What the view shows of the markdown, and the text that stands for.
  const std::string cleaned = clean_markdown(source);
  const std::string shown = u8(body->GetValue());
  // Compared inside EXPECT_TRUE, so that a failure prints the message and not two texts of more
  // than 30000 characters.
  EXPECT_TRUE(shown == viewtext::prepare(cleaned).text) << "the view holds what the helper gives";
  std::size_t longest = 0, run = 0;
  // Measures the longest stretch without a space or line end: for "ab cd" the run goes 1, 2, 0, 1,
  // 2 and the longest is 2. The text is plain ASCII, so bytes and characters are the same here.
  for (char c : shown) {
    run = (c == '\n' || c == ' ') ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  EXPECT_LE(longest, viewtext::kLongestRun) << "the view holds a run longer than the longest";
  wait_keys_handled();

  // k finds the link, whole, and puts the caret on its first character.
  clear_spoken();
  // The link is displayed in pieces, so hearing it in one line, equal to the source, shows that
  // the key works on the text behind the view and not on the broken lines.
  gui_test::press('k');
  EXPECT_TRUE(heard(link)) << "the link was not said whole";
  // The caret position counts characters of the view, breaks included, so this also checks that
  // the place found in the unbroken text was carried over to the shown one.
  const long caret = body->GetInsertionPoint();
  EXPECT_EQ(u8(body->GetRange(caret, caret + 1)), "[");

  // Copying the whole view gives the body as written.
  body->SetSelection(-1, -1);
  // The clipboard is emptied first; the loop below stops at the first text it finds, and an old
  // one would end it too early.
  if (wxTheClipboard->Open()) {
    wxTheClipboard->Clear();
    wxTheClipboard->Close();
  }
  gui_test::press('c', wxMOD_CONTROL);
  std::string clipboard;
  // The copy may arrive after the key has been handled, and opening the clipboard can fail for a
  // moment, so both are tried again until some text is there or the limit is reached.
  gui_test::pump_until([&] {
    if (wxTheClipboard->Open()) {
      wxTextDataObject data;
      if (wxTheClipboard->GetData(data)) clipboard = u8(data.GetText());
      wxTheClipboard->Close();
    }
    return !clipboard.empty();
  });
  // The failure message gives the two lengths: a copy longer than the source points to breaks that
  // were copied along.
  EXPECT_TRUE(clipboard == cleaned) << "copied " << clipboard.size() << " bytes of " << cleaned.size();
  g.mode.set(mode);
}

// The moderator's button is decided before the comments: a user who tabs
// while they still load finds it.
TEST_F(PostScreenTest, ModeratorActionsComesBeforeTheComments) {
  // The comments are held back until the test lets them go.
  server_.clear_routes();
  // Clearing the routes also removed those from SetUp, so tokens, the user and the subreddit have
  // to be served again, or the moderator check could not be answered.
  testing_support::serve_tokens(server_);
  server_.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "me"}}));
  server_.set_default("GET", "/r/cats/about", FakeResponse::json(t5("cats", {{"user_is_moderator", true}})));
  // The flag is shared with the handler, which keeps its own reference, so it stays valid for a
  // request still being answered when the test body has ended.
  auto release = std::make_shared<std::atomic<bool>>(false);
  FakeResponse forest = FakeResponse::json(json::array({listing({p1_post()}), listing(p1_forest())}));
  server_.set_handler("GET", "/comments/p1", [release, forest](const testing_support::ReceivedRequest&) {
    // Waits for the flag at most 600 times 50 ms, about 30 seconds, so a test that stopped early
    // does not hold the request for ever.
    for (int i = 0; i < 600 && !release->load(); ++i) std::this_thread::sleep_for(50ms);
    return forest;
  });
  push_opener();
  w().thread.view_thread(listed_post({{"saved", false}}), 0);
  ASSERT_TRUE(gui_test::pump_until([&] { return post_screen() && post_screen()->IsShown(); }));
  // The button has to appear while the comments are still held back. The empty tree checked next
  // proves that order, since the forest cannot have arrived before the flag is set.
  EXPECT_TRUE(gui_test::pump_until([&] { return post_screen()->modbutton()->IsShown(); }));
  ASSERT_TRUE(w().thread.comments());
  EXPECT_EQ(w().thread.comments()->GetChildrenCount(w().thread.comments()->root()), 0u);
  release->store(true);
  EXPECT_TRUE(gui_test::pump_until([&] { return w().thread.comments()->GetChildrenCount(w().thread.comments()->root()) >= 6; }));
}

TEST_F(PostScreenTest, F1SpeaksTheHelpFromEveryControl) {
  push_opener();
  open(listed_post(), 0);
  // The recording is cleared for each control, so that the help heard from one cannot pass for the
  // answer of the next.
  for (wxWindow* control : std::vector<wxWindow*>{w().thread.postinfo(), w().thread.tt1(), w().thread.comments()}) {
    clear_spoken();
    gui_test::focus(control);
    gui_test::press(WXK_F1);
    EXPECT_TRUE(heard(kHelp));
  }
}


TEST_F(PostScreenTest, ClosingGoesBackToWhoeverOpenedIt) {
  // Each case pairs a return code with the kind of place that would open a post with it: a list
  // screen, the home list or the home stream. Both ways of closing, the button and Escape, are
  // used among the cases.
  struct Case {
    int actual;
    std::function<wxWindow*()> opener;  // shows the opener; gives the control with the focus
    bool close_button;
  };
  auto home_list = [&]() -> wxWindow* {
    gui_test::focus(w().home.homelist());
    w().home.homelist()->Focus(1);
    return w().home.homelist();
  };
  auto home_stream = [&]() -> wxWindow* {
    // The row carries a null second value: it is there to give the stream something to show and to
    // focus, and nothing in this test opens it.
    boxes.second.append(StreamRow{"a row", nullptr});
    w().home.handle_stream();
    gui_test::focus(w().home.stream());
    return w().home.stream();
  };
  auto list_screen = [&]() -> wxWindow* { return push_opener()->list; };
  for (const Case& c : {Case{0, list_screen, false}, Case{1, home_list, false}, Case{2, list_screen, true},
                        Case{4, home_stream, true}, Case{7, list_screen, false}}) {
    SCOPED_TRACE(c.actual);
    wxWindow* control = c.opener();
    // Taken after the opener has run, so it is the screen the post will cover. It has to be hidden
    // while the post is open and be the current one again afterwards.
    Screen* below = w().navigator().current();
    PostScreen* s = open(listed_post(), c.actual);
    ASSERT_TRUE(s);
    EXPECT_EQ(w().thread.actual(), c.actual);
    EXPECT_FALSE(below->IsShown());
    if (c.close_button) {
      gui_test::focus(s->closebutton());
      gui_test::press(WXK_SPACE);
    } else {
      gui_test::focus(w().thread.tt1());
      gui_test::press(WXK_ESCAPE);
    }
    EXPECT_TRUE(gui_test::pump_until([&] { return w().navigator().current() == below && below->IsShown(); }));
    // Having the right screen back is not enough: the keyboard has to land on the very control the
    // user left.
    EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(control); }));
    EXPECT_FALSE(w().thread.postpanel()) << "the opener forgets a closed post";
    // A pushed opener is taken off so that the next case starts from home; the home panel itself
    // is not removed.
    if (below != w().home.homepanel()) w().navigator().back();
  }
}

TEST_F(PostScreenTest, RepliesAreAddedOnceWhenTheirCommentFirstOpens) {
  push_opener();
  open(listed_post(), 0);
  TreeView* tree = w().thread.comments();
  // The first expansion turns the replies that came with the post into nodes. The nested reply is
  // then only marked as having children, and gets its own node at its own first expansion.
  tree->Expand(top(0));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(children_of(tree, top(0)), (std::vector<std::string>{"bob - reply one", "Load more comments, (12 available."}));
  Item bob = child(top(0), 0);
  EXPECT_TRUE(tree->ItemHasChildren(bob));
  EXPECT_FALSE(tree->ItemHasChildren(child(top(0), 1)));
  tree->Expand(bob);
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(children_of(tree, bob), std::vector<std::string>{"cy - deep"});
  // Closing and opening again must not add the replies a second time, so the counts below stay at
  // 2 and 1.
  tree->Collapse(top(0));
  tree->Expand(top(0));
  tree->Expand(bob);
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(tree->GetChildrenCount(top(0)), 2u);
  EXPECT_EQ(tree->GetChildrenCount(bob), 1u);
  tree->Expand(top(2));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(children_of(tree, top(2)), std::vector<std::string>{"Load more comments, (0 available."});
  // Each node stores the thing it stands for, and a load-more row is told apart by the type of
  // that thing, not by its text.
  const auto* data = tree->item_data<reddit::ThingPtr>(child(top(2), 0));
  ASSERT_TRUE(data);
  EXPECT_STREQ((*data)->type_name(), "MoreComments");
  EXPECT_EQ(server_.request_count("GET", "/comments/p1"), 1u) << "replies came with the post";
}

TEST_F(PostScreenTest, RightAndLeftOpenCloseAndMoveThroughTheTree) {
  push_opener();
  open(listed_post(), 0);
  TreeView* tree = w().thread.comments();
  gui_test::focus(tree);
  select(top(0));
  // Each key has two meanings that depend on the row: Right opens a closed row and moves from an
  // open one to its first reply; Left moves from a reply to its parent and closes a row that is
  // open. That is why the presses come in this order, each relying on the state the one before it
  // left.
  gui_test::press(WXK_RIGHT);
  EXPECT_TRUE(gui_test::pump_until([&] { return tree->IsExpanded(top(0)); }));
  EXPECT_EQ(tree->GetSelection(), top(0));
  gui_test::press(WXK_RIGHT);
  EXPECT_TRUE(gui_test::pump_until([&] { return tree->GetSelection() == child(top(0), 0); }));
  gui_test::press(WXK_LEFT);
  EXPECT_TRUE(gui_test::pump_until([&] { return tree->GetSelection() == top(0); }));
  EXPECT_TRUE(tree->IsExpanded(top(0)));
  gui_test::press(WXK_LEFT);
  EXPECT_TRUE(gui_test::pump_until([&] { return !tree->IsExpanded(top(0)); }));
  EXPECT_EQ(tree->GetSelection(), top(0));
  // On a row without replies Right does nothing.
  select(top(1));
  gui_test::press(WXK_RIGHT);
  // Nothing is meant to happen, so there is no change to wait for; once F1 has been answered, the
  // Right before it has been handled.
  wait_keys_handled();
  EXPECT_EQ(tree->GetSelection(), top(1));
}

TEST_F(PostScreenTest, AltCommandsMoveByTopLevelComments) {
  push_opener();
  open(listed_post(), 0);
  TreeView* tree = w().thread.comments();
  gui_test::focus(tree);
  // Both levels are opened first, because the item for the deepest reply exists only after its
  // parent has been expanded.
  tree->Expand(top(0));
  tree->Expand(child(top(0), 0));
  Item deep = child(child(top(0), 0), 0);
  select(deep);

  // Alt+comma: the path up is closed, the top-level comment selected.
  gui_test::press(',', wxMOD_ALT);
  EXPECT_TRUE(gui_test::pump_until([&] { return tree->GetSelection() == top(0); }));
  EXPECT_FALSE(tree->IsExpanded(top(0)));
  // The inner comment must be closed too, not just hidden by its closed parent, or it would still
  // be open when the parent is opened again.
  EXPECT_FALSE(tree->IsExpanded(child(top(0), 0)));
  // Alt+Shift+comma is Alt+comma.
  tree->Expand(top(0));
  // Starts from the second reply this time, so the command is seen to work from another depth and
  // position.
  select(child(top(0), 1));
  gui_test::press(',', wxMOD_ALT | wxMOD_SHIFT);
  EXPECT_TRUE(gui_test::pump_until([&] { return tree->GetSelection() == top(0); }));

  // Alt+slash: the whole subtree, the cursor stays.
  gui_test::press('/', wxMOD_ALT);
  // The nested reply is the thing to wait for, since it can be open only if the command went below
  // the first level.
  EXPECT_TRUE(gui_test::pump_until([&] { return tree->IsExpanded(child(top(0), 0)); }));
  EXPECT_TRUE(tree->IsExpanded(top(0)));
  EXPECT_EQ(tree->GetSelection(), top(0));
  EXPECT_EQ(children_of(tree, child(top(0), 0)), std::vector<std::string>{"cy - deep"});

  // Alt+period and Alt+semicolon: from a reply to the next and previous
  // top-level node; the ends stay; nothing is closed.
  select(child(child(top(0), 0), 0));
  gui_test::press('.', wxMOD_ALT);
  EXPECT_TRUE(gui_test::pump_until([&] { return tree->GetSelection() == top(1); }));
  // Moving on to the next comment leaves the one just left open, unlike Alt+comma, which closes
  // the path it climbs.
  EXPECT_TRUE(tree->IsExpanded(top(0)));
  gui_test::press(';', wxMOD_ALT);
  EXPECT_TRUE(gui_test::pump_until([&] { return tree->GetSelection() == top(0); }));
  // The cursor is already on the first top-level node, so the press has nowhere to go and must not
  // wrap to the last; the same is checked at the other end with top(5).
  gui_test::press(';', wxMOD_ALT);
  wait_keys_handled();
  EXPECT_EQ(tree->GetSelection(), top(0));
  select(top(5));
  gui_test::press('.', wxMOD_ALT);
  wait_keys_handled();
  EXPECT_EQ(tree->GetSelection(), top(5));

  // Alt+Up and Alt+Down leave the cursor where it is.
  select(top(2));
  gui_test::press(WXK_UP, wxMOD_ALT);
  gui_test::press(WXK_DOWN, wxMOD_ALT);
  wait_keys_handled();
  EXPECT_EQ(tree->GetSelection(), top(2));
}

TEST_F(PostScreenTest, CuesForRepliesAndForOtherPeoplesVotes) {
  push_opener();
  struct Case {
    const char* name;
    bool hasmore;
    std::string pack;
    std::vector<std::string> cues;  // as the cursor goes down from the first row to the fifth
  };
  const std::string more = "sounds/packs/default/hasmore.ogg";
  // The expected cues follow the walk over rows 1 to 4. The user's own upvoted comment is silent,
  // dee's gives the replies cue, if it is on, and then the upvote, eve's gives the downvote, and
  // the load-more row gives none. With the pack "No sounds." the replies cue is still played and
  // the vote cues are not.
  for (const Case& c : {
           Case{"votes only", false, "default",
                {"sounds/packs/default/upvote.ogg", "sounds/packs/default/downvote.ogg"}},
           Case{"replies too", true, "default",
                {more, "sounds/packs/default/upvote.ogg", "sounds/packs/default/downvote.ogg"}},
           Case{"no sounds but the replies cue", true, "No sounds.", {more}},
       }) {
    SCOPED_TRACE(c.name);
    g.hasmore2.set(c.hasmore);
    g.pack.set(c.pack);
    open(listed_post(), 0);
    TreeView* tree = w().thread.comments();
    gui_test::focus(tree);
    select(top(0));
    // Cleared after the first row is selected, because that row has replies and its own cue would
    // otherwise be counted.
    clear_played();
    // me - mine (own, upvoted), dee - third (upvoted, a reply), eve -
    // fourth (downvoted), then a load-more node.
    for (int i = 0; i < 4; ++i) {
      gui_test::press(WXK_DOWN);
      // Waits for each step before the next key, so that a cue belongs to the row it was played
      // for and the order can be compared.
      ASSERT_TRUE(gui_test::pump_until([&] { return tree->GetSelection() == top(i + 1); }));
    }
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(played(), c.cues);
    // Closes the post so that the next case opens it anew under its own settings; the wait makes
    // sure that open() does not take the old screen for the new one.
    w().thread.endpost();
    ASSERT_TRUE(gui_test::pump_until([&] { return !w().thread.postpanel(); }));
  }
}

TEST_F(PostScreenTest, VoteKeysQueueTheirVotesInOrder) {
  // The vote itself and the fetch that follows it are separate requests, so both need a route. The
  // fetched copy says the comment has no vote, which fits the final clear.
  server_.set_default("POST", "/api/vote", FakeResponse::json(json::object()));
  server_.set_default("GET", "/api/info",
                      FakeResponse::json(listing({comment("c1", "amy", "first", {{"likes", nullptr}})})));
  push_opener();
  open(listed_post(), 0);
  TreeView* tree = w().thread.comments();
  // The keys act on the tree's cursor wherever the focus is.
  gui_test::focus(w().thread.tt1());
  select(top(0));
  clear_played();
  gui_test::press(WXK_UP, wxMOD_CONTROL);
  EXPECT_TRUE(gui_test::pump_until([&] { return played() == std::vector<std::string>{"sounds/packs/default/upvote.ogg"}; }));
  // The vote was put on the comment as soon as the first key was pressed, so the second press is
  // refused although nothing has been sent yet.
  gui_test::press(WXK_UP, wxMOD_CONTROL);
  EXPECT_TRUE(heard("Uh oh!: You already upvoted this comment."));
  gui_test::press(WXK_BACK, wxMOD_CONTROL);
  // Waits for at least two jobs and then demands exactly two: the upvote and the clear are queued,
  // while the refused press between them adds nothing.
  EXPECT_TRUE(gui_test::pump_until([] { return thread_pool.main.size() >= 2u; }));
  EXPECT_EQ(thread_pool.main.size(), 2u) << "the refusal queued nothing";
  EXPECT_EQ(server_.request_count("POST", "/api/vote"), 0u) << "nothing is sent on the UI thread";
  run_queue();
  std::vector<std::string> dirs;
  for (const auto& r : server_.requests("POST", "/api/vote")) {
    EXPECT_EQ(r.form_value("id"), "t1_c1");
    dirs.push_back(r.form_value("dir"));
  }
  // Reddit's codes are 1 for up, 0 for cleared and -1 for down; the order of the requests has to
  // be the order of the keys.
  EXPECT_EQ(dirs, (std::vector<std::string>{"1", "0"}));
  EXPECT_TRUE(gui_test::pump_until([&] { return played().size() == 2; }));
  EXPECT_EQ(played().back(), "sounds/packs/default/clearvote.ogg");
  // This is the object held by the tree node, the same one the vote keys work on, so its likes
  // show the state the user would get.
  auto comment = std::static_pointer_cast<reddit::Comment>(*tree->item_data<reddit::ThingPtr>(top(0)));
  EXPECT_EQ(comment->likes(), std::nullopt);
  clear_spoken();
  gui_test::press(WXK_BACK, wxMOD_CONTROL);
  EXPECT_TRUE(heard("Uh oh!: You already cleared the vote on this comment."));
  gui_test::press(WXK_DOWN, wxMOD_CONTROL);
  run_queue();
  EXPECT_EQ(server_.requests("POST", "/api/vote").back().form_value("dir"), "-1");
  EXPECT_EQ(comment->likes(), false);

  // On a load-more node the keys do nothing at all.
  select(top(4));
  clear_spoken();
  clear_played();
  // The number of requests so far, over all routes, is kept, so that any request at all caused by
  // the keys below would show.
  std::size_t sent = server_.request_count();
  for (int key : {WXK_UP, WXK_DOWN, WXK_BACK}) gui_test::press(key, wxMOD_CONTROL);
  wait_keys_handled();
  EXPECT_EQ(thread_pool.main.size(), 0u);
  // The one line left is the help from the F1 of wait_keys_handled(); the vote keys themselves
  // said nothing, not even a refusal.
  EXPECT_EQ(spoken(), std::vector<std::string>{kHelp});
  EXPECT_TRUE(played().empty());
  EXPECT_EQ(server_.request_count(), sent);
}

// What the vote keys leave on Reddit and on the comment when the re-fetch
// after a vote lags, comes between two votes, or the vote fails.
class PostScreenVotes : public PostScreenTest {
 protected:
  // Builds on the setup of the base and then opens p1 with the focus in the tree, so each test
  // starts right at the vote keys. The answer for re-fetching a comment is left to the tests,
  // since that is what differs between them.
  void SetUp() override {
    PostScreenTest::SetUp();
    server_.set_default("POST", "/api/vote", FakeResponse::json(json::object()));
    push_opener();
    open(listed_post(), 0);
    gui_test::focus(w().thread.comments());
  }
  // What Reddit answers when c1 is fetched again.
  void refetch_says(json likes) {
    // The whole comment is sent, with `likes` as Reddit's view of the vote: true for up, false for
    // down and null for none.
    server_.set_default("GET", "/api/info",
                        FakeResponse::json(listing({comment("c1", "amy", "first", {{"likes", likes}})})));
  }
  // Moves the cursor to the row as well, since the vote keys act on the selected comment, and
  // returns the object of that node so that a test can watch its likes.
  reddit::CommentPtr at(std::size_t row) {
    select(top(row));
    return std::static_pointer_cast<reddit::Comment>(*w().thread.comments()->item_data<reddit::ThingPtr>(top(row)));
  }
  // Presses a vote key and waits until its vote is queued.
  void vote_key(int key) {
    // The number of jobs is taken before the key, and the wait demands exactly one more, so the
    // helper works with votes already queued. A failed ASSERT here leaves only this helper, which
    // is why the callers wrap it in ASSERT_NO_FATAL_FAILURE.
    std::size_t queued = thread_pool.main.size();
    gui_test::press(key, wxMOD_CONTROL);
    ASSERT_TRUE(gui_test::pump_until([&] { return thread_pool.main.size() == queued + 1; }));
  }
  // Runs one queued job off the UI thread, as the scheduler would.
  void run_job(const std::shared_ptr<Job>& job) {
    // Runs a single job from a snapshot, so that a test can look at the comment between two queued
    // votes, which run_queue() would not allow. The UI thread pumps meanwhile, for work the job
    // may hand to it.
    std::atomic<bool> done{false};
    std::thread worker([&] {
      job->run();
      done = true;
    });
    gui_test::pump_until([&] { return done.load(); });
    worker.join();
  }
  std::vector<std::string> directions() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests("POST", "/api/vote")) out.push_back(r.form_value("dir"));
    return out;
  }
};

TEST_F(PostScreenVotes, UpThenClearEndsClearedOnReddit) {
  refetch_says(nullptr);
  auto c = at(0);
  ASSERT_NO_FATAL_FAILURE(vote_key(WXK_UP));
  ASSERT_NO_FATAL_FAILURE(vote_key(WXK_BACK));
  // No job has run yet at this point, so the state comes from the keys alone: up first and then
  // cleared.
  EXPECT_EQ(c->likes(), std::nullopt) << "the key shows the vote at once";
  run_queue();
  EXPECT_EQ(directions(), (std::vector<std::string>{"1", "0"}));
  EXPECT_EQ(c->likes(), std::nullopt);
  // The upvote job finds a later vote waiting for the same comment, so a fetch after it would tell
  // nothing lasting; the last vote is the one followed by a fetch.
  EXPECT_EQ(server_.request_count("GET", "/api/info"), 1u) << "only the clear fetches again";
  EXPECT_EQ(votes::vote_ledger().pending(), 0u);
}

TEST_F(PostScreenVotes, DownKeepsLikesFalseWhenTheRefetchLags) {
  // The answer says no vote although a downvote has just been accepted. The comment must keep
  // false, the value that was sent, and not take the older one from the fetch.
  refetch_says(nullptr);  // Reddit's copy has not caught up yet
  auto c = at(0);
  clear_played();
  ASSERT_NO_FATAL_FAILURE(vote_key(WXK_DOWN));
  run_queue();
  EXPECT_EQ(directions(), std::vector<std::string>{"-1"});
  EXPECT_EQ(server_.request_count("GET", "/api/info"), 1u);
  EXPECT_EQ(c->likes(), false);
  EXPECT_TRUE(gui_test::pump_until(
      [&] { return played() == std::vector<std::string>{"sounds/packs/default/downvote.ogg"}; }));
}

TEST_F(PostScreenVotes, ARefetchDoesNotUndoAVotePressedAfterIt) {
  // The fetch goes on saying "down", even after the second vote, so the comment can end upvoted
  // only if the last key counts for more than the answers.
  refetch_says(false);
  auto c = at(0);
  ASSERT_NO_FATAL_FAILURE(vote_key(WXK_DOWN));
  ASSERT_NO_FATAL_FAILURE(vote_key(WXK_UP));
  // The down job ends (its re-fetch says down) while the up is still queued.
  auto jobs = thread_pool.main.snapshot();
  ASSERT_EQ(jobs.size(), 2u);
  // The down vote ends while the up vote is still queued. This is the moment at which the older
  // result could overwrite the newer key, so likes is checked before the second job runs.
  run_job(jobs[0]);
  EXPECT_EQ(c->likes(), true) << "the later key's vote stays";
  run_job(jobs[1]);
  EXPECT_EQ(directions(), (std::vector<std::string>{"-1", "1"}));
  EXPECT_EQ(c->likes(), true);
}

TEST_F(PostScreenVotes, AFailedVoteShowsTheVoteBeforeIt) {
  // The vote is refused with 403, so the upvote shown at the key press has to be taken back: eve's
  // comment goes from false to true and ends at false, the vote it had before, not at no vote.
  server_.set_default("POST", "/api/vote", FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403));
  auto c = at(3);  // eve's comment, downvoted
  ASSERT_EQ(c->likes(), false);
  clear_spoken();
  ASSERT_NO_FATAL_FAILURE(vote_key(WXK_UP));
  EXPECT_EQ(c->likes(), true);
  run_queue();
  // Only a part of the line is searched for, because the message may carry more text around it.
  EXPECT_TRUE(gui_test::pump_until([&] {
    for (const auto& said : spoken())
      if (said.find("I couldn't upvote the comment!") != std::string::npos) return true;
    return false;
  })) << testing::PrintToString(spoken());
  EXPECT_EQ(c->likes(), false);
  EXPECT_EQ(server_.requests("POST", "/api/vote").at(0).form_value("id"), "t1_c4");
  // A refused vote changed nothing on Reddit, so there is nothing to fetch, and the ledger must
  // not keep it as pending.
  EXPECT_EQ(server_.request_count("GET", "/api/info"), 0u);
  EXPECT_EQ(votes::vote_ledger().pending(), 0u);
}


// The composer as the post screen uses it: modal, with the post made off
// the UI thread by the function it is given.
struct FakeComposer {
  std::string prompt, original;
  bool post = true;       // false: the user cancels
  std::string text = "my reply";
  int calls = 0;
  // Starts as true and is written in the worker, so a false value shows both that the post
  // function was reached and that it ran off the UI thread.
  bool on_ui_thread = true;
  std::optional<testing_support::ComposeFake> fake;
  void install() {
    // Takes the place of the composer dialog. It records what the screen asked for and then either
    // cancels, giving null without calling `funct`, or runs `funct` with the prepared text. The
    // function captures `this`, so the composer has to stay where it is while it is installed.
    fake.emplace(testing_support::ComposeFake::Methods{
        .launch_make_comment = [this](const std::string& p, const std::string& o,
                                      std::function<reddit::ThingPtr(const std::string&)> funct,
                                      const std::string&) -> reddit::ThingPtr {
      ++calls;
      prompt = p;
      original = o;
      if (!post) return nullptr;
      reddit::ThingPtr made;
      std::atomic<bool> done{false};
      // The post is made on a thread of its own while the UI thread keeps pumping, as a modal
      // dialog would, and the call returns only once the result is there.
      std::thread worker([&] {
        on_ui_thread = wxThread::IsMain();
        made = funct(text);
        done = true;
      });
      gui_test::pump_until([&] { return done.load(); });
      worker.join();
      return made;
    }});
  }
};

// The answer to a new comment: an empty list of errors and the comment made, whose author is the
// user and whose parent_id names what was answered.
json comment_made(const std::string& id, const std::string& parent, const std::string& body) {
  return {{"json",
           {{"errors", json::array()},
            {"data", {{"things", {comment(id, "me", body, {{"parent_id", parent}})}}}}}}};
}

TEST_F(PostScreenTest, ARepliedCommentKeepsItsLoadedReplies) {
  FakeComposer composer;
  composer.install();
  server_.set_default("POST", "/api/comment", FakeResponse::json(comment_made("n1", "t1_c1", "my reply")));
  push_opener();
  open(listed_post(), 0);
  TreeView* tree = w().thread.comments();
  select(top(0));  // never opened: its replies are not nodes yet
  // The focus is moved off the tree on purpose: the reply still goes to the comment under the
  // tree's cursor.
  gui_test::focus(w().thread.postinfo());
  gui_test::press('r', wxMOD_CONTROL);
  EXPECT_TRUE(heard("Great!: Reply posted!"));
  EXPECT_EQ(composer.prompt, "What is your reply?");
  EXPECT_EQ(composer.original, "first");
  EXPECT_FALSE(composer.on_ui_thread);
  auto sent = server_.requests("POST", "/api/comment");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form_value("thing_id"), "t1_c1");
  EXPECT_EQ(sent[0].form_value("text"), "my reply");
  // The comment had never been opened, so its two loaded replies have to become nodes first and
  // the new one goes after them. Adding the new reply alone would make the row look already
  // filled, and the others would be missing.
  EXPECT_EQ(children_of(tree, top(0)),
            (std::vector<std::string>{"bob - reply one", "Load more comments, (12 available.", "me - my reply"}));
  EXPECT_EQ(tree->GetSelection(), top(0)) << "the cursor stays";
  tree->Expand(top(0));
  ASSERT_TRUE(gui_test::pump_posted());
  // No load was started by opening the row, since its replies were already there.
  EXPECT_EQ(loads_running(), 0);
  EXPECT_EQ(tree->GetChildrenCount(top(0)), 3u) << "opening adds nothing twice";

  // A reply under a comment without replies.
  select(top(1));
  gui_test::press('r', wxMOD_CONTROL);
  // The server still answers with the reply whose parent is c1, yet the node has to appear under
  // c2: the place comes from the comment that was answered, not from the parent in the answer.
  EXPECT_TRUE(gui_test::pump_until([&] { return tree->GetChildrenCount(top(1)) == 1; }));
  EXPECT_TRUE(tree->ItemHasChildren(top(1)));
}

TEST_F(PostScreenTest, NewCommentsGoLastAtTheTopAndCancellingDoesNothing) {
  FakeComposer composer;
  composer.install();
  server_.set_default("POST", "/api/comment", FakeResponse::json(comment_made("n2", "t3_p1", "my comment")));
  push_opener();
  open(listed_post(), 0);
  TreeView* tree = w().thread.comments();
  select(top(2));
  composer.text = "my comment";
  // The cursor is on a comment and the focus in the body; a new comment goes to the post whatever
  // is selected, as the thing_id t3_p1 below shows.
  gui_test::focus(w().thread.tt1());
  gui_test::press('n', wxMOD_CONTROL);
  EXPECT_TRUE(heard("Great!: Comment posted!"));
  EXPECT_EQ(composer.prompt, "What is your comment?");
  // For a comment on the post the composer is given the text of the body as it is shown, award
  // line included.
  EXPECT_EQ(composer.original, "Awarded: 2 Silver.\nHello there");
  EXPECT_EQ(server_.requests("POST", "/api/comment").at(0).form_value("thing_id"), "t3_p1");
  // Six rows came with the post, and the new one is the seventh, after the load-more entries too.
  ASSERT_EQ(tree->GetChildrenCount(tree->root()), 7u);
  EXPECT_EQ(tree->GetItemText(top(6)), "me - my comment");
  EXPECT_EQ(tree->GetSelection(), top(2));

  // Cancelled: nothing is sent, added or said.
  composer.post = false;
  clear_spoken();
  gui_test::press('n', wxMOD_CONTROL);
  gui_test::press('r', wxMOD_CONTROL);
  wait_keys_handled();
  // One call for the posted comment and two for the cancelled keys, so both keys did reach the
  // composer.
  EXPECT_EQ(composer.calls, 3);
  EXPECT_EQ(actions_running(), 0);
  EXPECT_EQ(server_.request_count("POST", "/api/comment"), 1u);
  EXPECT_EQ(tree->GetChildrenCount(tree->root()), 7u);
  EXPECT_EQ(spoken(), std::vector<std::string>{kHelp});

  // Posted, but Reddit sent no comment back: still posted.
  composer.post = true;
  // An answer without a comment gives the screen nothing to add. The user is still told that the
  // comment was posted, and the tree keeps its seven rows.
  server_.set_default("POST", "/api/comment",
                      FakeResponse::json({{"json", {{"errors", json::array()}, {"data", {{"things", json::array()}}}}}}));
  gui_test::press('n', wxMOD_CONTROL);
  EXPECT_TRUE(heard("Great!: Comment posted!"));
  EXPECT_EQ(tree->GetChildrenCount(tree->root()), 7u);

  // A load-more node takes no reply: no dialog.
  select(top(4));
  gui_test::press('r', wxMOD_CONTROL);
  wait_keys_handled();
  // The fourth call was the post without a returned comment; the reply key on the load-more row
  // adds none.
  EXPECT_EQ(composer.calls, 4);
}

TEST_F(PostScreenTest, ReportAsksForAReasonAndSendsIt) {
  server_.set_default("POST", "/api/report", FakeResponse::json({{"json", {{"errors", json::array()}}}}));
  push_opener();
  open(listed_post(), 0);
  select(top(0));
  struct Case {
    std::string typed;  // "" cancels
    bool sent;
  };
  for (const Case& c : {Case{"spam, plainly", true}, Case{"", false}}) {
    SCOPED_TRACE(c.typed);
    clear_spoken();
    server_.clear_log();
    // Registered before the key is pressed, because the dialog is modal and has to be answered
    // from inside its own event loop. The typed text is confirmed through the OK button, and an
    // empty text stands for Escape.
    gui_test::when_dialog<mkm>("What is your reason for reporting?", [&](mkm* d) {
      if (c.typed.empty()) {
        gui_test::press(WXK_ESCAPE);
        return;
      }
      gui_test::type_text(c.typed);
      gui_test::focus(d->FindWindow(wxID_OK));
      gui_test::press(WXK_SPACE);
    });
    gui_test::focus(w().thread.comments());
    gui_test::press('t', wxMOD_CONTROL);
    if (c.sent) {
      EXPECT_TRUE(heard("Okay!: Report sent!"));
      // The log was cleared for this case, so a count of one means that this dialog sent exactly
      // one report.
      auto sent = server_.requests("POST", "/api/report");
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].form_value("id"), "t1_c1");
      EXPECT_EQ(sent[0].form_value("reason"), c.typed);
    } else {
      // After a cancel there is nothing to wait for, so the keys and posted events are run to
      // their end first; only then do an empty log and silence mean anything.
      ASSERT_TRUE(gui_test::keys_reached([] {}));
      ASSERT_TRUE(gui_test::pump_posted());
      EXPECT_EQ(actions_running(), 0);
      EXPECT_EQ(server_.request_count("POST", "/api/report"), 0u);
      EXPECT_TRUE(spoken().empty());
    }
  }
}

TEST_F(PostScreenTest, DeleteAsksFirstAndRenamesTheNode) {
  push_opener();
  open(listed_post(), 0);
  TreeView* tree = w().thread.comments();
  int answer = wxNO;
  std::vector<std::string> asked;
  // The function reads `answer` by reference at each question, so the test goes from No to Yes by
  // changing the variable. TearDown takes the function out again, since it refers to locals of
  // this test.
  set_message_box_for_tests([&](const std::string& m, const std::string& caption, long) {
    asked.push_back(caption + ": " + m);
    return answer;
  });
  select(top(3));
  gui_test::press(WXK_DELETE);
  gui_test::pump_until([&] { return !asked.empty(); });
  EXPECT_EQ(asked, std::vector<std::string>{"Confirmation.: Are you sure you wish to delete this comment?"});
  // The answer was No, so nothing may be sent and the row must keep its text.
  EXPECT_EQ(server_.request_count("POST", "/api/del"), 0u);
  EXPECT_EQ(tree->GetItemText(top(3)), "eve - fourth");

  // A failure leaves the node as it was.
  answer = wxYES;
  // The user says Yes this time but Reddit refuses, so the row may change only after the answer
  // has come, never at the key press.
  server_.enqueue("POST", "/api/del", FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403));
  gui_test::press(WXK_DELETE);
  EXPECT_TRUE(gui_test::pump_until([&] {
    for (const auto& said : spoken())
      if (said.find("Comment could not be deleted.") != std::string::npos) return true;
    return false;
  }));
  EXPECT_EQ(tree->GetItemText(top(3)), "eve - fourth");

  server_.set_default("POST", "/api/del", FakeResponse::json(json::object()));
  gui_test::press(WXK_DELETE);
  EXPECT_TRUE(heard("Okay!: Comment deleted."));
  EXPECT_EQ(server_.requests("POST", "/api/del").back().form_value("id"), "t1_c4");
  // The row is renamed and not removed, so the positions of the other rows stay as they were.
  EXPECT_EQ(tree->GetItemText(top(3)), "Deleted.");
  // The node keeps its comment: the keys still act on it.
  EXPECT_EQ((*tree->item_data<reddit::ThingPtr>(top(3)))->id(), "c4");
}


TEST_F(PostScreenTest, RefreshShowsThePostAsItIsNow) {
  push_opener();
  PostScreen* s = open(listed_post({{"author_flair_text", "flair"}}), 0);
  // The flair adds one fact to the usual sixteen. The same flair is served again for the refresh,
  // so the smaller number of rows afterwards does not come from losing it.
  ASSERT_EQ(rows_of(w().thread.postinfo()).size(), 17u);
  // The new answer differs in each part of the screen: another title, a link in place of the text,
  // and a forest of one comment in place of six entries.
  serve_p1({{"title", "New title"}, {"selftext", ""}, {"is_self", false}, {"url", "https://example.com/x"},
            {"author_flair_text", "flair"}},
           json::array({comment("c9", "zed", "new")}));
  gui_test::focus(w().thread.comments());
  gui_test::press(WXK_F5);
  // Waits for both the rows and the tree, because either could be filled before the other; the
  // checks below need the two in place.
  EXPECT_TRUE(gui_test::pump_until([&] { return rows_of(w().thread.postinfo()).size() == 8 && w().thread.comments()->GetChildrenCount(w().thread.comments()->root()) == 1; }));
  std::vector<std::string> rows = rows_of(w().thread.postinfo());
  EXPECT_EQ(rows[0], "Author: poster");
  EXPECT_EQ(rows[6], "Title: New title");
  EXPECT_EQ(rows[7], "Subreddit: cats");
  // Without a text the body tells the user so and gives the address instead, after the award line,
  // which still applies.
  EXPECT_EQ(u8(w().thread.tt1()->GetValue()),
            "Awarded: 2 Silver.\n There is no text in this post. The link for this post is: link(https://example.com/x)");
  EXPECT_EQ(accessible_name(w().thread.tt1()), "A post") << "the body keeps the name it opened with";
  EXPECT_EQ(children_of(w().thread.comments(), w().thread.comments()->root()), std::vector<std::string>{"zed - new"});
  EXPECT_EQ(w().thread.comments()->GetSelection(), top(0));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().thread.tt1()); }));
  EXPECT_TRUE(heard("Post refreshed."));
  EXPECT_EQ(w().thread.post()->title(), "New title");
  auto requests = server_.requests("GET", "/comments/p1");
  // The first request came from opening the post and the second from F5; the button pressed below
  // makes the third.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].param("sort"), "confidence") << "the refresh keeps the user's sort";
  // The Refresh button does the same.
  gui_test::focus(s->refreshbutton());
  gui_test::press(WXK_SPACE);
  EXPECT_TRUE(gui_test::pump_until([&] { return server_.request_count("GET", "/comments/p1") == 3; }));
}

TEST_F(PostScreenTest, OnlyTheLastOfTwoRefreshesChangesTheScreen) {
  push_opener();
  open(listed_post(), 0);
  // `asked` numbers the requests, so the handler can treat the two refreshes differently, and
  // `second_shown` lets the test decide when the first one ends.
  std::atomic<int> asked{0};
  std::atomic<bool> second_shown{false};
  server_.clear_routes();
  server_.set_handler("GET", "/comments/p1", [&](const testing_support::ReceivedRequest&) {
    int n = ++asked;
    // The first fails after the second is on the screen: its failure must
    // not be heard.
    if (n == 1) {
      // Held for at most 600 times 50 ms, about 30 seconds, so that the older refresh ends after
      // the newer one is on the screen without hanging for ever when that never comes.
      for (int i = 0; i < 600 && !second_shown.load(); ++i) std::this_thread::sleep_for(50ms);
      return FakeResponse::text("down", 500);
    }
    return FakeResponse::json(json::array({listing({p1_post({{"title", "Second"}})}), listing({comment("c8", "x", "y")})}));
  });
  testing_support::serve_tokens(server_);
  server_.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "me"}}));
  clear_spoken();
  gui_test::focus(w().thread.tt1());
  gui_test::press(WXK_F5);
  // The second F5 waits until the first request has reached the server; otherwise the two could
  // arrive in the other order and the wrong one would be held.
  EXPECT_TRUE(gui_test::pump_until([&] { return asked.load() == 1; }));
  gui_test::press(WXK_F5);
  // The opened post shows sixteen rows and a refreshed one eight, so this count tells that the
  // second answer is on the screen.
  EXPECT_TRUE(gui_test::pump_until([&] { return rows_of(w().thread.postinfo()).size() == 8; }));
  second_shown.store(true);
  // The first answers now: both refreshes end and hand back.
  ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(rows_of(w().thread.postinfo())[6], "Title: Second");
  EXPECT_EQ(children_of(w().thread.comments(), w().thread.comments()->root()), std::vector<std::string>{"x - y"});
  // Only the refresh that changed the screen is heard.
  EXPECT_EQ(spoken(), std::vector<std::string>{"Post refreshed."});

  // A refresh that fails while it is the current one says so; the screen stays.
  server_.clear_routes();
  testing_support::serve_tokens(server_);
  // This time no newer refresh is under way, so the failure is the user's to hear, and the rows
  // and comments already shown must survive it.
  server_.set_default("GET", "/comments/p1", FakeResponse::text("down", 500));
  gui_test::press(WXK_F5);
  EXPECT_TRUE(heard("Uh oh!: I could not refresh the post."));
  EXPECT_EQ(rows_of(w().thread.postinfo())[6], "Title: Second");
  EXPECT_EQ(w().thread.comments()->GetChildrenCount(w().thread.comments()->root()), 1u);
}

TEST_F(PostScreenTest, ClosingDuringARefreshLeavesEverythingAlone) {
  OpenerScreen* opener = push_opener();
  open(listed_post(), 0);
  // Set after the post is open, so it is the refresh that fails, and held back so that the failure
  // comes when the test chooses.
  server_.set_default("GET", "/comments/p1", FakeResponse::text("down", 500));
  testing_support::HeldRoute refresh(server_, "GET", "/comments/p1");
  clear_spoken();
  gui_test::focus(w().thread.tt1());
  gui_test::press(WXK_F5);
  // The request has to be on the server before Escape is pressed, or the screen might close before
  // the refresh had started.
  ASSERT_TRUE(gui_test::wait_held(server_));
  gui_test::press(WXK_ESCAPE);
  EXPECT_TRUE(gui_test::pump_until([&] { return opener->IsShown(); }));
  // The failure comes only now, to a closed screen: once the load's work
  // has ended, its hand-back is queued ahead of a call queued after it.
  int loading = loads_running();
  // The count of loads is taken just before the release, and its fall shows that the held load has
  // ended.
  refresh.release();
  ASSERT_TRUE(gui_test::pump_until([&] { return loads_running() < loading; })) << "the late answer came back";
  bool handled = false;
  // Calls queued with CallAfter run in order, so once this one has run, the hand-back queued
  // before it has run too and silence can be checked.
  wxTheApp->CallAfter([&handled] { handled = true; });
  ASSERT_TRUE(gui_test::pump_until([&] { return handled; }));
  EXPECT_TRUE(spoken().empty());
  EXPECT_EQ(w().navigator().current(), opener);
  EXPECT_FALSE(w().thread.postpanel());
}

TEST_F(PostScreenTest, ALoaderOfAnEarlierPostNeverFillsTheNextOne) {
  // A post whose comments are slow is closed before they come; the next
  // post's tree holds its own comments only.
  OpenerScreen* opener = push_opener();
  // The delay adds to the hold: once released, the old answer is still about a second away, so the
  // next post is being opened while it is on its way.
  serve_p1(json::object(), p1_forest(), 1200ms);
  // Held until the post is closed, however slowly its screen comes.
  testing_support::HeldRoute held(server_, "GET", "/comments/p1");
  w().thread.view_thread(listed_post(), 0);
  ASSERT_TRUE(gui_test::pump_until([&] { return post_screen() && post_screen()->IsShown(); }));
  // The screen is up and its comments are not, which is the state in which the post has to be
  // closed for this test.
  EXPECT_EQ(w().thread.comments()->GetChildrenCount(w().thread.comments()->root()), 0u);
  gui_test::press(WXK_ESCAPE);
  ASSERT_TRUE(gui_test::pump_until([&] { return opener->IsShown(); }));
  held.release();
  server_.set_default("GET", "/comments/p2",
                      FakeResponse::json(json::array({listing({t3("p2", {{"title", "Two"}})}),
                                                      listing({comment("k1", "kim", "other post")})})));
  // p2 has a single comment, so the wait is for one top-level node and not for the default six.
  PostScreen* second = open(session_->submission("p2"), 0, 1);
  ASSERT_TRUE(second);
  // The closed post's slow comments have come and been dropped by then.
  ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(children_of(w().thread.comments(), w().thread.comments()->root()), std::vector<std::string>{"kim - other post"});
  EXPECT_EQ(w().thread.post()->id(), "p2");

  // Opened twice in a row: only the later opening shows its post.
  w().thread.endpost();
  ASSERT_TRUE(gui_test::pump_until([&] { return opener->IsShown(); }));
  std::size_t depth = w().navigator().depth();
  w().thread.view_thread(session_->submission("p1"), 0);  // slow, never fetched before
  // Asked for while p1 is still loading; whichever answer comes last, the screen must belong to
  // this second call.
  w().thread.view_thread(session_->submission("p2"), 0);
  ASSERT_TRUE(gui_test::pump_until([&] { return post_screen() && post_screen()->IsShown(); }));
  ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(w().thread.post()->id(), "p2");
  // One level more than before, not two: the opening that was overtaken must not leave a screen of
  // its own underneath.
  EXPECT_EQ(w().navigator().depth(), depth + 1);
  EXPECT_EQ(children_of(w().thread.comments(), w().thread.comments()->root()), std::vector<std::string>{"kim - other post"});
}

TEST_F(PostScreenTest, FactKeysSpeakAndASecondPressCopies) {
  double now = 1000.0;
  // The clock reads the local variable, so the test moves time by adding to it and does not have
  // to sleep. TearDown puts the real clock back.
  w().thread.fact_clock = [&now] { return now; };
  push_opener();
  open(listed_post(), 0);
  gui_test::focus(w().thread.postinfo());
  clear_spoken();
  gui_test::press('3', wxMOD_CONTROL);
  EXPECT_TRUE(heard("1 upvotes and 0 downvotes."));
  now += 0.5;
  gui_test::press('3', wxMOD_CONTROL);
  EXPECT_TRUE(heard("Copied."));
  // The second press, half a second later, says the fact again and then "Copied.", which makes
  // three lines in all.
  EXPECT_EQ(spoken(), (std::vector<std::string>{"1 upvotes and 0 downvotes.", "1 upvotes and 0 downvotes.", "Copied."}));
  std::string clipboard;
  if (wxTheClipboard->Open()) {
    wxTextDataObject data;
    if (wxTheClipboard->GetData(data)) clipboard = u8(data.GetText());
    wxTheClipboard->Close();
  }
  EXPECT_EQ(clipboard, "1 upvotes and 0 downvotes.");

  // Each key has its own second; a press after it is a first press again.
  clear_spoken();
  gui_test::press('1', wxMOD_CONTROL);
  // Key 1 is pressed at 1000.5, key 2 at 1000.8 and key 1 again at 1002.8. Key 2 is a first press
  // although it follows within a second, and the last press comes 2.3 seconds after its partner,
  // so nothing is copied.
  now += 0.3;
  gui_test::press('2', wxMOD_CONTROL);
  now += 2;
  gui_test::press('1', wxMOD_CONTROL);
  EXPECT_TRUE(gui_test::pump_until([&] { return spoken().size() == 3; }));
  std::vector<std::string> said = spoken();
  EXPECT_EQ(said[0], "Author: poster");
  EXPECT_EQ(std::count(said.begin(), said.end(), "Copied."), 0);

  // The keys describe the post, not the comment under the cursor, until
  // the comment screen points them at a comment.
  clear_spoken();
  select(top(0));
  gui_test::press('4', wxMOD_CONTROL);
  EXPECT_TRUE(heard("safe for work."));
  std::size_t before = server_.request_count();
  // The facts follow cpost, which is set here to the comment on the first row. The same key then
  // names the post the comment belongs to, and key 7 counts its reply and its load-more entry as
  // two.
  w().thread.cpost = *w().thread.comments()->item_data<reddit::ThingPtr>(top(0));
  // Key 4 was pressed a moment ago on this clock; without the step forward the next press would
  // count as its second one and copy.
  now += 5;
  gui_test::press('4', wxMOD_CONTROL);
  EXPECT_TRUE(heard("Submission: A post"));
  gui_test::press('7', wxMOD_CONTROL);
  EXPECT_TRUE(heard("2 replies."));
  EXPECT_EQ(server_.request_count(), before) << "the title of the post shown needs no request";
}


TEST_F(PostScreenTest, UnsaveTakesThePostOutOfTheSavedItems) {
  server_.set_default("POST", "/api/unsave", FakeResponse::json(json::object()));
  push_opener();
  PostScreen* s = open(listed_post({{"saved", true}}), 0);
  // The button is shown because the post itself says it is saved, so nothing has to be looked up.
  ASSERT_TRUE(s->savebutton()->IsShown());
  gui_test::focus(s->savebutton());
  gui_test::press(WXK_SPACE);
  EXPECT_TRUE(heard("Great!: Post removed from saved list."));
  EXPECT_EQ(server_.requests("POST", "/api/unsave").at(0).form_value("id"), "t3_p1");
  // The button is switched off but not hidden. A disabled control cannot keep the focus, so it
  // moves to the body and the keyboard user is not left on nothing.
  EXPECT_FALSE(s->savebutton()->IsEnabled());
  EXPECT_TRUE(s->savebutton()->IsShown());
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().thread.tt1()); }));
}

TEST_F(PostScreenTest, ASavedPostReddittDidNotMarkIsFoundAmongTheSavedItems) {
  // A comment stands before the post in this list, so the search has to go past things that are
  // not the post.
  server_.set_default("GET", "/user/me/saved", FakeResponse::json(listing({t1("zz"), t3("p1")})));
  push_opener();
  json post = p1_post();
  // Without this field the post does not say whether it is saved, and the screen has to look
  // through the user's saved items to decide on the button.
  post["data"].erase("saved");
  PostScreen* s = open(std::static_pointer_cast<reddit::Submission>(session_->objectify(post)), 0);
  EXPECT_TRUE(gui_test::pump_until([&] { return s->savebutton()->IsShown(); }));
  w().thread.endpost();
  // Not among them: no button.
  server_.set_default("GET", "/user/me/saved", FakeResponse::json(listing({t3("other")})));
  s = open(std::static_pointer_cast<reddit::Submission>(session_->objectify(post)), 0);
  // The button must not appear, which cannot be waited for. So the test waits for the second
  // request, then for the loads and what they hand back, and looks only then.
  EXPECT_TRUE(gui_test::pump_until([&] { return server_.request_count("GET", "/user/me/saved") == 2; }));
  ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_FALSE(s->savebutton()->IsShown());
}

TEST_F(PostScreenTest, ALiveThreadIsFollowedAndDroppedFromTheStream) {
  // Built on the base address of the session's own configuration, so that the screen takes it for
  // a live thread on the site it is connected to.
  const std::string live = session_->config().www_base + "/live/ta535s1hq2je";
  push_opener();
  PostScreen* s = open(listed_post({{"url", live}, {"is_self", false}}), 0);
  wxButton* button = s->threadbutton();
  ASSERT_TRUE(button->IsShown());
  EXPECT_EQ(u8(button->GetLabel()), "Add thread to stream.");
  gui_test::focus(button);
  gui_test::press(WXK_SPACE);
  EXPECT_TRUE(gui_test::pump_until([&] { return u8(button->GetLabel()) == "Remove from stream."; }));
  // The id is the last part of the address. The list of ids says what is followed, while
  // streamthreads holds the stream objects.
  EXPECT_EQ(g.livethreads.get(), std::vector<std::string>{"ta535s1hq2je"});
  ASSERT_EQ(g.streamthreads.size(), 1u);
  EXPECT_EQ((*g.streamthreads.at(0))->thread()->id(), "ta535s1hq2je");
  gui_test::press(WXK_SPACE);
  EXPECT_TRUE(gui_test::pump_until([&] { return u8(button->GetLabel()) == "Add thread to stream."; }));
  EXPECT_TRUE(g.livethreads.empty());
  // Removing takes the id away at once but leaves the stream object, so the two lists differ for a
  // while.
  EXPECT_EQ(g.streamthreads.size(), 1u) << "the home stream drops it at its next run";
  gui_test::press(WXK_SPACE);
  EXPECT_TRUE(gui_test::pump_until([&] { return u8(button->GetLabel()) == "Remove from stream."; }));
  // Following again finds the object that is still there and must reuse it; a second one for the
  // same thread would deliver its updates twice.
  EXPECT_EQ(g.streamthreads.size(), 1u) << "one stream per thread";
  EXPECT_EQ(server_.request_count("GET", "/live/ta535s1hq2je"), 0u) << "opening a stream sends nothing";
  EXPECT_TRUE(spoken().empty());

  // Opened on a followed thread.
  w().thread.endpost();
  s = open(listed_post({{"url", live}, {"is_self", false}}), 0);
  // A post opened on a thread already followed starts with this label, which differs from the
  // "Remove from stream." set by pressing the button.
  EXPECT_EQ(u8(s->threadbutton()->GetLabel()), "Remove thread from stream.");
  w().thread.endpost();
  // An address that names no thread gets no button.
  s = open(listed_post({{"url", session_->config().www_base + "/live/"}, {"is_self", false}}), 0);
  // The address ends after /live/ and gives no id, so there would be nothing to follow.
  EXPECT_FALSE(s->threadbutton()->IsShown());
}

TEST_F(PostScreenTest, APastedLinkOpensItsPostAndAnythingElseIsRefused) {
  struct Case {
    std::string typed;
    bool opens;
  };
  // The second address has the right path on another host and the third is no address, so a check
  // of the path alone would not be enough.
  for (const Case& c : {Case{"https://www.reddit.com/r/cats/comments/p1/a_post/", true},
                        Case{"https://example.com/r/cats/comments/p1/", false}, Case{"not a link", false}}) {
    SCOPED_TRACE(c.typed);
    clear_spoken();
    server_.clear_log();
    gui_test::focus(w().home.homelist());
    // Row 0 is "Paste post link.", the first of the two rows that SetUp gives the home list.
    w().home.homelist()->Focus(0);
    gui_test::when_dialog<mkm>("Please paste the link of the post you wish to jump to.", [&](mkm*) {
      gui_test::type_text(c.typed);
      gui_test::press(WXK_RETURN);
    });
    gui_test::press(WXK_RETURN);  // "Paste post link." on the home list
    if (c.opens) {
      ASSERT_TRUE(gui_test::pump_until([&] { return post_screen() && post_screen()->IsShown(); }));
      // The post was opened from the home list, so it carries the same return code as the home
      // list case of the closing test, and Escape leads back there.
      EXPECT_EQ(w().thread.actual(), 1);
      EXPECT_EQ(w().thread.post()->id(), "p1");
      gui_test::press(WXK_ESCAPE);
      EXPECT_TRUE(gui_test::pump_until([&] { return w().home.homepanel()->IsShown() && focus_is(w().home.homelist()); }));
    } else {
      EXPECT_TRUE(heard("That is not a link to a Reddit post."));
      EXPECT_TRUE(w().home.homepanel()->IsShown());
      // The log was cleared for this case, so a count of zero covers requests to every route.
      EXPECT_EQ(server_.request_count(), 0u) << "the address is never fetched";
    }
  }
}

TEST_F(PostScreenTest, ACrosspostAsksWhetherToLoadItsOriginal) {
  // The parent's full name and the list with its id mark the post as a crosspost; the original is
  // served under that id with its own comment, so the two can be told apart on the screen.
  json crosspost = {{"title", "Shared"}, {"crosspost_parent", "t3_orig1"}, {"crosspost_parent_list", {{{"id", "orig1"}}}}};
  server_.set_default("GET", "/comments/orig1",
                      FakeResponse::json(json::array({listing({t3("orig1", {{"title", "The original"}})}),
                                                      listing({comment("o1", "ann", "on the original")})})));
  serve_p1(crosspost);
  push_opener();
  struct Case {
    int key;
    std::string title;
    std::string last_row;
    std::string first_comment;
  };
  // Return accepts the question and shows the original in place of the crosspost; Escape keeps the
  // crosspost, whose last fact then says what it is.
  for (const Case& c : {Case{WXK_RETURN, "Title: The original", "Short link: https://redd.it/orig1", "ann - on the original"},
                        Case{WXK_ESCAPE, "Title: Shared", "This is a crosspost.", "amy - first"}}) {
    SCOPED_TRACE(c.title);
    bool asked = false;
    // Registered before the post is opened, because the question comes up during opening and has
    // to be answered for it to go on.
    gui_test::when_window("Question.", [&] {
      asked = true;
      gui_test::press(c.key);
    });
    w().thread.view_thread(listed_post(crosspost), 0);
    ASSERT_TRUE(gui_test::pump_until([&] {
      return post_screen() && post_screen()->IsShown() && w().thread.comments()->GetChildrenCount(w().thread.comments()->root()) > 0;
    }));
    EXPECT_TRUE(asked);
    std::vector<std::string> rows = rows_of(w().thread.postinfo());
    EXPECT_EQ(rows[6], c.title);
    EXPECT_EQ(rows.back(), c.last_row);
    EXPECT_EQ(w().thread.comments()->GetItemText(top(0)), c.first_comment);
    w().thread.endpost();
    ASSERT_TRUE(gui_test::pump_until([&] { return !w().thread.postpanel(); }));
  }
  // The original is fetched with the user's comment sort, as a post opened directly is.
  EXPECT_EQ(server_.requests("GET", "/comments/orig1").at(0).param("sort"), "confidence");
}

TEST_F(PostScreenTest, ACommentOpensItsPostAndFailuresAreSaid) {
  push_opener();
  // A comment given as the post opens its post, fetched with its comments.
  auto reply = reddit::Comment::from_json(session_, comment("c1", "amy", "first")["data"]);
  PostScreen* s = open(reply, 2);
  ASSERT_TRUE(s);
  EXPECT_EQ(w().thread.post()->id(), "p1");
  EXPECT_EQ(rows_of(w().thread.postinfo()).size(), 16u);
  // The post and its comments came in one answer, although the test started with a comment alone.
  EXPECT_EQ(server_.request_count("GET", "/comments/p1"), 1u);
  w().thread.endpost();

  // A post that cannot be read: said, and the screen that asked stays.
  Screen* opener = w().navigator().current();
  // The depth is kept next to the current screen: an empty post screen left underneath would not
  // show in the current screen, but it would in the depth.
  std::size_t depth = w().navigator().depth();
  server_.set_default("GET", "/comments/gone1", FakeResponse::json({{"message", "Not Found"}, {"error", 404}}, 404));
  clear_spoken();
  w().thread.view_thread(session_->submission("gone1"), 0);
  EXPECT_TRUE(gui_test::pump_until([&] {
    for (const auto& said : spoken())
      if (said.find("I could not load the post.") != std::string::npos) return true;
    return false;
  }));
  ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(w().navigator().current(), opener);
  EXPECT_EQ(w().navigator().depth(), depth);

  // Comments that cannot be read: the post shows, and the user hears why
  // the tree is empty.
  server_.set_default("GET", "/comments/p1", FakeResponse::text("down", 503));
  clear_spoken();
  w().thread.view_thread(listed_post(), 0);
  // A post from a list already has its fields, so a failed comments request costs it just the
  // tree, unlike the post above, which had nothing to show.
  EXPECT_TRUE(heard("I couldn't load the comments."));
  ASSERT_TRUE(post_screen());
  EXPECT_TRUE(post_screen()->IsShown());
  EXPECT_EQ(w().thread.comments()->GetChildrenCount(w().thread.comments()->root()), 0u);
}

// A comments answer nested deeper than the parser takes is refused: the
// user hears it as any other failure, and the focus stays on a control.
TEST_F(PostScreenTest, AnAnswerNestedTooDeepIsToldAndTheFocusStaysOnAControl) {
  // The first listing is a proper post and the second is 5000 nested arrays, so the text is well
  // formed and is refused for its depth. The answer is refused as a whole, and the good first part
  // does not help a post known by its id.
  std::string deep = R"([{"kind":"Listing","data":{"children":[{"kind":"t3","data":{"id":"p1","title":"A post"}}]}},)" +
                     std::string(5000, '[') + std::string(5000, ']') + "]";
  server_.set_default("GET", "/comments/p1", FakeResponse::text(deep, 200, "application/json"));
  struct Case {
    const char* name;
    bool listed;        // from a post list, its fields held; else known by its id
    const char* heard;  // a part of what is said
  } cases[] = {
      {"a post known by its id", false, "I could not load the post."},
      {"a post from a list", true, "I couldn't load the comments."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenerScreen* opener = push_opener();
    clear_spoken();
    w().thread.view_thread(c.listed ? listed_post() : session_->submission("p1"), 0);
    EXPECT_TRUE(gui_test::pump_until([&] {
      for (const auto& said : spoken())
        if (said.find(c.heard) != std::string::npos) return true;
      return false;
    })) << testing::PrintToString(spoken());
    ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0; }));
    ASSERT_TRUE(gui_test::pump_posted());
    Screen* now = w().navigator().current();
    // With its fields held the post is shown without comments; known by its id alone it has
    // nothing to show, and the screen that asked stays.
    EXPECT_TRUE(c.listed ? now == post_screen() : now == opener);
    EXPECT_TRUE(gui_test::pump_until([&] {
      // Climbs from the focused window through its parents, since the focus may be on a window
      // inside a control; reaching the current screen proves that it is neither lost nor left on a
      // hidden one.
      for (wxWindow* f = wxWindow::FindFocus(); f; f = f->GetParent())
        if (f == now) return true;
      return false;
    })) << "the focus is on no control of the screen shown";
    w().navigator().clear();
  }
}

TEST_F(PostScreenTest, TheScreenReaderSeesEveryControlAndTheTreeRows) {
  push_opener();
  open(listed_post({{"saved", true}}), 0);
  w().thread.comments()->Expand(top(0));
  select(top(0));
  // The tree is read once, after the row was opened and selected, so the checks below describe
  // that one moment.
  gui_test::Node tree = gui_test::atspi_tree();
  const gui_test::Node* facts = tree.find([](const gui_test::Node& n) {
    return (n.role == "list" || n.role == "list box" || n.role == "table") && n.name == "Post Information.";
  });
  ASSERT_NE(facts, nullptr);
  EXPECT_EQ(facts->row_names().size(), 16u);
  EXPECT_EQ(facts->row_names().at(0), "Author: poster");
  const gui_test::Node* view = tree.find([](const gui_test::Node& n) {
    return (n.role == "tree table" || n.role == "tree") && n.name == "Comments.";
  });
  ASSERT_NE(view, nullptr);
  std::vector<std::string> rows = view->row_names();
  // Eight rows: the six top-level ones and the two replies of the opened comment, listed in the
  // order they have on the screen.
  EXPECT_EQ(rows, (std::vector<std::string>{"amy - first", "bob - reply one", "Load more comments, (12 available.",
                                            "me - mine", "dee - third", "eve - fourth", "Load more comments.",
                                            "continue this thread."}));
  auto cell = [&](const std::string& name) {
    return view->find([&](const gui_test::Node& n) { return n.name == name; });
  };
  ASSERT_TRUE(cell("amy - first"));
  // The three states are told apart here: an open row is expanded, a closed one with replies is
  // expandable but not expanded, and one without replies is neither.
  EXPECT_TRUE(cell("amy - first")->has_state("expanded"));
  EXPECT_TRUE(cell("bob - reply one")->has_state("expandable"));
  EXPECT_FALSE(cell("bob - reply one")->has_state("expanded"));
  EXPECT_FALSE(cell("me - mine")->has_state("expandable"));
  EXPECT_TRUE(cell("dee - third")->has_state("expandable"));
  // Levels count from 0 at the top, so a reader can say how deep a reply is; the hidden root is
  // not counted.
  EXPECT_EQ(cell("bob - reply one")->level, 1);
  EXPECT_EQ(cell("amy - first")->level, 0);
  const gui_test::Node* body =
      tree.find([](const gui_test::Node& n) { return n.name == "A post" && n.role == "text"; });
  ASSERT_NE(body, nullptr);
  // The body is found by its name, the title of the post, and has to give its full text, not just
  // its role.
  EXPECT_EQ(body->text, "Awarded: 2 Silver.\nHello there");
  EXPECT_NE(tree.find([](const gui_test::Node& n) { return n.role == "push button" && n.name == "Unsave."; }), nullptr);
  EXPECT_EQ(gui_test::accessibility_problems(tree), std::vector<std::string>{});
}

// "Loading the post." is said only while the post is still on its way: a
// post that failed at once is never said to be loading, even while its
// failure's box is still up when the wait is over.
TEST_F(PostScreenTest, TheWaitingLineIsNeverSaidOnceItsLoadHasEnded) {
  push_opener();
  server_.set_default("GET", "/comments/gone1", FakeResponse::json({{"message", "Not Found"}, {"error", 404}}, 404));
  struct Case {
    const char* name;
    std::string id;
    bool boxes;                  // the failure's box is shown (and held open past the wait)
    std::chrono::milliseconds answer_after;
    int waiting_lines;           // how often "Loading the post." is said
  };
  // The quick cases answer at once and must never produce the line. The slow one must produce it
  // exactly once, which shows that the others are silent for a reason and not because the line is
  // never said.
  const Case cases[] = {
      {"a fast failure, said", "gone1", false, 0ms, 0},
      {"a fast failure, its box up past the wait", "gone1", true, 0ms, 0},
      {"a fast success", "p1", false, 0ms, 0},
      {"a slow success", "p1", false, gui_test::kSlowAnswer, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve_p1(json::object(), p1_forest(), c.answer_after);
    // With g.msp on, failures are spoken; turned off, they come as a box, and the second case
    // needs the box to stay open.
    g.msp.set(!c.boxes);
    bool box_shown = false;
    set_message_box_for_tests([&](const std::string&, const std::string&, long) {
      box_shown = true;
      // Held open past the wait: the user is still reading it.
      gui_test::pump_until([] { return waiting_lines_pending() == 0; });
      gui_test::pump_posted();
      return wxOK;
    });
    clear_spoken();
    w().thread.view_thread(session_->submission(c.id), 0);
    if (c.id == "p1") {
      // Waits for opened() and not just for a visible screen, so the load has come to its end
      // before the lines are counted.
      EXPECT_TRUE(gui_test::pump_until([&] { return post_screen() && post_screen()->opened(); }));
    } else {
      // Its failure, shown or said.
      EXPECT_TRUE(gui_test::pump_until([&] {
        if (box_shown) return true;
        for (const auto& said : spoken())
          if (said.find("I could not load the post.") != std::string::npos) return true;
        return false;
      }));
    }
    EXPECT_EQ(box_shown, c.boxes);
    // A line still pending could be said after the count, so the wait has to be over and its
    // posted events handled first.
    EXPECT_TRUE(gui_test::pump_until([] { return waiting_lines_pending() == 0; }));
    ASSERT_TRUE(gui_test::pump_posted());
    auto said = spoken();
    EXPECT_EQ(std::count(said.begin(), said.end(), "Loading the post."), c.waiting_lines) << testing::PrintToString(said);
    // The function refers to box_shown, which belongs to this round of the loop, so it is taken
    // out before the round ends.
    set_message_box_for_tests(nullptr);
    if (post_screen()) w().thread.endpost();
    ASSERT_TRUE(gui_test::pump_until([&] { return !w().thread.postpanel(); }));
  }
}

}  // namespace

// The award table read at start-up is shared by every post screen, never
// copied: whatever a row holds past its four texts (here a value nested a
// million deep) costs nothing when a post opens, twice over.
TEST_F(PostScreenTest, EveryPostScreenSharesTheAwardTableWhateverItHolds) {
  // Wraps the value a million times, moving it at each step. A copy at each step would cost as
  // much as all the levels built so far.
  json deep = 1;
  for (int i = 0; i < 1'000'000; ++i) {
    json outer = json::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  json row = json::array({"Silver", "gid_1", "d", "100"});
  // The deep value becomes the fifth entry of the row, after the four texts, so the name and the
  // id are still found in their places.
  row.push_back(std::move(deep));
  json table = json::array();
  table.push_back(std::move(row));
  // Replaces the table from SetUp and is moved in, so the test itself makes no copy of the deep
  // value either.
  g.table.set(std::move(table));
  push_opener();
  // The second visit shows that the table is still whole after the first screen has closed: the
  // award line needs the name and the id from the same row.
  for (int visit = 0; visit < 2; ++visit) {
    ASSERT_TRUE(open(listed_post(), 0)) << "visit " << visit;
    EXPECT_EQ(u8(w().thread.tt1()->GetValue()), "Awarded: 2 Silver.\nHello there") << "visit " << visit;
    w().navigator().back();
    ASSERT_TRUE(gui_test::pump_until([&] { return post_screen() == nullptr; })) << "visit " << visit;
  }
}
