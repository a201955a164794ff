// The moderation screen's report and ban detail screens, driven through the
// real main window under Xvfb against a fake Reddit serving a moderated
// r/books: Enter on a queue, log or ban row, the text and rows a screen
// reader meets, the focus, what each action sends and says, and the way
// back. Reddit calls must stay off the UI thread (a request made there ends
// the test).

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/textctrl.h>

#include <functional>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/toolkit/a11y.h"
#include "program/core/feedback.h"
#include "program/core/formatting.h"
#include "program/toolkit/listview.h"
#include "program/core/markdown.h"
#include "program/frame/prompt.h"
#include "program/core/routes.h"
#include "program/moderation/mod_detail_screen.h"
#include "program/moderation/mod_dialogs.h"
#include "program/moderation/mod_screen.h"
#include "program/moderation/modmail_screen.h"
#include "program/wiki/page_editor.h"
#include "program/wiki/page_view.h"
#include "program/window/mywin.h"
#include "tests/support/fake_moderation.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"
#include "tests/moderation/mod_screen_fixture.h"
#include "tests/wiki/wiki_world.h"

using namespace moderation;
using namespace wiki;

namespace {

using appglobals::g;
using testing_support::FakeResponse;
using testing_support::json;
using testing_support::listing;
using testing_support::t1;
using testing_support::t2;
using testing_support::t3;
using Rows = std::vector<std::string>;
using namespace std::chrono_literals;

// F1 on the detail screen must speak exactly this sentence; the first test waits for it word for
// word.
constexpr const char* kHelp =
    "There are no special keystrokes for this screen, only the standard arrow keys and tab key.";
// The labels stand in the order SetUp serves the items: 0 is the post, 1 the comment on it, 2 the
// post whose author is deleted. Tests pass these indexes to enter_on, and choose waits for the
// whole list, so a change to the served queue has to be made here too.
const Rows kQueue = {"Submission: Buy cheap books now", "Comment on Buy cheap books now", "Submission: Gone author"};
// Order matters as well as wording: the tests read position 5 to watch "lock" turn into "unlock"
// and back, so a row added before it shifts that index. A log entry is expected to offer the same
// list.
const Rows kReportActions = {"Approve",          "Remove", "Open submission", "ignore reports",
                             "unignore reports", "lock",   "Ban author",      "add user note"};

// The same post is served in two places, as the first queue item and as the page of /comments/q1,
// so the queue, the opened submission and the post attached to a ban all show the same title and
// body. The votes and the report turn up again in the first test's expected text.
json queued_post() {
  return t3("q1", {{"title", "Buy cheap books now"},
                   {"author", "bob"},
                   {"subreddit", "books"},
                   {"selftext", "Visit my shop."},
                   {"ups", 7},
                   {"downs", 2},
                   {"mod_reports", json::array({json::array({"spam", "modamy"})})}});
}

// Adds the answers the detail screens need to the moderation screen's fixture, and the steps a
// test takes: open, choose a category, enter_on a row, then activate an action or call
// takemodaction. A fatal assertion only leaves the helper it is in, so callers wrap these steps in
// ASSERT_NO_FATAL_FAILURE to stop the test as well.
class ModDetails : public mod_test::ModScreenTest {
 protected:
  void SetUp() override {
    ModScreenTest::SetUp();
    // The comment carries link_title and link_author, from which its report names the submission
    // it responds to. The last item's "[deleted]" author is the case where there is nobody to look
    // up or ban.
    server_.set_default(
        "GET", "/r/books/about/modqueue",
        FakeResponse::json(listing(
            {queued_post(),
             t1("q2", {{"author", "amy"}, {"subreddit", "books"}, {"body", "Nice list"}, {"link_id", "t3_q1"},
                       {"parent_id", "t3_q1"}, {"link_title", "Buy cheap books now"}, {"link_author", "bob"},
                       {"mod_reports", json::array()}}),
             t3("q3", {{"title", "Gone author"}, {"author", "[deleted]"}, {"subreddit", "books"},
                       {"mod_reports", json::array()}})})));
    // The first ban has no days_left and is expected to read as permanent; the second has 3 days
    // left. Their notes differ on purpose: plain words are shown as a note, while a post's address
    // brings in the post itself and further actions.
    server_.set_default(
        "GET", "/r/books/about/banned",
        FakeResponse::json(testing_support::bare_listing(
            {testing_support::listed_user("spammer1", 1600000000, {{"note", "spam"}}),
             testing_support::listed_user("troll2", 1600000000,
                                          {{"days_left", 3}, {"note", "https://www.reddit.com/r/books/comments/q1/buy/"}})})));
    // A handler, not a fixed answer, because the reply depends on the user asked about: one note
    // for the post's author, an empty list for anyone else. The label SPAM_WATCH is expected on
    // screen as "Spam Watch".
    server_.set_handler("GET", "/api/mod/notes", [](const testing_support::ReceivedRequest& r) {
      json notes = json::array();
      if (r.param("user") == "bob")
        notes.push_back({{"operator", "modamy"}, {"user_note_data", {{"note", "links to a shop"}, {"label", "SPAM_WATCH"}}}});
      return FakeResponse::json({{"mod_notes", notes}});
    });
    for (const char* user : {"bob", "amy"})
      server_.set_default("GET", std::string("/user/") + user + "/about",
                          FakeResponse::json(t2(user, {{"total_karma", 1234}})));
    // A comments page is an array of two listings, the post and then its comments; the second is
    // empty here.
    server_.set_default("GET", "/comments/q1", FakeResponse::json(json::array({listing({queued_post()}), listing({})})));
    // An empty error list means success, so every action works by default. A test that wants a
    // refusal enqueues one, which is used up by the next matching request; the one after it gets
    // this answer again.
    for (const char* path : {"/api/lock", "/api/unlock", "/api/approve", "/api/remove", "/api/ignore_reports",
                             "/api/unignore_reports", "/r/books/api/unfriend"})
      server_.set_default("POST", path, FakeResponse::json({{"json", {{"errors", json::array()}}}}));
  }

  // Null when the moderation panel is absent or of another kind, such as the modmail conversation
  // the last test opens there. A non-null result does not mean the screen is visible, which is why
  // callers also ask IsShown.
  ModDetailScreen* detail() const { return dynamic_cast<ModDetailScreen*>(w().moderation.cpanel()); }
  std::string text() const { return detail() ? u8(detail()->text()->GetValue()) : ""; }
  // Reads the labels from the live list control, so a relabelled row shows up on the next call.
  // The result is empty without a detail screen, so an indexed read such as actions()[5] needs one
  // to be open.
  Rows actions() const {
    Rows out;
    if (ModDetailScreen* d = detail())
      for (long i = 0; i < d->modlist()->GetItemCount(); ++i) out.push_back(d->modlist()->GetItemText(i));
    return out;
  }
  // Counts everything logged so far, refused requests included; callers compare it with a count
  // taken before the action.
  std::size_t posts_to(const std::string& path) const { return server_.request_count("POST", path); }

  void open() {
    w().moderation.mod_inbox(session_->subreddit("books"));
    ASSERT_TRUE(screen());
    // The two rows belong to the category the screen starts on. Waiting for them lets a caller act
    // on a row straight away, as the reply case does when it opens a conversation from row 0.
    ASSERT_TRUE(gui_test::pump_until([&] { return rows().size() == 2; }));
  }
  void choose(const std::string& category, const Rows& expected) {
    ASSERT_NE(cats(), nullptr) << "no moderation screen";
    long row = cats()->FindString(category, true);
    ASSERT_GE(row, 0) << category;
    gui_test::focus(cats());
    cats()->Focus(row);
    gui_test::press(WXK_RETURN);
    // Matching rows alone would not show that the switch took place, so the screen's own category
    // has to agree too. The screen is looked up afresh on each pass because events run in between.
    ASSERT_TRUE(gui_test::pump_until(
        [&] { return screen() && rows() == expected && moderation::category_of(screen()->category()).text == category; }))
        << category << ": " << testing::PrintToString(rows());
  }
  // Enter on an item row; waits for the detail screen it opens.
  void enter_on(long row) {
    ASSERT_NO_FATAL_FAILURE(on_item(row));
    gui_test::press(WXK_RETURN);
    // The screen has to be visible, not merely created, since callers go on to read its text,
    // focus and accessibility tree.
    ASSERT_TRUE(gui_test::pump_until([&] { return detail() && detail()->IsShown(); })) << "row " << row;
  }
  // Enter on the action row with this label.
  void activate(const std::string& label) {
    ASSERT_NE(detail(), nullptr) << label;
    ListView* list = detail()->modlist();
    // The row is found by its label, so a test must name the label shown at that moment: after a
    // successful "lock" the row answers to "unlock".
    long row = list->FindString(wxs(label), true);
    ASSERT_GE(row, 0) << label;
    gui_test::focus(list);
    // A key press goes to whichever window has the focus, so the focus must have arrived before
    // the row is chosen and Enter is sent.
    ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(list); }));
    list->Focus(row);
    // Lets the events raised by moving to the row run first, so that Enter acts on the new row.
    ASSERT_TRUE(gui_test::pump_posted());
    gui_test::press(WXK_RETURN);
  }
  static void press_button(wxWindow* parent, const std::string& label) {
    ASSERT_NE(parent, nullptr) << label;
    wxButton* button = nullptr;
    // Only direct children are searched, so a button inside a nested panel is not found. If two
    // share the label, the last one is taken.
    for (wxWindow* c : parent->GetChildren())
      if (auto* b = dynamic_cast<wxButton*>(c); b && u8(b->GetLabel()) == label) button = b;
    ASSERT_NE(button, nullptr) << label;
    gui_test::focus(button);
    gui_test::press(WXK_SPACE);
  }
  // Waits for the ban dialog, reads its name box and cancels it.
  static void cancel_ban_dialog(std::string& person) {
    // Has to be called before the action that opens the dialog, because a modal dialog does not
    // return until it is closed. The name is written through a reference, so the caller's string
    // must outlive the dialog. Callers preset it to "not opened" to tell an empty name box from a
    // dialog that never came.
    gui_test::when_dialog<banscreen>("", [&person](banscreen* d) {
      person = u8(d->t1->GetValue());
      d->EndModal(wxID_CANCEL);
    });
  }
};

TEST_F(ModDetails, EnterOnAQueuedPostShowsItsReportAndLockRelabelsItsRow) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(choose("Queue.", kQueue));
  ASSERT_NO_FATAL_FAILURE(enter_on(0));
  // The moderation screen is hidden, not destroyed, while a report is up; that is how "Close." can
  // bring it back with its rows and focused item unchanged.
  EXPECT_FALSE(screen()->IsShown());
  EXPECT_EQ(w().moderation.ind, 0);
  // The whole report goes through the markdown reading, as any text view's.
  EXPECT_EQ(text(), parse_markdown("Submission:\nSubject: Buy cheap books now\nAuthor: bob\n"
                                   "Note 1: Category: Spam Watch, Moderator: modamy: links to a shop\n"
                                   "  Author Karma: 1234\n  Verified: True\n  Created: " +
                                   nice_date(1300000000) +
                                   "\nUpvotes: 7\nDownvotes: 2\nReports:\nmodamy: spam\n------------\n"
                                   "Submission text:\nVisit my shop.\n"));
  auto notes = server_.requests("GET", "/api/mod/notes");
  // One lookup for the whole report, limited to the author and the subreddit of the item.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].param("user"), "bob");
  EXPECT_EQ(notes[0].param("subreddit"), "books");

  // What the screen reader meets: the text first, then the actions.
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(detail()->text()); }));
  EXPECT_EQ(detail()->text()->GetInsertionPoint(), 0);
  EXPECT_EQ(accessible_name(detail()->text()), "The report.");
  EXPECT_EQ(accessible_name(detail()->modlist()), "Actions.");
  EXPECT_EQ(detail()->modlist()->GetFocusedItem(), 0);
  // The checks above ask the toolkit; these read the tree that assistive programs get. The nodes
  // found below point into this tree, so it has to stay in scope while they are used.
  gui_test::Node at = gui_test::atspi_tree();
  // Any of three roles will do for the list; its name and its rows are what must match.
  const gui_test::Node* list = at.find([](const gui_test::Node& n) {
    return (n.role == "list" || n.role == "list box" || n.role == "table") && n.name == "Actions.";
  });
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->row_names(), kReportActions);
  const gui_test::Node* view = at.find([](const gui_test::Node& n) {
    return n.name == "The report." && n.text.find("Subject:") != std::string::npos;
  });
  ASSERT_NE(view, nullptr);
  // rfind with position 0 can only match at the very start, so this is a "starts with" test. The
  // same idiom is used for the other long texts below.
  EXPECT_EQ(view->text.rfind("Submission:\nSubject: Buy cheap books now", 0), 0u) << view->text;
  EXPECT_NE(at.find([](const gui_test::Node& n) { return n.name == "Report." && n.role == "label"; }), nullptr);
  EXPECT_NE(at.find([](const gui_test::Node& n) { return n.role == "push button" && n.name == "Close."; }), nullptr);
  EXPECT_EQ(gui_test::accessibility_problems(at), Rows{});

  // Without clearing, a sentence spoken earlier could satisfy the wait. The same goes for each
  // clear_spoken before an action below.
  gui_test::clear_spoken();
  gui_test::press(WXK_F1);
  EXPECT_TRUE(gui_test::wait_spoken(kHelp));

  // Tab: the text, the actions, "Close.".
  gui_test::focus(detail()->text());
  ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(detail()->text()); }));
  gui_test::press(WXK_TAB);
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(detail()->modlist()); })) << "Tab out of the text";
  gui_test::press(WXK_TAB);
  EXPECT_TRUE(gui_test::pump_until([&] {
    auto* b = dynamic_cast<wxButton*>(wxWindow::FindFocus());
    return b && u8(b->GetLabel()) == "Close.";
  }));

  // "lock" locks, then the row offers "unlock", and back.
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(activate("lock"));
  EXPECT_TRUE(heard("Locked successfully."));
  // The sentence and the new label need not arrive together, so the label gets a wait of its own.
  EXPECT_TRUE(gui_test::pump_until([&] { return actions()[5] == "unlock"; }));
  // The id sent is the full name, the kind prefix and the item's id: "t3_" and "q1" for the post,
  // "t1_" and "q2" for the comment in the next test.
  EXPECT_EQ(server_.requests("POST", "/api/lock").back().form_value("id"), "t3_q1");
  ASSERT_NO_FATAL_FAILURE(activate("unlock"));
  EXPECT_TRUE(heard("No longer locked."));
  EXPECT_TRUE(gui_test::pump_until([&] { return actions()[5] == "lock"; }));
  EXPECT_EQ(server_.requests("POST", "/api/unlock").back().form_value("id"), "t3_q1");
  // The first tree is a snapshot from before the two relabellings, so a fresh one is taken. After
  // "lock" and "unlock" the rows must read as they did at the start.
  gui_test::Node after = gui_test::atspi_tree();
  const gui_test::Node* relabelled = after.find([](const gui_test::Node& n) {
    return (n.role == "list" || n.role == "list box" || n.role == "table") && n.name == "Actions.";
  });
  ASSERT_NE(relabelled, nullptr);
  EXPECT_EQ(relabelled->row_names(), kReportActions);

  // Refused: said, and the row keeps its label.
  gui_test::clear_spoken();
  // Only the next lock request gets this 500.
  server_.enqueue("POST", "/api/lock", FakeResponse::text("down", 500));
  ASSERT_NO_FATAL_FAILURE(activate("lock"));
  EXPECT_TRUE(heard("An error cropped up while locking."));
  // The action has ended, and what it handed on has run.
  ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  // An unchanged label proves something only at this point: read earlier, it could still be "lock"
  // merely because a late relabelling had not run yet.
  EXPECT_EQ(actions()[5], "lock");

  // "Close.": the moderation screen, on its item list as it was.
  ASSERT_NO_FATAL_FAILURE(press_button(detail(), "Close."));
  ASSERT_TRUE(gui_test::pump_until([&] { return screen()->IsShown(); }));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(items()); }));
  EXPECT_EQ(items()->GetFocusedItem(), 0);
  EXPECT_EQ(rows(), kQueue);
  // The detail screen may outlive the return to the list for a moment, so its disappearance is
  // waited for separately.
  EXPECT_TRUE(gui_test::pump_until([&] { return !detail(); }));
}

// The direct actions on a queued comment: the request each sends and the
// sentence a refusal gets.
TEST_F(ModDetails, EachActionOnACommentSendsItsRequestOrSaysWhyItFailed) {
  struct Case {
    const char* label;
    const char* path;
    const char* said;
    const char* failure;
  };
  const Case cases[] = {
      {"Approve", "/api/approve", "Approved successfully.", "An error cropped up while approving."},
      {"ignore reports", "/api/ignore_reports", "Ignoring reports.", "An error cropped up while ignoring reports."},
      {"unignore reports", "/api/unignore_reports", "No longer ignoring reports.",
       "An error cropped up while unignoring reports."},
      {"lock", "/api/lock", "Locked successfully.", "An error cropped up while locking."},
      {"unlock", "/api/unlock", "No longer locked.", "An error cropped up while unlocking."},
  };
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(choose("Queue.", kQueue));
  ASSERT_NO_FATAL_FAILURE(enter_on(1));
  EXPECT_EQ(text().rfind("Comment:\nAuthor: amy\n  Author Karma: 1234\n", 0), 0u) << text();
  EXPECT_NE(text().find("Responding to bob's submission titled Buy cheap books now\nReports:\n"), std::string::npos)
      << text();
  // Each label is tried twice, first against the default success and then against a queued 403,
  // and the detail screen must still be up after the refusal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    gui_test::clear_spoken();
    std::size_t before = posts_to(c.path);
    // Called with the label directly, so "unlock" and "unignore reports" need no row showing those
    // words.
    detail()->takemodaction(c.label);
    EXPECT_TRUE(heard(c.said));
    // Fatal, because back() on the next line needs at least one logged request.
    ASSERT_EQ(posts_to(c.path), before + 1);
    EXPECT_EQ(server_.requests("POST", c.path).back().form_value("id"), "t1_q2");

    gui_test::clear_spoken();
    server_.enqueue("POST", c.path, FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403));
    detail()->takemodaction(c.label);
    EXPECT_TRUE(heard(c.failure));
    EXPECT_TRUE(detail() && detail()->IsShown());
  }
  // Only the exact labels act.
  server_.clear_log();
  // Wrong case, a trailing dot or space, and no label at all: none may start an action or send a
  // POST.
  for (const char* label : {"Lock", "lock.", "approve", "Approve ", ""}) detail()->takemodaction(label);
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(actions_running(), 0);
  for (const auto& r : server_.requests()) EXPECT_NE(r.method, "POST") << r.path;

  // The approve and delete handlers: a refusal keeps the screen, a success
  // confirms in their own words and goes back.
  gui_test::clear_spoken();
  server_.enqueue("POST", "/api/approve", FakeResponse::text("down", 500));
  w().moderation.approvemod();
  EXPECT_TRUE(heard("The comment could not be approved!"));
  EXPECT_TRUE(detail() && detail()->IsShown());
  gui_test::clear_spoken();
  // Taken after the refused approval, which is logged too, so exactly one more is expected from
  // the approval that succeeds.
  std::size_t approvals = posts_to("/api/approve");
  w().moderation.approvemod();
  EXPECT_TRUE(heard("Okay!: Comment approved."));
  ASSERT_TRUE(gui_test::pump_until([&] { return screen()->IsShown(); }));
  ASSERT_EQ(posts_to("/api/approve"), approvals + 1);
  EXPECT_EQ(server_.requests("POST", "/api/approve").back().form_value("id"), "t1_q2");
  // The successful approval has gone back to the list, so the comment must be opened again before
  // it can be deleted.
  ASSERT_NO_FATAL_FAILURE(enter_on(1));
  gui_test::clear_spoken();
  w().moderation.deletemod();
  EXPECT_TRUE(heard("That'll teach them!: Comment deleted."));
  ASSERT_TRUE(gui_test::pump_until([&] { return screen()->IsShown(); }));
  auto removed = server_.requests("POST", "/api/remove");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].form_value("id"), "t1_q2");
  // Deleting removes the comment without marking it as spam.
  EXPECT_EQ(removed[0].form_value("spam"), "false");
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(items()); }));
  EXPECT_EQ(rows(), kQueue) << "the item stays listed until the list is fetched again";
}

TEST_F(ModDetails, OpenSubmissionShowsThePostAndClosingItReturnsToTheItems) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(choose("Queue.", kQueue));
  ASSERT_NO_FATAL_FAILURE(enter_on(1));
  ASSERT_NO_FATAL_FAILURE(activate("Open submission"));
  // The submission's screen is recognised by elimination: it is the current one, visible, and
  // neither the moderation list nor the panel opened from it.
  ASSERT_TRUE(gui_test::pump_until([&] {
    Screen* now = w().navigator().current();
    return now && now != screen() && now != w().moderation.cpanel() && now->IsShown();
  }));
  // Either state counts as closed, since the panel may be hidden before it is gone.
  EXPECT_TRUE(!detail() || !detail()->IsShown()) << "the report is closed";
  EXPECT_GE(server_.request_count("GET", "/comments/q1"), 1u);
  gui_test::press(WXK_ESCAPE);
  ASSERT_TRUE(gui_test::pump_until([&] { return w().navigator().current() == screen() && screen()->IsShown(); }));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(items()); }));
}

TEST_F(ModDetails, WhatAnItemLacksIsSaidAndNothingIsSent) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(choose("Queue.", kQueue));

  // A post with its author: the ban dialog for them in its subreddit.
  ASSERT_NO_FATAL_FAILURE(enter_on(0));
  std::string person = "not opened";
  cancel_ban_dialog(person);
  detail()->takemodaction("Ban author");  // what Enter on the row runs; the dialog is modal
  EXPECT_TRUE(gui_test::pump_until([&] { return person != "not opened"; }));
  EXPECT_EQ(person, "bob");
  ASSERT_NO_FATAL_FAILURE(press_button(detail(), "Close."));
  ASSERT_TRUE(gui_test::pump_until([&] { return screen()->IsShown(); }));

  // A post whose author is gone.
  ASSERT_NO_FATAL_FAILURE(enter_on(2));
  // With no author to look up, "Upvotes" follows the author line directly; the note, karma and
  // creation lines of the first report are missing.
  EXPECT_NE(text().find("Author: Deleted.\nUpvotes: "), std::string::npos) << text();
  gui_test::clear_spoken();
  detail()->takemodaction("Ban author");
  EXPECT_TRUE(heard("Oops.: This item has no author to ban."));
  ASSERT_NO_FATAL_FAILURE(press_button(detail(), "Close."));
  ASSERT_TRUE(gui_test::pump_until([&] { return screen()->IsShown(); }));

  // A log entry that names no post or comment.
  ASSERT_NO_FATAL_FAILURE(choose("Log.", {g.actions.find("removelink").value_or("removelink") + " by modbob",
                                          g.actions.find("banuser").value_or("banuser") + " by modbob",
                                          g.actions.find("approvecomment").value_or("approvecomment") + " by modamy"}));
  ASSERT_NO_FATAL_FAILURE(enter_on(0));
  EXPECT_EQ(text().rfind("Mod action: " + g.actions.find("removelink").value_or("?") + "\nModerator: modbob\n", 0), 0u)
      << text();
  EXPECT_EQ(actions(), kReportActions);
  server_.clear_log();
  // Three actions that go to different addresses must all stop at the same sentence before
  // anything is sent.
  for (const char* label : {"Approve", "lock", "ignore reports"}) {
    gui_test::clear_spoken();
    detail()->takemodaction(label);
    EXPECT_TRUE(heard("Oops.: There is no post or comment here to act on.")) << label;
  }
  gui_test::clear_spoken();
  detail()->takemodaction("Open submission");
  EXPECT_TRUE(heard("Oops.: There is no submission to open."));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(actions_running(), 0);
  for (const auto& r : server_.requests()) EXPECT_NE(r.method, "POST") << r.path;
}

TEST_F(ModDetails, EnterOnABanShowsItsFactsAndUnbanLiftsIt) {
  const std::string date = nice_date(1600000000);
  // The two bans in the order served, followed by "Add", which is row 2 and no ban but the way to
  // make one.
  const Rows bans = {"spammer1 was banned permanently on " + date,
                     "troll2 was banned on " + date + ". There are 3 days left.", "Add"};
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(choose("Bans", bans));
  ASSERT_NO_FATAL_FAILURE(enter_on(0));
  EXPECT_EQ(text(), "User: spammer1\nDate Banned: " + date + "\nStatus: permanent.\nNote: spam\n");
  EXPECT_EQ(actions(), Rows{"Unban"});
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(detail()->text()); }));
  gui_test::Node at = gui_test::atspi_tree();
  EXPECT_NE(at.find([](const gui_test::Node& n) { return n.name == "Ban information." && n.role == "label"; }), nullptr);
  const gui_test::Node* list = at.find([](const gui_test::Node& n) {
    return (n.role == "list" || n.role == "list box" || n.role == "table") && n.name == "Actions.";
  });
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->row_names(), Rows{"Unban"});
  EXPECT_NE(at.find([](const gui_test::Node& n) { return n.name == "The report."; }), nullptr);
  EXPECT_EQ(gui_test::accessibility_problems(at), Rows{});

  // Refused: said, nothing listed again.
  std::size_t listed = server_.request_count("GET", "/r/books/about/banned");
  server_.enqueue("POST", "/r/books/api/unfriend", FakeResponse::text("down", 500));
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(activate("Unban"));
  EXPECT_TRUE(heard("An error cropped up while unbanning."));
  // Lifted: said, and the bans behind the screen are listed again.
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(activate("Unban"));
  EXPECT_TRUE(heard("Ban lifted successfully."));
  auto lifted = server_.requests("POST", "/r/books/api/unfriend");
  // The refused attempt is logged too, hence two requests.
  ASSERT_EQ(lifted.size(), 2u);
  EXPECT_EQ(lifted.back().form_value("name"), "spammer1");
  EXPECT_EQ(lifted.back().form_value("type"), "banned");
  // Exactly one more listing covers both attempts: the refused unban fetched nothing, the
  // successful one fetched the bans once.
  EXPECT_TRUE(gui_test::pump_until([&] { return server_.request_count("GET", "/r/books/about/banned") == listed + 1; }));
  EXPECT_TRUE(detail() && detail()->IsShown()) << "the facts stay shown";
  EXPECT_EQ(text(), "User: spammer1\nDate Banned: " + date + "\nStatus: permanent.\nNote: spam\n");
  ASSERT_NO_FATAL_FAILURE(press_button(detail(), "Close."));
  // The fake server goes on serving both bans, so the freshly fetched rows equal the old ones.
  ASSERT_TRUE(gui_test::pump_until([&] { return screen()->IsShown() && rows() == bans; }));

  // A note with a Reddit post's address: the post, and its actions.
  ASSERT_NO_FATAL_FAILURE(enter_on(1));
  EXPECT_EQ(text(), "User: troll2\nDate Banned: " + date +
                        "\nStatus: 3 days remaining.\nSubmission attached:\nTitle: Buy cheap books now\n"
                        "body: Visit my shop.\n");
  // The extra parentheses are needed because the preprocessor splits macro arguments at commas
  // inside braces.
  EXPECT_EQ(actions(), (Rows{"Unban", "Open submission", "add user note"}));
  ASSERT_NO_FATAL_FAILURE(press_button(detail(), "Close."));
  ASSERT_TRUE(gui_test::pump_until([&] { return screen()->IsShown(); }));

  // "Add": the ban dialog for the subreddit, nobody named yet.
  std::string person = "not opened";
  cancel_ban_dialog(person);
  screen()->handle_mod(2);  // what Enter on "Add" runs; the dialog is modal
  EXPECT_TRUE(gui_test::pump_until([&] { return person != "not opened"; }));
  // Empty now means the dialog did open and its name box was blank, as the preset text has been
  // overwritten.
  EXPECT_EQ(person, "");
  EXPECT_EQ(server_.request_count("POST", "/r/books/api/friend"), 0u) << "cancelled: nobody banned";
}

// ---- outcomes when the next key follows at once ----

// Each outcome is heard once, at a priority the screen reader's speech for
// the next key does not cancel, however soon that key comes: a Tab after
// an approval or a sent reply, an Escape that closes the ban's box before
// a word of it was read, an Escape typed before Enter in the wiki's reason
// prompt was let go (which must not undo the save Enter sent).
TEST_F(ModDetails, EachOutcomeIsHeardOnceWhenTheNextKeyFollowsAtOnce) {
  testing_support::serve_wiki_world(server_);
  server_.set_default("POST", "/r/books/api/friend", FakeResponse::json({{"json", {{"errors", json::array()}}}}));
  auto conversation = [] { return dynamic_cast<ModmailScreen*>(w().moderation.cpanel()); };
  auto editor = [] { return dynamic_cast<WikiPageEditor*>(w().wiki.rewpanel()); };
  struct Case {
    const char* name;
    bool spoken_messages;  // false: boxes are shown
    std::function<void()> act;
    std::string outcome;
    std::string method, path;
  };
  // Each act ends by sending its last key without waiting for the outcome; a wait there would
  // remove the overlap being tested. Answers to dialogs are registered before the step that opens
  // them.
  const Case cases[] = {
      {"approve then Tab", false,
       [&] {
         ASSERT_NO_FATAL_FAILURE(open());
         ASSERT_NO_FATAL_FAILURE(choose("Queue.", kQueue));
         ASSERT_NO_FATAL_FAILURE(enter_on(0));
         ASSERT_NO_FATAL_FAILURE(activate("Approve"));
         gui_test::press(WXK_TAB);
       },
       "Approved successfully.", "POST", "/api/approve"},
      {"ban then Escape", false,
       [&] {
         ASSERT_NO_FATAL_FAILURE(open());
         ASSERT_NO_FATAL_FAILURE(choose("Queue.", kQueue));
         ASSERT_NO_FATAL_FAILURE(enter_on(0));
         gui_test::when_dialog<banscreen>("", [](banscreen* d) {
           gui_test::focus(d->go);
           gui_test::press(WXK_RETURN);
         });
         // The box goes as soon as it is up, before a word of it is read.
         gui_test::when_window("Great!", [] { gui_test::press(WXK_ESCAPE); });
         ASSERT_NO_FATAL_FAILURE(activate("Ban author"));
       },
       "Great!: The selected person, bob has been banned!", "POST", "/r/books/api/friend"},
      {"reply then Tab", true,
       [&] {
         ASSERT_NO_FATAL_FAILURE(open());
         ASSERT_NO_FATAL_FAILURE(on_item(0));
         gui_test::press(WXK_RETURN);
         ASSERT_TRUE(gui_test::pump_until([&] { return conversation() && conversation()->IsShown(); }));
         gui_test::when_dialog<mkm>("Please enter your reply.", [](mkm* d) {
           d->input->SetValue("On it.");
           gui_test::focus(d->FindWindow(wxID_OK));
           gui_test::press(WXK_RETURN);
         });
         ASSERT_NO_FATAL_FAILURE(press_button(conversation(), "Reply."));
         gui_test::press(WXK_TAB);
       },
       "Nice one.: Reply sent!", "POST", "/api/mod/conversations/c1"},
      {"wiki save then Escape", true,
       [&] {
         routes().wiki->show_wiki_page(session_->subreddit("cats"), 1);
         ASSERT_TRUE(gui_test::pump_until([&] { return w().wiki.wppanel() && w().wiki.wppanel()->IsShown(); }));
         ASSERT_NO_FATAL_FAILURE(press_button(w().wiki.wppanel(), "Edit."));
         ASSERT_TRUE(gui_test::pump_until([&] { return editor() && editor()->IsShown(); }));
         editor()->box()->SetValue("# Cats\nTidier.");
         gui_test::when_dialog<mkm>("Please enter a reason for your edit. This may not be left blank.", [](mkm* d) {
           gui_test::focus(d->input);
           gui_test::type_text("Tidied");
           gui_test::press_during(WXK_RETURN, WXK_ESCAPE);
         });
         ASSERT_NO_FATAL_FAILURE(press_button(editor(), "Save."));
       },
       "Awesome!: Page saved!", "POST", "/r/cats/api/wiki/edit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Chooses whether outcomes are spoken or shown as boxes. The ban case needs a box, as its
    // Escape is sent when the "Great!" window appears.
    g.msp.set(c.spoken_messages);
    server_.clear_log();
    gui_test::clear_spoken();
    ASSERT_NO_FATAL_FAILURE(c.act());
    EXPECT_TRUE(gui_test::wait_request(server_, c.method, c.path)) << "nothing was sent";
    EXPECT_TRUE(heard(c.outcome));
    // Everything the action said, said by now.
    EXPECT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
    // Runs whatever the finished action posted, so that a second, late announcement would be in
    // the record before the counting starts.
    ASSERT_TRUE(gui_test::pump_posted());
    int times = 0;
    for (const speech::Spoken& s : gui_test::spoken_in_full()) {
      if (s.text != c.outcome) continue;
      ++times;
      // Speech at text priority is what the next key's speech cancels, so an outcome spoken at
      // that level could be lost.
      EXPECT_NE(s.priority, speech::Priority::text) << "the next key's speech would cut it off";
    }
    // heard is satisfied by the first announcement; only the count reveals a repeated one.
    EXPECT_EQ(times, 1);
    // Exactly one request since the log was cleared for this case: the key that followed neither
    // repeated the action nor undid it.
    EXPECT_EQ(server_.request_count(c.method, c.path), 1u);
    // Drops the screens this case left open and rebuilds the home screen, so that the next case
    // starts from the same place.
    w().navigator().clear();
    w().home.setup_main();
    ASSERT_TRUE(gui_test::pump_posted());
  }
}

}  // namespace
