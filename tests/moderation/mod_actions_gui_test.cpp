// A moderator's actions on one item, driven as a user drives them under
// Xvfb against the fake Reddit server: what each sends and says, what a
// refusal says, that no dialog acts when it is cancelled, and the entries
// of "Moderator Actions." for a post and for a comment, read over AT-SPI.
// Reddit calls must stay off the UI thread (a request made there ends the
// test).

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/textctrl.h>

#include <functional>
#include <set>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/core/action.h"
#include "program/core/feedback.h"
#include "program/keeping/journal.h"
#include "program/toolkit/desktop.h"
#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/toolkit/treeview.h"
#include "program/items/comment_screen.h"
#include "program/moderation/item_mod_actions.h"
#include "program/moderation/mod_dialogs.h"
#include "program/moderation/mod_action_menu.h"
#include "program/thread/post_screen.h"
#include "program/window/mywin.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"

using namespace items;
using namespace moderation;
using namespace thread;

namespace {

using appglobals::g;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using testing_support::t1;
using testing_support::t3;

// Gives the clipboard's text, or "" both when the clipboard can't be opened and when it holds no
// text. The locker keeps it open while the data is read and closes it on return.
std::string clipboard_text() {
  wxClipboardLocker lock;
  wxTextDataObject data;
  if (!lock || !wxTheClipboard->GetData(data)) return "";
  return data.GetText().utf8_string();
}

// The words of the menu's entries, as the menu writes them.
std::vector<std::string> menu_words(const moderation::ItemState& state) {
  // Goes through the same two functions as the menu, mod_actions for the order and
  // mod_action_label for the words, so positions in the result are positions in the menu.
  std::vector<std::string> words;
  for (ModAction a : mod_actions(state)) words.push_back(mod_action_label(a));
  return words;
}

using namespace std::chrono_literals;

// One message box as the hook in SetUp caught it. The caption comes first here, while the hook is
// handed the message first.
struct Box {
  std::string caption;
  std::string message;
};

// What a moderator note is made of on the wire: the note, its label and
// the redditor, in its subreddit.
const std::set<std::string> kNoteFields = {"label", "note", "subreddit", "user"};

// The names of the form's fields without their values. Compared as a whole set, it also catches a
// field too many, which looking up single values would miss.
std::set<std::string> form_names(const testing_support::ReceivedRequest& r) {
  std::set<std::string> names;
  for (const auto& [name, value] : r.form) names.insert(name);
  return names;
}

// Runs the moderator actions against the fake server. A test answers a dialog through when_dialog,
// waits for the message box that reports the outcome, then reads the requests from the server's
// log. Boxes and log pile up until they are cleared, so tests that loop over cases clear both for
// each case.
class ModActions : public testing::Test {
 protected:
  void SetUp() override {
    gui_test::main_window();
    // The tokens have to be served before a request needs one; the session opened next starts from
    // a refresh token only.
    testing_support::serve_tokens(server_);
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    g.reddit.set(session_);
    // With this off, information boxes go to the message box hook below and not to speech, which
    // is where these tests look for them.
    g.msp.set(false);
    g.log_ok.set(false);
    // A path without an answer of its own gets an empty object, which is enough for a change to
    // count as accepted.
    server_.set_fallback(FakeResponse::json(json::object()));
    // Stands in for the real box, so nothing waits for a click: it records the text and answers as
    // if OK had been pressed.
    set_message_box_for_tests([this](const std::string& message, const std::string& caption, long) {
      boxes_.push_back({caption, message});
      return wxOK;
    });
  }
  void TearDown() override {
    // The hook captures this fixture, so it must be gone before the fixture is.
    set_message_box_for_tests(nullptr);
    g.reddit.set(nullptr);
  }
  // Items carry every field Reddit's listings give, so reading their state
  // fetches nothing.
  reddit::ThingPtr post(json fields = json::object()) {
    // The defaults come first and the caller's fields are laid over them, so a case names only
    // what differs.
    json full = {{"subreddit", "books"},  {"locked", false},  {"spoiler", false},
                 {"stickied", false},     {"over_18", false}, {"is_original_content", false},
                 {"distinguished", nullptr}, {"suggested_sort", nullptr}, {"author", "bob"}};
    // A case state written as {} is a null json, not an empty object, and update would throw on
    // it.
    if (fields.is_object()) full.update(fields);
    fields = full;
    return session_->objectify(reddit::Value(t3("p1", fields)));
  }
  // Works like post(), with the fields a comment has. It has no link_id by default; a test that
  // needs the comment's post adds one.
  reddit::ThingPtr comment(json fields = json::object()) {
    json full = {{"subreddit", "books"}, {"locked", false}, {"distinguished", nullptr}, {"author", "bob"}};
    if (fields.is_object()) full.update(fields);
    fields = full;
    return session_->objectify(reddit::Value(t1("c1", fields)));
  }
  std::vector<testing_support::ReceivedRequest> posts() {
    std::vector<testing_support::ReceivedRequest> out;
    // Fetching a token is a POST as well, so it is left out: what remains are the changes sent, in
    // the order of the server's log.
    for (auto& r : server_.requests())
      if (r.method == "POST" && r.path != testing_support::kTokenPath) out.push_back(r);
    return out;
  }
  // True as soon as any box is there, so a box left over from an earlier step would end the wait
  // at once; clear boxes_ before the action.
  bool wait_box() {
    return gui_test::pump_until([this] { return !boxes_.empty(); });
  }

  // Declared before the session that talks to it, so it is destroyed after it.
  FakeServer server_;
  reddit::RedditPtr session_;
  std::vector<Box> boxes_;
};

// ---- each toggle: its request, its confirmation, its refusal ----

struct ToggleCase {
  ModHandler handler;
  // Chooses between post() and comment(), and with it the id the request must carry: t3_p1 or
  // t1_c1.
  bool on_post;
  // The state also decides which way a toggle goes: the same lock handler sends /api/lock for
  // locked false and /api/unlock for locked true.
  json state;  // fields of the item as loaded
  const char* path;
  // The fields that must be in the request; others it may carry are not checked.
  std::vector<std::pair<std::string, std::string>> form;
  const char* confirmation;
  // How the message starts when Reddit refuses; what follows is left open.
  const char* failure;
};

// Every case runs twice on the same item, first with Reddit accepting the change, then with it
// answering 403.
TEST_F(ModActions, EachToggleSendsItsChangeConfirmsItAndSaysWhyItFailed) {
  const char* cannot_edit = "I can't edit this for some reason. Are you actually a moderator?";
  const ToggleCase cases[] = {
      {ModHandler::ignore_reports, true, {}, "/api/ignore_reports", {{"id", "t3_p1"}}, "Reports are now being ignored.", cannot_edit},
      {ModHandler::unignore_reports, false, {}, "/api/unignore_reports", {{"id", "t1_c1"}}, "No longer ignoring reports.", cannot_edit},
      {ModHandler::lock_submission, false, {{"locked", false}}, "/api/lock", {{"id", "t1_c1"}}, "The selected item has been locked.", cannot_edit},
      {ModHandler::lock_submission, true, {{"locked", true}}, "/api/unlock", {{"id", "t3_p1"}}, "The selected item has been unlocked.", cannot_edit},
      {ModHandler::set_spoiler, true, {{"spoiler", false}}, "/api/spoiler", {{"id", "t3_p1"}},
       "The selected item has been marked as containing spoilers.", cannot_edit},
      {ModHandler::set_stick, true, {{"stickied", true}}, "/api/set_subreddit_sticky", {{"id", "t3_p1"}, {"state", "false"}},
       "The selected item has been set as not being sticky.", cannot_edit},
      {ModHandler::set_nsfw, true, {{"over_18", true}}, "/api/unmarknsfw", {{"id", "t3_p1"}},
       "The selected item has been marked as safe for work.", cannot_edit},
      {ModHandler::set_original, true, {{"is_original_content", false}}, "/api/set_original_content",
       {{"id", "t3_p1"}, {"should_set_oc", "true"}}, "The selected item has been marked as original content.", cannot_edit},
      {ModHandler::manage_distinguish, false, {{"distinguished", "moderator"}}, "/api/distinguish", {{"id", "t1_c1"}, {"how", "no"}},
       "The distinction has been removed.", "something went wrong. Isn't that helpful?"},
  };
  for (const ToggleCase& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.handler)) + " " + c.path);
    reddit::ThingPtr item = c.on_post ? post(c.state) : comment(c.state);
    // The refusal half of the previous case left the 403 as the fallback, so it has to be put back
    // to success first.
    server_.set_fallback(FakeResponse::json(json::object()));
    server_.clear_log();
    boxes_.clear();
    // Set by the callback given to run_handler, which must run when the change went through and
    // must not when it failed.
    bool done = false;
    ASSERT_TRUE(moderation::run_handler(session_, item, c.handler, [&done] { done = true; }));
    ASSERT_TRUE(wait_box());
    EXPECT_EQ(boxes_.back().message, c.confirmation);
    EXPECT_TRUE(done);
    auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, c.path);
    for (auto& [k, v] : c.form) EXPECT_EQ(sent[0].form_value(k), v) << k;
    // Only a comment whose lock changed is read again; here Reddit has no
    // such comment, which is not worth a word to the user.
    bool refetched = !c.on_post && c.handler == ModHandler::lock_submission;
    // The box may come before the comment has been read again, so the GET requests are counted
    // only once no action is running.
    ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
    EXPECT_EQ(server_.request_count("GET", "/api/info"), refetched ? 1u : 0u);
    EXPECT_EQ(boxes_.size(), 1u);

    server_.set_fallback(FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403));
    boxes_.clear();
    done = false;
    moderation::run_handler(session_, item, c.handler, [&done] { done = true; });
    ASSERT_TRUE(wait_box());
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(boxes_.back().message.rfind(c.failure, 0), 0u) << boxes_.back().message;
    EXPECT_FALSE(done);
  }
}

TEST_F(ModActions, PostOnlyTogglesAreNotOfferedForComments) {
  reddit::ThingPtr c = comment();
  // These four send an action for a post. For a comment the false return has to mean that nothing
  // was started, which the checks below confirm.
  for (ModHandler h : {ModHandler::set_spoiler, ModHandler::set_stick, ModHandler::set_nsfw, ModHandler::set_original}) {
    EXPECT_FALSE(moderation::run_handler(session_, c, h));
  }
  // Lets events that are already queued run first; without it the checks could pass just because
  // they came too early.
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(actions_running(), 0);
  EXPECT_TRUE(posts().empty());
}

// ---- closing or cancelling never acts ----

enum class End { cancel_button, escape, close_box };

struct CancelCase {
  // Matched by name against the list of calls in the test below; a name that is not there would
  // open no dialog, and the wait for the ending would fail.
  const char* launcher;
  End end;
};

// Opens each dialog, ends it in one of the ways that are not Go, and expects no running action, no
// request and no box. The choosers for sort, distinction and removal kind are tried with Escape
// and the close box only.
TEST_F(ModActions, NoDialogActsWhenCancelled) {
  // The reasons for the removal dialog's list, which the empty fallback answer would not supply.
  server_.set_default("GET", "/api/v1/books/removal_reasons",
                      FakeResponse::json({{"data", {{"r1", {{"id", "r1"}, {"title", "Spam"}, {"message", "m"}}}}},
                                          {"order", {"r1"}}}));
  const CancelCase cases[] = {
      {"removedialog", End::cancel_button}, {"removedialog", End::escape},   {"removedialog", End::close_box},
      {"banauthor", End::cancel_button},    {"banauthor", End::escape},      {"banauthor", End::close_box},
      {"sort_mode", End::escape},           {"sort_mode", End::close_box},   {"distinguish", End::escape},
      {"distinguish", End::close_box},      {"kill_submission", End::escape}, {"kill_submission", End::close_box},
      {"modnote", End::cancel_button},      {"modnote", End::escape},         {"modnote", End::close_box},
  };
  for (const CancelCase& c : cases) {
    std::string launcher = c.launcher;
    SCOPED_TRACE(launcher + " " + std::to_string(static_cast<int>(c.end)));
    server_.clear_log();
    boxes_.clear();
    bool ended = false;
    // Registered before the dialog is opened, because the code that opens it may not return until
    // the dialog has ended.
    gui_test::when_dialog<wxDialog>("", [&](wxDialog* d) {
      if (c.end == End::cancel_button) {
        // The three dialogs with a cancel button share no type that has it, so each is tried in
        // turn. A dialog of another class leaves the pointer null, and the assertion then leaves
        // this callback with `ended` still false.
        wxButton* cancel = nullptr;
        if (auto* r = dynamic_cast<removeit*>(d)) cancel = r->cancel_button;
        if (auto* b = dynamic_cast<banscreen*>(d)) cancel = b->cancel_button;
        if (auto* n = dynamic_cast<moddialog*>(d)) cancel = n->cancel_button;
        ASSERT_NE(cancel, nullptr);
        gui_test::focus(cancel);
        gui_test::press(WXK_SPACE);
      } else if (c.end == End::escape) {
        gui_test::press(WXK_ESCAPE);
      } else {
        // Close sends the same close event as the window's close box.
        d->Close();
      }
      ended = true;
    });
    reddit::ThingPtr item = post();
    if (launcher == "removedialog") removedialog(session_, item);
    if (launcher == "banauthor") banauthor(session_, "bob", "books");
    if (launcher == "sort_mode") sort_mode(session_, std::dynamic_pointer_cast<reddit::Submission>(item));
    if (launcher == "distinguish") moderation::manage_distinguish(session_, item);
    if (launcher == "kill_submission") moderation::kill_submission(session_, item);
    if (launcher == "modnote") modnote(session_, item);
    ASSERT_TRUE(gui_test::pump_until([&] { return ended; }));
    // Whatever the dialog queued while ending gets its turn here, so an action started by mistake
    // would show in the checks that follow.
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(actions_running(), 0);
    EXPECT_TRUE(posts().empty());
    EXPECT_TRUE(boxes_.empty());
  }
}

// ---- the dialogs' Go. ----

TEST_F(ModActions, ARemovalWithAReasonSendsTheNoteSpamFlagAndFocusedReason) {
  // "order" sets the order of the rows and "data" gives their titles. Row 1 is therefore "Off
  // topic", and the request must carry its id, r2, not its title or its row number.
  server_.set_default("GET", "/api/v1/books/removal_reasons",
                      FakeResponse::json({{"data",
                                           {{"r1", {{"id", "r1"}, {"title", "Spam"}, {"message", "m"}}},
                                            {"r2", {{"id", "r2"}, {"title", "Off topic"}, {"message", "m"}}}}},
                                          {"order", {"r1", "r2"}}}));
  std::vector<std::string> rows;
  gui_test::when_dialog<removeit>("", [&](removeit* d) {
    for (long i = 0; i < d->idlist->GetItemCount(); ++i) rows.push_back(d->idlist->GetItemText(i));
    d->t1->ChangeValue("not about books");
    // This box is the spam flag: ticked, it makes the remove request carry spam "true".
    d->mod->SetValue(true);
    // The focused row is the chosen reason. Row 1 is used so that a dialog that always took the
    // first reason would be caught.
    d->idlist->Focus(1);
    gui_test::focus(d->go);
    gui_test::press(WXK_SPACE);
  });
  removedialog(session_, post());
  ASSERT_TRUE(wait_box());
  EXPECT_EQ(rows, (std::vector<std::string>{"Spam", "Off topic"}));
  EXPECT_EQ(boxes_.back().message, "That has been removed successfully.");
  auto sent = posts();
  // Removing takes two requests in this order: the removal with the spam flag, then the note
  // together with the reason.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/api/remove");
  EXPECT_EQ(sent[0].form_value("spam"), "true");
  // The second request has a JSON body and not a form, so it is parsed here and not read with
  // form_value.
  auto body = json::parse(sent[1].body);
  EXPECT_EQ(body["mod_note"], "not about books");
  EXPECT_EQ(body["reason_id"], "r2");
}

TEST_F(ModActions, TheBanDialogRefusesAnEmptyNameAndBansTheEditedOneForTheFocusedLength) {
  std::vector<std::string> rows;
  bool refused_stayed_open = false;
  gui_test::when_dialog<banscreen>("", [&](banscreen* d) {
    EXPECT_EQ(d->t1->GetValue(), "bob");
    // Row 0 is "permanent", so a ban has no end unless the moderator moves to another row.
    EXPECT_EQ(d->idlist->GetFocusedItem(), 0);
    for (long i = 0; i < d->idlist->GetItemCount(); ++i) rows.push_back(d->idlist->GetItemText(i));
    d->t1->ChangeValue("");
    gui_test::focus(d->go);
    gui_test::press(WXK_SPACE);
    // The key press has to be dealt with, and what it queued has to run, before IsModal can tell
    // whether the refusal left the dialog open.
    EXPECT_TRUE(gui_test::keys_reached([] {}));
    EXPECT_TRUE(gui_test::pump_posted());
    refused_stayed_open = d->IsModal();
    d->t1->ChangeValue("carol");
    d->t2->ChangeValue("spam");
    // Up to row 27 the row number equals the days, as in "27 days"; row 28 is the first where they
    // differ and stands for 56. Sending the row number in place of the length would give 28 and
    // fail below.
    d->idlist->Focus(28);
    gui_test::focus(d->go);
    gui_test::press(WXK_SPACE);
  });
  banauthor(session_, "bob", "books");
  // The first box is the refusal of the empty name, the second the confirmation of the ban.
  ASSERT_TRUE(gui_test::pump_until([this] { return boxes_.size() >= 2; }));
  EXPECT_TRUE(refused_stayed_open);
  EXPECT_EQ(boxes_[0].message, "User to ban is a required field.");
  EXPECT_EQ(boxes_[1].message, "The selected person, carol has been banned!");
  ASSERT_EQ(rows.size(), 34u);
  EXPECT_EQ(rows[0], "permanent");
  EXPECT_EQ(rows[27], "27 days");
  EXPECT_EQ(rows[33], "400 days");
  auto sent = posts();
  ASSERT_EQ(sent.size(), 1u);
  // The subreddit is part of the path, not only of the form.
  EXPECT_EQ(sent[0].path, "/r/books/api/friend");
  EXPECT_EQ(sent[0].form_value("name"), "carol");
  EXPECT_EQ(sent[0].form_value("ban_reason"), "spam");
  EXPECT_EQ(sent[0].form_value("duration"), "56");
}

// The two boxes of a comment's note choose whose note it is, and stay
// coupled: ticking or unticking one sets the other the opposite way. With
// "Attach the comment." ticked the note is on the comment's author; in every
// other case on the author of the comment's post (read from Reddit). The
// item only chooses whose note it is: the note carries its text, its label
// and the redditor, in the subreddit, and nothing of the item.
TEST_F(ModActions, TheBoxesOfACommentsNoteChooseWhoseNoteItIs) {
  // The comment's post, written by carol and without comments. The note dialog is given just the
  // post's id, so the author has to come from this answer.
  server_.set_default("GET", "/comments/p1",
                      FakeResponse::json(json::array({testing_support::listing({t3("p1", {{"author", "carol"}})}),
                                                      testing_support::listing({})})));
  // Inside this test the name hides the struct Box above; boxes_ still holds the struct.
  enum Box { comment_box, post_box };
  struct Case {
    const char* name;
    // One press of the space bar for each entry, in order, so naming a box twice ticks and then
    // unticks it.
    std::vector<Box> clicks;
    bool comment_ticked;  // after the clicks
    bool post_ticked;
    // dave wrote the comment and carol wrote its post, so the name tells which of the two was
    // chosen.
    const char* user;
  };
  // In "comment ticked then unticked" the first press leaves the comment box on and the post box
  // off; the second turns the comment box off, which turns the post box on, so the note goes to
  // carol. "Neither touched" ends with both off and goes to carol as well: the comment box alone
  // decides.
  for (const Case& c : {Case{"comment ticked", {comment_box}, true, false, "dave"},
                        Case{"post ticked", {post_box}, false, true, "carol"},
                        Case{"neither touched", {}, false, false, "carol"},
                        Case{"comment ticked then unticked", {comment_box, comment_box}, false, true, "carol"},
                        Case{"post ticked then unticked", {post_box, post_box}, true, false, "dave"},
                        Case{"post then comment", {post_box, comment_box}, true, false, "dave"}}) {
    SCOPED_TRACE(c.name);
    server_.clear_log();
    boxes_.clear();
    bool had_both_boxes = false;
    bool comment_ticked = false;
    bool post_ticked = false;
    gui_test::when_dialog<moddialog>("", [&](moddialog* d) {
      had_both_boxes = d->mod1 && d->mod2;
      gui_test::focus(d->go);
      gui_test::press(WXK_SPACE);  // empty note: refused, the dialog stays
      EXPECT_TRUE(gui_test::pump_until([&] { return !boxes_.empty(); })) << "the empty note was not refused";
      // Only now is there a note, so the second Go is accepted by the same dialog that refused the
      // first.
      d->t1->ChangeValue("warned about links");
      for (Box b : c.clicks) {
        gui_test::focus(b == comment_box ? static_cast<wxWindow*>(d->mod1) : d->mod2);
        gui_test::press(WXK_SPACE);
      }
      // Read before Go is pressed, as the dialog may be gone afterwards.
      comment_ticked = d->mod1->GetValue();
      post_ticked = d->mod2->GetValue();
      // Row 6 is the label sent as SPAM_WARNING, away from the row the list starts on.
      d->idlist->Focus(6);
      gui_test::focus(d->go);
      gui_test::press(WXK_SPACE);
    });
    modnote(session_, comment({{"author", "dave"}, {"link_id", "t3_p1"}}));
    // Box 0 is the refusal of the empty note and box 1 the confirmation.
    ASSERT_TRUE(gui_test::pump_until([this] { return boxes_.size() >= 2; }));
    EXPECT_TRUE(had_both_boxes);
    EXPECT_EQ(comment_ticked, c.comment_ticked);
    EXPECT_EQ(post_ticked, c.post_ticked);
    EXPECT_EQ(boxes_[0].message, "Note can not be left empty.");
    EXPECT_EQ(boxes_[1].message, "Note added.");
    auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/api/mod/notes");
    EXPECT_EQ(sent[0].form_value("user"), c.user);
    EXPECT_EQ(sent[0].form_value("subreddit"), "books");
    EXPECT_EQ(sent[0].form_value("label"), "SPAM_WARNING");
    EXPECT_EQ(sent[0].form_value("note"), "warned about links");
    // Compares all field names, so an id of the comment or the post slipped into the form would
    // fail here.
    EXPECT_EQ(form_names(sent[0]), kNoteFields);
  }
}

// A note with nobody to be about (a deleted comment's author, its box
// ticked; a comment whose post is not known, neither ticked) is not sent,
// and not dropped either: the box says why and that the note is on the
// clipboard, and the journal keeps it, as a failed send's text is kept.
TEST_F(ModActions, ANoteWithNobodyToNoteSaysWhyAndKeepsTheNote) {
  // Reddit shows "[deleted]" in place of the author when the account or the comment is gone, so it
  // is no name a note can be sent for.
  auto on_deleted = [this] { modnote(session_, comment({{"author", "[deleted]"}, {"link_id", "t3_p1"}})); };
  // Built by hand, because a subject without a post leaves nowhere to look up the post's author.
  // The comment's author is known, but with the comment box unticked that name must not be used
  // instead.
  auto without_post = [this] {
    NoteSubject subject;
    subject.subreddit = "books";
    subject.comment = "t1_c1";
    subject.comment_author = "dave";
    modnote(session_, subject);
  };
  struct Case {
    const char* name;
    std::function<void()> open;
    bool tick_comment;
  };
  for (const Case& c : {Case{"a deleted author, the comment ticked", on_deleted, true},
                        Case{"no post, nothing ticked", without_post, false}}) {
    SCOPED_TRACE(c.name);
    server_.clear_log();
    boxes_.clear();
    // Both cases type the same words, so the journal and the clipboard are emptied first; what the
    // first case left would otherwise pass for the second's.
    journal::reset_for_tests();
    copy_to_clipboard("");
    gui_test::when_dialog<moddialog>("", [&](moddialog* d) {
      gui_test::focus(d->t1);
      // Keys go to whatever has the focus, so typing waits until the note field really has it.
      ASSERT_TRUE(gui_test::pump_until([d] { return wxWindow::FindFocus() == d->t1; }));
      gui_test::type_text("warned twice");
      if (c.tick_comment) {
        gui_test::focus(d->mod1);
        gui_test::press(WXK_SPACE);
      }
      gui_test::focus(d->go);
      gui_test::press(WXK_SPACE);
    });
    c.open();
    ASSERT_TRUE(wait_box());
    // The reason comes first, followed by the sentence that tells the user where the note was
    // kept.
    EXPECT_EQ(boxes_[0].message, std::string("This item has no author to write a note about. ") + Outcome::kKeptNote);
    // The journal and the clipboard are looked at only after the action has ended.
    ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
    EXPECT_TRUE(posts().empty()) << "a note with nobody to note was sent";
    ASSERT_EQ(journal::kept().size(), 1u) << "the note was dropped";
    EXPECT_EQ(journal::kept()[0].typed, "warned twice");
    EXPECT_EQ(clipboard_text(), "warned twice");
  }
}

// A post's dialog has one box, which changes nothing: the note is on the
// post's author. A ban's note has no post: it is on the banned user. In
// each the post is not sent with the note.
TEST_F(ModActions, APostsNoteIsOnItsAuthorAndABansOnTheBannedUser) {
  struct Case {
    const char* name;
    std::function<void()> open;
    bool tick;
    const char* user;
  };
  auto on_post = [this] { modnote(session_, post()); };
  // For a ban the banned user goes into post_author. With no comment in the subject, that is the
  // name the note is sent for.
  auto on_ban = [this] {
    NoteSubject ban;
    ban.subreddit = "books";
    ban.post_author = "eve";
    modnote(session_, ban);
  };
  for (const Case& c : {Case{"post, box untouched", on_post, false, "bob"},
                        Case{"post, box ticked", on_post, true, "bob"},
                        Case{"ban", on_ban, false, "eve"}}) {
    SCOPED_TRACE(c.name);
    server_.clear_log();
    boxes_.clear();
    gui_test::when_dialog<moddialog>("", [&](moddialog* d) {
      // The box for the comment is not created at all here, so code using mod1 has to check it for
      // null.
      EXPECT_EQ(d->mod1, nullptr);
      d->t1->ChangeValue("noted");
      // Ticking the one box must give the same user as leaving it alone; the first two cases
      // differ in nothing else.
      if (c.tick) {
        gui_test::focus(d->mod2);
        gui_test::press(WXK_SPACE);
      }
      gui_test::focus(d->go);
      gui_test::press(WXK_SPACE);
    });
    c.open();
    ASSERT_TRUE(wait_box());
    EXPECT_EQ(boxes_[0].message, "Note added.");
    auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].form_value("user"), c.user);
    EXPECT_EQ(sent[0].form_value("subreddit"), "books");
    EXPECT_EQ(sent[0].form_value("note"), "noted");
    // The label list is left as it opened, so this is the label of the row it starts on.
    EXPECT_EQ(sent[0].form_value("label"), "ABUSE_WARNING");
    EXPECT_EQ(form_names(sent[0]), kNoteFields);
  }
}

TEST_F(ModActions, TheSuggestedSortChooserStartsAtThePostsSort) {
  struct Case {
    json state;
    // The row the list should start on, or -1 when the post's sort is not one the list offers.
    long focused;
  };
  // A post without a suggested sort starts on row 7, "qa" on row 6, and "live" has no row and
  // gives -1.
  for (const Case& c : {Case{json::object(), 7}, Case{{{"suggested_sort", "qa"}}, 6}, Case{{{"suggested_sort", "live"}}, -1}}) {
    EXPECT_EQ(moderation::suggested_sort_row(post(c.state)->field("suggested_sort").optional_str()), c.focused);
  }
  gui_test::when_dialog<listdialog>("", [&](listdialog* d) {
    EXPECT_EQ(d->idlist->GetFocusedItem(), 7);
    // Return is pressed without moving, so the row the dialog opened on is the one sent: row 7,
    // which goes out as "blank", meaning no suggested sort.
    gui_test::press(WXK_RETURN);
  });
  sort_mode(session_, std::dynamic_pointer_cast<reddit::Submission>(post()));
  ASSERT_TRUE(wait_box());
  EXPECT_EQ(boxes_.back().message, "Suggested sort order now set.");
  auto sent = posts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form_value("sort"), "blank");
}

// ---- the post moderator menu ----

TEST_F(ModActions, ThePostMenuFollowsThePostsStateAndEachMarkSaysHowItWent) {
  // The menu is made from this plain state alone, so its wording can be checked without a dialog
  // or a request.
  moderation::ItemState plain;
  plain.is_post = true;
  moderation::ItemState marked = plain;
  marked.distinguished = marked.over_18 = marked.spoiler = marked.original = true;
  EXPECT_EQ(menu_words(plain),
            (std::vector<std::string>{"Remove.", "Ban author.", "Create note.", "Suggest sort mode.",
                                      "Add moderator distinction.", "Mark as Not Safe for Work.",
                                      "Mark as containing spoilers.", "Mark as being original."}));
  // A mark that is set changes the words of its entry but not its place: entry 4 is the
  // distinction and entry 7 the original mark in both lists.
  EXPECT_EQ(menu_words(marked)[4], "Remove moderator distinction.");
  EXPECT_EQ(menu_words(marked)[7], "Mark as not being original.");

  auto p = std::dynamic_pointer_cast<reddit::Submission>(post());
  struct Case {
    const char* label;
    const char* path;
    const char* confirmation;
  };
  // The label decides what is done, not the post's state: this post is not marked NSFW, and "Mark
  // as Safe for Work." is still sent.
  for (const Case& c : {Case{"Mark as containing spoilers.", "/api/spoiler", "The post is now shown as containing spoilers"},
                        Case{"Add moderator distinction.", "/api/distinguish", "This post now has the moderator distinction."},
                        Case{"Mark as Safe for Work.", "/api/unmarknsfw", "The post is now safe for work."}}) {
    SCOPED_TRACE(c.label);
    // Undoes the 403 that the end of the previous case set.
    server_.set_fallback(FakeResponse::json(json::object()));
    server_.clear_log();
    boxes_.clear();
    ASSERT_TRUE(modcon(session_, p, c.label));
    ASSERT_TRUE(wait_box());
    EXPECT_EQ(boxes_.back().caption, "All done.");
    EXPECT_EQ(boxes_.back().message, c.confirmation);
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_EQ(posts()[0].path, c.path);

    server_.set_fallback(FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403));
    boxes_.clear();
    modcon(session_, p, c.label);
    ASSERT_TRUE(wait_box());
    EXPECT_EQ(boxes_.back().message.rfind("An error cropped up while marking the post.", 0), 0u);
  }
  // A label has to match an entry as a whole. This one only resembles an entry, so it is turned
  // down with false.
  EXPECT_FALSE(modcon(session_, p, "Mark as spoiler"));
}

// Covers the comment's side of modcon: both directions of the distinction, the refusal of labels
// that belong to posts, and the ban dialog filled in from the comment.
TEST_F(ModActions, TheCommentMenuActsOnTheCommentAndRefusesAPostsMarks) {
  reddit::ThingPtr c = comment();
  struct Case {
    const char* label;
    // Both directions go to the same path; only "how", yes or no, tells them apart.
    std::vector<std::pair<std::string, std::string>> form;
    const char* confirmation;
  };
  for (const Case& k : {Case{"Add moderator distinction.", {{"id", "t1_c1"}, {"how", "yes"}},
                             "This comment now has the moderator distinction."},
                        Case{"Remove moderator distinction.", {{"id", "t1_c1"}, {"how", "no"}},
                             "This comment no longer has the moderator distinction."}}) {
    SCOPED_TRACE(k.label);
    server_.set_fallback(FakeResponse::json(json::object()));
    server_.clear_log();
    boxes_.clear();
    ASSERT_TRUE(modcon(session_, c, k.label));
    ASSERT_TRUE(wait_box());
    EXPECT_EQ(boxes_.back().caption, "All done.");
    EXPECT_EQ(boxes_.back().message, k.confirmation);
    auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/api/distinguish");
    for (auto& [key, v] : k.form) EXPECT_EQ(sent[0].form_value(key), v) << key;

    server_.set_fallback(FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403));
    boxes_.clear();
    modcon(session_, c, k.label);
    ASSERT_TRUE(wait_box());
    // The same failure text as for a post, except that it names the comment.
    EXPECT_EQ(boxes_.back().message.rfind("An error cropped up while marking the comment.", 0), 0u)
        << boxes_.back().message;
  }

  // A post's marks and its sort are no actions on a comment.
  server_.set_fallback(FakeResponse::json(json::object()));
  // The refused requests of the loop above are still in the log and the last error box is still
  // recorded; both must go before the checks for "nothing happened".
  server_.clear_log();
  boxes_.clear();
  for (const char* label : {"Suggest sort mode.", "Mark as Safe for Work.", "Mark as Not Safe for Work.",
                            "Mark as not containing spoilers.", "Mark as containing spoilers.",
                            "Mark as not being original.", "Mark as being original."})
    EXPECT_FALSE(modcon(session_, c, label)) << label;
  // Gives a wrongly started action the chance to show itself before the checks.
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(actions_running(), 0);
  EXPECT_TRUE(posts().empty());
  EXPECT_TRUE(boxes_.empty());

  // "Ban author.": the comment's author, banned from the comment's subreddit.
  std::string prefilled;
  // The name is copied out while the dialog exists and compared after it has ended.
  gui_test::when_dialog<banscreen>("", [&](banscreen* d) {
    prefilled = d->t1->GetValue().utf8_string();
    gui_test::focus(d->go);
    gui_test::press(WXK_SPACE);
  });
  // The subreddit is poems here and not the usual books, which proves that the ban takes it from
  // the comment and not from a default.
  ASSERT_TRUE(modcon(session_, comment({{"author", "dave"}, {"subreddit", "poems"}}), "Ban author."));
  ASSERT_TRUE(wait_box());
  EXPECT_EQ(prefilled, "dave");
  auto sent = posts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/r/poems/api/friend");
  EXPECT_EQ(sent[0].form_value("name"), "dave");
}

// ---- "Moderator Actions." on the real screens, as the screen reader reads it ----

class ModMenuOnScreen : public testing::Test {
 protected:
  // Brings up the real home screen on a session whose answers are all set by path. Unlike the
  // fixture above it sets no fallback, so a test that sends a change has to give that change an
  // answer itself.
  void SetUp() override {
    testing_support::serve_tokens(server_);
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    g.reddit.set(session_);
    g.homelist.set({"Drafts."});
    g.pack.set("default");
    g.msp.set(true);  // information boxes are spoken, so the test hears them
    g.log_ok.set(false);
    g.comment_sort.set("confidence");
    g.subr.set(std::nullopt);
    server_.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "me"}}));
    // Says that the user moderates books, the subreddit of both the post and the comment, whose
    // screens are expected to show a moderator button.
    server_.set_default("GET", "/r/books/about", FakeResponse::json(testing_support::t5("books", {{"user_is_moderator", true}})));
    // The post and its one comment; open_post waits for exactly that one row in the tree.
    server_.set_default("GET", "/comments/p1",
                        FakeResponse::json(json::array({testing_support::listing({post_json()}),
                                                        testing_support::listing({comment_json()})})));
    server_.set_default("GET", "/api/info", FakeResponse::json(testing_support::listing({comment_json()})));
    w().home.setup_main();
    // What was spoken while the home screen came up is dropped, so that a test hears only its own
    // messages.
    gui_test::clear_spoken();
  }
  void TearDown() override {
    // The screens are closed first, then running actions and loads are waited for; dropping the
    // session earlier would take it away while they may still use it.
    w().navigator().clear();
    gui_test::pump_until([] { return actions_running() == 0 && loads_running() == 0; });
    g.reddit.set(nullptr);
    g.msp.set(false);
  }
  static window::Mywin& w() { return gui_test::main_window(); }

  // A distinguished post marked NSFW and original, not as a spoiler.
  static json post_json() {
    return t3("p1", {{"title", "A post"}, {"selftext", "Hello"}, {"author", "poster"}, {"subreddit", "books"},
                     {"num_comments", 1}, {"saved", false}, {"over_18", true}, {"spoiler", false},
                     {"is_original_content", true}, {"distinguished", "moderator"}, {"locked", false}});
  }
  static json comment_json() {
    // There is no "distinguished" field, so the comment counts as not distinguished and its menu
    // offers to add the distinction.
    return t1("c1", {{"author", "amy"}, {"body", "words"}, {"link_id", "t3_p1"}, {"parent_id", "t3_p1"},
                     {"subreddit", "books"}, {"saved", false}});
  }

  // Opens the post and waits for the whole screen: the panel, its moderator button and the one
  // comment in the tree. These can arrive at different times, so the panel is looked up again on
  // every turn. Gives null after a recorded failure, and callers must check for it before using
  // the screen.
  PostScreen* open_post() {
    w().thread.view_thread(session_->objectify(reddit::Value(post_json())), 1);
    PostScreen* s = nullptr;
    bool shown = gui_test::pump_until([&] {
      s = dynamic_cast<PostScreen*>(w().thread.postpanel());
      return s && s->IsShown() && s->modbutton()->IsShown() && w().thread.comments() &&
             w().thread.comments()->GetChildrenCount(w().thread.comments()->root()) == 1;
    });
    EXPECT_TRUE(shown) << "the post screen did not come with its moderator button";
    return shown ? s : nullptr;
  }
  // Presses `button` and gives the entries of the menu that pops up, as
  // AT-SPI reads them; `in_menu` then acts in the open menu (by default
  // Escape closes it).
  std::vector<std::string> menu_of(wxButton* button, std::function<void()> in_menu = [] {
    gui_test::press(WXK_ESCAPE);
  }) {
    std::vector<std::string> items;
    bool read = false;
    // Registered before the space press that opens the menu. The callback runs while the menu is
    // open, so it copies the entries first and then lets in_menu close the menu or choose from it;
    // an in_menu that did neither would leave it open.
    gui_test::when_menu("", [&](const std::vector<std::string>& shown) {
      items = shown;
      read = true;
      in_menu();
    });
    gui_test::focus(button);
    gui_test::press(WXK_SPACE);
    EXPECT_TRUE(gui_test::pump_until([&] { return read; }));
    return items;
  }
  // The focus may return only through later events, so it is waited for and not read once.
  bool focus_on(wxWindow* window) {
    return gui_test::pump_until([&] { return wxWindow::FindFocus() == window; });
  }

  FakeServer server_;
  reddit::RedditPtr session_;
};

TEST_F(ModMenuOnScreen, ThePostsMenuReadsItsEightEntriesByItsStateAndEscapeGoesBackToTheButton) {
  PostScreen* s = open_post();
  ASSERT_TRUE(s);
  // Requests made while the screen was loading are dropped; from here on a POST could only come
  // from the menu.
  server_.clear_log();
  // Follows post_json: distinguished, NSFW and original are set, so their entries offer to take
  // the mark away, while the spoiler entry offers to set it.
  EXPECT_EQ(menu_of(s->modbutton()),
            (std::vector<std::string>{"Remove.", "Ban author.", "Create note.", "Suggest sort mode.",
                                      "Remove moderator distinction.", "Mark as Safe for Work.",
                                      "Mark as containing spoilers.", "Mark as not being original."}));
  EXPECT_TRUE(focus_on(s->modbutton())) << "the focus is back on the button";
  // Escape has to be fully dealt with before the absence of an action means anything.
  ASSERT_TRUE(gui_test::keys_reached([] {}));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(actions_running(), 0);
  for (const auto& r : server_.requests())
    EXPECT_NE(r.method, "POST") << "Escape acts on nothing: " << r.path;
}

TEST_F(ModMenuOnScreen, TheCommentsMenuOffersWhatRedditTakesOnACommentAndActsOnTheComment) {
  // Without this the change would have no answer set for it, as this fixture has no fallback.
  server_.set_default("POST", "/api/distinguish", FakeResponse::json(json::object()));
  ASSERT_TRUE(open_post());
  // The tree's root is not a comment; its first child is the one comment, which Return then opens
  // on a screen of its own.
  w().thread.comments()->SelectItem(w().thread.comments()->GetNthChild(w().thread.comments()->root(), 0));
  gui_test::focus(w().thread.comments());
  gui_test::press(WXK_RETURN);
  CommentScreen* c = nullptr;
  ASSERT_TRUE(gui_test::pump_until([&] {
    c = dynamic_cast<CommentScreen*>(w().items.tpanel());
    return c && c->IsShown() && c->modbutton()->IsShown();
  })) << "the comment screen did not come with its moderator button";
  // Only four entries: the sort and the three marks are for posts. The distinction is therefore
  // last, which the Up key below relies on.
  const std::vector<std::string> entries = {"Remove.", "Ban author.", "Create note.", "Add moderator distinction."};
  EXPECT_EQ(menu_of(c->modbutton()), entries);
  EXPECT_TRUE(focus_on(c->modbutton()));

  // Up from the top lands on the last entry: the distinction, for the comment.
  gui_test::clear_spoken();
  // menu_of copies the entries before these keys are pressed, so the list is the same as when
  // Escape closed the menu.
  EXPECT_EQ(menu_of(c->modbutton(), [] {
    gui_test::press(WXK_UP);
    gui_test::press(WXK_RETURN);
  }), entries);
  // With g.msp on, the box is spoken as its caption, a colon and its message, hence the full stop
  // before the colon.
  EXPECT_TRUE(gui_test::wait_spoken("All done.: This comment now has the moderator distinction."));
  auto sent = server_.requests("POST", "/api/distinguish");
  ASSERT_EQ(sent.size(), 1u);
  // The id is the comment's, although the post it belongs to is open behind it with the id t3_p1.
  EXPECT_EQ(sent[0].form_value("id"), "t1_c1");
  EXPECT_EQ(sent[0].form_value("how"), "yes");
}

}  // namespace
