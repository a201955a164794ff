// How quickly the screens answer, in the real main window under Xvfb
// against a fake Reddit on this machine. Each figure is printed with a
// floor measured in the same run that does the same job's bare part, and
// the ratio of the two, so runs on different machines compare:
//  (a) the moderation log: a page of 100 from the server's answer to its
//      rows (floor: the same 100 texts into a plain list), and Down through
//      1,000 rows (floor: the same keys through a plain list of 1,000);
//  (b) the comment menu: from its key to the popup (floor: building the
//      same menu);
//  (c) the inbox: 100 items from the answer's bytes to rows (floor: reading
//      the same fields with simdjson and putting 100 rows into a tree);
//  (d) the longest stall of the UI thread while the new-post dialog posts
//      to a slow Reddit, and while the settings are saved with a new
//      dictionary (floor: the longest stall of an idle UI thread).
//
//   QUORVA_SOURCE_DIR=$PWD QUORVA_BUILD_DIR=$PWD/build tests/support/gui-session.sh build/screens_bench

#include <gtest/gtest.h>
#include <simdjson.h>
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/sizer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "appglobals/account_settings.h"
#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "platform/spell/spell.h"
#include "program/compose/post_dialog.h"
#include "program/toolkit/listview.h"
#include "program/items/menus.h"
#include "program/core/routes.h"
#include "program/frame/screen.h"
#include "program/toolkit/treeview.h"
#include "program/inbox/inbox_model.h"
#include "program/inbox/inbox_screen.h"
#include "program/moderation/mod_screen.h"
#include "program/settings/settings_form.h"
#include "program/thread/post_screen.h"
#include "program/window/mywin.h"
#include "tests/compose/compose_fixture.h"
#include "tests/moderation/mod_screen_fixture.h"
#include "tests/support/fake_moderation.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"

namespace {

using appglobals::g;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using testing_support::listing;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Keeps fractions of a millisecond, since a single cursor move or menu build can cost less than
// one.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes its own copy, so sorting leaves the caller's samples in the order they were taken. An even
// count gives the upper of the two middle values: {4, 1, 9, 2} sorts to {1, 2, 4, 9} and index 2
// gives 4. No samples give 0 rather than an index past the end.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A floor of zero prints a ratio of 0.0 instead of dividing by it, so that ratio means there was
// no usable floor, not that the job was free. The flush gets each line out even if a later test
// crashes the process.
void figure(const char* what, double value, double floor) {
  std::printf("%-60s %9.3f ms  floor %9.3f ms  ratio %7.1f\n", what, value, floor, floor > 0 ? value / floor : 0.0);
  std::fflush(stdout);
}

// The longest stall of the UI thread while it only handles events.
double idle_stall(Clock::duration length) {
  // The meter has to exist before the pumping starts, as it is read for what happened during it.
  gui_test::StallMeter meter;
  gui_test::pump_for(std::chrono::duration_cast<gui_test::Millis>(length));
  return static_cast<double>(meter.longest().count());
}

// A bare screen holding one plain list, for the floors.
class PlainScreen : public Screen {
 public:
  explicit PlainScreen(wxWindow* parent) : Screen(parent) {
    list = new ListView(this, "Plain.");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list, 1, wxEXPAND);
    SetSizer(sizer);
    set_first_focus(list);
  }
  // Owned by this screen as its child window, so the pointer must not be used once the screen is
  // destroyed.
  ListView* list;
};

// Down pressed `keys` times from row `from`: each key's cost from the
// list's char hook to its cursor on the next row.
std::vector<double> walk(ListView* list, long from, int keys) {
  // Held by shared_ptr because both handlers stay bound to the list after walk() returns;
  // references to locals would dangle at the next key or focus event.
  struct Walk {
    Clock::time_point key;
    std::vector<double> costs;
  };
  auto w = std::make_shared<Walk>();
  // The hook sees the key before the list acts on it, so the clock starts ahead of the list's own
  // work. Without Skip() the key would stop here and the cursor would never move.
  list->Bind(wxEVT_CHAR_HOOK, [w](wxKeyEvent& e) {
    w->key = Clock::now();
    e.Skip();
  });
  list->Bind(wxEVT_LIST_ITEM_FOCUSED, [w](wxListEvent& e) {
    w->costs.push_back(ms(Clock::now() - w->key));
    e.Skip();
  });
  gui_test::focus(list);
  list->Focus(from);
  gui_test::pump_for(50ms);
  // Placing the cursor on the first row can raise focus events too. Those have no key press behind
  // them, so their costs would be measured from an unset time; they are dropped before the first
  // real key.
  w->costs.clear();
  // One key at a time: the next is pressed only when the cursor has arrived, or else it would
  // overwrite the start time of a move still under way. From row 500 with 40 keys the cursor ends
  // on row 540, so the list needs at least 541 rows. A key that never lands ends the walk early,
  // and the result then holds fewer costs than keys.
  for (int i = 1; i <= keys; ++i) {
    gui_test::press(WXK_DOWN);
    if (!gui_test::pump_until([&] { return list->GetFocusedItem() == from + i; })) break;
  }
  return w->costs;
}

// ---- (a) the moderation log ----

class LogBench : public mod_test::ModScreenTest {};

TEST_F(LogBench, ALongLog) {
  std::vector<json> entries;
  for (int i = 0; i < 100; ++i) entries.push_back(testing_support::modaction(i % 2 ? "banuser" : "removelink", "modbob"));
  std::vector<double> shown;
  for (int round = 0; round < 5; ++round) {
    // Queued before the log is opened, so that the answer is waiting when the request comes. Each
    // of the five rounds uses up one such answer.
    server_.enqueue("GET", "/r/books/about/log", FakeResponse::json(listing(entries)));
    w().moderation.mod_inbox(session_->subreddit("books"));
    ASSERT_TRUE(gui_test::pump_until([&] { return cats() && cats()->IsShown(); }));
    gui_test::focus(cats());
    cats()->Focus(cats()->FindString("Log.", true));
    gui_test::press(WXK_RETURN);
    ASSERT_TRUE(gui_test::pump_until([&] { return rows().size() == 100; }));
    // Counted from the server's receipt of the newest log request, which back() picks out from
    // those of earlier rounds. The key press and the sending of the request are therefore left
    // out, while reading the answer and building the rows are in.
    shown.push_back(ms(Clock::now() - server_.requests("GET", "/r/books/about/log").back().received_at));
    // Back to the main screen, so that each round opens the moderation screen and its log anew.
    w().navigator().clear();
    w().home.setup_main();
  }

  std::vector<std::string> texts;
  for (int i = 0; i < 100; ++i) texts.push_back("removed link by mod" + std::to_string(i));
  auto* plain = new PlainScreen(&w());
  w().navigator().push(plain);
  std::vector<double> fill;
  for (int round = 0; round < 5; ++round) {
    // Emptied before the clock starts, so only the appending counts towards the floor.
    plain->list->DeleteAllItems();
    auto start = Clock::now();
    for (const auto& t : texts) plain->list->AppendItem(t);
    fill.push_back(ms(Clock::now() - start));
  }
  figure("log: a page of 100, server's answer to rows (median)", median(shown), median(fill));

  // A thousand rows, walked with the arrow keys, then the same in a plain list.
  plain->list->DeleteAllItems();
  for (int i = 0; i < 1000; ++i) plain->list->AppendItem("removed link by mod" + std::to_string(i));
  // The plain list is walked before the navigator is cleared, because its screen is still needed
  // here. Both walks use the same start row and number of keys, which makes their medians
  // comparable.
  std::vector<double> bare = walk(plain->list, 500, 40);
  w().navigator().clear();
  w().home.setup_main();
  w().moderation.mod_inbox(session_->subreddit("books"));
  ASSERT_TRUE(gui_test::pump_until([&] { return cats() && cats()->IsShown(); }));
  // The log is opened with an ordinary page of 100; the 1,000 rows are put into its list directly
  // afterwards, so no server paging is involved in the walk.
  server_.enqueue("GET", "/r/books/about/log", FakeResponse::json(listing(entries)));
  gui_test::focus(cats());
  cats()->Focus(cats()->FindString("Log.", true));
  gui_test::press(WXK_RETURN);
  ASSERT_TRUE(gui_test::pump_until([&] { return rows().size() == 100; }));
  std::vector<reddit::ThingPtr> many;
  std::vector<std::string> many_texts;
  for (int i = 0; i < 1000; ++i) {
    // An id is all these entries carry, as the row texts are handed over separately. The two
    // vectors run in parallel: entry i goes with text i.
    many.push_back(std::make_shared<reddit::ModAction>(session_, reddit::Value(json{{"id", std::to_string(i)}}), true));
    many_texts.push_back("removed link by mod" + std::to_string(i));
  }
  screen()->items().show(many, many_texts, "");
  // Started after the rows are handed over, so the call that fills the list is not counted as a
  // stall of the walk.
  gui_test::StallMeter stall;
  std::vector<double> costs = walk(items(), 500, 40);
  figure("log: Down on a list of 1000 rows (median)", median(costs), median(bare));
  std::printf("%-60s %9lld ms\n", "log: longest UI stall during the walk", static_cast<long long>(stall.longest().count()));
}

// ---- (b) the comment menu ----

json comment(const std::string& id, const std::string& author) {
  // The parent is the post itself, the same t3_p1 as the link, which makes this a top-level
  // comment and not a reply to another.
  return testing_support::t1(id, {{"author", author},
                                  {"body", "words"},
                                  {"link_id", "t3_p1"},
                                  {"parent_id", "t3_p1"},
                                  {"subreddit", "cats"},
                                  {"edited", false}});
}

// Signs in as "me" against a fake server and prepares a thread of two comments, one by amy and one
// by "me". The main window and the globals outlive each test, so whatever a test hangs on them has
// to be taken off in TearDown.
class MenuBench : public testing::Test {
 protected:
  void SetUp() override {
    testing_support::serve_tokens(server_);
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    g.reddit.set(session_);
    g.homelist.set({"Drafts."});
    g.log_ok.set(false);
    server_.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "me"}}));
    server_.set_default("GET", "/r/cats/about", FakeResponse::json(testing_support::t5("cats", {{"user_is_moderator", false}})));
    post_ = testing_support::t3("p1", {{"title", "A post"},
                                       {"selftext", "Hello"},
                                       {"author", "poster"},
                                       {"subreddit", "cats"},
                                       {"permalink", "/r/cats/comments/p1/a_post/"},
                                       {"num_comments", 2}});
    server_.set_default("GET", "/comments/p1",
                        FakeResponse::json(json::array({listing({post_}), listing({comment("c1", "amy"), comment("c2", "me")})})));
    w().home.setup_main();
  }
  void TearDown() override {
    // The test's hook captures its local variables by reference, and those are gone by now.
    // TearDown also runs after a failed assertion, so the hook is dropped on that path too.
    w().items.choose_for_tests = nullptr;
    w().navigator().clear();
    g.reddit.set(nullptr);
  }
  static window::Mywin& w() { return gui_test::main_window(); }

  // Declared before the session, so it is destroyed after it: the fixture's session never outlasts
  // the server it talks to.
  FakeServer server_;
  reddit::RedditPtr session_;
  json post_;
};

TEST_F(MenuBench, TheCommentMenu) {
  w().navigator().push(new PlainScreen(&w()));
  w().thread.view_thread(session_->objectify(reddit::Value(post_)), 0);
  // The tree does not exist until the thread screen has made it, hence the null check before
  // counting. Both comments must be in before one is selected.
  ASSERT_TRUE(gui_test::pump_until([&] { return w().thread.comments() && w().thread.comments()->GetChildrenCount(w().thread.comments()->root()) >= 2; }));
  TreeView* tree = w().thread.comments();
  tree->SelectItem(tree->GetNthChild(tree->root(), 0));
  std::vector<double> waits, floors;
  std::vector<items::Item> offered;
  for (int i = 0; i < 30; ++i) {
    bool asked = false;
    // Stands in for the popup: it keeps the items offered, which the floor below rebuilds, and
    // returns no choice, so no command is picked and the loop can ask again.
    w().items.choose_for_tests = [&](const std::vector<items::Item>& items) {
      offered = items;
      asked = true;
      return std::nullopt;
    };
    gui_test::focus(tree);
    gui_test::press(WXK_MENU);
    ASSERT_TRUE(gui_test::pump_until([&] { return asked; }));
    // The wait is the one the program recorded itself, so the polling of pump_until above adds
    // nothing to it.
    waits.push_back(ms(w().items.last_menu_wait));
    auto start = Clock::now();
    {
      // The inner block destroys the menu before the clock is read, so the floor covers taking it
      // down as well as building it.
      wxMenu menu;
      for (const items::Item& item : offered) menu.Append(w().command_id(items::command_name(item.action)), item.label);
    }
    floors.push_back(ms(Clock::now() - start));
  }
  figure("comment menu: key to popup (median)", median(waits), median(floors));
}

// ---- (c) the inbox ----

class InboxBench : public testing::Test {
 protected:
  void SetUp() override {
    testing_support::serve_tokens(server_);
    server_.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "me"}}));
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    g.reddit.set(session_);
    g.homelist.set({"Inbox.", "Drafts."});
    g.log_ok.set(false);
    w().home.setup_main();
  }
  void TearDown() override {
    w().navigator().clear();
    g.reddit.set(nullptr);
  }
  static window::Mywin& w() { return gui_test::main_window(); }
  // Null while no inbox screen is on the navigator, so it must be checked after opening one.
  inbox::InboxScreen* inbox() const { return w().navigator().find<inbox::InboxScreen>(); }
  TreeView* tree() const { return w().inbox.messagelist(); }

  FakeServer server_;
  reddit::RedditPtr session_;
};

TEST_F(InboxBench, AHundredItemsToRows) {
  std::vector<json> items;
  for (int i = 0; i < 100; ++i) {
    std::string n = std::to_string(i);
    // Odd numbers become private messages and even ones comment replies, 50 of each. Both kinds
    // carry subject, author and body, which the floor reads from every item without checking for a
    // missing field.
    items.push_back(i % 2 ? testing_support::t4("m" + n, {{"subject", "Subject " + n}, {"author", "amy"}, {"type", "unknown"},
                                                          {"dest", "me"}, {"new", true}, {"body", "Hello"}})
                          : testing_support::t1("c" + n, {{"subject", "comment reply"}, {"link_title", "Post " + n},
                                                          {"author", "zed"}, {"type", "comment_reply"}, {"dest", "me"},
                                                          {"new", true}, {"parent_id", "t1_p1"}, {"body", "Well said"}}));
  }
  // Turned into bytes once: the same text is served to the screen and parsed in every round, so
  // making the JSON is never timed.
  std::string body = listing(items).dump();
  server_.set_default("GET", "/message/unread", FakeResponse::text(body, 200, "application/json; charset=UTF-8"));
  w().home.run_reddit("Inbox.");
  ASSERT_TRUE(inbox());
  // Lets the screen's own first load put rows in before the timing begins.
  ASSERT_TRUE(gui_test::pump_until([&] { return tree()->GetChildrenCount(tree()->root()) >= 26; }));

  std::vector<double> costs, floors;
  simdjson::ondemand::parser parser;
  for (int round = 0; round < 10; ++round) {
    auto start = Clock::now();
    auto things = session_->objectify_listing(reddit::Value::parse(body));
    // Every round gives the same 100 ids to the same open screen, so the later rounds do not start
    // from an empty list.
    inbox()->add_page(inbox::plan_page(things));
    costs.push_back(ms(Clock::now() - start));

    // The floor: the same fields read and 100 rows put into a tree.
    TreeView bare(inbox(), "Bare.");
    // The clock restarts after the bare tree is made, and is read before the tree is destroyed at
    // the end of the round. Neither creating nor removing the control counts, only reading and
    // filling.
    start = Clock::now();
    // simdjson reads past the end of its input and so needs padding. This copy must live as long
    // as the document read from it, and its cost is part of the floor.
    simdjson::padded_string padded(body);
    auto doc = parser.iterate(padded);
    std::vector<std::string> rows;
    for (auto child : doc["data"]["children"].get_array()) {
      auto data = child["data"];
      // The views point into the parser's buffers, so the text is copied into a string of its own
      // before the next round reuses the parser.
      std::string row(std::string_view(data["subject"].get_string().value()));
      row += ", from ";
      row += std::string_view(data["author"].get_string().value());
      row += std::string_view(data["body"].get_string().value());
      rows.push_back(std::move(row));
    }
    for (const auto& r : rows) bare.AppendItem(bare.root(), r);
    floors.push_back(ms(Clock::now() - start));
  }
  figure("inbox: 100 items, answer's bytes to rows (median)", median(costs), median(floors));
}

// ---- (d) stalls ----

class PostStallBench : public compose_test::ComposeGui {};

TEST_F(PostStallBench, TheNewPostDialogPostingToASlowReddit) {
  // The post requirements and the submission are the slow answers; the flair choices come without
  // a delay.
  server.set_default("GET", "/api/v1/dogs/post_requirements",
                     FakeResponse::json({{"guidelines_text", nullptr}}).with_delay(gui_test::kSlowAnswer));
  server.set_default("POST", "/r/dogs/api/flairselector", FakeResponse::json({{"choices", json::array()}}));
  server.set_default("POST", "/api/submit",
                     FakeResponse::json({{"json", {{"data", {{"id", "p2"}}}}}}).with_delay(gui_test::kSlowAnswer));
  Routes::SubredditRows rows = {{session->subreddit("dogs"), "dogs"}};
  double longest = 0;
  Clock::duration took{};
  // Set up before the dialog is launched, because it has to run while the dialog is open. It
  // leaves its results in longest and took, which are read after the launch has returned.
  compose_test::when_shown<compose::PostDialog>([&](compose::PostDialog& d) {
    auto start = Clock::now();
    gui_test::StallMeter meter;
    d.subject->SetValue("Slow");
    compose_test::click(d.post_button);
    // Ends when the dialog closes or when the fixture has recorded something shown, so a post that
    // fails with a message does not wait for a close that never comes.
    gui_test::pump_until([&] { return !d.IsModal() || !shown.empty(); });
    longest = static_cast<double>(meter.longest().count());
    took = Clock::now() - start;
    // A dialog still open would keep its modal loop running, and the launch below would not
    // return.
    if (d.IsModal()) d.end();
  });
  routes().compose->launch_new_post(rows, 0, "", "", nullptr);
  // The idle thread is watched for as long as the posting took. A longer watch has more chances to
  // catch a long stall, so unequal lengths would tilt the ratio.
  figure("new post on a slow Reddit: longest UI stall", longest, idle_stall(took));
}

// Must agree with the owner and name given to multireddit() in SetUp, or the fake server has no
// answer for the feed.
constexpr const char* kMultiPath = "/api/multi/user/tester/m/QuorvaForRedditFeed";

class SettingsStallBench : public testing::Test {
 protected:
  void SetUp() override {
    testing_support::serve_tokens(server_);
    server_.set_default("GET", "/subreddits/mine/subscriber", FakeResponse::json(listing({testing_support::t5("cpp")})));
    server_.set_default("GET", kMultiPath,
                        FakeResponse::json({{"kind", "LabeledMulti"},
                                            {"data",
                                             {{"name", "QuorvaForRedditFeed"},
                                              {"owner", "tester"},
                                              {"path", "/user/tester/m/QuorvaForRedditFeed"},
                                              {"subreddits", json::array({{{"name", "cpp"}}})}}}}));
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    g.reddit.set(session_);
    g.stream.set(session_->multireddit("tester", "QuorvaForRedditFeed"));
    appglobals::reset_account_settings(g);
    g.homelist.set(appglobals::default_homelist());
    g.log_ok.set(false);
    g.accountname.set("tester");
    g.path.set(gui_test::data_folder().string());
    w().home.setup_main();
  }
  // Takes the fixture's session, feed and account out of the globals, which would otherwise carry
  // them into the next test after this server is gone.
  void TearDown() override {
    w().navigator().clear();
    g.reddit.set(nullptr);
    g.stream.set(nullptr);
    g.accountname.set(std::nullopt);
    appglobals::reset_account_settings(g);
  }
  static window::Mywin& w() { return gui_test::main_window(); }

  FakeServer server_;
  reddit::RedditPtr session_;
};

TEST_F(SettingsStallBench, SavingWithANewDictionary) {
  std::vector<double> stalls, floors;
  // The languages alternate, so each save after the first asks for a different dictionary from the
  // one just loaded. Saving the same one twice would not measure a change.
  for (const char* language : {"German", "English", "German", "English"}) {
    w().home.run_reddit("Program Settings.");
    settings_ui::SettingsScreen* screen = w().settings.settingspanel();
    ASSERT_TRUE(screen);
    // The screen's rows must have arrived first, or the work of loading them would fall into the
    // stall measured below.
    ASSERT_TRUE(gui_test::pump_until([&] { return screen->rstream()->GetItemCount() > 0; }));
    auto* dicts = dynamic_cast<ListView*>(screen->control("dict"));
    ASSERT_TRUE(dicts);
    for (long i = 0; i < dicts->GetItemCount(); ++i)
      if (dicts->GetItemText(i) == language) dicts->Focus(i);
    std::string code = std::string(language) == "German" ? "de" : "en";
    gui_test::focus(screen->pack());
    auto start = Clock::now();
    gui_test::StallMeter meter;
    gui_test::press(WXK_ESCAPE);
    // Both have to hold: the home panel is back, and the spell checker speaks the new language.
    // The checker may be null, hence the test before its use. Only the start of its language is
    // compared, so "de" also accepts a longer code such as "de_DE".
    ASSERT_TRUE(gui_test::pump_until([&] {
      return w().navigator().current() == w().home.homepanel() && g.spellchecker.get() &&
             g.spellchecker.get()->language().rfind(code, 0) == 0;
    }));
    stalls.push_back(static_cast<double>(meter.longest().count()));
    // The elapsed time is fixed before the idle watch begins, so each floor is taken over the
    // length of its own save.
    floors.push_back(idle_stall(Clock::now() - start));
  }
  figure("settings saved with a new dictionary: longest UI stall (median)", median(stalls), median(floors));
}

}  // namespace
