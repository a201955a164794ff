// The item-action dialogs driven as a user drives them, under Xvfb against
// the fake Reddit server: what they list and how the screen reader reads
// it, where the focus is, what each gives back for OK, Escape and the close
// box, and what Reddit received. Their Reddit calls must stay off the UI
// thread (a request made there ends the test).

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <optional>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/choosers/award_dialog.h"
#include "program/choosers/choosers.h"
#include "program/choosers/collection_dialog.h"
#include "program/choosers/crosspost_dialog.h"
#include "program/choosers/distinguish_dialog.h"
#include "program/choosers/flair_picker.h"
#include "program/choosers/userflair_dialog.h"
#include "program/toolkit/a11y.h"
#include "program/core/feedback.h"
#include "program/core/handback.h"
#include "program/toolkit/listview.h"
#include "program/window/mywin.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"

using namespace choosers;

namespace {

using appglobals::g;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using testing_support::listing;
using testing_support::t3;
using testing_support::t5;
using namespace std::chrono_literals;

// Collects the row texts from top to bottom, so one comparison checks contents, order and row
// count together. An empty list gives an empty vector.
std::vector<std::string> texts(const ListView* list) {
  std::vector<std::string> out;
  for (long i = 0; i < list->GetItemCount(); ++i) out.push_back(list->GetItemText(i));
  return out;
}

// Each pair is template id, then text. Starting from json::array() matters for choices({}): the
// reply then carries an empty "choices" array, where a default json value would have stayed null.
json choices(const std::vector<std::pair<std::string, std::string>>& id_text) {
  json c = json::array();
  for (const auto& [id, text] : id_text) c.push_back({{"flair_template_id", id}, {"flair_text", text}});
  return {{"current", json::object()}, {"choices", c}};
}

// User flair templates come as a bare array with "id" and "text", not wrapped in an object and not
// with the "flair_" keys that choices() uses.
json user_templates(const std::vector<std::pair<std::string, std::string>>& id_text) {
  json c = json::array();
  for (const auto& [id, text] : id_text) c.push_back({{"id", id}, {"text", text}, {"text_editable", false}});
  return c;
}

// Each row holds name, id, description and price, all as strings. Gold has two elements more than
// Silver, and its expected row text, "500 coins, Gold, Gives a week of Premium.", shows that they
// are ignored.
const json kAwards = json::parse(R"([
  ["Silver", "gid_1", "Shows the Silver Award.", "100"],
  ["Gold", "gid_2", "Gives a week of Premium.", "500", "more", "ignored"]
])");

// One recorded message box. The hook in SetUp receives the message before the caption, the reverse
// of the order kept here.
struct Box {
  std::string caption;
  std::string message;
};

// A logged-in session on a fake Reddit; message boxes are recorded and
// answered with OK.
class Choosers : public testing::Test {
 protected:
  // The token routes are served before the session is opened with its refresh token, and the
  // session is stored in the globals because launchers such as crosspost() are not passed one.
  void SetUp() override {
    gui_test::main_window();
    testing_support::serve_tokens(server_);
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    g.reddit.set(session_);
    g.msp.set(false);
    g.log_ok.set(false);
    // award_dlg() takes no arguments and lists what this table holds. Setting it again for each
    // test also undoes the empty table that one of the tests puts in.
    g.table.set(kAwards);
    // Returning wxOK straight away means no real box opens to wait for a key. The boxes are kept
    // in the order they were raised, which the tests check by index. The lambda captures this
    // fixture, so TearDown has to take it out again.
    set_message_box_for_tests([this](const std::string& message, const std::string& caption, long) {
      boxes_.push_back({caption, message});
      return wxOK;
    });
    // Forgets earlier speech, so that a wait for a sentence is not met by one spoken before the
    // test began.
    gui_test::clear_spoken();
  }
  // Both globals outlive the fixture: the hook would keep a dangling pointer to it, and the stored
  // session would outlast the server_ it talks to.
  void TearDown() override {
    set_message_box_for_tests(nullptr);
    g.reddit.set(nullptr);
  }

  // Subscriptions Zebra, apple and 2meirl, each with its link flairs.
  void serve_subscriptions() {
    // The server's order is deliberately not the order shown. The tests expect 2meirl, apple,
    // Zebra, which is a sort that ignores case; a plain byte sort would put Zebra before apple,
    // since 'Z' is 90 and 'a' is 97.
    server_.set_default("GET", "/subreddits/mine/subscriber",
                        FakeResponse::json(listing({t5("Zebra"), t5("apple"), t5("2meirl")})));
    // The three subreddits have two, one and no flairs, so the contents of the flair list tell
    // which subreddit it was filled for.
    server_.set_default("POST", "/r/2meirl/api/flairselector", FakeResponse::json(choices({{"m-1", "Meme"}, {"m-2", "OC"}})));
    server_.set_default("POST", "/r/apple/api/flairselector", FakeResponse::json(choices({{"a-1", "Fruit"}})));
    server_.set_default("POST", "/r/Zebra/api/flairselector", FakeResponse::json(choices({})));
    server_.set_default("POST", "/api/submit",
                        FakeResponse::json({{"json", {{"errors", json::array()}, {"data", {{"id", "new1"}}}}}}));
  }
  // Builds the post to be crossposted from the same kind of JSON that Reddit lists. Id "abc" of
  // kind t3 gives the fullname t3_abc seen later in the request. The dynamic cast would give null
  // if objectify made something other than a Submission.
  reddit::SubmissionPtr origin(const std::string& subreddit = "test") {
    return std::dynamic_pointer_cast<reddit::Submission>(
        session_->objectify(reddit::Value(t3("abc", {{"title", "The original"}, {"subreddit", subreddit}}))));
  }
  // Rows a, b and c with their user flair templates.
  Routes::SubredditRows moderated() {
    // The row numbers the tests pass to userflair() index the vector returned here: 0 is a with
    // one template, 1 is b with two, 2 is c with none.
    server_.set_default("GET", "/r/a/api/user_flair_v2", FakeResponse::json(user_templates({{"a-1", "Ant"}})));
    server_.set_default("GET", "/r/b/api/user_flair_v2",
                        FakeResponse::json(user_templates({{"b-1", "Bee"}, {"b-2", "Wasp"}})));
    server_.set_default("GET", "/r/c/api/user_flair_v2", FakeResponse::json(user_templates({})));
    // Only a and b get a route for assigning flair. With no template to pick in c, the tests
    // expect no assignment to be sent there.
    server_.set_default("POST", "/r/a/api/selectflair", FakeResponse::json({{"json", {{"errors", json::array()}}}}));
    server_.set_default("POST", "/r/b/api/selectflair", FakeResponse::json({{"json", {{"errors", json::array()}}}}));
    return {{session_->subreddit("a"), "a"}, {session_->subreddit("b"), "b"}, {session_->subreddit("c"), "c"}};
  }
  // The three descriptions cover one line, empty text and text with a line break, the cases the
  // description box has to show.
  std::vector<reddit::CollectionPtr> collections() {
    std::vector<reddit::CollectionPtr> out;
    for (json c : {json{{"collection_id", "c-1"}, {"title", "Best of"}, {"description", "The very best posts."}},
                   json{{"collection_id", "c-2"}, {"title", "Quiet"}, {"description", ""}},
                   json{{"collection_id", "c-3"}, {"title", "Series"}, {"description", "Part one\nPart two"}}})
      out.push_back(std::make_shared<reddit::Collection>(session_, reddit::Value(c), true));
    return out;
  }
  // The third flair has an id but no text. It can still be chosen, giving "f-empty", although the
  // screen reader test expects only "A" and "B" among the row names. Being static, the function
  // can be called from lambdas that capture nothing.
  static const std::vector<Routes::FlairTemplate>& link_flairs() {
    static const std::vector<Routes::FlairTemplate> t = {{"A", "f-A"}, {"B", "f-B"}, {"", "f-empty"}};
    return t;
  }

  // Works the button by focus and Space, as a keyboard user would, instead of calling its handler.
  // A failed ASSERT returns from this function only, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  static void press_button(wxWindow* button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->IsEnabled());
    gui_test::focus(button);
    gui_test::press(WXK_SPACE);
  }

  // Members are destroyed in reverse order, so session_ lets go of its reference before server_
  // goes away. Keep the server declared first.
  FakeServer server_;
  reddit::RedditPtr session_;
  std::vector<Box> boxes_;
};

// ---- what each chooser gives for OK, Escape and the close box ----

enum class End { ok, escape, close_box };

// The chooser name does two jobs: title_of() looks up the dialog title by it, and the test picks
// the launcher by it. A new chooser has to be added in both places.
struct ValueCase {
  const char* chooser;
  End end;
  std::string value;  // what the launcher gave, or what Reddit received
};

// Test names may hold only letters, digits and underscores, and GoogleTest advises against
// underscores, so they are removed: "award_dlg" closed by its box becomes "awarddlgCloseBox". The
// ends array is indexed by the enum value and must keep the order of End.
std::string value_case_name(const testing::TestParamInfo<ValueCase>& info) {
  static const char* const ends[] = {"OK", "Escape", "CloseBox"};
  std::string name = info.param.chooser;
  std::erase(name, '_');
  return name + ends[static_cast<int>(info.param.end)];
}

class ChooserValues : public Choosers, public testing::WithParamInterface<ValueCase> {
 protected:
  // The title of each chooser's dialog.
  static std::string title_of(const std::string& chooser) {
    static const std::map<std::string, std::string> titles = {
        {"choose_flair", "Please pick a flair."},
        {"distinguish_dlg", "Distinguish options."},
        {"collection_picker", "Collections."},
        {"award_dlg", "What award would you like to give?"},
        {"crosspost", "Crossposting."},
        {"userflair", "User Flair"},
    };
    // at() throws for a name that is not in the map, so a mistyped case fails at once instead of
    // waiting for a dialog with an empty title.
    return titles.at(chooser);
  }
};

// The handler for the dialog is set up before the launcher is called, because the launcher returns
// only when its modal dialog has ended. Each result is then folded into one string to compare with
// the case: "nothing" stands for no value or no request, and "not run" left in place means no
// launcher matched the name.
TEST_P(ChooserValues, EachEndingGivesItsValue) {
  const ValueCase& c = GetParam();
  std::string chooser = c.chooser;
  serve_subscriptions();
  Routes::SubredditRows rows = moderated();
  std::string given = "not run";
  bool stayed_until_ended = false;
  gui_test::when_dialog<wxDialog>(title_of(chooser), [&](wxDialog* d) {
    wxWindow* ok = d->FindWindow(wxID_OK);
    // The two dialogs that fetch flairs have their own button in place of OK. Waiting for
    // flairs_for() to reach row 0 comes first, since a press before then could find the button
    // disabled or send no flair.
    if (auto* x = dynamic_cast<crosspost_dlg*>(d)) {
      ASSERT_TRUE(gui_test::pump_until([x] { return x->flairs_for() == 0; }));
      ok = x->post_button;
    } else if (auto* u = dynamic_cast<userflair_dlg*>(d)) {
      ASSERT_TRUE(gui_test::pump_until([u] { return u->flairs_for() == 0; }));
      ok = u->assign_button;
    }
    // Noted just before the ending is sent and checked after the launcher returns. It stays false
    // if the handler did not run or left early at a failed ASSERT.
    stayed_until_ended = d->IsModal();
    switch (c.end) {
      case End::ok:
        if (dynamic_cast<collection_dlg*>(d)) {
          gui_test::press(WXK_RETURN);  // it has no OK: Enter on a row chooses
        } else {
          ASSERT_NO_FATAL_FAILURE(press_button(ok));
        }
        break;
      case End::escape:
        gui_test::press(WXK_ESCAPE);
        break;
      case End::close_box:
        // Sends the dialog a close event, as its close box would.
        d->Close();
        break;
    }
  });
  if (chooser == "choose_flair") {
    given = choose_flair(link_flairs()).value_or("nothing");
  } else if (chooser == "distinguish_dlg") {
    given = distinguish_dlg().value_or("nothing");
  } else if (chooser == "collection_picker") {
    given = collection_picker(collections()).value_or("nothing");
  } else if (chooser == "award_dlg") {
    auto a = award_dlg();
    // Puts all three fields in one string, so the untouched dialog is expected to give
    // "gid_1,named,''": first award, box unticked, empty message.
    given = a ? a->id + "," + (a->anonymous ? "anonymous" : "named") + ",'" + a->message + "'" : "nothing";
  } else if (chooser == "crosspost") {
    // The outcome is read from what the server received. Row 0 after sorting is 2meirl and its
    // first flair is m-1, hence "2meirl m-1"; Escape and the close box must leave no submit
    // request at all.
    crosspost(origin());
    auto posts = server_.requests("POST", "/api/submit");
    given = posts.empty() ? "nothing" : posts[0].form_value("sr") + " " + posts[0].form_value("flair_id");
  } else if (chooser == "userflair") {
    // Row 0 is subreddit a, whose only template is a-1, so OK is expected to send "a-1 to alice".
    userflair(rows, 0, "alice");
    auto sets = server_.requests("POST", "/r/a/api/selectflair");
    given = sets.empty() ? "nothing" : sets[0].form_value("flair_template_id") + " to " + sets[0].form_value("name");
  }
  EXPECT_TRUE(stayed_until_ended);
  EXPECT_EQ(given, c.value);
  // Nothing is left open.
  for (wxWindow* w : wxTopLevelWindows) {
    // The list of top-level windows also holds frames such as the main window, and a dialog that
    // has ended may still be in it while hidden, so only dialogs that are shown count.
    auto* d = dynamic_cast<wxDialog*>(w);
    EXPECT_FALSE(d && d->IsShown()) << "a dialog is still shown";
  }
}

// Six choosers with three endings each make 18 cases. Only OK gives something, namely the value of
// the first row in each chooser; Escape and the close box have to agree on "nothing".
INSTANTIATE_TEST_SUITE_P(
    Items, ChooserValues,
    testing::Values(ValueCase{"choose_flair", End::ok, "f-A"}, ValueCase{"choose_flair", End::escape, "nothing"},
                    ValueCase{"choose_flair", End::close_box, "nothing"},
                    ValueCase{"distinguish_dlg", End::ok, "yes"}, ValueCase{"distinguish_dlg", End::escape, "nothing"},
                    ValueCase{"distinguish_dlg", End::close_box, "nothing"},
                    ValueCase{"collection_picker", End::ok, "c-1"},
                    ValueCase{"collection_picker", End::escape, "nothing"},
                    ValueCase{"collection_picker", End::close_box, "nothing"},
                    ValueCase{"award_dlg", End::ok, "gid_1,named,''"}, ValueCase{"award_dlg", End::escape, "nothing"},
                    ValueCase{"award_dlg", End::close_box, "nothing"},
                    ValueCase{"crosspost", End::ok, "2meirl m-1"}, ValueCase{"crosspost", End::escape, "nothing"},
                    ValueCase{"crosspost", End::close_box, "nothing"},
                    ValueCase{"userflair", End::ok, "a-1 to alice"}, ValueCase{"userflair", End::escape, "nothing"},
                    ValueCase{"userflair", End::close_box, "nothing"}),
    value_case_name);

// ---- what the screen reader finds when each opens ----

TEST_F(Choosers, TheScreenReaderReadsEachDialogAndTheFocusStartsWhereItShould) {
  serve_subscriptions();
  Routes::SubredditRows rows = moderated();
  // One dialog to open and what assistive technology should find in it. The lists are matched by
  // accessible name, so a list with the right rows but the wrong name fails too.
  struct Case {
    const char* what;
    std::function<void()> open;
    std::function<bool(wxDialog*)> ready;
    std::map<std::string, std::vector<std::string>> lists;  // accessible name -> rows read
    std::string focused;                                    // accessible name of the focus
    std::string dialog;                                     // what the dialog is called
  };
  // For dialogs whose rows are there as soon as they open. The crosspost and user flair dialogs
  // fill their flairs from Reddit and have to be waited for instead.
  auto always = [](wxDialog*) { return true; };
  // These lambdas capture local variables by reference, which works because they are run in the
  // loop below, while rows is still alive. The user flair case opens on row 1, so its flairs must
  // be those of b.
  std::vector<Case> cases = {
      {"crosspost", [&] { crosspost(origin()); },
       [](wxDialog* d) { return static_cast<crosspost_dlg*>(d)->flairs_for() == 0; },
       {{"Subreddits.", {"2meirl", "apple", "Zebra"}}, {"Flairs.", {"Meme", "OC"}}}, "Subject.", "Crossposting."},
      {"user flair", [&] { userflair(rows, 1, "alice"); },
       [](wxDialog* d) { return static_cast<userflair_dlg*>(d)->flairs_for() == 1; },
       {{"Subreddits.", {"a", "b", "c"}}, {"Flairs.", {"Bee", "Wasp"}}}, "Subreddits.", "User Flair"},
      {"collections", [&] { collection_picker(collections()); }, always,
       {{"Collections.", {"Best of", "Quiet", "Series"}}}, "Collections.", "Collections."},
      {"award", [] { award_dlg(); }, always,
       {{"What award would you like to give?",
         {"100 coins, Silver, Shows the Silver Award.", "500 coins, Gold, Gives a week of Premium."}}},
       "What award would you like to give?", "What award would you like to give?"},
      {"link flair", [] { choose_flair(link_flairs()); }, always, {{"Please pick a flair.", {"A", "B"}}},
       "Please pick a flair.", "Please pick a flair."},
      {"distinction", [] { distinguish_dlg(); }, always, {{"Distinguish options.", {"yes", "admin", "special"}}},
       "Distinguish options.", "Distinguish options."},
  };
  for (const Case& c : cases) {
    gui_test::when_dialog<wxDialog>(c.dialog, [&](wxDialog* d) {
      // The accessibility tree is read once, further down, so the lists must be filled before
      // that. A snapshot taken earlier could lack the flair rows.
      EXPECT_TRUE(gui_test::pump_until([&] { return c.ready(d); })) << c.what;
      wxWindow* focus = wxWindow::FindFocus();
      ASSERT_NE(focus, nullptr) << c.what;
      EXPECT_EQ(accessible_name(focus), c.focused) << c.what;
      gui_test::Node tree = gui_test::atspi_tree();
      // Either role is accepted for the dialog's window, but it must carry the expected name and
      // be the active one, so that a window in the background does not pass for it.
      EXPECT_NE(tree.find([&](const gui_test::Node& n) {
        return (n.role == "frame" || n.role == "dialog") && n.name == c.dialog && n.has_state("active");
      }),
                nullptr)
          << c.what;
      for (const auto& [name, expected] : c.lists) {
        // The role depends on which control and toolkit present the list, so several are accepted;
        // the name decides which list it is.
        const gui_test::Node* list = tree.find([&](const gui_test::Node& n) {
          return (n.role == "table" || n.role == "list" || n.role == "list box" || n.role == "tree table") &&
                 n.name == name;
        });
        ASSERT_NE(list, nullptr) << c.what << ": " << name;
        EXPECT_EQ(list->row_names(), expected) << c.what << ": " << name;
      }
      // Comparing with an empty vector, rather than testing for emptiness, makes a failure print
      // the problems that were found.
      EXPECT_EQ(gui_test::accessibility_problems(tree), std::vector<std::string>{}) << c.what;
      // Ends the modal dialog so that open() below returns and the next case can start.
      gui_test::press(WXK_ESCAPE);
    });
    c.open();
  }
}

// ---- the crosspost dialog ----

TEST_F(Choosers, CrosspostRefillsTheFlairsForEachTargetAndSendsWhatIsShown) {
  serve_subscriptions();
  // The steps move through the list as 2meirl, apple, Zebra and back to apple. That covers a list
  // refilled with fewer flairs, one emptied, and one filled again from empty. What is posted must
  // match the last stop, not the first.
  gui_test::when_dialog<crosspost_dlg>("", [&](crosspost_dlg* d) {
    ASSERT_TRUE(gui_test::pump_until([d] { return d->flairs_for() == 0; }));
    EXPECT_EQ(texts(d->bmenu), (std::vector<std::string>{"2meirl", "apple", "Zebra"}));
    // A list control keeps the focused row and the selected row separately, so both are checked.
    EXPECT_EQ(d->bmenu->GetFocusedItem(), 0);
    EXPECT_TRUE(d->bmenu->IsSelected(0));
    EXPECT_EQ(u8(d->subject->GetValue()), "The original");
    EXPECT_EQ(texts(d->flairs), (std::vector<std::string>{"Meme", "OC"}));
    EXPECT_EQ(d->flairs->GetFocusedItem(), 0);
    // The first subreddit's flairs were fetched once while it opened.
    EXPECT_EQ(server_.request_count("POST", "/r/2meirl/api/flairselector"), 1u);

    gui_test::focus(d->bmenu);
    gui_test::press(WXK_DOWN);
    // flairs_for() tells which row the shown flairs belong to. Waiting for it, and not for a
    // number of rows, avoids reading the flairs of the previous subreddit.
    EXPECT_TRUE(gui_test::pump_until([d] { return d->flairs_for() == 1; }));
    EXPECT_EQ(texts(d->flairs), std::vector<std::string>{"Fruit"});
    EXPECT_EQ(d->flairs->GetFocusedItem(), 0);
    gui_test::press(WXK_DOWN);
    EXPECT_TRUE(gui_test::pump_until([d] { return d->flairs_for() == 2; }));
    EXPECT_EQ(d->flairs->GetItemCount(), 0);
    // With no rows there is no focused item, which the list reports as -1.
    EXPECT_EQ(d->flairs->GetFocusedItem(), -1);
    gui_test::press(WXK_UP);
    EXPECT_TRUE(gui_test::pump_until([d] { return d->flairs_for() == 1; }));
    // A new title, typed over the old one.
    gui_test::focus(d->subject);
    // In a text control -1, -1 selects everything, so the typed text replaces the old title
    // instead of being added to it.
    d->subject->SetSelection(-1, -1);
    gui_test::type_text("My title");
    ASSERT_NO_FATAL_FAILURE(press_button(d->post_button));
  });
  crosspost(origin());
  auto posts = server_.requests("POST", "/api/submit");
  ASSERT_EQ(posts.size(), 1u);
  // Row 1 is apple, and a-1 is its flair "Fruit". Seeing m-1 here would mean that the flair of the
  // first subreddit had been kept.
  EXPECT_EQ(posts[0].form_value("sr"), "apple");
  EXPECT_EQ(posts[0].form_value("title"), "My title");
  EXPECT_EQ(posts[0].form_value("flair_id"), "a-1");
  EXPECT_EQ(posts[0].form_value("crosspost_fullname"), "t3_abc");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, "Nice!");
  EXPECT_EQ(boxes_[0].message, "Your post was submitted!");
}

// post_in is the subreddit the post comes from. Neither refusal may reach Reddit, and both must
// leave the dialog open until Escape.
TEST_F(Choosers, CrosspostRefusesWhatCannotBePostedAndStaysOpen) {
  struct Case {
    const char* what;
    json subscriptions;
    std::string post_in;
    std::string caption;
    std::string message;
  };
  for (const Case& c : {
           Case{"no subscriptions", listing({}), "test", "Aw, Snap!", "You have no subscribed subreddits to post to."},
           Case{"the post's own subreddit, in another case", listing({t5("apple")}), "APPLE", "Aw, Snap!",
                "The subreddit you are trying to crosspost to is actually the same as the one the post originates in."},
       }) {
    // The common routes are set first and the subscriptions replaced afterwards; the other way
    // round, the three usual subreddits would come back.
    serve_subscriptions();
    server_.set_default("GET", "/subreddits/mine/subscriber", FakeResponse::json(c.subscriptions));
    boxes_.clear();
    bool open_after = false;
    gui_test::when_dialog<crosspost_dlg>("", [&](crosspost_dlg* d) {
      // Waits for the button and not for flairs_for() to be 0, because without subscriptions there
      // is no row 0 whose flairs could arrive.
      ASSERT_TRUE(gui_test::pump_until([d] { return d->post_button->IsEnabled(); }));
      if (d->reddits.empty()) {
        EXPECT_EQ(d->bmenu->GetFocusedItem(), -1) << c.what;
        EXPECT_EQ(d->flairs->GetItemCount(), 0) << c.what;
      }
      ASSERT_NO_FATAL_FAILURE(press_button(d->post_button));
      EXPECT_TRUE(gui_test::pump_until([&] { return !boxes_.empty(); })) << c.what;
      // Lets what was posted during the refusal run first, so that a dialog about to close would
      // have done so before IsModal() is read.
      EXPECT_TRUE(gui_test::pump_posted());
      open_after = d->IsModal();
      gui_test::press(WXK_ESCAPE);
    });
    // The second case has a post from "APPLE" and a target "apple", so the comparison has to
    // ignore case.
    crosspost(origin(c.post_in));
    EXPECT_TRUE(open_after) << c.what;
    ASSERT_EQ(boxes_.size(), 1u) << c.what;
    EXPECT_EQ(boxes_[0].caption, c.caption) << c.what;
    EXPECT_EQ(boxes_[0].message, c.message) << c.what;
    EXPECT_EQ(server_.request_count("POST", "/api/submit"), 0u) << c.what;
    // The server is shared by both rounds. Clearing its log makes the submit count of the next
    // round start from zero.
    server_.clear_log();
  }
}

TEST_F(Choosers, AFailedCrosspostIsReportedAndCanBeTriedAgain) {
  serve_subscriptions();
  // A queued answer is used once and before the default: the first submit gets status 500, the
  // second the success set in serve_subscriptions().
  server_.enqueue("POST", "/api/submit", FakeResponse::json({{"message", "Internal"}}, 500));
  bool open_after_failure = false;
  gui_test::when_dialog<crosspost_dlg>("", [&](crosspost_dlg* d) {
    ASSERT_TRUE(gui_test::pump_until([d] { return d->flairs_for() == 0; }));
    // An emptied title sends none: Reddit gets the post's own.
    d->subject->Clear();
    ASSERT_NO_FATAL_FAILURE(press_button(d->post_button));
    EXPECT_TRUE(gui_test::pump_until([&] { return !boxes_.empty(); }));
    EXPECT_TRUE(gui_test::pump_posted());
    open_after_failure = d->IsModal();
    // Both buttons must work again after the failure, and the chosen flair must still be focused,
    // or the second press could not repeat the same crosspost.
    EXPECT_TRUE(d->post_button->IsEnabled());
    EXPECT_TRUE(d->cancel_button->IsEnabled());
    EXPECT_EQ(d->flairs->GetFocusedItem(), 0);
    ASSERT_NO_FATAL_FAILURE(press_button(d->post_button));
  });
  crosspost(origin());
  EXPECT_TRUE(open_after_failure);
  ASSERT_EQ(boxes_.size(), 2u);
  // Only a part of the message is compared, so it may say more about the failure; the success
  // message is compared whole.
  EXPECT_NE(boxes_[0].message.find("Your post failed to be submitted!"), std::string::npos) << boxes_[0].message;
  EXPECT_EQ(boxes_[1].message, "Your post was submitted!");
  auto posts = server_.requests("POST", "/api/submit");
  ASSERT_EQ(posts.size(), 2u);
  for (const auto& p : posts) EXPECT_EQ(p.form_value("title"), "The original");
  // The flairs shown were sent; they were not fetched again.
  EXPECT_EQ(posts[1].form_value("flair_id"), "m-1");
  EXPECT_EQ(server_.request_count("POST", "/r/2meirl/api/flairselector"), 1u);
}

TEST_F(Choosers, CrosspostStaysResponsiveWhileRedditIsSlow) {
  serve_subscriptions();
  server_.set_default("GET", "/subreddits/mine/subscriber", FakeResponse::json(listing({t5("apple")})));
  server_.set_default("POST", "/api/submit",
                      FakeResponse::json({{"json", {{"errors", json::array()}, {"data", {{"id", "n"}}}}}}));
  // Reddit answers only when the test lets it: whatever the dialog does
  // meanwhile, a UI thread waiting for Reddit could not have done.
  std::optional<testing_support::HeldRoute> subscriptions, submit;
  // Must be in place before crosspost() is called, since the dialog asks for the subscriptions as
  // it opens.
  subscriptions.emplace(server_, "GET", "/subreddits/mine/subscriber");
  // Noted while the dialog is open and checked after it has ended. All four start false, so a
  // handler that stops early fails the checks.
  bool post_disabled_while_loading = false, loading_said_while_held = false;
  bool space_answered_while_held = false, escape_refused_while_posting = false;
  gui_test::when_dialog<crosspost_dlg>("Crossposting.", [&](crosspost_dlg* d) {
    post_disabled_while_loading = !d->post_button->IsEnabled();
    ASSERT_TRUE(server_.wait_held(1, gui_test::kLimit));
    EXPECT_TRUE(gui_test::wait_spoken("Loading your subscribed subreddits."));
    // The sentence has been spoken while the request is still held, so the UI thread cannot have
    // been waiting for its answer.
    loading_said_while_held = server_.held() == 1;
    subscriptions.reset();
    ASSERT_TRUE(gui_test::pump_until([d] { return d->flairs_for() == 0; }));
    submit.emplace(server_, "POST", "/api/submit");
    ASSERT_NO_FATAL_FAILURE(press_button(d->post_button));
    ASSERT_TRUE(gui_test::wait_held(server_));
    // The crosspost is under way: Cancel waits, and so do Post pressed
    // again (it keeps the focus, so it stays enabled) and Escape.
    ASSERT_TRUE(gui_test::pump_until([d] { return !d->cancel_button->IsEnabled(); }));
    EXPECT_EQ(wxWindow::FindFocus(), d->post_button);
    // The same sentence is expected after Space and again after Escape. Without clearing before
    // each key, the first one spoken could satisfy the second wait.
    gui_test::clear_spoken();
    gui_test::press(WXK_SPACE);
    EXPECT_TRUE(gui_test::wait_spoken("Please wait: your post is being submitted."));
    space_answered_while_held = server_.held() == 1;
    gui_test::clear_spoken();
    gui_test::press(WXK_ESCAPE);
    EXPECT_TRUE(gui_test::wait_spoken("Please wait: your post is being submitted."));
    // One held request, not two, also shows that pressing Post again did not send the crosspost
    // twice. The count of submits at the end confirms it.
    escape_refused_while_posting = d->IsModal() && server_.held() == 1;
    submit.reset();
    EXPECT_TRUE(gui_test::pump_until([&] { return !boxes_.empty(); }));
  });
  crosspost(origin());
  EXPECT_TRUE(post_disabled_while_loading);
  EXPECT_TRUE(loading_said_while_held) << "the UI thread waited for the subscriptions";
  EXPECT_TRUE(space_answered_while_held) << "the UI thread waited for the crosspost";
  EXPECT_TRUE(escape_refused_while_posting);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].message, "Your post was submitted!");
  EXPECT_EQ(server_.request_count("POST", "/api/submit"), 1u);
}

TEST_F(Choosers, ClosingTheCrosspostWhileItLoadsDropsTheLateAnswer) {
  serve_subscriptions();
  server_.set_default("GET", "/subreddits/mine/subscriber", FakeResponse::json(listing({t5("apple")})));
  testing_support::HeldRoute subscriptions(server_, "GET", "/subreddits/mine/subscriber");
  gui_test::when_dialog<crosspost_dlg>("", [&](crosspost_dlg*) {
    gui_test::press(WXK_ESCAPE);
  });
  crosspost(origin());
  // The answer comes after the dialog is gone, and goes nowhere.
  ASSERT_TRUE(server_.wait_held(1, gui_test::kLimit));
  // Counted while the answer is still held back, so a lower count afterwards can only follow from
  // its release. Without that wait, the checks below could pass merely because the answer had not
  // arrived yet.
  std::size_t waiting = handback::kept();
  subscriptions.release();
  ASSERT_TRUE(gui_test::pump_until([&] { return handback::kept() < waiting; })) << "the late answer came back";
  // Had the late answer been acted on, the flairs of the first subreddit, apple, would have been
  // asked for next.
  EXPECT_EQ(server_.request_count("POST", "/r/apple/api/flairselector"), 0u);
  EXPECT_TRUE(boxes_.empty());
}

// ---- the user flair dialog ----

TEST_F(Choosers, UserFlairOpensOnTheRowGivenAndAssignsInTheSubredditShown) {
  // Opens on row 1 and moves up to row 0 before assigning, so the assignment has to go to a,
  // although the dialog was opened for b.
  Routes::SubredditRows rows = moderated();
  gui_test::when_dialog<userflair_dlg>("", [&](userflair_dlg* d) {
    EXPECT_EQ(d->GetTitle(), "User Flair");
    ASSERT_TRUE(gui_test::pump_until([d] { return d->flairs_for() == 1; }));
    EXPECT_EQ(d->bmenu->GetFocusedItem(), 1);
    EXPECT_TRUE(d->bmenu->IsSelected(1));
    EXPECT_EQ(wxWindow::FindFocus(), d->bmenu);
    EXPECT_EQ(texts(d->flairs), (std::vector<std::string>{"Bee", "Wasp"}));
    EXPECT_EQ(d->flairs->GetFocusedItem(), 0);
    EXPECT_EQ(server_.request_count("GET", "/r/b/api/user_flair_v2"), 1u);
    // Only the templates of the row shown are fetched; those of a are asked for when the cursor
    // gets there.
    EXPECT_EQ(server_.request_count("GET", "/r/a/api/user_flair_v2"), 0u);

    gui_test::press(WXK_UP);
    EXPECT_TRUE(gui_test::pump_until([d] { return d->flairs_for() == 0; }));
    EXPECT_EQ(texts(d->flairs), std::vector<std::string>{"Ant"});
    EXPECT_EQ(d->flairs->GetFocusedItem(), 0);
    ASSERT_NO_FATAL_FAILURE(press_button(d->assign_button));
  });
  userflair(rows, 1, "alice");
  auto sets = server_.requests("POST", "/r/a/api/selectflair");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].form_value("name"), "alice");
  // The text and the template id must come from the same row: "Ant" and a-1.
  EXPECT_EQ(sets[0].form_value("text"), "Ant");
  EXPECT_EQ(sets[0].form_value("flair_template_id"), "a-1");
  EXPECT_EQ(server_.request_count("POST", "/r/b/api/selectflair"), 0u);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, "Great!");
  EXPECT_EQ(boxes_[0].message, "Flair assigned!");
}

TEST_F(Choosers, UserFlairRefusalsAndFailures) {
  Routes::SubredditRows rows = moderated();
  // No rows: told, and nothing opens or is fetched.
  userflair({}, 0, "alice");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, "Uh oh!");
  EXPECT_EQ(boxes_[0].message, "You have no subreddits that you are a mod of.");
  boxes_.clear();

  // A subreddit without templates, then a refused assignment, then a retry.
  server_.enqueue("POST", "/r/b/api/selectflair",
                  FakeResponse::json({{"json", {{"errors", {{"NO_PERMISSION", "no", "name"}}}}}}));
  // The refusal queued above comes as an error list inside the reply. It answers the first
  // assignment in b, and the default success answers the second.
  bool open_after_failure = false;
  gui_test::when_dialog<userflair_dlg>("", [&](userflair_dlg* d) {
    // Row 2 is c, which has no templates. Pressing Assign there must raise a box about the missing
    // selection and send nothing.
    ASSERT_TRUE(gui_test::pump_until([d] { return d->flairs_for() == 2; }));
    EXPECT_EQ(d->flairs->GetFocusedItem(), -1);
    ASSERT_NO_FATAL_FAILURE(press_button(d->assign_button));
    EXPECT_TRUE(gui_test::pump_until([&] { return boxes_.size() == 1; }));
    gui_test::focus(d->bmenu);
    // Up from c leads to b, whose first flair, b-1, becomes the one to assign.
    gui_test::press(WXK_UP);
    ASSERT_TRUE(gui_test::pump_until([d] { return d->flairs_for() == 1; }));
    ASSERT_NO_FATAL_FAILURE(press_button(d->assign_button));
    EXPECT_TRUE(gui_test::pump_until([&] { return boxes_.size() == 2; }));
    EXPECT_TRUE(gui_test::pump_posted());
    // Read after the refusal has been handled: the dialog has to stay open, because the next press
    // is the retry that succeeds and ends it.
    open_after_failure = d->IsModal();
    ASSERT_NO_FATAL_FAILURE(press_button(d->assign_button));
  });
  userflair(rows, 2, "bob");
  EXPECT_TRUE(open_after_failure);
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(boxes_[0].caption, "Oops.");
  EXPECT_EQ(boxes_[0].message, "A flair has not been selected.");
  EXPECT_NE(boxes_[1].message.find("I could not set this flair."), std::string::npos) << boxes_[1].message;
  EXPECT_EQ(boxes_[2].message, "Flair assigned!");
  EXPECT_EQ(server_.request_count("POST", "/r/c/api/selectflair"), 0u);
  auto sets = server_.requests("POST", "/r/b/api/selectflair");
  // Both tries in b reached Reddit, the refused one first. The second must still carry the same
  // flair and user.
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[1].form_value("flair_template_id"), "b-1");
  EXPECT_EQ(sets[1].form_value("name"), "bob");
}

TEST_F(Choosers, UserFlairWithARowPastTheListStartsOnTheFirst) {
  Routes::SubredditRows rows = moderated();
  // Starts at -2 because -1 already means that no row is focused, so a handler that did not run
  // can be told apart from an empty focus.
  long focused = -2;
  gui_test::when_dialog<userflair_dlg>("", [&](userflair_dlg* d) {
    ASSERT_TRUE(gui_test::pump_until([d] { return d->flairs_for() == 0; }));
    focused = d->bmenu->GetFocusedItem();
    gui_test::press(WXK_ESCAPE);
  });
  // There are three rows, 0 to 2, so 7 is out of range and the dialog is expected to fall back to
  // row 0.
  userflair(rows, 7, "alice");
  EXPECT_EQ(focused, 0);
}

// ---- the collection picker ----

TEST_F(Choosers, TheCollectionPickerShowsTheDescriptionOfTheRowUnderTheCursor) {
  std::vector<std::string> shown;
  std::vector<long> carets;
  gui_test::when_dialog<collection_dlg>("", [&](collection_dlg* d) {
    EXPECT_EQ(accessible_name(d->t1), "Collection description.");
    // The description cannot be edited but must still be reachable by keyboard, or a screen reader
    // user could not go through it.
    EXPECT_FALSE(d->t1->IsEditable());
    EXPECT_TRUE(d->t1->AcceptsFocusFromKeyboard());
    EXPECT_EQ(d->menu->GetFocusedItem(), 0);
    for (int i = 0; i < 3; ++i) {
      if (i > 0) gui_test::press(WXK_DOWN);
      // On the row, and what the move handed on has run.
      EXPECT_TRUE(gui_test::pump_until([&] { return d->menu->GetFocusedItem() == i; }));
      EXPECT_TRUE(gui_test::pump_posted());
      shown.push_back(u8(d->t1->GetValue()));
      // The caret should be at the start after each change, so that reading begins with the first
      // word of the new description.
      carets.push_back(d->t1->GetInsertionPoint());
    }
    gui_test::press(WXK_RETURN);
  });
  EXPECT_EQ(collection_picker(collections()), std::optional<std::string>("c-3"));
  EXPECT_EQ(shown, (std::vector<std::string>{"The very best posts.", "", "Part one\nPart two"}));
  EXPECT_EQ(carets, (std::vector<long>{0, 0, 0}));

  // No collections: said, and nothing opens.
  gui_test::clear_spoken();
  // Unlike the award and link flair choosers, which open empty and refuse OK, this one returns
  // without opening a dialog.
  EXPECT_EQ(collection_picker({}), std::nullopt);
  EXPECT_TRUE(gui_test::wait_spoken("There are no collections to choose from."));
}

// ---- the award chooser ----

TEST_F(Choosers, TheAwardChooserGivesTheAwardUnderTheCursorWithAnonymityAndMessage) {
  bool open_after_enter = false;
  gui_test::when_dialog<AwardDialog>("", [&](AwardDialog* d) {
    EXPECT_EQ(d->bmenu->GetFocusedItem(), 0);
    EXPECT_TRUE(d->bmenu->IsSelected(0));
    EXPECT_FALSE(d->anon->GetValue());
    EXPECT_EQ(accessible_name(d->t1), "Message to include (optional).");
    gui_test::press(WXK_DOWN);
    // Enter on a row does not end it.
    gui_test::press(WXK_RETURN);
    // Enter must have been fully handled before IsModal() is read; otherwise the dialog would look
    // open simply because the key had not arrived.
    EXPECT_TRUE(gui_test::keys_reached([] {}));
    EXPECT_TRUE(gui_test::pump_posted());
    open_after_enter = d->IsModal();
    // Tab goes list, box, message, as a user goes.
    gui_test::press(WXK_TAB);
    // Each Tab is followed by a wait for the focus to arrive, since a key pressed too early would
    // go to the control before.
    EXPECT_TRUE(gui_test::pump_until([d] { return wxWindow::FindFocus() == d->anon; }));
    gui_test::press(WXK_SPACE);
    EXPECT_TRUE(gui_test::pump_until([d] { return d->anon->GetValue(); }));
    gui_test::press(WXK_TAB);
    EXPECT_TRUE(gui_test::pump_until([d] { return wxWindow::FindFocus() == d->t1; }));
    // The two trailing spaces are expected back in the result, so the message must not be trimmed.
    gui_test::type_text("Thanks  ");
    // Enter in the message is as good as OK.
    gui_test::press(WXK_RETURN);
  });
  auto chosen = award_dlg();
  EXPECT_TRUE(open_after_enter);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->id, "gid_2");
  EXPECT_TRUE(chosen->anonymous);
  EXPECT_EQ(chosen->message, "Thanks  ");

  // The next run starts afresh.
  gui_test::when_dialog<AwardDialog>("", [&](AwardDialog* d) {
    // The first run ended on row 1 with the box ticked and a message typed. None of that may carry
    // over.
    EXPECT_EQ(d->bmenu->GetFocusedItem(), 0);
    EXPECT_FALSE(d->anon->GetValue());
    EXPECT_EQ(d->t1->GetValue(), "");
    ASSERT_NO_FATAL_FAILURE(press_button(d->FindWindow(wxID_OK)));
  });
  chosen = award_dlg();
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->id, "gid_1");
  EXPECT_FALSE(chosen->anonymous);
  EXPECT_EQ(chosen->message, "");
}

// OK with nothing to choose is refused aloud; Escape still cancels.
TEST_F(Choosers, OkOverAnEmptyChooserIsRefusedWithAReason) {
  // Replaces the awards that SetUp put in the table; the next test's SetUp puts them back.
  g.table.set(json::array());
  struct Case {
    const char* what;
    // The two launchers return different types, so each is reduced to whether it gave a value.
    std::function<bool()> open;  // true when the launcher gave something
    std::string said;
    std::string title;
  };
  for (const Case& c : {
           Case{"no awards", [] { return award_dlg().has_value(); }, "There are no awards to choose from.",
                "What award would you like to give?"},
           Case{"no link flairs", [] { return choose_flair({}).has_value(); }, "There are no flairs to choose from.",
                "Please pick a flair."},
       }) {
    gui_test::clear_spoken();
    bool open_after_ok = false;
    gui_test::when_dialog<wxDialog>(c.title, [&](wxDialog* d) {
      ASSERT_NO_FATAL_FAILURE(press_button(d->FindWindow(wxID_OK)));
      EXPECT_TRUE(gui_test::wait_spoken(c.said)) << c.what;
      open_after_ok = d->IsModal();
      gui_test::press(WXK_ESCAPE);
    });
    // The call to open() is what runs the dialog and its handler, so open_after_ok has its final
    // value only after this line.
    EXPECT_FALSE(c.open()) << c.what;
    EXPECT_TRUE(open_after_ok) << c.what;
  }
}

// ---- the link flair picker and the distinguish chooser ----

TEST_F(Choosers, EnterOnARowChoosesItAtOnce) {
  // The cursor starts on row 0, so downs is also the number of the row that Enter chooses: one
  // gives "B" with f-B, two gives the flair without text.
  struct Case {
    const char* what;
    int downs;
    std::function<std::optional<std::string>()> open;
    std::string value;
    std::string title;
  };
  const std::string flair = "Please pick a flair.", distinction = "Distinguish options.";
  for (const Case& c : {
           Case{"second link flair", 1, [] { return choose_flair(link_flairs()); }, "f-B", flair},
           Case{"a flair without text", 2, [] { return choose_flair(link_flairs()); }, "f-empty", flair},
           Case{"special", 2, [] { return distinguish_dlg(); }, "special", distinction},
           Case{"admin", 1, [] { return distinguish_dlg(); }, "admin", distinction},
       }) {
    // No button is pressed here: Enter on the row must end the dialog by itself, or open() below
    // would not return a value.
    gui_test::when_dialog<wxDialog>(c.title, [&](wxDialog*) {
      for (int i = 0; i < c.downs; ++i) gui_test::press(WXK_DOWN);
      gui_test::press(WXK_RETURN);
    });
    EXPECT_EQ(c.open(), std::optional<std::string>(c.value)) << c.what;
  }
}

}  // namespace
