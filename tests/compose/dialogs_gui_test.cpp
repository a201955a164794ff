// The composers' dialogs driven through the real window under Xvfb: their
// fields as the screen reader names them, the focus when they open, what
// Post and Send send to Reddit, and every way out.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "platform/reddit/draft.h"
#include "platform/reddit/submission.h"
#include "platform/reddit/subreddit.h"
#include "program/compose/comment_dialog.h"
#include "program/compose/find_redditor.h"
#include "program/compose/message_dialog.h"
#include "program/compose/post_dialog.h"
#include "program/toolkit/a11y.h"
#include "program/toolkit/listview.h"
#include "program/frame/prompt.h"
#include "program/core/routes.h"
#include "program/frame/screen.h"
#include "tests/compose/compose_fixture.h"
#include "tests/support/gui/fit.h"
#include "tests/support/long_content.h"
#include "tests/support/recordings.h"

using namespace compose;

namespace compose_test {
namespace {

using testing_support::listing;
using testing_support::t2;
using testing_support::t5;

// The answer to an accepted request: the errors list is present and empty.
json compose_ok() { return {{"json", {{"errors", json::array()}}}}; }

// The names of the showing, focusable controls of the dialog titled `title`.
std::vector<std::string> control_names(const gui_test::Node& tree, const std::string& title) {
  // The match is on role and exact title together, so another window with the same name is passed
  // over. With no such dialog the list comes back empty, and the caller's comparison fails instead
  // of a null node being read.
  const gui_test::Node* dlg = tree.find([&](const gui_test::Node& n) { return n.role == "dialog" && n.name == title; });
  std::vector<std::string> out;
  if (!dlg) return out;
  // Cells, list items and scroll panes are focusable too. Leaving them out makes a list count
  // once, as its "table", however many rows it holds. The order kept is that of the tree, which
  // the tests compare exactly.
  for (const gui_test::Node* n : dlg->find_all([](const gui_test::Node& x) {
         return x.has_state("focusable") && x.has_state("showing") && x.role != "table cell" &&
                x.role != "list item" && x.role != "scroll pane";
       }))
    out.push_back(n->role + ":" + n->name);
  return out;
}

wxWindow* focused() { return wxWindow::FindFocus(); }

// ---- the message dialog ----

TEST_F(ComposeGui, TheMessageDialogNamesItsFieldsAndStartsInThePrefilledRecipient) {
  // The results live outside the action because the dialog runs inside the launch call. They are
  // copied out while it is up and checked after it has closed.
  std::vector<std::string> names;
  std::vector<std::string> problems;
  std::string title, focus_name;
  long caret = -1;
  // The action has to be registered before the launch, since the launch gives control back only
  // when the dialog is done.
  when_shown<message_dlg>([&](message_dlg& d) {
    title = u8(d.GetTitle());
    focus_name = accessible_name(focused());
    // The caret is put in place once the box has the focus.
    EXPECT_TRUE(gui_test::pump_posted());
    caret = d.recip->GetInsertionPoint();
    gui_test::Node tree = gui_test::atspi_tree();
    names = control_names(tree, "New Message.");
    problems = gui_test::accessibility_problems(tree);
    // The ASSERT inside click() returns from click() alone. The wrapper makes this action return
    // as well when the click failed.
    ASSERT_NO_FATAL_FAILURE(click(d.cancel_button));
  });
  // A null subreddit means the message is from the user. "alice" is the prefilled recipient, and
  // its five letters are why the caret is expected at 5.
  routes().compose->launch_new_message(nullptr, "alice");
  EXPECT_EQ(title, "New Message.");
  EXPECT_EQ(focus_name, "Recipient.");
  EXPECT_EQ(caret, 5) << "the caret stands after the name";
  // The whole list is compared in order, so a control that is added, renamed or moved has to be
  // changed here too.
  EXPECT_EQ(names, (std::vector<std::string>{"text:Recipient.", "push button:Search for Redditor.", "text:Subject.",
                                             "text:body.", "push button:Send.", "push button:Cancel."}));
  EXPECT_EQ(problems, std::vector<std::string>{});
  EXPECT_TRUE(api_requests().empty()) << "Cancel. sends nothing";
}

// Escape closes the message dialog as "Cancel." does, from whichever
// control has the focus, as it closes every dialog, once the user agrees
// to lose what they typed; nothing is sent.
TEST_F(ComposeGui, EscapeClosesTheMessageDialogFromEveryControl) {
  struct Case {
    const char* focus;
  };
  // The fixture answers every message box with this value. The discard question has to get a yes
  // for the dialog to close.
  box_answer = wxYES;
  for (const Case& c : {Case{"Recipient."}, Case{"Subject."}, Case{"body."}, Case{"Send."}}) {
    SCOPED_TRACE(c.focus);
    // The recorded boxes outlive a round. Without this, the second round would find two questions
    // where one is expected.
    shown.clear();
    // Empty means the action did not run at all, false that Escape left the dialog open. Only true
    // passes.
    std::optional<bool> closed;
    when_shown<message_dlg>([&](message_dlg& d) {
      // Text in the fields is what makes leaving ask. With something typed, one discard question
      // is expected in each round.
      d.subject->SetValue("Hello");
      d.body->SetValue("Three paragraphs.");
      std::string which = c.focus;
      // The casts give the branches of the conditional one common type. The last branch takes
      // whatever matched none before it, which here is "Send.", so a new case needs a branch of
      // its own.
      wxWindow* target = which == "Recipient." ? static_cast<wxWindow*>(d.recip)
                         : which == "Subject." ? static_cast<wxWindow*>(d.subject)
                         : which == "body."    ? static_cast<wxWindow*>(d.body)
                                               : static_cast<wxWindow*>(d.send_button);
      gui_test::focus(target);
      // A key press goes to whatever has the focus, so the focus must have arrived before Escape
      // is pressed, or the round would test another control.
      ASSERT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == target; }));
      gui_test::press(WXK_ESCAPE);
      closed = gui_test::pump_until([&] { return !d.IsModal(); });
      // If Escape did not work the dialog is closed by its button, so the launch returns and the
      // check on `closed` reports the failure instead of the test hanging.
      if (d.IsModal()) {
        ASSERT_NO_FATAL_FAILURE(click(d.cancel_button));
      }
    });
    routes().compose->launch_new_message(nullptr, "alice");
    EXPECT_EQ(closed, std::optional<bool>(true));
    EXPECT_EQ(shown, (std::vector<Shown>{{"Discard what you wrote?", "Confirmation."}}));
  }
  // The request log is not cleared between rounds, so this one check covers all four.
  EXPECT_TRUE(api_requests().empty());
}

// Each case fills the three fields, presses Send and compares the one box shown, whether the
// dialog stayed, and the form that reached the server. A refused message must leave the server's
// log empty.
TEST_F(ComposeGui, SendChecksTheSubjectThenTheRecipientThenSends) {
  server.set_default("POST", "/api/compose", FakeResponse::json(compose_ok()));
  struct Case {
    const char* what;
    bool from_subreddit;
    std::string recipient, subject, body;
    std::string said;  // the start of the message shown
    bool stays_open;
    // Left empty where the case makes no claim about the focus, and the comparison is then
    // skipped.
    std::string focus;  // the field focused afterwards, by name; "" any
  };
  // The first row has neither subject nor recipient and expects the subject's message, which fixes
  // the order of the two checks. The fourth row shows that only an empty field is refused: a
  // recipient of " " passes and reaches the server as " ", not trimmed.
  const Case cases[] = {
      {"both missing: the subject is said", false, "", "", "b", "Subject is required.", true, "Subject."},
      {"no recipient", false, "", "Hi", "b", "Recipient is required.", true, ""},
      {"sent as the user", false, "bob", "Hi", "Body text", "Message sent.", false, ""},
      {"blanks are sent unchanged", false, " ", " ", "", "Message sent.", false, ""},
      {"sent from a subreddit", true, "bob", "Hi", "From the mods", "Message sent.", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shown.clear();
    // Only this round's requests may count, as exactly one is expected for each message sent.
    server.clear_log();
    bool open_after = false;
    std::string focus_after;
    when_shown<message_dlg>([&](message_dlg& d) {
      d.recip->SetValue(wxs(c.recipient));
      d.subject->SetValue(wxs(c.subject));
      d.body->SetValue(wxs(c.body));
      ASSERT_NO_FATAL_FAILURE(click(d.send_button));
      // The outcome comes through the event loop, so events are handled until a box has been
      // recorded. Only then do the dialog's state and focus mean anything.
      gui_test::pump_until([&] { return !shown.empty(); });
      open_after = d.IsModal();
      focus_after = accessible_name(focused());
      // A refused message leaves the dialog open with text in it. Ending the modal loop directly,
      // not through Cancel, avoids the discard question, which would be a second entry in `shown`.
      if (d.IsModal()) d.EndModal(1);
    });
    // A subreddit as the first argument makes the message come from it, seen below as the
    // "from_sr" field.
    routes().compose->launch_new_message(c.from_subreddit ? session->subreddit("pics") : nullptr, "");
    // This must stop the test on failure, because the first element is read right after it.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, c.said);
    EXPECT_EQ(shown[0].caption, c.said == "Message sent." ? "Great!" : "Uh oh!");
    EXPECT_EQ(open_after, c.stays_open);
    if (!c.focus.empty()) {
      EXPECT_EQ(focus_after, c.focus);
    }
    auto sent = server.requests("POST", "/api/compose");
    // For a refused message there is no form to look at, so the field checks below are skipped.
    if (c.stays_open) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].form_value("to"), c.recipient);
    EXPECT_EQ(sent[0].form_value("subject"), c.subject);
    EXPECT_EQ(sent[0].form_value("text"), c.body);
    // Checked both ways: a message from the user must not carry the field at all, not even empty.
    EXPECT_EQ(sent[0].has_form("from_sr"), c.from_subreddit);
    if (c.from_subreddit) {
      EXPECT_EQ(sent[0].form_value("from_sr"), "pics");
    }
  }
}

// The server answers 500 once the fields are filled. The dialog has to report it, stay open with
// its text, put the body on the clipboard and still ask before the text is thrown away.
TEST_F(ComposeGui, AMessageThatFailsToSendKeepsEverythingTyped) {
  server.set_default("POST", "/api/compose", FakeResponse::json({{"message", "Internal"}}, 500));
  std::string recipient, subject, body;
  bool open_after = false;
  when_shown<message_dlg>([&](message_dlg& d) {
    d.subject->SetValue("Hello");
    d.body->SetValue("A long message I do not want to type again.");
    ASSERT_NO_FATAL_FAILURE(click(d.send_button));
    // The failure is known only after the request has come back, so the fields are read after the
    // report has been shown.
    gui_test::pump_until([&] { return !shown.empty(); });
    open_after = d.IsModal();
    // The values are copied while the dialog is still up, because the checks run after the launch
    // has returned.
    recipient = u8(d.recip->GetValue());
    subject = u8(d.subject->GetValue());
    body = u8(d.body->GetValue());
    EXPECT_TRUE(d.send_button->IsEnabled()) << "Send works again for the next attempt";
    // The text kept is still what the user wrote: leaving asks.
    box_answer = wxYES;
    // Two boxes come up in this test and need different answers. The report was answered with the
    // default OK, and the question this click raises gets the yes set just before it.
    ASSERT_NO_FATAL_FAILURE(click(d.cancel_button));
  });
  routes().compose->launch_new_message(nullptr, "carol");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1], (Shown{"Discard what you wrote?", "Confirmation."}));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // cause that follows the prefix is left open and printed if the check fails.
  EXPECT_EQ(shown[0].message.rfind("The message did not send. I've copied the body to your clipboard ready for the "
                                   "next attempt. Extra information: ",
                                   0),
            0u)
      << shown[0].message;
  EXPECT_TRUE(open_after);
  EXPECT_EQ(recipient, "carol");
  EXPECT_EQ(subject, "Hello");
  EXPECT_EQ(body, "A long message I do not want to type again.");
  EXPECT_EQ(clipboard_text(), "A long message I do not want to type again.");
}

// The same misspelling is put in both fields, so that a check of the subject would have something
// to find.
TEST_F(ComposeGui, TheAidsWorkInTheBodyOnly) {
  int corrections = 0;
  when_shown<message_dlg>([&](message_dlg& d) {
    d.subject->SetValue("teh");
    d.body->SetValue("teh");
    gui_test::focus(d.subject);
    gui_test::press(WXK_F7);
    // A finished check shows a box, as the last expectation of this test has it, so no box here
    // means that no check ran.
    EXPECT_TRUE(shown.empty()) << "F7 checks nothing in the subject";
    // Registered only after F7 was pressed in the subject, so the count belongs to the body's
    // check alone.
    when_shown<correction_dlg>([&](correction_dlg& c) {
      ++corrections;
      // The correction dialog is left without choosing a word, which is why the closing message
      // counts 0 corrections.
      c.endit();
    });
    gui_test::focus(d.body);
    gui_test::press(WXK_F7);
    // Ended directly, so that no discard question joins the one box expected below.
    d.EndModal(1);
  });
  routes().compose->launch_new_message(nullptr, "");
  EXPECT_EQ(corrections, 1);
  EXPECT_EQ(shown, (std::vector<Shown>{{"Spell check complete. A total of 0 corrections were mmade.", "Great!"}}));
}

// Two lookups run from one message dialog. The first picks a name and the second is left with
// Escape, and the recipient is read after each.
TEST_F(ComposeGui, TheRedditorLookupFillsTheRecipientAndCancellingKeepsIt) {
  // The answer has a subreddit (t5) between two accounts (t2). Three things are served and two
  // rows are expected, so the lookup has to drop the one that is no redditor and keep the order of
  // the rest.
  server.set_default("GET", "/users/search",
                     FakeResponse::json(listing({t2("bob"), t5("notaperson"), t2("bobby")})));
  std::vector<std::string> rows;
  std::string lookup_focus, after_pick, after_cancel, lookup_title;
  std::vector<std::string> names;
  when_shown<message_dlg>([&](message_dlg& d) {
    // This is a dialog within a dialog: the action is registered from inside the message dialog's
    // own loop, before the click that opens the lookup.
    when_shown<find_redditor>([&](find_redditor& f) {
      lookup_title = u8(f.GetTitle());
      names = control_names(gui_test::atspi_tree(), "Search for Redditor.");
      // The text goes to whatever has the focus, so this also relies on the lookup opening in its
      // search field. The server's "q" is compared with "bob" at the end.
      gui_test::type_text("bob");
      gui_test::press(WXK_RETURN);
      // The rows arrive after the search has been answered, so reading them straight after Return
      // could find none.
      gui_test::pump_until([&] { return f.bmenu->GetItemCount() > 0; });
      for (long i = 0; i < f.bmenu->GetItemCount(); ++i) rows.push_back(f.bmenu->GetItemText(i));
      // The results take the focus once they are in.
      gui_test::wait_focus(f.bmenu);
      lookup_focus = accessible_name(focused());
      // The focus starts on row 0, "bob". Down moves to row 1, "bobby", and Return picks it, so a
      // lookup that took the first row regardless would be noticed.
      gui_test::press(WXK_DOWN);
      gui_test::press(WXK_RETURN);
    });
    ASSERT_NO_FATAL_FAILURE(click(d.search_button));
    after_pick = u8(d.recip->GetValue());
    // The second lookup is cancelled at once. The recipient is "bobby" by now, not the "someone"
    // it was opened with, and has to stay so.
    when_shown<find_redditor>([&](find_redditor&) { gui_test::press(WXK_ESCAPE); });
    ASSERT_NO_FATAL_FAILURE(click(d.search_button));
    after_cancel = u8(d.recip->GetValue());
    d.EndModal(1);
  });
  routes().compose->launch_new_message(nullptr, "someone");
  EXPECT_EQ(lookup_title, "Search for Redditor.");
  EXPECT_EQ(names, (std::vector<std::string>{"text:Search.", "table:Search results.", "push button:Cancel."}));
  EXPECT_EQ(rows, (std::vector<std::string>{"bob", "bobby"})) << "only redditors, in the search's order";
  EXPECT_EQ(lookup_focus, "Search results.");
  EXPECT_EQ(after_pick, "bobby");
  EXPECT_EQ(after_cancel, "bobby");
  // The result is optional and is tested before its parameters are read.
  auto searched = server.wait_for("GET", "/users/search");
  ASSERT_TRUE(searched);
  EXPECT_EQ(searched->param("q"), "bob");
}

// A search answered with an empty listing has to be spoken, and leaving the lookup afterwards
// gives an empty value.
TEST_F(ComposeGui, ALookupWithoutResultsSaysSo) {
  server.set_default("GET", "/users/search", FakeResponse::json(listing({})));
  when_shown<find_redditor>([&](find_redditor& f) {
    gui_test::type_text("nobody");
    gui_test::press(WXK_RETURN);
    gui_test::wait_spoken("No redditors were found.");
    f.endit();
  });
  // Made here on the stack and not through the message dialog, so that its value can still be read
  // once the modal loop has ended.
  find_redditor lookup(&gui_test::main_window());
  lookup.ShowModal();
  EXPECT_EQ(lookup.GetValue(), "");
  EXPECT_TRUE(gui_test::wait_spoken("No redditors were found."));
}

// ---- the comment dialog ----

TEST_F(ComposeGui, ACommentIsPostedOffTheUiThreadAndAFailureKeepsTheText) {
  // The first attempt throws and the second succeeds, all in one dialog. That shows the text
  // surviving a failure and being sent again unchanged.
  std::vector<std::string> texts;
  // `poster` starts as the id of no thread, which also differs from `ui`. The comparison of
  // `texts` is what shows that the operation ran at all.
  std::thread::id ui = std::this_thread::get_id(), poster;
  int calls = 0;
  reddit::ThingPtr made = session->submission("new1");
  // Runs off the UI thread and writes the test's variables by reference. They are read after the
  // launch has returned, when both attempts are over.
  auto reply = [&, made](const std::string& text) -> reddit::ThingPtr {
    poster = std::this_thread::get_id();
    texts.push_back(text);
    // The text is recorded before the throw, so the refused attempt is in the list as well.
    if (++calls == 1) throw std::runtime_error("Reddit refused it");
    return made;
  };
  std::string focus_name, text_after_failure, original_name, shift_tab_name;
  std::vector<std::string> problems;
  bool open_after_failure = false;
  when_shown<comment_dlg>([&](comment_dlg& d) {
    focus_name = accessible_name(focused());
    original_name = accessible_name(d.original_box);
    problems = gui_test::accessibility_problems(gui_test::atspi_tree());
    // Shift+Tab from the comment box should reach the original text, so a user can go back and
    // read what they are answering.
    gui_test::press(WXK_TAB, wxMOD_SHIFT);
    shift_tab_name = accessible_name(focused());
    // Shift+Tab took the focus away, and typed keys go to the focused control, so it has to be put
    // back first.
    gui_test::focus(d.body);
    gui_test::type_text("my reply");
    ASSERT_NO_FATAL_FAILURE(click(d.post_button));
    // The second click has to wait until the failure was reported. Before that the first attempt
    // is still under way.
    gui_test::pump_until([&] { return !shown.empty(); });
    open_after_failure = d.IsModal();
    text_after_failure = u8(d.body->GetValue());
    // Nothing is typed again: what is posted now is the text the failure left in the box. Success
    // closes the dialog, so the action needs no closing step of its own.
    ASSERT_NO_FATAL_FAILURE(click(d.post_button));
  });
  reddit::ThingPtr result =
      routes().compose->launch_make_comment("What is your reply?", "The comment being answered.", reply, "");
  // Compared as pointers: the thing the operation returned comes back to the caller as it is.
  EXPECT_EQ(result, made);
  EXPECT_EQ(texts, (std::vector<std::string>{"my reply", "my reply"}));
  EXPECT_NE(poster, ui) << "the reply operation ran on the UI thread";
  EXPECT_EQ(focus_name, "What is your reply?");
  EXPECT_EQ(original_name, "Original content.");
  EXPECT_EQ(shift_tab_name, "Original content.");
  EXPECT_EQ(problems, std::vector<std::string>{});
  EXPECT_TRUE(open_after_failure);
  EXPECT_EQ(text_after_failure, "my reply");
  // One box for two attempts: the failure is reported, while the success shows nothing.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].message.rfind("Uh oh! Something has gone wrong here! Extra information: ", 0), 0u);
}

// Each way of leaving has to ask about the typed text, give a null result and leave the reply
// operation uncalled.
TEST_F(ComposeGui, EveryWayOutOfTheCommentDialogButPostGivesNothing) {
  struct Case {
    const char* what;
    std::function<void(comment_dlg&)> leave;
  };
  const Case cases[] = {
      {"Cancel.", [](comment_dlg& d) { ASSERT_NO_FATAL_FAILURE(click(d.cancel_button)); }},
      {"Escape", [](comment_dlg&) { gui_test::press(WXK_ESCAPE); }},
      {"the close box", [](comment_dlg& d) { d.Close(); }},
  };
  // What was typed goes once the user agrees to lose it.
  box_answer = wxYES;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shown.clear();
    int calls = 0;
    when_shown<comment_dlg>([&](comment_dlg& d) {
      gui_test::type_text("never sent");
      // The typed keys take effect as events are handled. Leaving before they reach the box could
      // find it empty, and then there would be nothing to ask about.
      ASSERT_TRUE(gui_test::pump_until([&] { return u8(d.body->GetValue()) == "never sent"; }));
      c.leave(d);
    });
    // The operation must not run here. It counts its calls and would return a thing, so a wrong
    // call shows both in the count and in the result.
    reddit::ThingPtr result = make_comment("What is your comment?", "", [&](const std::string&) {
      ++calls;
      return session->submission("x");
    });
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(shown, (std::vector<Shown>{{"Discard what you wrote?", "Confirmation."}}));
  }
}

// ---- the new-post dialog ----

class PostDialogGui : public ComposeGui {
 protected:
  // Two subreddits that differ on purpose. "cats" has guidelines, a minimum title length and two
  // flairs, the first with editable text. "dogs" has no guidelines and a single flair that is not
  // marked editable. The tests choose between them by row, 0 for cats and 1 for dogs.
  void SetUp() override {
    // The base goes first: it opens the session that the rows below are made from.
    ComposeGui::SetUp();
    server.set_default("GET", "/api/v1/cats/post_requirements",
                       FakeResponse::json({{"guidelines_text", "Be kind to cats."}, {"title_text_min_length", 3}}));
    // A null text, not an absent key: the dialog has to take it as no guidelines.
    server.set_default("GET", "/api/v1/dogs/post_requirements", FakeResponse::json({{"guidelines_text", nullptr}}));
    server.set_default("POST", "/r/cats/api/flairselector",
                       FakeResponse::json({{"choices",
                                            {{{"flair_template_id", "f1"}, {"flair_text", "Question"}, {"flair_text_editable", true}},
                                             {{"flair_template_id", "f2"}, {"flair_text", "News"}, {"flair_text_editable", false}}}}}));
    server.set_default("POST", "/r/dogs/api/flairselector",
                       FakeResponse::json({{"choices", {{{"flair_template_id", "d1"}, {"flair_text", "Good boy"}}}}}));
    server.set_default("POST", "/api/submit",
                       FakeResponse::json({{"json", {{"errors", json::array()}, {"data", {{"id", "p1"}, {"name", "t3_p1"}}}}}}));
    // Each row pairs the subreddit posted to with the name shown for it.
    rows = {{session->subreddit("cats"), "cats"}, {session->subreddit("dogs"), "dogs"}};
  }
  void TearDown() override {
    // The chooser is shared by all dialogs and outlives the test, while the tests give it lambdas
    // that refer to their local variables. It has to be emptied before another test could call it.
    PostDialog::choose_file() = {};
    ComposeGui::TearDown();
  }
  // Gives 1 when a post was made and 0 for every other way out tested here, such as Cancel or
  // saving a draft. `which` is the row selected when the dialog opens.
  int launch(int which = 0, const reddit::DraftPtr& draft = nullptr) {
    return routes().compose->launch_new_post(rows, which, "", "", draft);
  }
  // The latest submission, or nothing when none was sent. Callers that read a field without
  // testing the result first rely on a post having reached the server.
  std::optional<ReceivedRequest> submitted() const {
    auto all = server.requests("POST", "/api/submit");
    if (all.empty()) return std::nullopt;
    return all.back();
  }

  Routes::SubredditRows rows;
};

TEST_F(PostDialogGui, OpensOnTheGuidelinesWithEveryFieldNamed) {
  std::vector<std::string> names, problems;
  std::string focus_name, guidelines, title;
  long caret = -1;
  std::vector<std::string> flair_rows;
  when_shown<PostDialog>([&](PostDialog& d) {
    title = u8(d.GetTitle());
    focus_name = accessible_name(focused());
    // The guidelines box exists only when there are guidelines, so the pointer is tested before
    // its use.
    ASSERT_NE(d.guidelines, nullptr);
    guidelines = u8(d.guidelines->GetValue());
    caret = d.guidelines->GetInsertionPoint();
    for (long i = 0; i < d.flairs->GetItemCount(); ++i) flair_rows.push_back(d.flairs->GetItemText(i));
    // The first subreddit and the first flair are already selected at opening, so a post made
    // without touching the lists uses both.
    EXPECT_EQ(d.flairs->GetFocusedItem(), 0);
    EXPECT_EQ(d.bmenu->GetFocusedItem(), 0);
    EXPECT_FALSE(d.link->GetValue());
    EXPECT_TRUE(d.notif->GetValue());
    gui_test::Node tree = gui_test::atspi_tree();
    names = control_names(tree, "New post.");
    problems = gui_test::accessibility_problems(tree);
    // Speech from the opening is dropped, so that what is waited for next can come only from F1.
    gui_test::clear_spoken();
    gui_test::press(WXK_F1);
    gui_test::wait_spoken(
        "This is the new post dialogue. Use your tab key to navigate forward through the elements and your shift tab "
        "key to go backwards. When your post is ready, tab until you hear the post button and press space or enter on "
        "it.");
    EXPECT_TRUE(d.IsModal()) << "F1 leaves it open";
    gui_test::press(WXK_ESCAPE);
  });
  EXPECT_EQ(launch(), 0);
  EXPECT_EQ(title, "New post.");
  EXPECT_EQ(focus_name, "Posting guidelines.");
  // The text is the subreddit's own guidelines followed by a line for each further requirement:
  // title_text_min_length with the value 3 becomes "Title Min length: 3."
  EXPECT_EQ(guidelines, "Be kind to cats.\nTitle Min length: 3.\n");
  EXPECT_EQ(caret, 0);
  EXPECT_EQ(flair_rows, (std::vector<std::string>{"Question", "News"}));
  // This is the order of the tree, not the place where the user starts: the list of subreddits
  // comes first although the focus opens on the guidelines.
  EXPECT_EQ(names, (std::vector<std::string>{"table:Subreddits.", "text:Posting guidelines.", "text:Subject.",
                                             "text:body.", "table:Flairs.", "table:Media.", "check box:Post as link.",
                                             "check box:Receive notifications about this post?", "push button:Post.",
                                             "push button:Save as Draft.", "push button:Cancel."}));
  EXPECT_EQ(problems, std::vector<std::string>{});
}

// Opened on "dogs" alone, which has no guidelines. There is then no box for them and the focus
// goes to the next field, the subject.
TEST_F(PostDialogGui, WithoutGuidelinesTheSubjectHasTheFocusAndADraftOffersDeletion) {
  std::string focus_name;
  bool has_guidelines = true;
  std::string draft_button, subject, body;
  when_shown<PostDialog>([&](PostDialog& d) {
    focus_name = accessible_name(focused());
    has_guidelines = d.guidelines != nullptr;
    draft_button = u8(d.draft_button->GetLabel());
    subject = u8(d.subject->GetValue());
    body = u8(d.body->GetValue());
    d.end();
  });
  // The draft's own title and body, "T" and "B", differ from the texts passed to the launch. The
  // fields are expected to show the passed ones, so the draft only changes what its button offers.
  auto draft = std::make_shared<reddit::Draft>(session, json{{"id", "d-1"}, {"title", "T"}, {"body", "B"}},
                                               session->subreddit("dogs"));
  EXPECT_EQ(routes().compose->launch_new_post({rows[1]}, 0, "A title", "A body", draft), 0);
  EXPECT_EQ(focus_name, "Subject.");
  EXPECT_FALSE(has_guidelines);
  EXPECT_EQ(draft_button, "Delete Draft.");
  EXPECT_EQ(subject, "A title");
  EXPECT_EQ(body, "A body");
}

// The three ways out are tried in turn on an untouched dialog, and the check after the loop covers
// them all.
TEST_F(PostDialogGui, EveryWayOutButAPostGivesZero) {
  struct Case {
    const char* what;
    std::function<void(PostDialog&)> leave;
  };
  const Case cases[] = {
      {"Escape", [](PostDialog&) { gui_test::press(WXK_ESCAPE); }},
      {"Cancel.", [](PostDialog& d) { ASSERT_NO_FATAL_FAILURE(click(d.cancel_button)); }},
      {"the close box", [](PostDialog& d) { d.Close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    when_shown<PostDialog>([&](PostDialog& d) { c.leave(d); });
    EXPECT_EQ(launch(), 0);
  }
  EXPECT_FALSE(submitted());
}

// The first flair, "Question", is selected at opening and has editable text, so posting asks for
// that text before anything is submitted.
TEST_F(PostDialogGui, ATextPostGoesOutWithItsEditableFlairsText) {
  std::string asked_default;
  when_shown<PostDialog>([&](PostDialog& d) {
    d.subject->SetValue("My cat");
    d.body->SetValue("She sleeps all day.");
    // Registered before the click, because the question comes up while the post is being handled.
    // The title is compared so that no other prompt of the same type is answered by mistake.
    when_shown<mkm>(
        [&](mkm& p) {
          // Read before it is overwritten: the prompt should offer the flair's own text as the
          // default.
          asked_default = u8(p.input->GetValue());
          p.input->SetValue("Sleepy");
          p.EndModal(wxID_OK);
        },
        [](mkm& p) {
          return u8(p.GetTitle()) == "This flair has an edible text value. What would you like to set as the text?";
        });
    ASSERT_NO_FATAL_FAILURE(click(d.post_button));
  });
  EXPECT_EQ(launch(), 1);
  EXPECT_EQ(asked_default, "Question");
  auto r = submitted();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->form_value("sr"), "cats");
  EXPECT_EQ(r->form_value("kind"), "self");
  EXPECT_EQ(r->form_value("title"), "My cat");
  EXPECT_EQ(r->form_value("text"), "She sleeps all day.");
  // No flair was chosen in the test, so f1 comes from the row selected at opening.
  EXPECT_EQ(r->form_value("flair_id"), "f1");
  EXPECT_EQ(r->form_value("flair_text"), "Sleepy");
  EXPECT_EQ(r->form_value("sendreplies"), "true");
  EXPECT_EQ(shown, (std::vector<Shown>{{"Your post was submitted!", "Nice!"}}));
}

// Starts on "cats" and moves to "dogs", so flairs or a subreddit left over from the first row
// would show in the form.
TEST_F(PostDialogGui, AnotherSubredditBringsItsFlairsAndALinkPostNeedsNoFlairText) {
  std::vector<std::string> flair_rows;
  when_shown<PostDialog>([&](PostDialog& d) {
    gui_test::focus(d.bmenu);
    gui_test::press(WXK_DOWN);
    // "cats" has two flairs and "dogs" one, so a count of 1 shows that the new list is in.
    gui_test::pump_until([&] { return d.flairs->GetItemCount() == 1; });
    for (long i = 0; i < d.flairs->GetItemCount(); ++i) flair_rows.push_back(d.flairs->GetItemText(i));
    d.subject->SetValue("Look");
    d.body->SetValue("https://example.com/dog");
    // With the box ticked the body is taken as the address: it arrives as "url" and the kind is
    // "link".
    d.link->SetValue(true);
    d.notif->SetValue(false);
    ASSERT_NO_FATAL_FAILURE(click(d.post_button));
  });
  EXPECT_EQ(launch(), 1);
  EXPECT_EQ(flair_rows, std::vector<std::string>{"Good boy"});
  auto r = submitted();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->form_value("sr"), "dogs") << "the post goes where the flairs came from";
  EXPECT_EQ(r->form_value("kind"), "link");
  EXPECT_EQ(r->form_value("url"), "https://example.com/dog");
  EXPECT_EQ(r->form_value("flair_id"), "d1");
  // This flair is not marked editable, so no question is asked and the field is left out
  // altogether.
  EXPECT_FALSE(r->has_form("flair_text"));
  EXPECT_EQ(r->form_value("sendreplies"), "false");
  // The dialog opened on "cats", so only posting had a reason to read the requirements of "dogs".
  // Selecting the row did not.
  EXPECT_EQ(server.request_count("GET", "/api/v1/dogs/post_requirements"), 1u) << "read afresh at post time";
}

// "ab" has two characters and "cats" asks for at least three, so the post is refused before it is
// submitted.
TEST_F(PostDialogGui, ARefusedRequirementMovesTheFocusAndSendsNothing) {
  std::string focus_name;
  bool open_after = false;
  when_shown<PostDialog>([&](PostDialog& d) {
    d.subject->SetValue("ab");
    gui_test::focus(d.body);
    ASSERT_NO_FATAL_FAILURE(click(d.post_button));
    gui_test::pump_until([&] { return !shown.empty(); });
    // Pressing the button put the focus on Post, so finding it in the subject afterwards shows
    // that the dialog moved it there.
    gui_test::wait_focus(d.subject);
    focus_name = accessible_name(focused());
    open_after = d.IsModal();
    d.end();
  });
  EXPECT_EQ(launch(), 0);
  EXPECT_EQ(shown, (std::vector<Shown>{{"Subject is required to be at least 3 characters.", "Uh oh!"}}));
  EXPECT_EQ(focus_name, "Subject.");
  EXPECT_TRUE(open_after);
  EXPECT_FALSE(submitted());
}

// The submission itself is answered with 500. The request does go out, unlike one refused for a
// requirement, but the dialog stays open and the result is 0.
TEST_F(PostDialogGui, AFailedPostIsReportedAndKeepsEverythingEntered) {
  server.set_default("POST", "/api/submit", FakeResponse::json({{"message", "Internal"}}, 500));
  std::string subject, body;
  bool open_after = false;
  when_shown<PostDialog>([&](PostDialog& d) {
    d.subject->SetValue("Kept");
    d.body->SetValue("Every word of it.");
    gui_test::focus(d.flairs);
    gui_test::press(WXK_DOWN);  // "News", not editable: no question
    ASSERT_NO_FATAL_FAILURE(click(d.post_button));
    gui_test::pump_until([&] { return !shown.empty(); });
    open_after = d.IsModal();
    subject = u8(d.subject->GetValue());
    body = u8(d.body->GetValue());
    d.end();
  });
  EXPECT_EQ(launch(), 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].message.rfind("Your post failed to be submitted! Extra information: ", 0), 0u);
  EXPECT_TRUE(open_after);
  EXPECT_EQ(subject, "Kept");
  EXPECT_EQ(body, "Every word of it.");
  // The request was logged although it was answered with an error, and it carries the second
  // flair, the one the Down key chose.
  EXPECT_EQ(submitted()->form_value("flair_id"), "f2");
}

// A file is attached under an anchor, a word that stands in braces in the body, and at posting
// time the braces give way to the picture. The path runs from the lease to the upload, the
// conversion to rich text and the submission.
TEST_F(PostDialogGui, MediaAreAttachedByAnchorAndSentWithThePost) {
  std::filesystem::path dir = testing_support::make_temp_dir("compose-media");
  // The extension is in capitals on purpose: the type sent below must still be image/png.
  std::string picture = (dir / "cat.PNG").string();
  std::ofstream(picture) << "png";
  // Takes the place of the file dialog, so that attaching goes straight on to the question about
  // the anchor.
  PostDialog::choose_file() = [&](wxWindow*) { return std::optional<std::string>(picture); };
  // The lease tells the client where to upload. The address has no scheme and points back at the
  // fake server's own port, so the upload can be examined there too.
  server.set_default("POST", "/api/media/asset.json",
                     FakeResponse::json({{"args", {{"action", "//127.0.0.1:" + std::to_string(server.port()) + "/up"},
                                                   {"fields", {{{"name", "key"}, {"value", "k1"}}}}}},
                                         {"asset", {{"asset_id", "a1"}}}}));
  server.set_default("POST", "/up", FakeResponse::text("", 201));
  server.set_default("POST", "/api/convert_rte_body_format", FakeResponse::json({{"output", {{"document", json::array()}}}}));
  std::vector<std::string> media_rows, after_detach;
  std::vector<Shown> refused;
  when_shown<PostDialog>([&](PostDialog& d) {
    d.subject->SetValue("Cats");
    d.body->SetValue("Here: {cat}");
    // Attaches the picture once: registers the answer to the anchor question, then presses Return
    // on row 0, "Add.". The anchor is copied into the stored action, so that it does not depend on
    // the caller's string.
    auto attach = [&](const std::string& anchor) {
      when_shown<mkm>(
          [&, anchor](mkm& p) {
            p.input->SetValue(wxs(anchor));
            p.EndModal(wxID_OK);
          },
          [](mkm& p) { return u8(p.GetTitle()) == "Please enter what text should be used to anchor the media."; });
      gui_test::focus(d.medialist);
      // Row 0 is set each time, because Return on any later row would detach that medium instead.
      d.medialist->Focus(0);
      gui_test::press(WXK_RETURN);
    };
    // The body holds only {cat}, so this anchor matches nothing and is refused with a box.
    attach("dog");  // not in the body
    // The refusal is kept aside for the checks below, and the record is emptied for what follows.
    refused = shown;
    shown.clear();
    // The braces are dropped, so the row reads "cat" just like the next one. The list may hold the
    // same anchor twice.
    attach("{cat}");  // typed with its braces
    attach("cat");
    for (long i = 0; i < d.medialist->GetItemCount(); ++i) media_rows.push_back(d.medialist->GetItemText(i));
    // Enter on a medium's row detaches it; the other "cat" row stays.
    d.medialist->Focus(2);
    // The rows are "Add.", "cat" and "cat", and row 2 is the second of the two. One "cat" row must
    // remain.
    gui_test::press(WXK_RETURN);
    for (long i = 0; i < d.medialist->GetItemCount(); ++i) after_detach.push_back(d.medialist->GetItemText(i));
    // The map lost "cat" with it: attach once more before posting.
    attach("cat");
    gui_test::focus(d.flairs);
    // Moves to "News", whose text cannot be edited, so posting asks nothing that would need an
    // answer.
    gui_test::press(WXK_DOWN);
    ASSERT_NO_FATAL_FAILURE(click(d.post_button));
  });
  EXPECT_EQ(launch(), 1);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].caption, "Error!");
  EXPECT_EQ(refused[0].message.rfind("To post inline media, the anchor has to be set correctly.", 0), 0u);
  EXPECT_EQ(media_rows, (std::vector<std::string>{"Add.", "cat", "cat"}));
  EXPECT_EQ(after_detach, (std::vector<std::string>{"Add.", "cat"}));
  auto lease = server.wait_for("POST", "/api/media/asset.json");
  ASSERT_TRUE(lease);
  // Only the file's name is sent, without its folder.
  EXPECT_EQ(lease->form_value("filepath"), "cat.PNG");
  EXPECT_EQ(lease->form_value("mimetype"), "image/png");
  auto upload = server.wait_for("POST", "/up");
  ASSERT_TRUE(upload);
  ASSERT_NE(upload->part("file"), nullptr);
  EXPECT_EQ(upload->part("file")->content, "png");
  // "Here: {cat}" has become "Here: " and a picture on a paragraph of its own, with the asset id
  // a1 from the lease in place of the file.
  EXPECT_EQ(server.wait_for("POST", "/api/convert_rte_body_format")->form_value("markdown_text"),
            "Here: \n\n![img](a1 \"\")\n\n");
  // A post with inline media goes out as the converted document, so this field has to be there.
  EXPECT_TRUE(submitted()->has_form("richtext_json"));
  std::filesystem::remove_all(dir);
}

// Only what will be uploaded must be readable: a file whose anchor the body
// no longer holds, or any file of a link post, is not sent and not checked.
TEST_F(PostDialogGui, AFileThatCannotBeReadIsSaidBeforeAnythingIsSentIfItWouldBeSent) {
  // The file is attached while it exists and removed before Post is pressed. Whether that matters
  // depends on what the body and the link box say at that moment.
  struct Case {
    const char* name;
    const char* body_at_post;
    bool as_link;
    bool refused;
  };
  for (const Case& c : {Case{"anchor still in the body", "{gone}", false, true},
                        Case{"anchor taken out of the body", "No picture after all.", false, false},
                        Case{"posted as a link", "https://example.com/cats", true, false}}) {
    SCOPED_TRACE(c.name);
    shown.clear();
    std::filesystem::path dir = testing_support::make_temp_dir("compose-gone");
    std::string picture = (dir / "gone.png").string();
    std::ofstream(picture) << "png";
    PostDialog::choose_file() = [&](wxWindow*) { return std::optional<std::string>(picture); };
    when_shown<PostDialog>([&](PostDialog& d) {
      d.subject->SetValue("Cats");
      d.body->SetValue("{gone}");
      // No title is compared here: the anchor question is the only prompt to come, since the post
      // goes to "dogs", whose flair has no editable text.
      when_shown<mkm>([](mkm& p) {
        p.input->SetValue("gone");
        p.EndModal(wxID_OK);
      });
      gui_test::focus(d.medialist);
      gui_test::press(WXK_RETURN);
      // The order matters: the file has to be there when it is attached and gone when Post looks
      // at it.
      std::filesystem::remove_all(dir);
      d.body->SetValue(c.body_at_post);
      d.link->SetValue(c.as_link);
      // Requests made while the dialog opened are dropped, so the check for silence covers the
      // posting alone.
      server.clear_log();
      ASSERT_NO_FATAL_FAILURE(click(d.post_button));
      gui_test::pump_until([&] { return !shown.empty(); });
      // A refused post leaves the dialog open and it has to be ended here. After a successful one
      // it has already closed.
      if (d.IsModal()) d.end();
    });
    int result = launch(1);  // r/dogs: its flair asks no text
    ASSERT_EQ(shown.size(), 1u);
    if (c.refused) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(shown[0].message.rfind("The file " + picture + " cannot be read", 0), 0u) << shown[0].message;
      // Not even the requirements, which are otherwise read again at posting time, were asked for,
      // so the file is checked before the first request.
      EXPECT_TRUE(api_requests().empty());
      continue;
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(shown[0].message, "Your post was submitted!");
    ASSERT_TRUE(submitted());
    EXPECT_EQ(submitted()->form_value("kind"), c.as_link ? "link" : "self");
    // Neither of the two posts that went through needed the file, so no upload was even prepared
    // for it.
    EXPECT_EQ(server.request_count("POST", "/api/media/asset.json"), 0u);
  }
}

// A FIFO put where an attached file was: Post says it cannot be read, and
// the dialog never waits for a writer that will not come.
TEST_F(PostDialogGui, AFifoInPlaceOfAFileIsSaidWithoutWaiting) {
  // Opening a FIFO for reading normally blocks until a writer comes. On the UI thread that would
  // freeze the dialog, so the file has to be refused by another way than simply opening it and
  // waiting.
  std::filesystem::path dir = testing_support::make_temp_dir("compose-fifo");
  std::string picture = (dir / "cat.png").string();
  std::ofstream(picture) << "png";
  PostDialog::choose_file() = [&](wxWindow*) { return std::optional<std::string>(picture); };
  // Lets a reader that waits on the FIFO go after a while, so the old
  // behaviour fails the test instead of hanging it.
  std::atomic<bool> done{false};
  // Waits up to 250 times 20 ms, five seconds, and less when the test finishes sooner. After that
  // it keeps opening the FIFO for writing until `done` is set, which frees a reader stuck in its
  // own open.
  std::thread release([&] {
    for (int i = 0; i < 250 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    while (!done) {
      // With O_NONBLOCK, opening for writing fails at once when nobody is reading, so this thread
      // cannot get stuck itself. When it succeeds, closing again gives the reader an end of file.
      int fd = ::open(picture.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  when_shown<PostDialog>([&](PostDialog& d) {
    d.subject->SetValue("Cats");
    d.body->SetValue("{cat}");
    when_shown<mkm>([](mkm& p) {
      p.input->SetValue("cat");
      p.EndModal(wxID_OK);
    });
    gui_test::focus(d.medialist);
    gui_test::press(WXK_RETURN);
    // The plain file was accepted when it was attached. Only now does the same path become a FIFO,
    // so the check made at posting time is the one tested.
    std::filesystem::remove(picture);
    ASSERT_EQ(::mkfifo(picture.c_str(), 0600), 0);
    server.clear_log();
    ASSERT_NO_FATAL_FAILURE(click(d.post_button));
    gui_test::pump_until([&] { return !shown.empty(); });
    d.end();
  });
  EXPECT_EQ(launch(), 0);
  // Must be set before the join, as the thread's second loop ends on nothing else. The thread also
  // reads `picture`, which therefore has to outlive it.
  done = true;
  release.join();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].message.rfind("The file " + picture + " cannot be read", 0), 0u) << shown[0].message;
  EXPECT_TRUE(api_requests().empty());
  std::filesystem::remove_all(dir);
}

// Saving counts as leaving without a post: the launch gives 0 and nothing is submitted.
TEST_F(PostDialogGui, SavingADraftSendsSubjectBodyAndSubreddit) {
  // A draft names its subreddit by the full id and not by the display name. "cats" becomes
  // "t5_cats1" through this answer.
  server.set_default("GET", "/r/cats/about", FakeResponse::json(t5("cats", {{"name", "t5_cats1"}, {"id", "cats1"}})));
  server.set_default("POST", "/api/v1/draft",
                     FakeResponse::json({{"json", {{"errors", json::array()}, {"data", {{"id", "d-9"}}}}}}));
  when_shown<PostDialog>([&](PostDialog& d) {
    d.subject->SetValue("Later");
    d.body->SetValue("Unfinished");
    // No closing step follows, because saving the draft closes the dialog by itself.
    ASSERT_NO_FATAL_FAILURE(click(d.draft_button));
  });
  EXPECT_EQ(launch(), 0);
  auto r = server.wait_for("POST", "/api/v1/draft");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->form_value("title"), "Later");
  EXPECT_EQ(r->form_value("body"), "Unfinished");
  EXPECT_EQ(r->form_value("subreddit"), "t5_cats1");
  EXPECT_EQ(shown, (std::vector<Shown>{{"Draft Saved!", "Great!"}}));
  EXPECT_FALSE(submitted());
}

// Nothing to post to is said; a part of the dialog that cannot be read is
// said as the failure it is, and the dialog opens with the rest.
TEST_F(PostDialogGui, NothingToPostToAndAPartThatCannotBeReadAreSaid) {
  // With no rows the launch says so and returns 0 without opening a dialog, which is why no action
  // is registered.
  EXPECT_EQ(routes().compose->launch_new_post({}, 0, "", "", nullptr), 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], (Shown{"You have no subscribed reddits. Please subscribe to one, or navigate to one and click "
                             "the new post button on that screen.",
                             "Uh oh!"}));

  // The two failures have different status codes, so the message can be checked for naming the
  // right cause.
  const FakeResponse forbidden = FakeResponse::json({{"message", "Forbidden"}}, 403);
  const FakeResponse down = FakeResponse::json({{"message", "Internal Server Error"}}, 500);
  struct Case {
    const char* name;
    // True means that part is answered properly, false that its request fails.
    bool requirements, flairs;  // read, or failing
    std::string said;           // "" nothing
  } cases[] = {
      {"the requirements", false, true, "I couldn't read the posting requirements of r/cats."},
      {"the flairs", true, false, "I couldn't read the flairs of r/cats."},
      {"both", false, false, "I couldn't read the posting requirements or the flairs of r/cats."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    server.set_default("GET", "/api/v1/cats/post_requirements",
                       c.requirements ? FakeResponse::json({{"guidelines_text", "Be kind to cats."}}) : forbidden);
    server.set_default("POST", "/r/cats/api/flairselector",
                       c.flairs ? FakeResponse::json({{"choices", {{{"flair_template_id", "f1"}, {"flair_text", "Question"}}}}})
                                : down);
    bool opened = false, had_guidelines = false;
    long flairs = -1;
    std::vector<Shown> before_opening;
    when_shown<PostDialog>([&](PostDialog& d) {
      opened = true;
      // A copy taken as the action starts. Checking it, and not `shown` at the end, proves that
      // the failure was said before the dialog came up.
      before_opening = shown;
      had_guidelines = d.guidelines != nullptr;
      flairs = d.flairs->GetItemCount();
      d.end();
    });
    EXPECT_EQ(launch(), 0);
    EXPECT_TRUE(opened);
    EXPECT_EQ(had_guidelines, c.requirements);
    // A failed read leaves the list of flairs empty but present, so counting its rows stays valid.
    EXPECT_EQ(flairs, c.flairs ? 1 : 0);
    ASSERT_EQ(before_opening.size(), 1u) << "said before the dialog takes the focus";
    EXPECT_EQ(before_opening[0].message.rfind(c.said + " Extra information: ", 0), 0u) << before_opening[0];
    // Only the flairs failing gives "(500)". When both fail the expected cause is that of the
    // requirements, "(403)".
    std::string cause = c.requirements ? "(500)" : "(403)";
    EXPECT_NE(before_opening[0].message.find(cause), std::string::npos) << before_opening[0];
  }
}

// The server holds back two answers, first the requirements at opening and then the submission.
// While each is held, something only the UI thread can do has to happen: a timer has to run, and
// later keys have to be answered.
TEST_F(PostDialogGui, TheUiThreadNeverWaitsForReddit) {
  const std::string requirements_path = "/api/v1/dogs/post_requirements";
  server.set_default("GET", requirements_path, FakeResponse::json({{"guidelines_text", nullptr}}));
  server.set_default("POST", "/api/submit", FakeResponse::json({{"json", {{"data", {{"id", "p2"}}}}}}));
  // Reddit answers only when the test lets it: what the UI thread does
  // meanwhile, one waiting for Reddit could not have done.
  std::optional<testing_support::HeldRoute> requirements, submit;
  // From here until the reset, the server keeps the answer to this request back.
  requirements.emplace(server, "GET", requirements_path);
  // A timer that sees the opening's request held: timers run only while
  // the UI thread handles events.
  bool dialog_up = false, timer_ran_while_held = false;
  // Tries again every 20 ms until the server holds a request, and gives up once the dialog is up.
  // It captures itself by reference to be run later, so the variable has to live as long as a
  // timer may be pending.
  std::function<void()> look = [&] {
    if (dialog_up) return;
    if (server.held() == 0) return gui_test::run_later(look, 20ms);
    timer_ran_while_held = true;
    // Lets the answer go. The dialog waits for the requirements before it opens, so nothing would
    // move on without this.
    requirements.reset();
  };
  gui_test::run_later(look, 0ms);
  bool keys_answered_while_held = false;
  when_shown<PostDialog>([&](PostDialog& d) {
    dialog_up = true;
    // Does nothing if the timer has already let go. Otherwise the route has to be freed here, as
    // posting reads the requirements once more.
    requirements.reset();
    d.subject->SetValue("Slow");
    // Held before the click, so the submission cannot be answered before the keys have been tried.
    submit.emplace(server, "POST", "/api/submit");
    ASSERT_NO_FATAL_FAILURE(click(d.post_button));
    // The key, the requirements' answer and the step that sends the post
    // all need the UI thread: it handles events until the post is held.
    ASSERT_TRUE(gui_test::wait_held(server));
    EXPECT_TRUE(d.post_button->HasFocus()) << "the focus stays where the user was";
    EXPECT_FALSE(d.draft_button->IsEnabled()) << "the other buttons wait";
    EXPECT_FALSE(d.cancel_button->IsEnabled());
    gui_test::clear_spoken();
    gui_test::press(WXK_SPACE);  // a second Post does nothing
    gui_test::press(WXK_ESCAPE);
    EXPECT_TRUE(gui_test::wait_spoken("Please wait."));
    // Still exactly one held request: the first post has not been answered, and Space did not add
    // a second.
    keys_answered_while_held = server.held() == 1;
    EXPECT_TRUE(d.IsModal()) << "Escape waits for the post";
    // With the answer released the post completes and the dialog closes with 1, which is the way
    // out of the modal loop here.
    submit.reset();
  });
  EXPECT_EQ(routes().compose->launch_new_post({rows[1]}, 0, "", "", nullptr), 1);
  EXPECT_TRUE(timer_ran_while_held) << "the UI thread waited for the dialog's opening";
  EXPECT_TRUE(keys_answered_while_held) << "the UI thread waited for the post";
  // Counted at the end as well, in case the second press had been queued and sent later.
  EXPECT_EQ(server.request_count("POST", "/api/submit"), 1u);
}

// ---- from the home screen ----

class FromHome : public PostDialogGui {
 protected:
  void SetUp() override {
    PostDialogGui::SetUp();
    // "New Post." has to stay at row 0, where a test below presses Return. The list is set before
    // the home screen is put up.
    g.homelist.set({"New Post.", "Drafts.", "Logout."});
    gui_test::main_window().home.setup_main();
  }
  void TearDown() override {
    // The screens go first, while the session they were opened with is still set. The base class
    // clears it afterwards.
    gui_test::main_window().navigator().clear();
    PostDialogGui::TearDown();
  }
};

TEST_F(FromHome, NewPostOffersTheSubscriptionsByName) {
  // Served as cats, Apple, banana and expected as Apple, banana, cats, so the dialog has to sort
  // what it is given.
  server.set_default("GET", "/subreddits/mine/subscriber",
                     FakeResponse::json(listing({t5("cats"), t5("Apple"), t5("banana")})));
  // Apple is the one that needs answers here, because after sorting it is in row 0 and selected at
  // opening.
  server.set_default("GET", "/api/v1/Apple/post_requirements", FakeResponse::json(json::object()));
  server.set_default("POST", "/r/Apple/api/flairselector", FakeResponse::json({{"choices", json::array()}}));
  std::vector<std::string> offered;
  long selected = -1;
  when_shown<PostDialog>([&](PostDialog& d) {
    for (long i = 0; i < d.bmenu->GetItemCount(); ++i) offered.push_back(d.bmenu->GetItemText(i));
    selected = d.bmenu->GetFocusedItem();
    d.end();
  });
  // Enter on the home item, as the user does.
  gui_test::main_window().home.homelist()->Focus(0);
  gui_test::focus(gui_test::main_window().home.homelist());
  gui_test::press(WXK_RETURN);
  EXPECT_EQ(offered, (std::vector<std::string>{"Apple", "banana", "cats"}));
  EXPECT_EQ(selected, 0);
  EXPECT_TRUE(server.wait_for("GET", "/api/v1/Apple/post_requirements"));
}

// A failed fetch must not pass for an empty list of subscriptions, which has a message of its own.
TEST_F(FromHome, AFailedSubscriptionFetchIsSaidAsSuch) {
  server.set_default("GET", "/subreddits/mine/subscriber", FakeResponse::json({{"message", "Internal"}}, 500));
  gui_test::main_window().home.run_reddit("New Post.");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].message.rfind("I couldn't fetch your subscriptions.", 0), 0u);
}

TEST_F(FromHome, ADraftDeletedFromTheDialogLeavesTheDraftsList) {
  // The drafts name their subreddit by id only. The second list is what turns "t5_dogs1" into the
  // "dogs" shown in the dialog.
  server.set_default(
      "GET", "/api/v1/drafts",
      FakeResponse::json({{"drafts",
                           {{{"id", "d-1"}, {"title", "A"}, {"body", "a"}, {"subreddit", "t5_dogs1"}},
                            {{"id", "d-2"}, {"title", "B"}, {"body", "b text"}, {"subreddit", "t5_dogs1"}},
                            {{"id", "d-3"}, {"title", "C"}, {"body", "c"}, {"subreddit", "t5_dogs1"}}}},
                          {"subreddits", {{{"name", "t5_dogs1"}, {"display_name", "dogs"}}}}}));
  server.set_default("DELETE", "/api/v1/draft", FakeResponse::json({{"json", {{"errors", json::array()}}}}));
  window::Mywin& w = gui_test::main_window();
  w.home.run_reddit("Drafts.");
  // Four rows for three drafts, since the last one is "Back.".
  ASSERT_TRUE(gui_test::pump_until([&] { return w.home.drafts() && w.home.drafts()->GetItemCount() == 4; }));
  std::vector<std::string> offered;
  std::string subject, body, button;
  when_shown<PostDialog>([&](PostDialog& d) {
    for (long i = 0; i < d.bmenu->GetItemCount(); ++i) offered.push_back(d.bmenu->GetItemText(i));
    subject = u8(d.subject->GetValue());
    body = u8(d.body->GetValue());
    button = u8(d.draft_button->GetLabel());
    ASSERT_NO_FATAL_FAILURE(click(d.draft_button));
  });
  // The middle draft, "B", is opened, so removing the wrong neighbour would show in the rows that
  // are left.
  w.home.drafts()->Focus(1);
  gui_test::focus(w.home.drafts());
  gui_test::press(WXK_RETURN);
  // The row goes once the deletion has been answered. Three are left: two drafts and "Back.".
  ASSERT_TRUE(gui_test::pump_until([&] { return w.home.drafts()->GetItemCount() == 3; }));
  // Opened from a draft, the dialog offers that draft's subreddit alone.
  EXPECT_EQ(offered, std::vector<std::string>{"dogs"});
  EXPECT_EQ(subject, "B");
  EXPECT_EQ(body, "b text");
  EXPECT_EQ(button, "Delete Draft.");
  std::vector<std::string> left;
  for (long i = 0; i < w.home.drafts()->GetItemCount(); ++i) left.push_back(w.home.drafts()->GetItemText(i));
  EXPECT_EQ(left, (std::vector<std::string>{"A", "C", "Back."}));
  ASSERT_EQ(g.drafts.size(), 2u);
  // The stored drafts have to stay in step with the rows: with "B" gone, index 1 is "C" in both.
  EXPECT_EQ(g.drafts.at(1).value()->title(), "C");
  auto deleted = server.wait_for("DELETE", "/api/v1/draft");
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->param("draft_id"), "d-2");
  EXPECT_EQ(shown, (std::vector<Shown>{{"Draft Deleted.", "Great!"}}));
}

// Alt+N on a post list opens the new-post dialog over it, and Tab walks
// it: every control is laid out at least as large as its content, or GTK
// says so (and the harness fails the test).
TEST_F(FromHome, TabWalksTheNewPostDialogOpenedWithAltN) {
  // From the front page the dialog opens on "cats", which has guidelines. The second case opens it
  // from "dogs", which has none, and so starts in the subject.
  server.set_default("GET", "/subreddits/mine/subscriber", FakeResponse::json(listing({t5("cats"), t5("dogs")})));
  server.set_default("GET", "/r/dogs/about", FakeResponse::json(t5("dogs", {{"title", "Dogs"}, {"name", "t5_dogs1"}})));
  for (const char* path : {"/new", "/hot", "/best", "/r/dogs/new", "/r/dogs/hot"})
    server.set_default("GET", path, FakeResponse::json(listing({})));
  window::Mywin& w = gui_test::main_window();
  struct Case {
    const char* list;
    bool front;
    std::vector<std::string> focus;  // where it starts, then after each Tab
  };
  const Case cases[] = {
      {"the front page", true, {"Posting guidelines.", "Subject.", "body."}},
      {"a subreddit", false, {"Subject.", "body.", "Flairs."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    if (c.front)
      g.subr.set(appglobals::PostSource{session->front(), "Front Page.", "Front Page."});
    else
      g.subr.set(appglobals::PostSource{session->subreddit("dogs"), std::nullopt, std::nullopt});
    routes().listing->browse_sub(*g.subr.get(), 6, std::nullopt);
    // Alt+N is a key for the post list, so the list has to be there and its control focused before
    // the key is pressed.
    ASSERT_TRUE(gui_test::pump_until([&] {
      return w.listing.post_list() && wxWindow::FindFocus() == w.listing.creddit();
    }));
    std::vector<std::string> walked;
    bool shown_once = false;
    when_shown<PostDialog>([&](PostDialog& d) {
      shown_once = true;
      walked.push_back(accessible_name(focused()));
      // Starts at 1, as entry 0 is the focus at opening, taken before any Tab.
      for (std::size_t i = 1; i < c.focus.size(); ++i) {
        std::string before = walked.back();
        gui_test::press(WXK_TAB);
        // The focus moves as events are handled, so its name has to change before it is recorded.
        // If it is stuck the walk stops, and the shorter list fails the comparison.
        if (!gui_test::pump_until([&] { return accessible_name(focused()) != before; })) break;
        walked.push_back(accessible_name(focused()));
      }
      d.end();
    });
    gui_test::press('n', wxMOD_ALT);
    // The dialog opens after its subscriptions and requirements were fetched, so the key press may
    // return before it is up.
    ASSERT_TRUE(gui_test::pump_until([&] { return shown_once; }));
    EXPECT_EQ(walked, c.focus);
    // Back to the home screen, so that the next case opens its list from the same state.
    w.navigator().home();
    ASSERT_TRUE(gui_test::pump_until([&] { return w.shown_panel() == w.home.homepanel(); }));
  }
}

// Alt+N on the front page, with what Reddit says of a subreddit: the
// recorded answers (posting guidelines, link flairs, the subscriptions)
// where the recordings are, and content made longer than theirs. The
// dialog fits the screen, each control at no less than the size GTK draws
// it at, and Tab walks it all with the toolkit quiet (the harness fails
// the test on any GTK warning or critical).
TEST_F(FromHome, TheNewPostDialogFitsTheScreenWithWhatRedditSays) {
  // The three answers Reddit gives for one round. A null one marks a recording that could not be
  // found and stops the test before it is used.
  struct Content {
    const char* what;
    json subscriptions;
    json requirements;
    json flairs;
  };
  std::vector<Content> contents;
  // The recordings are optional. Without them only the long content made below is tried.
  if (testing_support::has_recordings()) {
    // The recordings name their subreddit by a placeholder that is no name.
    auto recorded = [](const std::string& name, const std::string& method, const std::string& part) {
      std::optional<std::string> body = testing_support::recorded_answer(name, method, part);
      if (!body) return json();
      // The placeholder is 16 characters long with its angle brackets. What replaces it has no
      // brackets, so it is not matched again and the loop ends.
      for (std::size_t at; (at = body->find("<TEST_SUBREDDIT>")) != std::string::npos;)
        body->replace(at, 16, "TEST_SUBREDDIT");
      return json::parse(*body);
    };
    contents.push_back({"the recorded answers", recorded("User.test_subreddits", "GET", "/subreddits/mine/subscriber"),
                        recorded("Subreddit.test_post_requirements", "GET", "/post_requirements"),
                        recorded("SubredditLinkFlairTemplates.test_user_selectable", "POST", "/api/flairselector")});
  }
  // A hundred subscriptions with long names, and sixty flairs below, press on the width and the
  // height of the lists.
  std::vector<json> long_subscriptions;
  for (const std::string& name : testing_support::long_subreddit_names(100)) long_subscriptions.push_back(t5(name));
  contents.push_back({"content longer than Reddit's", listing(long_subscriptions),
                      testing_support::long_post_requirements(), testing_support::long_flair_choices(60)});
  for (const char* path : {"/new", "/hot", "/best"}) server.set_default("GET", path, FakeResponse::json(listing({})));
  window::Mywin& w = gui_test::main_window();
  for (const Content& c : contents) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.subscriptions.is_null() || c.requirements.is_null() || c.flairs.is_null()) << "a recording is missing";
    server.set_default("GET", "/subreddits/mine/subscriber", FakeResponse::json(c.subscriptions));
    std::size_t subscribed = 0;
    // Every subscribed subreddit gets the same requirements and flairs, so the test need not know
    // which one sorts first and is selected.
    for (const json& child : c.subscriptions["data"]["children"]) {
      const std::string name = child["data"]["display_name"];
      server.set_default("GET", "/api/v1/" + name + "/post_requirements", FakeResponse::json(c.requirements));
      server.set_default("POST", "/r/" + name + "/api/flairselector", FakeResponse::json(c.flairs));
      ++subscribed;
    }
    g.subr.set(appglobals::PostSource{session->front(), "Front Page.", "Front Page."});
    routes().listing->browse_sub(*g.subr.get(), 6, std::nullopt);
    ASSERT_TRUE(gui_test::pump_until([&] {
      return w.listing.post_list() && wxWindow::FindFocus() == w.listing.creddit();
    }));
    std::vector<std::string> problems, walked;
    long subreddits = 0, flairs = 0;
    bool opened = false;
    when_shown<PostDialog>([&](PostDialog& d) {
      opened = true;
      subreddits = d.bmenu->GetItemCount();
      flairs = d.flairs->GetItemCount();
      // Measured twice, as the dialog opens and again after the walk, because moving the focus may
      // scroll or resize something. The second set is marked so that a failure tells the two
      // apart.
      problems = gui_test::fit_problems(d);
      walked = gui_test::tab_walk(d);
      for (const std::string& p : gui_test::fit_problems(d)) problems.push_back("after Tab: " + p);
      d.end();
    });
    gui_test::press('n', wxMOD_ALT);
    ASSERT_TRUE(gui_test::pump_until([&] { return opened; }));
    // All the subscriptions and flairs served have to be in the lists, so the fit was measured
    // with the full content.
    EXPECT_EQ(subreddits, static_cast<long>(subscribed));
    EXPECT_EQ(flairs, static_cast<long>(c.flairs["choices"].size()));
    EXPECT_EQ(problems, std::vector<std::string>{});
    // The walk starts where the focus opens, on the guidelines, and wraps round from "Cancel." to
    // the list of subreddits, the first control in the dialog.
    EXPECT_EQ(walked, (std::vector<std::string>{"Posting guidelines.", "Subject.", "body.", "Flairs.", "Media.",
                                                "Post as link.", "Receive notifications about this post?", "Post.",
                                                "Save as Draft.", "Cancel.", "Subreddits."}));
    // A part that could not be read would be said in a box, and the dialog would then have been
    // measured without it. The record is not cleared between rounds, so this covers the earlier
    // ones too.
    EXPECT_EQ(shown, std::vector<Shown>{}) << "every part was read";
    w.navigator().home();
    ASSERT_TRUE(gui_test::pump_until([&] { return w.shown_panel() == w.home.homepanel(); }));
  }
}

}  // namespace
}  // namespace compose_test
