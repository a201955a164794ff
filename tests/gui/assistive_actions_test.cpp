// What an assistive program asks a control to do is what happens, once.
// Through AT-SPI, as a screen reader or a switch-access tool asks it
// (tests/support/atspi_act.py, a client of this process over the bus): a
// row's "activate" acts on the row asked for wherever the cursor is, and
// the cursor is on that row when its action runs and after, on the home
// list, a post list and a comment tree (whose "expand or contract" moves
// the cursor too); "New message." asked twice, in a row or again while its
// dialog is up, opens one dialog. Through ATK in this process: a request
// never runs inside a modal dialog's loop that opened after it, a control
// a modal dialog shuts off is refused, and so is a row of a hidden list.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/timer.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/speech/speech.h"
#include "program/compose/message_dialog.h"
#include "program/core/action.h"
#include "program/core/routes.h"
#include "program/frame/screen.h"
#include "program/frame/loader.h"
#include "program/inbox/inbox_screen.h"
#include "program/listing/post_list_screen.h"
#include "program/toolkit/a11y.h"
#include "program/toolkit/listview.h"
#include "program/toolkit/treeview.h"
#include "program/window/mywin.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/file_text.h"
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

// ---- asking through AT-SPI

struct Request {
  std::string in;  // the list or tree; "" for anywhere
  std::string name;
  std::string action;
  int times = 1;
  std::string role;  // "" for any
  bool at_once = false;  // all the requests sent before the first answer
};

struct Answer {
  bool found = false;
  std::vector<std::string> actions;
  std::vector<bool> answers;
};

// Asks for each request's action in turn from a client of this process,
// which goes on handling events (and whatever the requests open) meanwhile.
std::vector<Answer> ask(const std::vector<Request>& requests) {
  static int n = 0;
  const fs::path folder = gui_test::scratch_folder() / ("ask-" + std::to_string(++n));
  fs::create_directories(folder);
  json plan = json::array();
  for (const Request& r : requests) {
    json one = {{"name", r.name}, {"action", r.action}, {"times", r.times}};
    if (!r.in.empty()) one["in"] = r.in;
    if (!r.role.empty()) one["role"] = r.role;
    if (r.at_once) one["at_once"] = true;
    plan.push_back(one);
  }
  std::ofstream(folder / "plan.json") << plan.dump();
  gui_test::Process client = gui_test::launch(
      {.program = "/usr/bin/python3",
       .args = {QUORVA_ATSPI_ACT, std::to_string(getpid()), (folder / "plan.json").string(),
                (folder / "result.jsonl").string()}});
  std::optional<int> code = client.wait();
  EXPECT_EQ(code, std::optional<int>(0)) << client.err();
  std::vector<Answer> out;
  std::istringstream lines(test_text::read_bytes(folder / "result.jsonl"));
  for (std::string line; std::getline(lines, line);) {
    json j = json::parse(line);
    out.push_back({j.value("found", false), j.value("actions", std::vector<std::string>{}),
                   j.value("answers", std::vector<bool>{})});
  }
  return out;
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
    speech::select("record:" + (gui_test::scratch_folder() / "assistive-speech").string());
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
    for (const char* box : {"/message/unread", "/message/inbox", "/message/sent"})
      server_.set_default("GET", box, FakeResponse::json(listing({})));
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    // The home list a user starts with: "Paste post link." is its tenth row.
    gui_test::logged_in(session_, "alice", appglobals::default_homelist());
    w().home.setup_main();
  }
  void TearDown() override {
    w().navigator().clear();
    gui_test::pump_until([] { return loads_running() == 0 && actions_running() == 0; });
    g.reddit.set(nullptr);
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
    EXPECT_EQ(answers, std::vector<bool>(way == Way::while_up ? 1 : 2, true)) << "every request is answered";
    ASSERT_EQ(inside.size(), way == Way::while_up ? 2u : 1u);
    for (const Answer& a : inside) EXPECT_EQ(a.answers, std::vector<bool>{true}) << "every request is answered";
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

TEST(AssistiveAction, ARequestNeverRunsInsideADialogThatOpenedAfterIt) {
  ModalWindow win;
  bool checked = false;
  win.while_open = [&] {
    // Up now: the request made before it waits outside.
    EXPECT_EQ(win.others, 0);
    EXPECT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(win.others, 0) << "it ran inside the dialog";
    checked = true;
    win.dialog->EndModal(wxID_CANCEL);
  };
  ASSERT_TRUE(atk_action_do_action(action_of(win.opens), 0));
  ASSERT_TRUE(atk_action_do_action(action_of(win.other), 0));
  EXPECT_TRUE(gui_test::pump_until([&] { return win.others > 0; }));
  EXPECT_TRUE(checked);
  EXPECT_EQ(win.opened, 1);
  EXPECT_EQ(win.others, 1);
  EXPECT_FALSE(win.other_ran_inside_dialog);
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
  EXPECT_TRUE(asked.opens) << "asked again while running: answered";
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

}  // namespace
