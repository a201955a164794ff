// What an assistive program asks a control to do is what happens, once,
// and is heard as the same key is. Through AT-SPI, as a screen reader or a
// switch-access tool asks it (tests/support/atspi_act.py, a client of this
// process over the bus, answered by the program's own handler): a row's
// "activate" acts on the row asked for wherever the cursor is, and the
// cursor is on that row when its action runs and after, on the home list,
// a post list and a comment tree (whose "expand or contract" moves the
// cursor too); a post or a comment a row opens, by Return or through
// AT-SPI, takes the focus with its text whole, nothing of its caret told
// before (the order of ATK events recorded); "New message." asked twice,
// in a row or again while its dialog is up, opens one dialog; "Comment
// Information." asked again while its menu is read or up, and "Moderator
// Actions." asked while the comment menu is up, open no second menu, one
// asked while a menu is up refused and told; a control asked again while
// its own dialog, prompt or menu is up is refused and told once; of two
// requests sent at once, the one the first one's dialog drops is answered
// No and never runs; a control of a covered screen, asked through a
// reference taken before, is refused and told, each time the user has
// left it again; a refused request is answered No and told once; an
// object without actions is answered with an error; a request that reads
// from Reddit first ("New Post.", the bars, a draft's row) is answered
// while its read is held, True, and what it opens then opens, or by what
// its own read does (No when it fails or goes stale in time), a dialog
// opened or another read failing meanwhile changing nothing. Through ATK in this
// process: a request waiting when a dialog opens never runs, in it or
// after it, and is told; a control a modal dialog shuts off is refused,
// and so is a row of a hidden list and a control whose widget went before
// its turn; a request is answered as it ends. The answer's place in the
// bridge: a table not as expected is left alone, and said once.

#include <gtest/gtest.h>
#include <atk/atk.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/speech/speech.h"
#include "program/compose/message_dialog.h"
#include "program/compose/post_dialog.h"
#include "program/core/action.h"
#include "program/core/feedback.h"
#include "program/core/routes.h"
#include "program/frame/screen.h"
#include "program/frame/loader.h"
#include "program/inbox/inbox_screen.h"
#include "program/items/comment_screen.h"
#include "program/listing/bars_screens.h"
#include "program/listing/post_list_screen.h"
#include "program/thread/post_screen.h"
#include "program/toolkit/a11y.h"
#include "program/toolkit/action_answer.h"
#include "program/toolkit/action_requests.h"
#include "program/toolkit/listview.h"
#include "program/toolkit/treeview.h"
#include "program/window/mywin.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/file_text.h"
#include "tests/support/log_lines.h"
#include "tests/support/gui/gui.h"
#include "tests/support/gui/logged_in.h"
#include "tests/support/route_fakes.h"

namespace {

namespace fs = std::filesystem;
using appglobals::g;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using testing_support::listing;
using testing_support::t1;
using testing_support::t3;
using testing_support::t5;
using namespace std::chrono_literals;

// What the comment menu reads from Reddit before it opens: whether the
// user moderates the subreddit listed last.
constexpr const char* kListedSubreddit = "held";
constexpr const char* kCommentMenuRead = "/r/held/about";

// ---- asking through AT-SPI

struct Request {
  std::string in;  // the list or tree; "" for anywhere
  std::string name;
  std::string action;
  int times = 1;
  std::string role;  // "" for any
  bool at_once = false;  // all the requests sent before the first answer
  int gap_ms = 0;        // a pause before each request after the first
  int index = -1;        // the action's number, asked for in place of its name
  bool direct = false;   // asked over the bus whatever the object offers
  int wait_ms = 0;       // how long the client looks for it while it is not there yet
  bool apart = false;    // with at_once, each sent on a connection of its own, as from as many clients
  int limit_ms = -1;     // with at_once or every_row, how long each waits for its answer before it fails
  bool every_row = false;  // every row of the list `in`, each asked once, all sent before the first answer
  // A reference taken now and asked later: `ready` is made once it is
  // found, and it is asked once as each of `go` is made (`go`.done after).
  fs::path ready;
  std::vector<fs::path> go;
};

struct Answer {
  bool found = false;
  std::vector<std::string> actions;
  std::vector<bool> answers;
  std::vector<std::string> errors;  // the errors some were answered with
};

// A client of this process asking for each request's action in turn; it
// runs on its own while this process handles events.
struct Asking {
  gui_test::Process client;
  fs::path result;
  Asking(gui_test::Process asking, fs::path answers) : client(std::move(asking)), result(std::move(answers)) {}
  Asking(Asking&& other) noexcept : client(std::exchange(other.client, {})), result(std::move(other.result)) {}
  // A test that stopped before the answers leaves no client waiting.
  ~Asking() { client.kill_now(); }
  bool done() const { return !client.running(); }
  // Waits for the client's end (handling events meanwhile): its answers.
  std::vector<Answer> answers() {
    std::optional<int> code = client.wait();
    EXPECT_EQ(code, std::optional<int>(0)) << client.err();
    std::vector<Answer> out;
    std::istringstream lines(test_text::read_bytes(result));
    for (std::string line; std::getline(lines, line);) {
      json j = json::parse(line);
      out.push_back({j.value("found", false), j.value("actions", std::vector<std::string>{}),
                     j.value("answers", std::vector<bool>{}), j.value("errors", std::vector<std::string>{})});
    }
    return out;
  }
};

json planned(const Request& r) {
  if (r.every_row) return {{"each_row_of", r.in}, {"action", r.action}, {"gap_ms", r.gap_ms}, {"limit_ms", r.limit_ms}};
  json one = {{"name", r.name}, {"action", r.action}, {"times", r.times}};
  if (!r.in.empty()) one["in"] = r.in;
  if (!r.role.empty()) one["role"] = r.role;
  if (r.at_once) one["at_once"] = true;
  if (r.gap_ms > 0) one["gap_ms"] = r.gap_ms;
  if (r.index >= 0) one["index"] = r.index;
  if (r.direct) one["direct"] = true;
  if (r.wait_ms > 0) one["wait_ms"] = r.wait_ms;
  if (r.apart) one["apart"] = true;
  if (r.limit_ms >= 0) one["limit_ms"] = r.limit_ms;
  if (!r.go.empty()) {
    one["ready"] = r.ready.string();
    one["go"] = json::array();
    for (const fs::path& go : r.go) one["go"].push_back(go.string());
  }
  return one;
}

// `together`: each request once, all sent before the first answer, as a
// client sends what its user asks in a quick row. Of process `pid`.
Asking start_asking(const std::vector<Request>& requests, bool together = false, pid_t pid = getpid()) {
  static int n = 0;
  const fs::path folder = gui_test::scratch_folder() / ("ask-" + std::to_string(++n));
  fs::create_directories(folder);
  json plan = json::array();
  for (const Request& r : requests) plan.push_back(planned(r));
  if (together) plan = json::array({{{"together", plan}}});
  std::ofstream(folder / "plan.json") << plan.dump();
  return {gui_test::launch({.program = "/usr/bin/python3",
                            .args = {QUORVA_ATSPI_ACT, std::to_string(pid), (folder / "plan.json").string(),
                                     (folder / "result.jsonl").string()}}),
          folder / "result.jsonl"};
}

// A file for the client to wait on or make, in a folder of its own.
fs::path signal_file(const std::string& name) {
  static int n = 0;
  const fs::path folder = gui_test::scratch_folder() / ("signals-" + std::to_string(++n));
  fs::create_directories(folder);
  return folder / name;
}

// Lets a client holding a reference ask once more, and waits (handling
// events) until it has its answer.
bool ask_held(const fs::path& go) {
  std::ofstream{go};
  return gui_test::pump_until([&] { return fs::exists(go.string() + ".done"); });
}

// Asks and waits for the answers, handling events (and whatever the
// requests open) meanwhile.
std::vector<Answer> ask(const std::vector<Request>& requests) { return start_asking(requests).answers(); }

// A bound on a request's answer long enough that only what the request
// itself does answers it: for a test of what answers a request, not of
// when, on a machine however slow.
constexpr auto kUnhurried = std::chrono::milliseconds(20000);

// How often the program said `words`.
long times_said(const std::string& words) {
  std::vector<std::string> all = gui_test::spoken();
  return std::count(all.begin(), all.end(), words);
}

// The accessible states of the row named `row` in the list or tree named `in`.
std::vector<std::string> row_states(const std::string& in, const std::string& row) {
  gui_test::Node tree = gui_test::atspi_tree();
  const gui_test::Node* list = tree.find([&](const gui_test::Node& n) {
    return n.name == in && (n.role == "table" || n.role == "tree table" || n.role == "list" || n.role == "tree");
  });
  if (!list) return {"no list " + in};
  const gui_test::Node* cell = list->find([&](const gui_test::Node& n) { return n.name == row && n.role == "table cell"; });
  return cell ? cell->states : std::vector<std::string>{"no row " + row};
}

json comment(const std::string& id, const std::string& author, const std::string& body, json replies = "") {
  return t1(id, {{"author", author}, {"body", body}, {"link_id", "t3_p1"}, {"replies", replies}});
}

class AssistiveActions : public testing::Test {
 protected:
  void SetUp() override {
    gui_test::clear_spoken();
    testing_support::serve_tokens(server_);
    server_.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "alice"}}));
    server_.set_default("GET", "/r/test/about", FakeResponse::json(t5("test", {{"user_is_moderator", false}})));
    server_.set_default("GET", "/r/cats/about", FakeResponse::json(t5("cats", {{"user_is_moderator", false}})));
    json posts = json::array();
    for (const char* id : {"a", "b", "c", "d", "e"})
      posts.push_back(t3(id, {{"title", std::string("post ") + id}, {"author", "amy"}, {"subreddit", "test"}}));
    server_.set_default("GET", "/r/test/new", FakeResponse::json(listing(posts)));
    // p1's comments: amy's with a reply, then three more.
    json forest = json::array({comment("c1", "amy", "first", listing({comment("c1a", "bob", "reply one")})),
                               comment("c2", "cy", "second"), comment("c3", "dee", "third"),
                               comment("c4", "eve", "fourth")});
    json post = t3("p1", {{"title", "A post"}, {"selftext", "Hello"}, {"author", "poster"}, {"subreddit", "cats"},
                          {"num_comments", 5}, {"created", 1600000000.0}, {"edited", false}, {"saved", false}});
    server_.set_default("GET", "/comments/p1", FakeResponse::json(json::array({listing({post}), listing(forest)})));
    json third = t3("c", {{"title", "post c"}, {"selftext", "The body of post c, read when it opens."},
                          {"author", "amy"}, {"subreddit", "test"}, {"created", 1600000000.0}, {"edited", false}});
    server_.set_default("GET", "/comments/c", FakeResponse::json(json::array({listing({third}), listing({})})));
    for (const char* box : {"/message/unread", "/message/inbox", "/message/sent"})
      server_.set_default("GET", box, FakeResponse::json(listing({})));
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    // The home list a user starts with: "Paste post link." is its tenth row.
    gui_test::logged_in(session_, "alice", appglobals::default_homelist());
    w().home.setup_main();
  }
  void TearDown() override {
    answer_requests_within(kAnswerBound);
    w().navigator().clear();
    gui_test::pump_until([] { return loads_running() == 0 && actions_running() == 0; });
    g.reddit.set(nullptr);
    g.subr.set(std::nullopt);
    g.msp.set(false);
    g.postformat.set("%flair %title by %author");
  }
  static window::Mywin& w() { return gui_test::main_window(); }

  FakeServer server_;
  reddit::RedditPtr session_;
};

TEST_F(AssistiveActions, AHomeRowActsOnThatRowWithTheCursorOnIt) {
  ListView* list = w().home.homelist();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetItemText(9), "Paste post link.");
  gui_test::focus(list);
  list->Focus(0);
  std::vector<std::string> ran;
  long cursor = -1;
  testing_support::ThreadFake thread({.paste_post_link = [&] {
    ran.push_back("Paste post link.");
    cursor = list->GetFocusedItem();
  }});
  testing_support::DirectoryFake directory({.view_profile = [&] { ran.push_back("My Profile."); }});

  std::vector<Answer> answers = ask({{"Home.", "Paste post link.", "activate"}});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].answers, std::vector<bool>{true});
  EXPECT_TRUE(gui_test::pump_until([&] { return !ran.empty(); }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(ran, std::vector<std::string>{"Paste post link."});
  EXPECT_EQ(cursor, 9) << "the row acted on was not the cursor's when its action ran";
  EXPECT_EQ(list->GetFocusedItem(), 9);
  EXPECT_EQ(wxWindow::FindFocus(), list);
  // What a screen reader reads: the row asked for is the focused one.
  std::vector<std::string> states = row_states("Home.", "Paste post link.");
  EXPECT_NE(std::find(states.begin(), states.end(), "focused"), states.end()) << testing::PrintToString(states);
}

TEST_F(AssistiveActions, APostListRowActsOnThatPostWithTheCursorOnIt) {
  routes().listing->browse_sub(appglobals::PostSource{session_->subreddit("test"), std::nullopt, std::nullopt}, 6,
                               std::nullopt);
  // Five posts, "Load More." and "Back.".
  ASSERT_TRUE(gui_test::pump_until([&] {
    listing::PostListScreen* s = w().listing.post_list();
    return s && s->IsShown() && s->creddit()->GetItemCount() == 7;
  }));
  ListView* list = w().listing.post_list()->creddit();
  gui_test::focus(list);
  list->Focus(0);
  ASSERT_EQ(list->GetItemText(2), "post c by amy");
  // Named for its subreddit.
  const std::string name = accessible_name(list);
  std::vector<std::string> opened;
  long cursor = -1;
  testing_support::ThreadFake thread({.view_thread = [&](const reddit::SubmissionPtr& post, int) {
    opened.push_back(post ? post->id() : "none");
    cursor = list->GetFocusedItem();
  }});

  std::vector<Answer> answers = ask({{name, "post c by amy", "activate"}});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].answers, std::vector<bool>{true});
  EXPECT_TRUE(gui_test::pump_until([&] { return !opened.empty(); }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(opened, std::vector<std::string>{"c"});
  EXPECT_EQ(cursor, 2);
  EXPECT_EQ(list->GetFocusedItem(), 2);
  std::vector<std::string> states = row_states(name, "post c by amy");
  EXPECT_NE(std::find(states.begin(), states.end(), "focused"), states.end()) << testing::PrintToString(states);
}

TEST_F(AssistiveActions, ACommentRowActsOnThatCommentWithTheCursorOnIt) {
  w().thread.view_thread(session_->submission("p1"), 0);
  ASSERT_TRUE(gui_test::pump_until([&] {
    TreeView* tree = w().thread.comments();
    return tree && w().thread.postpanel() && w().thread.postpanel()->IsShown() &&
           tree->GetChildrenCount(tree->root()) >= 4;
  }));
  TreeView* tree = w().thread.comments();
  auto top = [&](std::size_t i) { return tree->GetNthChild(tree->root(), i); };
  const std::string third = tree->GetItemText(top(2)), first = tree->GetItemText(top(0));
  gui_test::focus(tree);
  tree->SelectItem(top(3));
  std::vector<std::string> shown;
  TreeView::Item cursor;
  testing_support::ItemsFake items({.show_text = [&](const reddit::ThingPtr& item) {
    shown.push_back(item ? item->id() : "none");
    cursor = tree->GetSelection();
  }});

  // Its activation: the comment opens.
  std::vector<Answer> answers = ask({{"Comments.", third, "activate"}});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].answers, std::vector<bool>{true});
  EXPECT_TRUE(gui_test::pump_until([&] { return !shown.empty(); }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(shown, std::vector<std::string>{"c3"});
  EXPECT_TRUE(cursor == top(2)) << "the cursor was on " << tree->GetItemText(cursor);
  EXPECT_TRUE(tree->GetSelection() == top(2));
  std::vector<std::string> states = row_states("Comments.", third);
  EXPECT_NE(std::find(states.begin(), states.end(), "focused"), states.end()) << testing::PrintToString(states);

  // Its other action, from another row: the comment opens its replies, with
  // the cursor on it.
  tree->SelectItem(top(3));
  ASSERT_FALSE(tree->IsExpanded(top(0)));
  answers = ask({{"Comments.", first, "expand or contract"}});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].answers, std::vector<bool>{true});
  EXPECT_TRUE(gui_test::pump_until([&] { return tree->IsExpanded(top(0)); }));
  EXPECT_TRUE(tree->GetSelection() == top(0)) << "the cursor is on " << tree->GetItemText(tree->GetSelection());
  EXPECT_EQ(tree->GetChildrenCount(top(0)), 1u);
  EXPECT_EQ(shown.size(), 1u) << "expanding opened a comment";
}

// ---- what a screen reader hears first on a screen a row opens

// What the program tells the accessibility bridge of text views, in the
// order it tells it: their text and caret changing and their taking the
// focus, each with the length of the view's text then.
class TextViewEvents {
 public:
  struct Event {
    std::string kind;  // "text", "caret" or "focus"
    GtkWidget* view;
    int length;
  };
  TextViewEvents() {
    self_ = this;
    for (const char* type : {"Gtk:AtkText:text-changed", "Gtk:AtkText:text-caret-moved", "Gtk:AtkObject:state-change"})
      listeners_.push_back(atk_add_global_event_listener(&TextViewEvents::heard, type));
  }
  ~TextViewEvents() {
    for (guint id : listeners_) atk_remove_global_event_listener(id);
    self_ = nullptr;
  }
  TextViewEvents(const TextViewEvents&) = delete;
  TextViewEvents& operator=(const TextViewEvents&) = delete;

  std::vector<Event> of(GtkWidget* view) const {
    std::vector<Event> out;
    for (const Event& e : events_)
      if (e.view == view) out.push_back(e);
    return out;
  }
  bool focused(GtkWidget* view) const {
    return std::any_of(events_.begin(), events_.end(),
                       [view](const Event& e) { return e.view == view && e.kind == "focus"; });
  }

 private:
  static gboolean heard(GSignalInvocationHint* hint, guint n, const GValue* params, gpointer) {
    GObject* object = n > 0 && G_VALUE_HOLDS_OBJECT(&params[0]) ? G_OBJECT(g_value_get_object(&params[0])) : nullptr;
    GtkWidget* view = object && GTK_IS_ACCESSIBLE(object) ? gtk_accessible_get_widget(GTK_ACCESSIBLE(object)) : nullptr;
    if (!self_ || !view || !GTK_IS_TEXT_VIEW(view)) return TRUE;
    std::string kind = g_signal_name(hint->signal_id);
    if (kind == "state-change") {
      if (n < 3 || std::string(g_value_get_string(&params[1])) != "focused" || !g_value_get_boolean(&params[2]))
        return TRUE;
      kind = "focus";
    } else {
      kind = kind == "text-caret-moved" ? "caret" : "text";
    }
    const int length = gtk_text_buffer_get_char_count(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)));
    self_->events_.push_back({kind, view, length});
    return TRUE;
  }
  static inline TextViewEvents* self_ = nullptr;
  std::vector<guint> listeners_;
  std::vector<Event> events_;
};

GtkWidget* text_view_of(wxTextCtrl* text) { return gtk_bin_get_child(GTK_BIN(text->GetHandle())); }

std::string described(const std::vector<TextViewEvents::Event>& events) {
  std::string out;
  for (const auto& e : events) out += e.kind + "(" + std::to_string(e.length) + ") ";
  return out;
}

// What a screen reader takes in of the first control of a screen: the
// control takes the focus with its text whole, and nothing of its caret or
// of a text in parts came before. A caret that moves in a control the
// screen reader finds focused by the time it reads the event makes it take
// the focus there without a word, and the focus event then changes
// nothing.
void expect_focused_with_its_text(const TextViewEvents& events, wxTextCtrl* text) {
  std::vector<TextViewEvents::Event> seen = events.of(text_view_of(text));
  auto focus = std::find_if(seen.begin(), seen.end(), [](const auto& e) { return e.kind == "focus"; });
  ASSERT_NE(focus, seen.end()) << described(seen);
  const int whole = static_cast<int>(text->GetLastPosition());
  EXPECT_GT(whole, 0);
  EXPECT_EQ(focus->length, whole) << "the focus came before the text: " << described(seen);
  for (auto e = seen.begin(); e != focus; ++e) {
    EXPECT_NE(e->kind, "caret") << "its caret moved before it had the focus: " << described(seen);
    EXPECT_EQ(e->length, whole) << "its text came in parts before it had the focus: " << described(seen);
  }
}

// The two ways a row is acted on: the key a user presses, and the action
// an assistive program asks for.
enum class Way { key, assistive };
const char* said(Way way) { return way == Way::key ? "by Return" : "through AT-SPI"; }

TEST_F(AssistiveActions, APostARowOpensTakesTheFocusWithItsTextWhole) {
  routes().listing->browse_sub(appglobals::PostSource{session_->subreddit("test"), std::nullopt, std::nullopt}, 6,
                               std::nullopt);
  ListView* list = nullptr;
  ASSERT_TRUE(gui_test::pump_until([&] {
    listing::PostListScreen* s = w().listing.post_list();
    list = s && s->IsShown() ? s->creddit() : nullptr;
    return list && list->GetItemCount() == 7;
  }));
  ASSERT_EQ(list->GetItemText(2), "post c by amy");
  const std::string name = accessible_name(list);
  for (Way way : {Way::key, Way::assistive}) {
    SCOPED_TRACE(said(way));
    TextViewEvents events;
    if (way == Way::key) {
      gui_test::focus(list);
      list->Focus(2);
      gui_test::press(WXK_RETURN);
    } else {
      std::vector<Answer> answers = ask({{name, "post c by amy", "activate"}});
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_EQ(answers[0].answers, std::vector<bool>{true});
    }
    thread::PostScreen* post = nullptr;
    ASSERT_TRUE(gui_test::pump_until([&] {
      post = dynamic_cast<thread::PostScreen*>(w().navigator().current());
      return post && events.focused(text_view_of(post->t1()));
    }));
    expect_focused_with_its_text(events, post->t1());
    ASSERT_TRUE(w().navigator().back());
    ASSERT_TRUE(gui_test::pump_until([&] { return list->IsShownOnScreen() && loads_running() == 0; }));
  }
}

TEST_F(AssistiveActions, ACommentARowOpensTakesTheFocusWithItsTextWhole) {
  w().thread.view_thread(session_->submission("p1"), 0);
  ASSERT_TRUE(gui_test::pump_until([&] {
    TreeView* tree = w().thread.comments();
    return tree && w().thread.postpanel() && w().thread.postpanel()->IsShown() &&
           tree->GetChildrenCount(tree->root()) >= 4 && loads_running() == 0;
  }));
  TreeView* tree = w().thread.comments();
  const TreeView::Item third = tree->GetNthChild(tree->root(), 2);
  const std::string row = tree->GetItemText(third);
  for (Way way : {Way::key, Way::assistive}) {
    SCOPED_TRACE(said(way));
    TextViewEvents events;
    if (way == Way::key) {
      gui_test::focus(tree);
      tree->SelectItem(third);
      gui_test::press(WXK_RETURN);
    } else {
      std::vector<Answer> answers = ask({{"Comments.", row, "activate"}});
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_EQ(answers[0].answers, std::vector<bool>{true});
    }
    items::CommentScreen* comment = nullptr;
    ASSERT_TRUE(gui_test::pump_until([&] {
      comment = dynamic_cast<items::CommentScreen*>(w().navigator().current());
      return comment && events.focused(text_view_of(comment->t1()));
    }));
    expect_focused_with_its_text(events, comment->t1());
    ASSERT_TRUE(w().navigator().back());
    ASSERT_TRUE(gui_test::pump_until([&] { return tree->IsShownOnScreen() && loads_running() == 0; }));
  }
}

// ---- one menu or dialog at a time

// Counts the popup menus that come and the most up at once, and closes
// each from inside its loop once `may_close` says so.
class Menus {
 public:
  explicit Menus(std::function<bool()> may_close) : may_close_(std::move(may_close)) {
    hook_ = g_signal_add_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), 0, &Menus::shown, this, nullptr);
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      for (GtkWidget* menu : up())
        if (gtk_widget_get_mapped(menu) && may_close_()) gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
    });
    timer_.Start(20);
  }
  ~Menus() { g_signal_remove_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), hook_); }
  Menus(const Menus&) = delete;
  Menus& operator=(const Menus&) = delete;
  int count() const { return count_; }
  std::size_t most_at_once() const { return most_; }
  // The requests still unanswered as each menu came: one answered before
  // its menu was up is not among them.
  const std::vector<int>& unanswered_at_show() const { return unanswered_; }
  // The popup menus shown now.
  static std::vector<GtkWidget*> up() {
    std::vector<GtkWidget*> out;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
      if (child && GTK_IS_MENU(child) && gtk_widget_get_visible(child)) out.push_back(child);
    }
    g_list_free(tops);
    return out;
  }

 private:
  // Before the menu is shown: those up already are the ones it opens in.
  static gboolean shown(GSignalInvocationHint*, guint, const GValue* params, gpointer data) {
    auto* self = static_cast<Menus*>(data);
    if (GTK_IS_MENU(g_value_get_object(&params[0]))) {
      ++self->count_;
      self->most_ = std::max(self->most_, up().size());
      self->unanswered_.push_back(action_requests_unanswered());
    }
    return TRUE;
  }
  std::function<bool()> may_close_;
  gulong hook_ = 0;
  wxTimer timer_;
  int count_ = 0;
  std::size_t most_ = 0;
  std::vector<int> unanswered_;
};

// The comment screen of the third comment of p1, shown.
items::CommentScreen* open_comment_screen(window::Mywin& w, const reddit::RedditPtr& session) {
  w.thread.view_thread(session->submission("p1"), 0);
  if (!gui_test::pump_until([&] {
        TreeView* tree = w.thread.comments();
        return tree && w.thread.postpanel() && w.thread.postpanel()->IsShown() &&
               tree->GetChildrenCount(tree->root()) >= 4 && loads_running() == 0;
      }))
    return nullptr;
  TreeView* tree = w.thread.comments();
  const auto* item = tree->item_data<reddit::ThingPtr>(tree->GetNthChild(tree->root(), 2));
  if (!item) return nullptr;
  routes().items->show_text(*item);
  items::CommentScreen* screen = nullptr;
  gui_test::pump_until([&] {
    screen = dynamic_cast<items::CommentScreen*>(w.navigator().current());
    return screen && screen->commentinfo()->GetItemCount() > 0 && loads_running() == 0;
  });
  return screen;
}

// "Comment Information." reads the comment's facts, then pops up the
// comment menu. Asked again while the read is still on its way: the first
// is still pending, and the second starts nothing; with time enough,
// neither is answered before the menu is up. Asked again once the menu is
// up: refused, as a click outside the menu is, and told.
TEST_F(AssistiveActions, CommentInformationAskedTwiceOpensOneMenu) {
  items::CommentScreen* screen = open_comment_screen(w(), session_);
  ASSERT_NE(screen, nullptr);
  answer_requests_within(kUnhurried);
  const Request info{"Comment Information.", u8(screen->commentinfo()->GetItemText(0)), "activate"};
  server_.set_default("GET", kCommentMenuRead,
                      FakeResponse::json(t5(kListedSubreddit, {{"user_is_moderator", false}})));
  for (bool menu_up : {false, true}) {
    SCOPED_TRACE(menu_up ? "asked again with the menu up" : "asked again while the menu's read is held");
    gui_test::clear_spoken();
    // A subreddit not read yet: the menu waits for its read.
    g.subr.set(appglobals::PostSource{session_->subreddit(kListedSubreddit), std::nullopt, std::nullopt});
    std::optional<Asking> again, first;
    // Closes the menu once it is up, after asking again from inside it
    // when that is the case, and once what was asked has been answered.
    Menus menus([&] {
      if (!menu_up) return first && first->done() && again && again->done();
      if (!again) again.emplace(start_asking({info}));
      return again->done();
    });
    std::vector<Answer> answers;
    if (!menu_up) {
      server_.hold("GET", kCommentMenuRead);
      first.emplace(start_asking({info}));
      ASSERT_TRUE(gui_test::pump_until([] { return action_requests_unanswered() == 1; }));
      // Asked again by a second client while the first waits, as a user
      // asks again.
      again.emplace(start_asking({info}));
      ASSERT_TRUE(gui_test::pump_until([] { return action_requests_unanswered() == 2; }));
      ASSERT_TRUE(gui_test::pump_posted());
      EXPECT_EQ(loads_running(), 1) << "the second request read the menu again";
      EXPECT_EQ(menus.count(), 0) << "the menu came before its read";
      EXPECT_FALSE(first->done()) << "answered before its menu was up";
      server_.release("GET", kCommentMenuRead);
      answers = first->answers();
      std::vector<Answer> second = again->answers();
      ASSERT_EQ(second.size(), 1u);
      ASSERT_EQ(answers.size(), 1u);
      answers[0].answers.insert(answers[0].answers.end(), second[0].answers.begin(), second[0].answers.end());
    } else {
      answers = ask({info});
    }
    ASSERT_TRUE(
        gui_test::pump_until([&] { return menus.count() >= 1 && Menus::up().empty() && loads_running() == 0; }));
    if (menu_up) {
      ASSERT_TRUE(again);
      std::vector<Answer> second = again->answers();
      ASSERT_EQ(second.size(), 1u);
      ASSERT_EQ(second[0].answers.size(), 1u);
      ASSERT_EQ(answers.size(), 1u);
      answers[0].answers.push_back(second[0].answers[0]);
      ASSERT_TRUE(gui_test::wait_spoken(kBehindMenu));
    }
    ASSERT_TRUE(gui_test::pump_posted());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].answers, (std::vector<bool>{true, !menu_up}));
    EXPECT_EQ(menus.count(), 1);
    EXPECT_EQ(menus.most_at_once(), 1u);
    EXPECT_EQ(menus.unanswered_at_show(), std::vector<int>{menu_up ? 1 : 2}) << "answered before its menu was up";
    EXPECT_EQ(times_said(kBehindMenu), menu_up ? 1 : 0);
    EXPECT_EQ(action_requests_waiting(), 0);
  }
}

TEST_F(AssistiveActions, ModeratorActionsAskedWhileTheCommentMenuIsUpIsRefusedAndTold) {
  server_.set_default("GET", "/r/cats/about", FakeResponse::json(t5("cats", {{"user_is_moderator", true}})));
  w().thread.view_thread(session_->submission("p1"), 0);
  ASSERT_TRUE(gui_test::pump_until([&] {
    TreeView* tree = w().thread.comments();
    auto* post = w().navigator().find<thread::PostScreen>();
    wxButton* moderate = post ? post->modbutton() : nullptr;
    return tree && tree->GetChildrenCount(tree->root()) >= 4 && moderate && moderate->IsShown() &&
           loads_running() == 0;
  }));
  TreeView* tree = w().thread.comments();
  gui_test::focus(tree);
  tree->SelectItem(tree->GetNthChild(tree->root(), 1));
  // From inside the comment menu's loop, once it is up: the post screen's
  // button, as a screen reader's user reaches it by its review keys.
  std::optional<Asking> asking;
  Menus menus([&] {
    if (!asking) asking.emplace(start_asking({{"", "Moderator Actions.", "click", 1, "push button"}}));
    return asking->done();
  });
  gui_test::press(WXK_MENU);
  ASSERT_TRUE(gui_test::pump_until([&] { return asking && asking->done() && Menus::up().empty(); }));
  std::vector<Answer> answers = asking->answers();
  ASSERT_TRUE(gui_test::wait_spoken(kBehindMenu));
  ASSERT_TRUE(gui_test::pump_until([&] { return loads_running() == 0 && action_requests_waiting() == 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].answers, std::vector<bool>{false}) << "refused, as a click behind the menu would be";
  EXPECT_EQ(menus.count(), 1) << "the moderator menu opened too";
  EXPECT_EQ(menus.most_at_once(), 1u);
  EXPECT_EQ(times_said(kBehindMenu), 1);
}

// ---- answered once what was asked for is done

// A screen of the test's own whose button reads a subreddit's facts from
// Reddit before it pops up a menu of one item, and says so when the read
// fails.
constexpr const char* kMenuReadFailed = "The menu could not be read.";

// Lays `screen` out with a button labelled `label` alone, the first to take
// the focus.
wxButton* button_alone_on(Screen* screen, const char* label) {
  auto* button = new wxButton(screen, wxID_ANY, label);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(button, 0, wxALL, 5);
  screen->SetSizer(sizer);
  screen->set_first_focus(button);
  return button;
}

struct ReadingScreen : Screen {
  wxButton* button;
  ReadingScreen(wxWindow* parent, reddit::RedditPtr session, std::string subreddit)
      : Screen(parent), button(button_alone_on(this, "Read, then a menu.")) {
    button->Bind(wxEVT_BUTTON, [session, subreddit](wxCommandEvent&) {
      load_for_current([session, subreddit] { return session->subreddit(subreddit)->user_is_moderator(); },
                       [](wxWindow& shown, bool) {
                         wxMenu menu;
                         menu.Append(wxID_ANY, "Only item.");
                         shown.PopupMenu(&menu);
                       },
                       [](wxWindow&, std::exception_ptr) { speak_outcome(kMenuReadFailed); });
    });
  }
};

// A control whose menu waits for a read from Reddit, given time enough:
// answered True once the menu is up, never while the read is on its way;
// False when the read fails, which is said, and no menu comes.
TEST_F(AssistiveActions, AControlWhoseMenuWaitsForAReadIsAnsweredOnceTheMenuIsUp) {
  struct Case {
    const char* what;
    const char* subreddit;
    FakeResponse read;
    bool read_ok;
  };
  const Case cases[] = {
      {"the read held, then answered", "heldmenu",
       FakeResponse::json(t5("heldmenu", {{"user_is_moderator", true}})), true},
      {"the read held, then failing", "brokenmenu", FakeResponse::text("down", 500), false},
  };
  answer_requests_within(kUnhurried);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gui_test::clear_spoken();
    const std::string read = std::string("/r/") + c.subreddit + "/about";
    server_.set_default("GET", read, c.read);
    server_.hold("GET", read);
    auto* screen = new ReadingScreen(&w(), session_, c.subreddit);
    w().navigator().push(screen);
    ASSERT_TRUE(gui_test::pump_until([&] { return screen->button->IsShownOnScreen(); }));
    std::optional<Asking> asking;
    // Closed once it is up and the request has been answered.
    Menus menus([&] { return asking && asking->done(); });
    asking.emplace(start_asking({{"", "Read, then a menu.", "click", 1, "push button", true}}));
    ASSERT_TRUE(gui_test::wait_held(server_));
    ASSERT_TRUE(gui_test::pump_until([] { return action_requests_unanswered() == 1; }));
    EXPECT_FALSE(asking->done()) << "answered while its read was on its way";
    server_.release("GET", read);
    std::vector<Answer> answers = asking->answers();
    ASSERT_TRUE(gui_test::pump_until(
        [] { return loads_running() == 0 && !gui_test::menu_shown() && action_requests_unanswered() == 0; }));
    ASSERT_TRUE(gui_test::pump_posted());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].errors, std::vector<std::string>{});
    EXPECT_EQ(answers[0].answers, std::vector<bool>{c.read_ok});
    EXPECT_EQ(menus.count(), c.read_ok ? 1 : 0);
    if (c.read_ok) {
      EXPECT_EQ(menus.unanswered_at_show(), std::vector<int>{1}) << "answered before its menu was up";
    } else {
      EXPECT_EQ(times_said(kMenuReadFailed), 1);
    }
    w().navigator().close(screen);
    ASSERT_TRUE(gui_test::pump_posted());
  }
}

// Records, as each modal dialog titled `title` opens (before its loop
// runs), how many requests are still unanswered.
class DialogOpening : public wxModalDialogHook {
 public:
  explicit DialogOpening(std::string title) : title_(std::move(title)) { Register(); }
  ~DialogOpening() override { Unregister(); }
  const std::vector<int>& unanswered() const { return unanswered_; }

 protected:
  int Enter(wxDialog* dialog) override {
    if (u8(dialog->GetTitle()) == title_) unanswered_.push_back(action_requests_unanswered());
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}

 private:
  std::string title_;
  std::vector<int> unanswered_;
};

// "Report post." asked from the post menu of a post list row (Shift+F10),
// as a screen reader asks a menu item: its action runs once the menu has
// closed, and, given time enough, it is answered once its prompt is up,
// never before.
TEST_F(AssistiveActions, APostMenuItemIsAnsweredOnceItsPromptIsUp) {
  constexpr const char* kReportPrompt = "Please enter a summary of what you want to report about this item.";
  routes().listing->browse_sub(appglobals::PostSource{session_->subreddit("test"), std::nullopt, std::nullopt}, 6,
                               std::nullopt);
  ListView* list = nullptr;
  ASSERT_TRUE(gui_test::pump_until([&] {
    listing::PostListScreen* s = w().listing.post_list();
    list = s && s->IsShown() ? s->creddit() : nullptr;
    return list && list->GetItemCount() == 7 && loads_running() == 0;
  }));
  gui_test::focus(list);
  list->Focus(2);
  answer_requests_within(kUnhurried);
  std::optional<Asking> asking;
  // From inside the menu's loop, once it is up: its item, as the screen
  // reader's user reaches it.
  Menus menus([&] {
    if (!asking) asking.emplace(start_asking({{"", "Report post.", "click", 1, "menu item"}}));
    return false;
  });
  DialogOpening prompt(kReportPrompt);
  bool answered_while_up = false;
  gui_test::when_dialog<wxDialog>(kReportPrompt, [&](wxDialog* d) {
    answered_while_up = gui_test::pump_until([&] { return asking && asking->done(); });
    d->EndModal(wxID_CANCEL);
  });
  gui_test::press(WXK_F10, wxMOD_SHIFT);
  ASSERT_TRUE(gui_test::pump_until([&] {
    return asking && asking->done() && !gui_test::menu_shown() &&
           std::none_of(wxTopLevelWindows.begin(), wxTopLevelWindows.end(),
                        [](wxWindow* t) { return dynamic_cast<wxDialog*>(t) && t->IsShown(); });
  }));
  std::vector<Answer> answers = asking->answers();
  ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0 && action_requests_unanswered() == 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].answers, std::vector<bool>{true});
  EXPECT_EQ(menus.count(), 1);
  EXPECT_EQ(prompt.unanswered(), std::vector<int>{1}) << "answered before its prompt was up";
  EXPECT_TRUE(answered_while_up) << "answered only once its prompt had closed";
  EXPECT_EQ(server_.request_count("POST", "/api/report"), 0u) << "the prompt was cancelled";
}

// ---- answered in time, and by what the request itself opens

// Whether the program said something holding `words`.
bool said_in_part(const std::string& words) {
  std::vector<std::string> all = gui_test::spoken();
  return std::any_of(all.begin(), all.end(), [&](const std::string& s) { return s.find(words) != std::string::npos; });
}

constexpr const char* kBarsFailed = "I couldn't get the top and side bar items of this subreddit.";
constexpr const char* kWidgetsRead = "/r/test/api/widgets";
constexpr const char* kSubscriptionsRead = "/subreddits/mine/subscriber";

FakeResponse bar_items() {
  return FakeResponse::json({{"items", {{"w1", {{"kind", "textarea"}, {"shortName", "About"}, {"text", "Hello"}}}}},
                             {"layout", {{"topbar", {{"order", json::array()}}}, {"sidebar", {{"order", {"w1"}}}}}}});
}

// "test"'s post list, shown with its buttons, nothing read any more.
listing::PostListScreen* open_test_list(window::Mywin& w, const reddit::RedditPtr& session) {
  routes().listing->browse_sub(appglobals::PostSource{session->subreddit("test"), std::nullopt, std::nullopt}, 6,
                               std::nullopt);
  listing::PostListScreen* list = nullptr;
  gui_test::pump_until([&] {
    list = w.listing.post_list();
    return list && list->IsShown() && list->creddit()->GetItemCount() == 7 && list->buttons().size() >= 2 &&
           loads_running() == 0;
  });
  return list && list->IsShown() && gui_test::pump_posted() ? list : nullptr;
}

// A subreddit's "New Post." and "Top and side bar items.", which read from
// Reddit before their dialog or screen opens, asked over AT-SPI: answered
// True once what they open is up, or, while the read is held, before it
// answers (within the bound, as a screen reader's library waits); False
// when the read fails in time or goes stale in time. Only what the
// request's own read opens answers it: a dialog opened meanwhile, or
// another read failing, changes nothing of it. Asked again while the
// first waits, it is answered as soon, and reads once.
TEST_F(AssistiveActions, ARequestThatReadsFirstIsAnsweredInTimeByWhatItOpens) {
  enum class Meanwhile { nothing, unrelated_dialog, other_read_fails, list_left };
  enum class Opens { nothing, post_dialog, bars_screen };
  struct Case {
    const char* what;
    const char* button;
    const char* held;  // the read held until the answer has come; null for none
    std::chrono::milliseconds bound;
    Meanwhile meanwhile;
    bool read_fails;
    int times;  // asked, all before the first answer
    bool answer;
    Opens opens;
  };
  const Case cases[] = {
      {"New Post., its reads answered at once", "New Post.", nullptr, kAnswerBound, Meanwhile::nothing, false, 1, true,
       Opens::post_dialog},
      {"New Post., its subreddits' read held", "New Post.", kSubscriptionsRead, kAnswerBound, Meanwhile::nothing, false,
       1, true, Opens::post_dialog},
      {"the bars, their read held", "Top and side bar items.", kWidgetsRead, kAnswerBound, Meanwhile::nothing, false, 1,
       true, Opens::bars_screen},
      {"the bars, asked again while their read is held", "Top and side bar items.", kWidgetsRead, kAnswerBound,
       Meanwhile::nothing, false, 2, true, Opens::bars_screen},
      {"the bars, their read failing", "Top and side bar items.", nullptr, kUnhurried, Meanwhile::nothing, true, 1,
       false, Opens::nothing},
      {"the bars, a dialog opened and closed while their read is held, which then fails", "Top and side bar items.",
       kWidgetsRead, kUnhurried, Meanwhile::unrelated_dialog, true, 1, false, Opens::nothing},
      {"the bars, another read failing while theirs is held", "Top and side bar items.", kWidgetsRead, kUnhurried,
       Meanwhile::other_read_fails, false, 1, true, Opens::bars_screen},
      {"the bars, the list left while their read is held", "Top and side bar items.", kWidgetsRead, kUnhurried,
       Meanwhile::list_left, false, 1, false, Opens::nothing},
  };
  server_.set_default("GET", kSubscriptionsRead, FakeResponse::json(listing({t5("test")})));
  server_.set_default("GET", "/api/v1/test/post_requirements", FakeResponse::json(json::object()));
  server_.set_default("POST", "/r/test/api/flairselector", FakeResponse::json({{"choices", json::array()}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.set_default("GET", kWidgetsRead, bar_items());
    ASSERT_NE(open_test_list(w(), session_), nullptr);
    gui_test::clear_spoken();
    server_.clear_log();
    answer_requests_within(c.bound);
    if (c.read_fails) server_.set_default("GET", kWidgetsRead, FakeResponse::text("down", 500));
    int dialogs = 0;
    if (c.opens == Opens::post_dialog) {
      gui_test::when_dialog<wxDialog>("New post.", [&](wxDialog* d) {
        ++dialogs;
        d->EndModal(wxID_CANCEL);
      });
    }
    if (c.held) server_.hold("GET", c.held);
    Request asked{"", c.button, "click", c.times, "push button", true};
    Asking asking = start_asking({asked});

    if (c.held) {
      ASSERT_TRUE(gui_test::wait_held(server_));
      if (c.bound == kAnswerBound) {
        // Its answer comes while the read is still on its way.
        ASSERT_TRUE(gui_test::pump_until([&] { return asking.done(); }));
        EXPECT_EQ(server_.held(), 1u);
      } else {
        ASSERT_TRUE(gui_test::pump_until([] { return action_requests_unanswered() == 1; }));
      }
      if (c.meanwhile == Meanwhile::unrelated_dialog) {
        bool unanswered_while_up = false, closed = false;
        gui_test::when_dialog<wxDialog>("Unrelated.", [&](wxDialog* d) {
          unanswered_while_up = action_requests_unanswered() == 1;
          d->EndModal(wxID_CANCEL);
        });
        wxTheApp->CallAfter([&] {
          wxDialog d(&w(), wxID_ANY, "Unrelated.", wxDefaultPosition, wxSize(200, 100));
          d.ShowModal();
          closed = true;
        });
        ASSERT_TRUE(gui_test::pump_until([&] { return closed; }));
        EXPECT_TRUE(unanswered_while_up) << "answered by a dialog it did not open";
      } else if (c.meanwhile == Meanwhile::other_read_fails) {
        bool failed = false;
        // Beside theirs, as a menu's read of the same screen.
        LoadOptions beside = side_lane();
        beside.replaces = false;
        load_for_current([]() -> int { throw std::runtime_error("another read"); }, [](wxWindow&, int) {},
                         [&](wxWindow&, std::exception_ptr) { failed = true; }, beside);
        ASSERT_TRUE(gui_test::pump_until([&] { return failed; }));
        ASSERT_TRUE(gui_test::pump_posted());
        EXPECT_EQ(action_requests_unanswered(), 1) << "answered by another read's failure";
      } else if (c.meanwhile == Meanwhile::list_left) {
        ASSERT_TRUE(w().navigator().back());
        ASSERT_TRUE(gui_test::pump_posted());
      }
      server_.release("GET", c.held);
    }
    std::vector<Answer> answers = asking.answers();
    ASSERT_TRUE(gui_test::pump_until([&] {
      return loads_running() == 0 && action_requests_unanswered() == 0 &&
             (c.opens != Opens::post_dialog || dialogs > 0) &&
             (c.opens != Opens::bars_screen || dynamic_cast<listing::WidgetsScreen*>(w().shown_panel())) &&
             (!c.read_fails || said_in_part(kBarsFailed));
    }));
    ASSERT_TRUE(gui_test::pump_posted());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].errors, std::vector<std::string>{});
    EXPECT_EQ(answers[0].answers, std::vector<bool>(static_cast<std::size_t>(c.times), c.answer));
    EXPECT_EQ(dialogs, c.opens == Opens::post_dialog ? 1 : 0);
    if (c.opens != Opens::bars_screen) {
      EXPECT_EQ(dynamic_cast<listing::WidgetsScreen*>(w().shown_panel()), nullptr);
    }
    if (c.times > 1) {
      EXPECT_EQ(server_.request_count("GET", kWidgetsRead), 1u) << "asked again, it read again";
    }
    w().navigator().home();
    ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0; }));
  }
}

// A draft's row asked over AT-SPI: it waits, in a loop of its own, for
// what the new-post dialog needs, which is held. Answered before that read
// answers, True, and the dialog then opens.
TEST_F(AssistiveActions, ADraftRowWhoseDialogWaitsIsAnsweredInTimeAndItsDialogOpens) {
  constexpr const char* kRequirementsRead = "/api/v1/dogs/post_requirements";
  server_.set_default(
      "GET", "/api/v1/drafts",
      FakeResponse::json({{"drafts", {{{"id", "d-1"}, {"title", "A"}, {"body", "a"}, {"subreddit", "t5_dogs1"}},
                                      {{"id", "d-2"}, {"title", "B"}, {"body", "b"}, {"subreddit", "t5_dogs1"}}}},
                          {"subreddits", {{{"name", "t5_dogs1"}, {"display_name", "dogs"}}}}}));
  server_.set_default("GET", kRequirementsRead, FakeResponse::json(json::object()));
  server_.set_default("POST", "/r/dogs/api/flairselector", FakeResponse::json({{"choices", json::array()}}));
  w().home.run_reddit("Drafts.");
  ASSERT_TRUE(gui_test::pump_until([&] { return w().home.drafts() && w().home.drafts()->GetItemCount() == 3; }));
  ASSERT_TRUE(gui_test::pump_until([&] { return w().home.drafts()->IsShownOnScreen() && loads_running() == 0; }));
  std::string subject;
  gui_test::when_dialog<wxDialog>("New post.", [&](wxDialog* d) {
    if (auto* post = dynamic_cast<compose::PostDialog*>(d)) subject = u8(post->subject->GetValue());
    d->EndModal(wxID_CANCEL);
  });
  server_.hold("GET", kRequirementsRead);
  std::optional<Asking> asking;
  // From a timer, which runs in the loop the row's action waits in too:
  // the read is let go once the answer has come.
  std::optional<std::size_t> held_when_answered;
  wxTimer release;
  release.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (held_when_answered || !asking || !asking->done()) return;
    held_when_answered = server_.held();
    server_.release("GET", kRequirementsRead);
  });
  release.Start(20);
  asking.emplace(start_asking({{"Drafts.", "B", "activate", 1, "", true}}));
  ASSERT_TRUE(gui_test::pump_until([&] { return held_when_answered && !subject.empty(); }));
  release.Stop();
  EXPECT_EQ(held_when_answered, std::optional<std::size_t>(1)) << "answered only once its read had come";
  std::vector<Answer> answers = asking->answers();
  ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0 && action_requests_unanswered() == 0; }));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].errors, std::vector<std::string>{});
  EXPECT_EQ(answers[0].answers, std::vector<bool>{true});
  EXPECT_EQ(subject, "B") << "the draft asked for";
}

// A draft of no subreddit, whose row waits, in a loop of its own, for the
// user's subscriptions, which cannot be read: the wait answers nothing, the
// failure does, No, and it is said; no dialog opens.
TEST_F(AssistiveActions, ADraftRowWhoseWaitFailsIsAnsweredNo) {
  server_.set_default("GET", "/api/v1/drafts",
                      FakeResponse::json({{"drafts", {{{"id", "d-1"}, {"title", "Nowhere"}, {"body", "a"}}}},
                                          {"subreddits", json::array()}}));
  server_.set_default("GET", kSubscriptionsRead, FakeResponse::text("down", 500));
  w().home.run_reddit("Drafts.");
  ASSERT_TRUE(gui_test::pump_until([&] { return w().home.drafts() && w().home.drafts()->GetItemCount() == 2; }));
  ASSERT_TRUE(gui_test::pump_until([&] { return w().home.drafts()->IsShownOnScreen() && loads_running() == 0; }));
  gui_test::clear_spoken();
  answer_requests_within(kUnhurried);
  DialogOpening opening("New post.");
  std::vector<Answer> answers = ask({{"Drafts.", "Nowhere", "activate", 1, "", true}});
  ASSERT_TRUE(gui_test::pump_until([] { return said_in_part("I couldn't open your draft."); }));
  ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0 && action_requests_unanswered() == 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].errors, std::vector<std::string>{});
  EXPECT_EQ(answers[0].answers, std::vector<bool>{false});
  EXPECT_EQ(opening.unanswered(), std::vector<int>{}) << "a dialog opened";
}

// Stands in for the message box while it lives, keeping what each said.
struct BoxesShown {
  std::vector<std::string> messages;
  BoxesShown() {
    set_message_box_for_tests([this](const std::string& message, const std::string&, long) {
      messages.push_back(message);
      return wxOK;
    });
  }
  ~BoxesShown() { set_message_box_for_tests(nullptr); }
  BoxesShown(const BoxesShown&) = delete;
  BoxesShown& operator=(const BoxesShown&) = delete;
};

// A draft of no subreddit, for a user with no subscriptions: its row's
// action ends in a refusal, in a box or, where the user has boxes spoken,
// aloud, and opens nothing: answered No.
TEST_F(AssistiveActions, ADraftRowRefusedInABoxIsAnsweredNo) {
  constexpr const char* kNoSubscriptions = "You have no subscribed reddits.";
  server_.set_default("GET", "/api/v1/drafts",
                      FakeResponse::json({{"drafts", {{{"id", "d-1"}, {"title", "Nowhere"}, {"body", "a"}}}},
                                          {"subreddits", json::array()}}));
  server_.set_default("GET", kSubscriptionsRead, FakeResponse::json(listing({})));
  w().home.run_reddit("Drafts.");
  ASSERT_TRUE(gui_test::pump_until([&] { return w().home.drafts() && w().home.drafts()->GetItemCount() == 2; }));
  ASSERT_TRUE(gui_test::pump_until([&] { return w().home.drafts()->IsShownOnScreen() && loads_running() == 0; }));
  answer_requests_within(kUnhurried);
  for (bool aloud : {false, true}) {
    SCOPED_TRACE(aloud ? "said aloud" : "in a box");
    g.msp.set(aloud);
    gui_test::clear_spoken();
    BoxesShown boxes;
    DialogOpening opening("New post.");
    std::vector<Answer> answers = ask({{"Drafts.", "Nowhere", "activate", 1, "", true}});
    ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0 && action_requests_unanswered() == 0; }));
    ASSERT_TRUE(gui_test::pump_posted());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].errors, std::vector<std::string>{});
    EXPECT_EQ(answers[0].answers, std::vector<bool>{false}) << "a refusal answered Yes";
    if (aloud) {
      EXPECT_TRUE(said_in_part(kNoSubscriptions));
      EXPECT_EQ(boxes.messages.size(), 0u);
    } else {
      ASSERT_EQ(boxes.messages.size(), 1u);
      EXPECT_TRUE(boxes.messages[0].starts_with(kNoSubscriptions)) << boxes.messages[0];
    }
    EXPECT_EQ(opening.unanswered(), std::vector<int>{}) << "a dialog opened";
  }
}

// Counts the New Message dialogs that come, and closes every one but the
// first once it is on the screen, from inside its own loop; the first too
// once `may_close_first` says so.
class MessageDialogs {
 public:
  explicit MessageDialogs(std::function<bool()> may_close_first) : may_close_first_(std::move(may_close_first)) {
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      for (compose::message_dlg* d : up()) {
        if (std::find(seen_.begin(), seen_.end(), d) == seen_.end()) seen_.push_back(d);
        if (d->IsModal() && gtk_widget_get_mapped(static_cast<GtkWidget*>(d->GetHandle())) &&
            (d != seen_.front() || may_close_first_()))
          d->EndModal(wxID_CANCEL);
      }
    });
    timer_.Start(20);
  }
  std::size_t count() const { return seen_.size(); }
  static std::vector<compose::message_dlg*> up() {
    std::vector<compose::message_dlg*> out;
    for (wxWindow* top : wxTopLevelWindows)
      if (auto* d = dynamic_cast<compose::message_dlg*>(top); d && !d->IsBeingDeleted()) out.push_back(d);
    return out;
  }

 private:
  std::function<bool()> may_close_first_;
  wxTimer timer_;
  std::vector<wxWindow*> seen_;
};

AtkAction* action_of(wxWindow* control) {
  AtkObject* acc = gtk_widget_get_accessible(static_cast<GtkWidget*>(control->GetHandle()));
  return acc && ATK_IS_ACTION(acc) ? ATK_ACTION(acc) : nullptr;
}

TEST_F(AssistiveActions, AButtonAskedAgainBeforeItsActionHasEndedOpensOneDialog) {
  w().home.run_reddit("Inbox.");
  auto* inbox = w().navigator().find<inbox::InboxScreen>();
  ASSERT_NE(inbox, nullptr);
  ASSERT_TRUE(gui_test::pump_until([&] { return inbox->IsShown() && loads_running() == 0; }));
  wxWindow* button = nullptr;
  for (wxWindow* c : inbox->GetChildren())
    if (dynamic_cast<wxButton*>(c) && c->GetLabel() == "New message.") button = c;
  ASSERT_NE(button, nullptr);
  const Request new_message{"", "New message.", "click", 1, "push button"};
  const Request cancel{"New Message.", "Cancel.", "click", 1, "push button"};
  enum class Way { in_a_row, while_up, both_waiting };
  for (Way way : {Way::in_a_row, Way::while_up, Way::both_waiting}) {
    SCOPED_TRACE(way == Way::in_a_row   ? "asked twice in a row over AT-SPI"
                 : way == Way::while_up ? "asked again over AT-SPI while its dialog is up"
                                        : "asked twice before either has run, as two requests read at once come");
    // From the dialog's own loop, once it is the only one, as a screen
    // reader's requests come: (its button asked for again, then) the
    // dialog's Cancel, which closes it once everything asked before has run.
    gui_test::clear_spoken();
    std::vector<Answer> inside;
    bool asked_inside = false;
    MessageDialogs dialogs([&] { return asked_inside; });
    gui_test::when_dialog_if(
        [](wxDialog& d) { return dynamic_cast<compose::message_dlg*>(&d) && MessageDialogs::up().size() == 1; },
        "New Message.", [&](wxDialog&) {
          inside = way == Way::while_up ? ask({new_message, cancel}) : ask({cancel});
          asked_inside = true;
        });
    std::vector<bool> answers;
    if (way == Way::both_waiting) {
      // Both from one dispatch of the loop, as the bridge handles them.
      AtkAction* action = action_of(button);
      ASSERT_NE(action, nullptr);
      wxTheApp->CallAfter([&answers, action] {
        for (int i = 0; i < 2; ++i) answers.push_back(atk_action_do_action(action, 0));
      });
    } else {
      Request first = new_message;
      if (way == Way::in_a_row) {
        first.times = 2;
        first.at_once = true;
      }
      std::vector<Answer> asked = ask({first});
      ASSERT_EQ(asked.size(), 1u);
      answers = asked[0].answers;
    }
    ASSERT_TRUE(gui_test::pump_until([&] { return asked_inside && MessageDialogs::up().empty(); }));
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(dialogs.count(), 1u);
    ASSERT_EQ(answers.size(), way == Way::while_up ? 1u : 2u);
    EXPECT_TRUE(answers[0]) << "it ran";
    // Asked again at once, it joined the first (read in one dispatch) or
    // came once the dialog was up, behind it: answered as what happened.
    const bool refused = way == Way::in_a_row && !answers[1];
    if (way == Way::both_waiting) {
      EXPECT_TRUE(answers[1]) << "it joined the first, which ran";
    }
    ASSERT_EQ(inside.size(), way == Way::while_up ? 2u : 1u);
    if (way == Way::while_up) {
      EXPECT_EQ(inside[0].answers, std::vector<bool>{false}) << "behind its own dialog";
    }
    EXPECT_EQ(inside.back().answers, std::vector<bool>{true}) << "the dialog's Cancel ran";
    EXPECT_EQ(times_said(kBehindDialog), way == Way::while_up || refused ? 1 : 0);
  }
}

// "New message." and "Mark all as read." asked at once, the second sent
// before the first's answer: the dialog the first opens drops the second,
// which is answered No and told, and never runs, in the dialog or after.
TEST_F(AssistiveActions, OfTwoRequestsAskedAtOnceOneTheDialogDropsIsAnsweredNoAndNeverRuns) {
  w().home.run_reddit("Inbox.");
  auto* inbox = w().navigator().find<inbox::InboxScreen>();
  ASSERT_NE(inbox, nullptr);
  ASSERT_TRUE(gui_test::pump_until([&] { return inbox->IsShown() && loads_running() == 0; }));
  std::optional<Asking> asking, again;
  // Once both are answered, from inside its loop: the one dropped asked
  // again behind it, then the dialog closed.
  MessageDialogs dialogs([&] {
    if (!asking || !asking->done()) return false;
    if (!again) again.emplace(start_asking({{"", "Mark all as read.", "click", 1, "push button"}}));
    return again->done();
  });
  asking.emplace(start_asking(
      {{"", "New message.", "click", 1, "push button"}, {"", "Mark all as read.", "click", 1, "push button"}}, true));
  ASSERT_TRUE(gui_test::pump_until(
      [&] { return again && again->done() && dialogs.count() == 1 && MessageDialogs::up().empty(); }));
  std::vector<Answer> answers = asking->answers();
  ASSERT_TRUE(gui_test::wait_spoken(kBehindDialog));
  ASSERT_TRUE(gui_test::pump_until([&] { return actions_running() == 0 && action_requests_waiting() == 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].answers, std::vector<bool>{true}) << "New message.";
  EXPECT_EQ(answers[1].answers, std::vector<bool>{false}) << "Mark all as read.";
  std::vector<Answer> asked_again = again->answers();
  ASSERT_EQ(asked_again.size(), 1u);
  EXPECT_EQ(asked_again[0].answers, std::vector<bool>{false}) << "Mark all as read., asked again behind the dialog";
  EXPECT_EQ(dialogs.count(), 1u);
  EXPECT_EQ(times_said(kBehindDialog), 1) << "dropped, then refused behind the same dialog: told twice";
  EXPECT_EQ(server_.request_count("POST", "/api/read_all_messages"), 0u) << "it ran after all";
}

// A control asked again from inside the loop of the dialog, prompt or popup
// menu it opened, as a user asks again while it is up: refused, as
// anything behind what is up is, told once, and nothing of it runs.
TEST_F(AssistiveActions, AControlAskedAgainWhileWhatItOpenedIsUpIsRefusedAndToldOnce) {
  struct Case {
    const char* what;
    std::function<std::optional<Request>()> show;  // its screen; the request
    const char* title;                             // its dialog's; null for a menu
    const char* said;
  };
  const Case cases[] = {
      {"a modal dialog",
       [&]() -> std::optional<Request> {
         w().home.run_reddit("Inbox.");
         auto* inbox = w().navigator().find<inbox::InboxScreen>();
         if (!inbox || !gui_test::pump_until([&] { return inbox->IsShown() && loads_running() == 0; }))
           return std::nullopt;
         return Request{"", "New message.", "click", 1, "push button"};
       },
       "New Message.", kBehindDialog},
      {"a prompt",
       [&]() -> std::optional<Request> {
         w().navigator().home();
         if (!gui_test::pump_until([&] { return w().home.homelist()->IsShownOnScreen(); })) return std::nullopt;
         if (!gui_test::focus(w().home.homelist())) return std::nullopt;
         return Request{"Home.", "Paste post link.", "activate"};
       },
       "Please paste the link of the post you wish to jump to.", kBehindDialog},
      {"a popup menu",
       [&]() -> std::optional<Request> {
         items::CommentScreen* screen = open_comment_screen(w(), session_);
         if (!screen) return std::nullopt;
         return Request{"Comment Information.", u8(screen->commentinfo()->GetItemText(0)), "activate"};
       },
       nullptr, kBehindMenu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Request> first = c.show();
    ASSERT_TRUE(first);
    ASSERT_TRUE(gui_test::pump_posted());
    gui_test::clear_spoken();
    Request again = *first;
    again.times = 2;
    // Asked again from inside its loop, then closed.
    std::vector<Answer> inside;
    bool asked_inside = false;
    std::optional<Asking> asking_inside;
    std::optional<Menus> menus;
    if (c.title) {
      gui_test::when_dialog<wxDialog>(c.title, [&](wxDialog* d) {
        inside = ask({again});
        asked_inside = true;
        d->EndModal(wxID_CANCEL);
      });
    } else {
      menus.emplace([&] {
        if (!asking_inside) asking_inside.emplace(start_asking({again}));
        return asking_inside->done();
      });
    }
    std::vector<Answer> answers = ask({*first});
    ASSERT_TRUE(gui_test::pump_until([&] {
      if (asking_inside && asking_inside->done() && !asked_inside) {
        inside = asking_inside->answers();
        asked_inside = true;
      }
      return asked_inside && !gui_test::menu_shown() &&
             std::none_of(wxTopLevelWindows.begin(), wxTopLevelWindows.end(), [](wxWindow* t) {
               return dynamic_cast<wxDialog*>(t) && t->IsShown();
             });
    }));
    ASSERT_TRUE(gui_test::pump_until([&] { return loads_running() == 0 && action_requests_waiting() == 0; }));
    ASSERT_TRUE(gui_test::pump_posted());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].answers, std::vector<bool>{true}) << "it ran";
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].answers, (std::vector<bool>{false, false})) << "behind what it opened";
    EXPECT_EQ(times_said(c.said), 1);
    if (menus) {
      EXPECT_EQ(menus->count(), 1) << "asked again, it opened its menu again";
    }
    EXPECT_FALSE(gui_test::menu_shown());
  }
}

// A screen of the test's own, with a list and a button that count what
// they do: "<prefix> rows." and "<prefix> button.".
struct CountingScreen : Screen {
  ListView* list;
  wxButton* button;
  int pressed = 0;
  std::vector<long> activated;
  std::function<void()> opening;  // what a row's opening costs the UI thread
  CountingScreen(wxWindow* parent, const std::string& prefix,
                 const std::vector<std::string>& rows = {"zero", "one", "two"})
      : Screen(parent), list(new ListView(this)), button(new wxButton(this, wxID_ANY, prefix + " button.")) {
    for (const std::string& row : rows) list->AppendItem(row);
    list->Focus(0);
    set_accessible_name(list, prefix + " rows.");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list, 1, wxEXPAND);
    sizer->Add(button, 0, wxALL, 5);
    SetSizer(sizer);
    set_first_focus(list);
    list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) {
      activated.push_back(e.GetIndex());
      if (opening) opening();
    });
    button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ++pressed; });
  }
};

// Covers the current screen with a screen of its own, and waits until it
// is the one shown; null when it never was.
CountingScreen* cover(window::Mywin& w, Screen* covered) {
  auto* over = new CountingScreen(&w, "Over");
  w.navigator().push(over);
  if (!gui_test::pump_until([&] { return over->IsShownOnScreen() && !covered->IsShown(); })) return nullptr;
  return gui_test::pump_posted() ? over : nullptr;
}

// A button of a screen that another now covers, asked through a
// reference a client took while its screen was shown: refused, told, and
// never pressed.
TEST_F(AssistiveActions, AButtonOfAScreenAnotherCoversIsRefusedAndToldAndNeverRuns) {
  auto* covered = new CountingScreen(&w(), "Covered");
  w().navigator().push(covered);
  ASSERT_TRUE(gui_test::pump_until([&] { return covered->button->IsShownOnScreen(); }));
  Request held{"", "Covered button.", "click", 1, "push button"};
  held.ready = signal_file("ready");
  held.go = {signal_file("go")};
  Asking asking = start_asking({held});
  ASSERT_TRUE(gui_test::pump_until([&] { return fs::exists(held.ready); }));
  ASSERT_NE(cover(w(), covered), nullptr);
  gui_test::clear_spoken();
  ASSERT_TRUE(ask_held(held.go[0]));
  std::vector<Answer> answers = asking.answers();
  ASSERT_TRUE(gui_test::pump_posted());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].answers, std::vector<bool>{false});
  EXPECT_EQ(answers[0].errors, std::vector<std::string>{});
  EXPECT_EQ(covered->pressed, 0) << "GTK clicked a button of a hidden screen";
  EXPECT_EQ(times_said(kNotThere), 1);
}

// A row of a list the user left, held by a client and asked: refused and
// told; asked again with nothing changed, refused in silence; asked after
// the user came back and left again, told again.
TEST_F(AssistiveActions, AHeldRowOfAListTheUserLeftIsToldGoneOnceEachTimeItIsLeft) {
  auto* held_screen = new CountingScreen(&w(), "Held");
  w().navigator().push(held_screen);
  ASSERT_TRUE(gui_test::pump_until([&] { return held_screen->list->IsShownOnScreen(); }));
  Request row{"Held rows.", "two", "activate"};
  row.ready = signal_file("ready");
  row.go = {signal_file("left"), signal_file("still"), signal_file("left-again")};
  Asking asking = start_asking({row});
  ASSERT_TRUE(gui_test::pump_until([&] { return fs::exists(row.ready); }));
  gui_test::clear_spoken();
  ASSERT_NE(cover(w(), held_screen), nullptr);
  ASSERT_TRUE(ask_held(row.go[0]));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(times_said(kNotThere), 1);
  ASSERT_TRUE(ask_held(row.go[1]));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(times_said(kNotThere), 1) << "the same refusal, told twice";
  // Back on it, then away again.
  ASSERT_TRUE(w().navigator().back());
  ASSERT_TRUE(gui_test::pump_until([&] { return held_screen->list->IsShownOnScreen(); }));
  ASSERT_NE(cover(w(), held_screen), nullptr);
  ASSERT_TRUE(ask_held(row.go[2]));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(times_said(kNotThere), 2) << "a refusal after the user came back and left again, in silence";
  std::vector<Answer> answers = asking.answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].answers, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(answers[0].errors, std::vector<std::string>{});
  EXPECT_TRUE(held_screen->activated.empty());
}

// A disabled button: refused, answered No, and the user hears that it is
// not available, once for a burst of requests; asked again with nothing
// changed, in silence at once, and heard again once its words have long
// been said, as a new gesture of the user's.
TEST_F(AssistiveActions, ADisabledControlIsRefusedAndToldItIsNotAvailable) {
  auto* screen = new CountingScreen(&w(), "Disabled");
  w().navigator().push(screen);
  ASSERT_TRUE(gui_test::pump_until([&] { return screen->button->IsShownOnScreen(); }));
  screen->button->Disable();
  Request held{"", "Disabled button.", "click", 1, "push button"};
  held.ready = signal_file("ready");
  held.go = {signal_file("again"), signal_file("later")};
  Asking asking = start_asking({held});
  ASSERT_TRUE(gui_test::pump_until([&] { return fs::exists(held.ready); }));
  gui_test::clear_spoken();

  std::vector<Answer> burst = ask({{"", "Disabled button.", "click", 3, "push button", true}});
  ASSERT_TRUE(gui_test::wait_spoken(kNotAvailable));
  const auto said = std::chrono::steady_clock::now();
  ASSERT_TRUE(gui_test::pump_posted());
  ASSERT_EQ(burst.size(), 1u);
  EXPECT_EQ(burst[0].answers, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(times_said(kNotAvailable), 1) << "a burst of requests";

  ASSERT_TRUE(ask_held(held.go[0]));
  ASSERT_TRUE(gui_test::pump_posted());
  // Only while its words may still be heard: a stalled machine may have
  // taken longer.
  if (std::chrono::steady_clock::now() - said < told_again_after(kNotAvailable)) {
    EXPECT_EQ(times_said(kNotAvailable), 1) << "asked again at once, told again";
  }
  ASSERT_TRUE(gui_test::pump_until(
      [&] { return std::chrono::steady_clock::now() - said >= told_again_after(kNotAvailable) + 100ms; }));
  const long before = times_said(kNotAvailable);
  ASSERT_TRUE(ask_held(held.go[1]));
  EXPECT_TRUE(gui_test::pump_until([&] { return times_said(kNotAvailable) == before + 1; }))
      << "asked again long after, in silence";
  std::vector<Answer> answers = asking.answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].answers, (std::vector<bool>{false, false}));
  EXPECT_EQ(screen->pressed, 0);
}

// ---- nothing dropped in silence, every request answered in time

// "Top and side bar items." of a subreddit's list, whose read is on its
// way when "New Post." reads for the same list (and then opens its
// dialog), or when another screen covers the list; pressed as a keyboard
// user does or asked by an assistive program. The user hears once that it
// will not open; its request is answered by what happened to it (No, or
// Yes when its bound came first: it had begun); the focus is on a control.
TEST_F(AssistiveActions, AReadDroppedForAnotherOrCoveredIsSaidAndAnsweredByWhatHappened) {
  enum class Then { new_post, covered };
  constexpr const char* kReplaced = "Top and side bar items will not open: you asked for something else.";
  constexpr const char* kCovered = "Top and side bar items will not open: you left its screen.";
  struct Case {
    const char* what;
    Way way;
    Then then;
    std::chrono::milliseconds bound;
    bool answer;
    const char* said;
  };
  const Case cases[] = {
      {"New Post. pressed next", Way::key, Then::new_post, kUnhurried, false, kReplaced},
      {"the list covered", Way::key, Then::covered, kUnhurried, false, kCovered},
      {"New Post. asked next", Way::assistive, Then::new_post, kUnhurried, false, kReplaced},
      {"the list covered", Way::assistive, Then::covered, kUnhurried, false, kCovered},
      {"the list covered once its bound has come", Way::assistive, Then::covered, kAnswerBound, true, kCovered},
  };
  server_.set_default("GET", kSubscriptionsRead, FakeResponse::json(listing({t5("test")})));
  server_.set_default("GET", "/api/v1/test/post_requirements", FakeResponse::json(json::object()));
  server_.set_default("POST", "/r/test/api/flairselector", FakeResponse::json({{"choices", json::array()}}));
  server_.set_default("GET", kWidgetsRead, bar_items());
  const Request bars{"", "Top and side bar items.", "click", 1, "push button"};
  const Request new_post{"", "New Post.", "click", 1, "push button"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(said(c.way)) + ", " + c.what);
    listing::PostListScreen* list = open_test_list(w(), session_);
    ASSERT_NE(list, nullptr);
    auto button = [list](const std::string& label) -> wxButton* {
      for (wxButton* b : list->buttons())
        if (u8(b->GetLabel()) == label) return b;
      return nullptr;
    };
    ASSERT_NE(button(bars.name), nullptr);
    ASSERT_NE(button(new_post.name), nullptr);
    gui_test::clear_spoken();
    answer_requests_within(c.bound);
    int dialogs = 0;
    if (c.then == Then::new_post) {
      gui_test::when_dialog<wxDialog>("New post.", [&](wxDialog* d) {
        ++dialogs;
        d->EndModal(wxID_CANCEL);
      });
    }
    server_.hold("GET", kWidgetsRead);
    std::optional<Asking> asking;
    if (c.way == Way::key) {
      ASSERT_TRUE(gui_test::focus(button(bars.name)));
      gui_test::press(WXK_RETURN);
    } else if (c.then == Then::new_post) {
      // Both sent before the first answer, as a user asks within a second.
      asking.emplace(start_asking({bars, new_post}, true));
    } else {
      Request alone = bars;
      alone.at_once = true;
      asking.emplace(start_asking({alone}));
    }
    if (c.way == Way::assistive && c.then == Then::new_post) {
      // Asked together, the second may replace the first before its read
      // has gone out: then it never reaches Reddit, and is said at once.
      ASSERT_TRUE(gui_test::pump_until([&] { return server_.held() == 1 || times_said(c.said) == 1; }));
    } else {
      ASSERT_TRUE(gui_test::wait_held(server_));
    }
    if (c.bound == kAnswerBound) {
      ASSERT_TRUE(gui_test::pump_until([&] { return asking->done(); }));
    }
    if (c.then == Then::covered) {
      ASSERT_NE(cover(w(), list), nullptr);
    } else {
      if (c.way == Way::key) {
        ASSERT_TRUE(gui_test::focus(button(new_post.name)));
        gui_test::press(WXK_RETURN);
      }
      ASSERT_TRUE(gui_test::pump_until([&] { return dialogs == 1; }));
    }
    server_.release("GET", kWidgetsRead);
    ASSERT_TRUE(gui_test::wait_spoken(c.said));
    std::vector<Answer> answers = asking ? asking->answers() : std::vector<Answer>{};
    ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0 && action_requests_unanswered() == 0; }));
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(times_said(c.said), 1);
    EXPECT_EQ(w().navigator().find<listing::WidgetsScreen>(), nullptr) << "the bars opened after all";
    EXPECT_EQ(dialogs, c.then == Then::new_post ? 1 : 0);
    // Once the window manager has handed the window back from the dialog.
    EXPECT_TRUE(gui_test::pump_until([] {
      wxWindow* focus = wxWindow::FindFocus();
      return focus && focus->IsShownOnScreen();
    })) << "the focus is on no control";
    if (asking) {
      ASSERT_EQ(answers.size(), c.then == Then::new_post ? 2u : 1u);
      EXPECT_EQ(answers[0].errors, std::vector<std::string>{});
      EXPECT_EQ(answers[0].answers, std::vector<bool>{c.answer}) << "the bars";
      if (c.then == Then::new_post) {
        EXPECT_EQ(answers[1].answers, std::vector<bool>{true}) << "New Post.";
      }
    }
    w().navigator().home();
    ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0; }));
  }
}

// A screen of the test's own whose button reads a subreddit's facts, then
// builds a dialog: the building takes the UI thread, handling no event,
// until `built` says it is done (a large dialog on a slow machine).
constexpr const char* kBuiltSlowly = "Built slowly.";
struct SlowDialogScreen : Screen {
  wxButton* button;
  std::function<bool()> built;
  bool built_in_time = false;
  SlowDialogScreen(wxWindow* parent, reddit::RedditPtr session)
      : Screen(parent), button(button_alone_on(this, "Read, then a dialog.")) {
    button->Bind(wxEVT_BUTTON, [this, session](wxCommandEvent&) {
      load_for_current([session] { return session->subreddit("test")->user_is_moderator(); },
                       [this](wxWindow& shown, bool) {
                         wxDialog dialog(&shown, wxID_ANY, kBuiltSlowly, wxDefaultPosition, wxSize(200, 100));
                         const auto limit = std::chrono::steady_clock::now() + gui_test::kLimit;
                         while (!built() && std::chrono::steady_clock::now() < limit)
                           std::this_thread::sleep_for(5ms);
                         built_in_time = built();
                         dialog.ShowModal();
                       });
    });
  }
};

// A request whose read comes back at once, and whose dialog then takes the
// UI thread across the request's bound: asked through libatspi, which
// gives up on a reply after its own limit, it is answered while the dialog
// is still being built.
TEST_F(AssistiveActions, ADialogBuiltAcrossTheBoundIsAnsweredWhileItIsBuilt) {
  auto* screen = new SlowDialogScreen(&w(), session_);
  w().navigator().push(screen);
  ASSERT_TRUE(gui_test::pump_until([&] { return screen->button->IsShownOnScreen() && loads_running() == 0; }));
  bool closed = false;
  gui_test::when_dialog<wxDialog>(kBuiltSlowly, [&](wxDialog* d) {
    closed = true;
    d->EndModal(wxID_CANCEL);
  });
  std::optional<Asking> asking;
  screen->built = [&asking] { return asking && asking->done(); };
  asking.emplace(start_asking({{"", "Read, then a dialog.", "click", 1, "push button"}}));
  ASSERT_TRUE(gui_test::pump_until([&] { return closed; }));
  std::vector<Answer> answers = asking->answers();
  ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0 && action_requests_unanswered() == 0; }));
  EXPECT_TRUE(screen->built_in_time) << "no answer came while the dialog was built";
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].errors, std::vector<std::string>{}) << "libatspi gave up on the answer";
  EXPECT_EQ(answers[0].answers, std::vector<bool>{true});
}

// A hundred rows of one list asked for in one second, each row's opening
// costing the UI thread a moment: each request is answered within the
// limit libatspi waits for a reply (each call on the wire gives up after
// it), none waits behind the others' openings, and each row opens once.
TEST_F(AssistiveActions, AHundredRowsAskedInASecondAreEachAnsweredInTime) {
  constexpr int kRows = 100;
  // libatspi's own limit. A sanitizer's build runs the program and the
  // wakes of its threads several times slower on a loaded machine: there
  // each waits three times as long, which a request queued behind the
  // others' openings (some three seconds for the last) still overruns.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  constexpr int kLibatspiLimitMs = 3 * 800;
#else
  constexpr int kLibatspiLimitMs = 800;
#endif
  std::vector<std::string> rows;
  for (int i = 0; i < kRows; ++i) rows.push_back("row " + std::to_string(i));
  auto* screen = new CountingScreen(&w(), "Burst", rows);
  // What opening a post or a comment costs the UI thread.
  screen->opening = [] { std::this_thread::sleep_for(40ms); };
  w().navigator().push(screen);
  ASSERT_TRUE(gui_test::pump_until([&] { return screen->list->IsShownOnScreen(); }));
  Request every{"Burst rows.", "", "activate"};
  every.every_row = true;
  every.gap_ms = 10;
  every.limit_ms = kLibatspiLimitMs;
  std::vector<Answer> answers = ask({every});
  ASSERT_TRUE(gui_test::pump_until([&] { return screen->activated.size() >= kRows; }));
  ASSERT_TRUE(gui_test::pump_until([] { return action_requests_waiting() == 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].errors, std::vector<std::string>{}) << "a request not answered in time";
  EXPECT_EQ(answers[0].answers, std::vector<bool>(kRows, true));
  std::vector<long> opened = screen->activated;
  std::sort(opened.begin(), opened.end());
  std::vector<long> each(kRows);
  std::iota(each.begin(), each.end(), 0L);
  EXPECT_EQ(opened, each) << "a row opened twice, or not at all";
}

// "Exit." of the real program's account screen, asked over AT-SPI, once,
// or from two connections at once as two clients ask: the program ends
// inside the action, and each client has its answer first.
TEST(AssistiveExit, ExitIsAnsweredBeforeTheProgramEnds) {
  for (int connections : {1, 2}) {
    SCOPED_TRACE(std::to_string(connections) + " connections");
    const fs::path root = gui_test::scratch_folder() / ("exit-" + std::to_string(connections));
    gui_test::Launch launch;
    launch.resources = gui_test::copy_resources(root / "res");
    launch.home = root / "home";
    launch.env["XDG_RUNTIME_DIR"] = (root / "run").string();
    fs::create_directories(launch.home);
    fs::create_directories(root / "run");
    gui_test::Process program = gui_test::launch(launch);
    ASSERT_TRUE(gui_test::window_appears("Quorva For Reddit Version " + g.version.get() + ". By Tallowick."))
        << program.err();
    Request exit{"", "Exit.", "click", connections, "push button", true};
    // The second a few milliseconds after the first, as two clients ask at once.
    exit.apart = connections > 1;
    exit.gap_ms = 5;
    exit.wait_ms = 30000;
    Asking asking = start_asking({exit}, false, program.pid);
    std::vector<Answer> answers = asking.answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].errors, std::vector<std::string>{}) << "the program ended without answering";
    EXPECT_EQ(answers[0].answers, std::vector<bool>(static_cast<std::size_t>(connections), true));
    EXPECT_EQ(program.wait(), std::optional<int>(1)) << program.err();
  }
}

// ---- asking through ATK, in this process

// A window with a button that opens a modal dialog, which has a button of
// its own, and a second button; each counts its presses.
struct ModalWindow {
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "Assistive actions.", wxDefaultPosition, wxSize(300, 200));
  wxButton* opens = new wxButton(frame, wxID_ANY, "Open.", wxPoint(0, 0), wxSize(120, 40));
  wxButton* other = new wxButton(frame, wxID_ANY, "Other.", wxPoint(0, 60), wxSize(120, 40));
  wxDialog* dialog = nullptr;
  wxButton* inside = nullptr;
  int opened = 0, others = 0, insides = 0;
  bool other_ran_inside_dialog = false;
  // Runs from inside the dialog's loop once it is up.
  std::function<void()> while_open;

  ModalWindow() {
    opens->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      ++opened;
      wxDialog d(frame, wxID_ANY, "Modal.", wxDefaultPosition, wxSize(300, 200));
      dialog = &d;
      inside = new wxButton(&d, wxID_ANY, "Inside.");
      auto* sizer = new wxBoxSizer(wxVERTICAL);
      sizer->Add(inside, 0, wxALL, 10);
      d.SetSizer(sizer);
      inside->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ++insides; });
      if (while_open) gui_test::run_later(while_open, 50ms);
      d.ShowModal();
      dialog = nullptr;
      inside = nullptr;
    });
    other->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      ++others;
      if (dialog) other_ran_inside_dialog = true;
    });
    frame->Show();
  }
  ~ModalWindow() {
    frame->Destroy();
    gui_test::pump_posted();
  }
};

// Asked a moment before a dialog opens (two requests read at once, the
// first opening it): the second never runs, in the dialog or after it, and
// the user hears why, once.
TEST(AssistiveAction, ARequestWaitingWhenADialogOpensIsDroppedAndTold) {
  gui_test::clear_spoken();
  ModalWindow win;
  bool checked = false;
  win.while_open = [&] {
    EXPECT_EQ(action_requests_waiting(), 0) << "it still waits, to run once the dialog has closed";
    EXPECT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(win.others, 0) << "it ran inside the dialog";
    checked = true;
    win.dialog->EndModal(wxID_CANCEL);
  };
  ASSERT_TRUE(atk_action_do_action(action_of(win.opens), 0));
  ASSERT_TRUE(atk_action_do_action(action_of(win.other), 0));
  ASSERT_TRUE(gui_test::pump_until([&] { return checked && !win.dialog && action_requests_waiting() == 0; }));
  ASSERT_TRUE(gui_test::wait_spoken(kBehindDialog));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(win.opened, 1);
  EXPECT_EQ(win.others, 0) << "it ran once the dialog had closed";
  EXPECT_EQ(times_said(kBehindDialog), 1);
  // Asked again now, it runs.
  ASSERT_TRUE(atk_action_do_action(action_of(win.other), 0));
  EXPECT_TRUE(gui_test::pump_until([&] { return win.others == 1; }));
}

// Over AT-SPI, as a screen reader asks: a control behind a dialog, asked
// three times at once, is answered No each time and the user hears why
// once; an action the control does not have is answered No.
TEST(AssistiveAction, ARefusedRequestIsAnsweredNoAndToldOnce) {
  ASSERT_TRUE(answers_assistive_requests()) << "the accessibility bridge is not laid out as expected";
  gui_test::clear_spoken();
  ModalWindow win;
  std::vector<Answer> behind, unknown;
  bool checked = false;
  win.while_open = [&] {
    behind = ask({{"Assistive actions.", "Other.", "click", 3, "push button", true}});
    unknown = ask({{"Modal.", "Inside.", "click", 1, "push button", false, 0, 7}});
    checked = true;
    win.dialog->EndModal(wxID_CANCEL);
  };
  ASSERT_TRUE(atk_action_do_action(action_of(win.opens), 0));
  ASSERT_TRUE(gui_test::pump_until([&] { return checked && !win.dialog; }));
  ASSERT_TRUE(gui_test::wait_spoken(kBehindDialog));
  ASSERT_TRUE(gui_test::pump_posted());
  ASSERT_EQ(behind.size(), 1u);
  EXPECT_EQ(behind[0].answers, (std::vector<bool>{false, false, false}));
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].answers, std::vector<bool>{false}) << "an action it does not have";
  EXPECT_EQ(times_said(kBehindDialog), 1);
  EXPECT_EQ(win.others, 0);
  EXPECT_EQ(win.insides, 0);
}

TEST(AssistiveAction, WhileItsDialogIsUpAControlIsAskedAgainInVain) {
  ModalWindow win;
  struct Asked {
    bool opens, other, inside;
  } asked{};
  bool checked = false;
  win.while_open = [&] {
    // The dialog's own control runs in its loop; the control that opened
    // it is still running, and the window's other control is shut off.
    asked = {static_cast<bool>(atk_action_do_action(action_of(win.opens), 0)),
             static_cast<bool>(atk_action_do_action(action_of(win.other), 0)),
             static_cast<bool>(atk_action_do_action(action_of(win.inside), 0))};
    EXPECT_TRUE(gui_test::pump_until([&] { return win.insides > 0; }));
    EXPECT_TRUE(gui_test::pump_posted());
    checked = true;
    win.dialog->EndModal(wxID_CANCEL);
  };
  ASSERT_TRUE(atk_action_do_action(action_of(win.opens), 0));
  ASSERT_TRUE(gui_test::pump_until([&] { return checked; }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_FALSE(asked.opens) << "asked again while its own dialog is up: behind it, refused";
  EXPECT_FALSE(asked.other) << "a control the dialog shuts off is refused";
  EXPECT_TRUE(asked.inside);
  EXPECT_EQ(win.opened, 1);
  EXPECT_EQ(win.others, 0);
  EXPECT_EQ(win.insides, 1);
}

// A row of a list that is no longer shown (its screen was left, a stale
// reference of the screen reader's) is refused, never acted on.
TEST(AssistiveAction, ARowOfAHiddenListIsRefused) {
  window::Mywin& w = gui_test::main_window();
  auto* screen = new Screen(&w);
  auto* list = new ListView(screen, "Rows.");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(list, 1, wxEXPAND);
  screen->SetSizer(sizer);
  for (const char* row : {"zero", "one", "two"}) list->AppendItem(row);
  std::vector<long> activated;
  list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [&](wxListEvent& e) { activated.push_back(e.GetIndex()); });
  w.showpanel(screen);
  gui_test::focus(list);
  ASSERT_TRUE(gui_test::pump_until([&] { return list->IsShownOnScreen(); }));
  list->Focus(0);
  AtkObject* table = gtk_widget_get_accessible(gtk_bin_get_child(GTK_BIN(list->GetHandle())));
  ASSERT_NE(table, nullptr);
  // The row's cell, as the screen reader finds it among the table's children.
  AtkObject* two = nullptr;
  for (gint i = 0; i < atk_object_get_n_accessible_children(table) && !two; ++i) {
    AtkObject* child = atk_object_ref_accessible_child(table, i);
    const char* name = child ? atk_object_get_name(child) : nullptr;
    if (name && std::string(name) == "two") {
      two = child;
    } else if (child) {
      g_object_unref(child);
    }
  }
  ASSERT_TRUE(two && ATK_IS_ACTION(two));
  gint activate = -1;
  for (gint i = 0; i < atk_action_get_n_actions(ATK_ACTION(two)); ++i)
    if (std::string(atk_action_get_name(ATK_ACTION(two), i)) == "activate") activate = i;
  ASSERT_GE(activate, 0);
  list->Hide();
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(two), activate));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_TRUE(activated.empty());
  EXPECT_EQ(list->GetFocusedItem(), 0);
  // Shown again, the same row is acted on.
  list->Show();
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(two), activate));
  EXPECT_TRUE(gui_test::pump_until([&] { return !activated.empty(); }));
  EXPECT_EQ(activated, std::vector<long>{2});
  EXPECT_EQ(list->GetFocusedItem(), 2);
  g_object_unref(two);
  screen->Destroy();
  gui_test::pump_posted();
}

TEST(AssistiveAction, AskedAgainWhileWaitingItRunsOnce) {
  ModalWindow win;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(atk_action_do_action(action_of(win.other), 0));
  EXPECT_EQ(win.others, 0) << "it ran inside the request";
  EXPECT_TRUE(gui_test::pump_until([&] { return win.others > 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(win.others, 1);
  // Done, it can be asked again.
  EXPECT_TRUE(atk_action_do_action(action_of(win.other), 0));
  EXPECT_TRUE(gui_test::pump_until([&] { return win.others == 2; }));
}

// Answered as it ends, never before: once its action has run, or from the
// loop of the dialog it opened, while that is up; No for a control whose
// widget went before its turn came, which is told.
TEST(AssistiveAction, ARequestIsAnsweredWhenItIsOver) {
  gui_test::clear_spoken();
  // Only what each request does answers it: never the bound's thread.
  struct Unhurried {
    Unhurried() { answer_requests_within(kUnhurried); }
    ~Unhurried() { answer_requests_within(kAnswerBound); }
  } unhurried;
  ModalWindow win;
  std::optional<bool> other, opens, opens_while_up;
  auto answer_into = [](std::optional<bool>& into) { return [&into](bool done) { into = done; }; };
  // The dialog's loop answers it as it first turns, which a loaded machine
  // may reach after the hook's timer: the hook waits for the answer there.
  win.while_open = [&] {
    gui_test::pump_until([&] { return opens.has_value(); });
    opens_while_up = opens;
    win.dialog->EndModal(wxID_CANCEL);
  };
  take_request(ATK_OBJECT(action_of(win.other)), 0, answer_into(other));
  EXPECT_FALSE(other) << "answered before it ran";
  ASSERT_TRUE(gui_test::pump_until([&] { return other.has_value(); }));
  EXPECT_EQ(other, true);
  EXPECT_EQ(win.others, 1);
  take_request(ATK_OBJECT(action_of(win.opens)), 0, answer_into(opens));
  ASSERT_TRUE(gui_test::pump_until([&] { return win.opened == 1 && !win.dialog; }));
  EXPECT_EQ(opens_while_up, true) << "answered only once its dialog had closed";

  // Its widget destroyed before its turn comes.
  AtkAction* action = action_of(win.other);
  g_object_ref(action);
  std::optional<bool> gone;
  take_request(ATK_OBJECT(action), 0, answer_into(gone));
  win.other->Destroy();
  win.other = nullptr;
  ASSERT_TRUE(gui_test::pump_until([&] { return gone.has_value(); }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(gone, false);
  EXPECT_EQ(win.others, 1) << "it ran";
  EXPECT_EQ(times_said(kNotThere), 1);
  g_object_unref(action);
}

// What an action tells the user answers its request: No where it says No
// to what was asked (a spoken refusal, as a box), Yes where it says what
// it did.
TEST(AssistiveAction, ARequestWhoseActionSaysNoAloudIsAnsweredNo) {
  struct Unhurried {
    Unhurried() { answer_requests_within(kUnhurried); }
    ~Unhurried() { answer_requests_within(kAnswerBound); }
  } unhurried;
  gui_test::clear_spoken();
  ModalWindow win;
  struct Row {
    const char* said;
    void (*say)(const std::string&);
    bool answer;
  };
  const Row rows[] = {
      {"That cannot be opened.", &speak_refusal, false},
      {"Opened.", [](const std::string& text) { speak_outcome(text); }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.said);
    const std::string said = row.said;
    auto say = row.say;
    // Bound last, it runs instead of the count.
    win.other->Bind(wxEVT_BUTTON, [said, say](wxCommandEvent&) { say(said); });
    std::optional<bool> answer;
    take_request(ATK_OBJECT(action_of(win.other)), 0, [&answer](bool done) { answer = done; });
    ASSERT_TRUE(gui_test::pump_until([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, row.answer);
    EXPECT_TRUE(gui_test::wait_spoken(said));
  }
}

// A DoAction on an object that has no actions (a label): an error answers
// it, as for a method the object does not have, and GLib logs no critical
// (the harness fails the test on one).
TEST(AssistiveAction, AnObjectWithoutActionsIsAnsweredWithAnError) {
  ASSERT_TRUE(answers_assistive_requests()) << "the accessibility bridge is not laid out as expected";
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Labelled.", wxDefaultPosition, wxSize(300, 200));
  new wxStaticText(frame, wxID_ANY, "A label.");
  frame->Show();
  ASSERT_TRUE(gui_test::pump_until([&] { return frame->IsShownOnScreen(); }));
  Request label{"Labelled.", "A label.", "", 1, "label"};
  label.index = 0;
  label.direct = true;
  std::vector<Answer> answers = ask({label});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].answers, std::vector<bool>{});
  EXPECT_EQ(answers[0].errors, std::vector<std::string>{"org.freedesktop.DBus.Error.UnknownMethod"});
  frame->Destroy();
  gui_test::pump_posted();
}

// ---- the answer's place in the bridge

namespace detail = action_answer_detail;

void* fake_bridge_handler(void*, void*, void*) { return nullptr; }

// A page of the test's own, holding `rows` as a table from its start.
struct TablePage {
  std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* page = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  explicit TablePage(const std::vector<detail::BusMethod>& rows) {
    if (page != MAP_FAILED) std::memcpy(page, rows.data(), rows.size() * sizeof(detail::BusMethod));
  }
  ~TablePage() {
    if (page != MAP_FAILED) munmap(page, size);
  }
  detail::BusMethod* table() const { return static_cast<detail::BusMethod*>(page); }
};

// The answer goes only into a table of the rows expected that the process
// may write; any other is left as it was, its DoAction still the bridge's,
// and the log says once that refusals are answered True.
TEST(AssistiveAnswer, ATableNotAsExpectedIsLeftAsItWasAndLoggedOnce) {
  ASSERT_TRUE(answers_assistive_requests()) << "the bridge's own table did not take the answer at the start";
  auto* bridge = reinterpret_cast<void*>(&fake_bridge_handler);
  const std::vector<detail::BusMethod> expected = {
      {bridge, "GetDescription"}, {bridge, "GetName"},    {bridge, "GetLocalizedName"},
      {bridge, "GetKeyBinding"},  {bridge, "GetActions"}, {bridge, "DoAction"},
      {nullptr, nullptr}};
  // An address nothing may be read at, kept so for the whole test: freed,
  // the next page mapped would likely take its place.
  const std::size_t page_size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* unmapped = mmap(nullptr, page_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(unmapped, MAP_FAILED);
  static const char kData[] = "DoAction";  // not code
  auto with = [&](std::size_t row, detail::BusMethod value) {
    std::vector<detail::BusMethod> rows = expected;
    rows[row] = value;
    return rows;
  };
  struct Case {
    const char* what;
    std::vector<detail::BusMethod> rows;
    bool read_only;
    bool fit;
  };
  std::vector<detail::BusMethod> fewer = expected;
  fewer.erase(fewer.begin() + 2);
  std::vector<detail::BusMethod> more = expected;
  more.insert(more.end() - 1, {bridge, "GetDescription"});
  const Case cases[] = {
      {"as expected", expected, false, true},
      {"as expected, read-only", expected, true, false},
      {"a row fewer", fewer, false, false},
      {"a row more", more, false, false},
      {"no empty row after them", with(6, {bridge, "DoAction"}), false, false},
      {"a row of another name", with(5, {bridge, "DoActions"}), false, false},
      {"a name where nothing can be read", with(5, {bridge, static_cast<const char*>(unmapped)}), false, false},
      {"a handler that is not code", with(5, {const_cast<char*>(kData), "DoAction"}), false, false},
  };
  LogLines log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TablePage page(c.rows);
    ASSERT_NE(page.page, MAP_FAILED);
    if (c.read_only) {
      ASSERT_EQ(mprotect(page.page, page.size, PROT_READ), 0);
    }
    const std::vector<detail::BusMethod> before(page.table(), page.table() + c.rows.size());
    EXPECT_EQ(detail::unfit(page.table()) == nullptr, c.fit);
    // Fit or not, the answer is already in the bridge's: none goes in.
    EXPECT_FALSE(detail::answer_through(page.table()));
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(page.table()[i].handler, before[i].handler) << i;
      EXPECT_EQ(page.table()[i].name, before[i].name) << i;
    }
  }
  munmap(unmapped, page_size);
  EXPECT_EQ(log.count("the accessibility bridge's table of actions"), 1) << testing::PrintToString(log.take());
  EXPECT_TRUE(answers_assistive_requests());
}

}  // namespace
