// Flair templates and collections on the moderation screen, driven under
// Xvfb against a fake Reddit serving a moderated r/books: the dialogs'
// fields over AT-SPI, what each action sends and says, what a refusal
// says, that closing or cancelling never sends, and that rows and entries
// stay together. Reddit calls must stay off the UI thread (a request made
// there ends the test).

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>

#include "appglobals/appglobals.h"
#include "platform/reddit/collection.h"
#include "platform/reddit/flair_template.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/toolkit/a11y.h"
#include "program/core/feedback.h"
#include "program/core/formatting.h"
#include "program/toolkit/listview.h"
#include "program/frame/prompt.h"
#include "program/moderation/collection_edit_dialog.h"
#include "program/moderation/flair_dialog.h"
#include "program/moderation/list_chooser.h"
#include "program/moderation/mod_dialogs.h"
#include "program/moderation/mod_screen.h"
#include "program/window/mywin.h"
#include "tests/moderation/mod_screen_fixture.h"
#include "tests/support/fake_moderation.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"

using namespace moderation;

namespace {

using appglobals::g;
using moderation::OptionValue;
using testing_support::FakeResponse;
using testing_support::json;
using testing_support::ReceivedRequest;
using mod_test::Rows;
using Form = std::vector<std::pair<std::string, std::string>>;
using namespace std::chrono_literals;

// Rows as the fake's listings should show them. The last one is the action row, which has no entry
// behind it, so a list of four rows stands for three entries. The tests rely on this order when
// they pass a row number: row 1 of the post flairs is "Review", and row 3 is "Add.".
const Rows kUserFlairs = {"Bookworm", "Librarian", "Author", "Add."};
const Rows kPostFlairs = {"Discussion", "Review", "Mod post", "Add."};
const Rows kCollections = {"Book of the month", "Classics", "New."};
// Creating and editing a flair template both post here, for user and post flairs alike. What tells
// them apart is the form: an edit carries flair_template_id, a creation does not.
constexpr const char* kFlairPost = "/r/books/api/flairtemplate_v2";

// Adds the replies to changing requests and a scripted message box to the shared screen fixture.
// The box notes each question in asked_ and gives back answer_, so a test can choose Yes or No and
// then check what was asked.
class ModTemplates : public mod_test::ModScreenTest {
 protected:
  void SetUp() override {
    ModScreenTest::SetUp();
    // This reply also answers edits, where its id and text fit nothing on the screen. The edit
    // tests still expect the text that was typed, such as "Critic", so a row that took its text
    // from the reply would fail them.
    server_.set_default("POST", kFlairPost, FakeResponse::json({{"id", "uf9"}, {"text", "Reader"}}));
    server_.set_default("POST", "/api/v1/collections/create_collection",
                        FakeResponse::json(testing_support::collection("k9", "Poetry")));
    for (const char* p : {"/api/v1/collections/update_collection_title", "/api/v1/collections/update_collection_description"})
      server_.set_default("POST", p, FakeResponse::json({{"json", {{"errors", json::array()}}}}));
    // The lambda holds this, which is sound because the base TearDown replaces the hook before the
    // fixture is destroyed. It reads answer_ at the time of each box, so a test may change the
    // answer halfway through.
    set_message_box_for_tests([this](const std::string& message, const std::string& caption, long) {
      asked_.push_back(caption + " " + message);
      return answer_;
    });
  }

  // The ids of the entries behind the rows, in row order.
  Rows entry_ids() const {
    // The action row adds nothing here, so the result is one shorter than rows(). An entry of
    // another kind is skipped, which shows up as a missing id when the test compares the lists.
    Rows out;
    for (const reddit::ThingPtr& e : g.messages.get()) {
      if (auto t = std::dynamic_pointer_cast<reddit::FlairTemplateRecord>(e)) out.push_back(t->id());
      if (auto c = std::dynamic_pointer_cast<reddit::Collection>(e)) out.push_back(c->collection_id());
    }
    return out;
  }
  // What went to Reddit but the token and the listings.
  std::vector<ReceivedRequest> changes() const {
    // Requests stay in the order they arrived, so back() is the last change sent. The token path
    // is left out by name because the method check alone would not exclude it.
    std::vector<ReceivedRequest> out;
    for (auto& r : server_.requests())
      if (r.method != "GET" && r.path != testing_support::kTokenPath) out.push_back(r);
    return out;
  }

  // Opens the screen on the first call and just switches its view on later ones. A failed ASSERT
  // returns from this helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test
  // as well.
  void open_category(const std::string& category, const Rows& expected) {
    if (!screen()) {
      w().moderation.mod_inbox(session_->subreddit("books"));
      ASSERT_TRUE(screen());
    }
    screen()->change_mod_view(category);
    // The rows are waited for together with the category, because the view may be filled after the
    // call returns. Acting earlier could aim a row number at the former list.
    ASSERT_TRUE(gui_test::pump_until(
        [&] { return rows() == expected && moderation::category_of(screen()->category()).text == category; }))
        << category << ": " << testing::PrintToString(rows());
  }
  // Goes through the keyboard and the button itself instead of ending the dialog directly, so
  // whatever the dialog does on OK is part of the test.
  static void press_ok(wxDialog* d) {
    auto* ok = dynamic_cast<wxButton*>(d->FindWindow(wxID_OK));
    ASSERT_NE(ok, nullptr);
    gui_test::focus(ok);
    gui_test::press(WXK_SPACE);
  }
  // Answers the next text prompt with `text` (OK), or cancels it when
  // `text` is empty.
  static void answer_prompt(const std::string& text) {
    // Has to be called before the prompt opens, since the prompt is modal and the handler runs
    // inside it. The text is captured by value because this function has returned by then.
    gui_test::when_dialog<mkm>("", [text](mkm* d) {
      EXPECT_EQ(u8(d->GetTitle()), "Please enter the new text label for the flair.");
      if (text.empty()) {
        gui_test::press(WXK_ESCAPE);
        return;
      }
      d->input->SetValue(wxString::FromUTF8(text));
      d->EndModal(wxID_OK);
    });
  }

  // Each question as caption, a space and message, in the order asked. Tests that count questions
  // clear it first.
  std::vector<std::string> asked_;
  // Yes by default, so a deletion goes ahead and typed text is discarded unless a test sets wxNO.
  int answer_ = wxYES;
};

// ---- a new user flair, as a user makes it ----

TEST_F(ModTemplates, AddInUserFlairsOpensANamedDialogAndTheNewTemplateGetsItsRow) {
  ASSERT_NO_FATAL_FAILURE(open_category("user flairs", kUserFlairs));
  // Row 3 is the action row "Add.", below the three templates.
  ASSERT_NO_FATAL_FAILURE(on_item(3));
  gui_test::clear_spoken();
  Rows focus_and_names;
  // The handler is set before Return is pressed and runs while the dialog is open. It captures
  // locals by reference, so the test must stay in this scope until the dialog has ended; the wait
  // for the fifth row sees to that.
  gui_test::when_dialog<new_flair_dlg>("", [&](new_flair_dlg* d) {
    EXPECT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == d->t1; })) << "the text box first";
    EXPECT_EQ(u8(d->t1->GetValue()), "");
    gui_test::Node at = gui_test::atspi_tree();
    // The window's role may be reported as a dialog or a frame, so both are accepted. The name and
    // the active state must match either way.
    EXPECT_NE(at.find([](const gui_test::Node& n) {
      return (n.role == "dialog" || n.role == "frame") && n.name == "Create a user flair." && n.has_state("active");
    }),
              nullptr);
    for (auto [role, name] : {std::pair{"text", "Flair Text."}, std::pair{"check box", "Moderator only"},
                              std::pair{"check box", "text is editable?"}, std::pair{"push button", "OK"},
                              std::pair{"push button", "Cancel"}}) {
      const gui_test::Node* n = at.find([&](const gui_test::Node& x) { return x.role == role && x.name == name; });
      EXPECT_NE(n, nullptr) << role << " " << name;
      if (n) focus_and_names.push_back(name);
    }
    EXPECT_EQ(gui_test::accessibility_problems(at), Rows{});
    // Typed as keys, so the text lands in the box only if that box really has the focus. Space
    // then turns the moderator switch on from off, while the editable switch is left alone; hence
    // "true" and "false" in the form below.
    gui_test::type_text("Reader");
    gui_test::focus(d->mod);
    gui_test::press(WXK_SPACE);
    ASSERT_NO_FATAL_FAILURE(press_ok(d));
  });
  gui_test::press(WXK_RETURN);  // on "Add."; the dialog is modal
  ASSERT_TRUE(gui_test::pump_until([&] { return rows().size() == 5; })) << testing::PrintToString(rows());
  // The new row goes in before "Add.", keeping the action row last and each row number equal to
  // its entry's index.
  EXPECT_EQ(rows(), (Rows{"Bookworm", "Librarian", "Author", "Reader", "Add."}));
  // The id uf9 comes from the fake's reply, which shows that the new entry was built with the id
  // Reddit gave it.
  EXPECT_EQ(entry_ids(), (Rows{"uf1", "uf2", "uf3", "uf9"}));
  EXPECT_EQ(focus_and_names.size(), 5u);
  EXPECT_TRUE(heard("Flair created."));
  auto sent = server_.requests("POST", kFlairPost);
  ASSERT_EQ(sent.size(), 1u);
  for (auto [k, v] : Form{{"flair_type", "USER_FLAIR"}, {"text", "Reader"}, {"mod_only", "true"}, {"text_editable", "false"}})
    EXPECT_EQ(sent[0].form_value(k), v) << k;
  // With a template id the same path would mean an edit of an existing flair.
  EXPECT_FALSE(sent[0].has_form("flair_template_id"));
}

// ---- each action: its request, what it says, its refusal ----

struct ActionCase {
  const char* what;
  std::string category;
  // Includes the action row, so the entries expected behind it number one less.
  Rows before;
  long row;
  std::function<void(ModScreen&)> act;  // what Enter, the menu or Delete runs
  std::function<void(wxDialog*)> fill;  // in the action's dialog; null for none
  std::string prompt;                   // the answer to the text prompt; "" for none
  // Also the path on which the refusal is queued. For an action that sends several requests, the
  // earlier ones are therefore accepted and the last one is refused.
  std::string path;                     // the last request
  Form form;
  Rows after;
  std::string said;     // what success says
  // A beginning is enough because the recorder is searched for a part of what was spoken, so any
  // detail after it is left open.
  std::string failure;  // the start of what a refusal says
};

TEST_F(ModTemplates, EachActionSendsItsRequestSaysSoAndARefusalChangesNoRow) {
  // Returns a filler that keeps its own copies of the values, as it runs long after this call. The
  // cast must succeed for the edit dialog too, since the same filler serves both creating and
  // editing.
  auto flair_fill = [](const std::string& text, bool mod_only) {
    return [text, mod_only](wxDialog* d) {
      auto* f = dynamic_cast<new_flair_dlg*>(d);
      ASSERT_NE(f, nullptr);
      f->t1->SetValue(wxString::FromUTF8(text));
      f->mod->SetValue(mod_only);
    };
  };
  // As with the flair filler, SetValue replaces what the box holds, so an edit that opens on
  // "Classics" ends with just "Old classics".
  auto collection_fill = [](const std::string& title, const std::string& description) {
    return [title, description](wxDialog* d) {
      auto* c = dynamic_cast<new_collection_dlg*>(d);
      ASSERT_NE(c, nullptr);
      c->t1->SetValue(wxString::FromUTF8(title));
      c->t2->SetValue(wxString::FromUTF8(description));
    };
  };
  const std::string something_wrong = "Something went wrong. How helpful is that?";
  // Most of the expected values can be followed from the starting lists. The flip acts on row 2,
  // lf3 "Mod post", whose switch starts on: it sends mod_only "false" and leaves the row texts as
  // they were. The subreddit's fullname is computed with std::hash instead of written out because
  // its result differs between standard libraries.
  const ActionCase cases[] = {
      {"new user flair", "user flairs", kUserFlairs, 3, [](ModScreen& s) { s.handle_mod(3); }, flair_fill("Reader", false),
       "", kFlairPost, {{"flair_type", "USER_FLAIR"}, {"text", "Reader"}, {"mod_only", "false"}},
       {"Bookworm", "Librarian", "Author", "Reader", "Add."}, "Flair created.", "an error occurred while creating your flair."},
      {"edit user flair", "user flairs", kUserFlairs, 1, [](ModScreen& s) { s.handle_mod(1); }, flair_fill("Critic", true),
       "", kFlairPost,
       {{"flair_type", "USER_FLAIR"}, {"flair_template_id", "uf2"}, {"text", "Critic"}, {"mod_only", "true"}, {"text_color", "dark"}},
       {"Bookworm", "Critic", "Author", "Add."}, "Flair updated.", "an error occurred while updating your flair."},
      {"post flair text", "Post Flairs.", kPostFlairs, 1, [](ModScreen& s) { s.edit_label_of_flair(1); }, nullptr, "Reviews",
       kFlairPost, {{"flair_type", "LINK_FLAIR"}, {"flair_template_id", "lf2"}, {"text", "Reviews"}, {"mod_only", "false"}},
       {"Discussion", "Reviews", "Mod post", "Add."}, "Flair updated.", something_wrong},
      {"post flair flip", "Post Flairs.", kPostFlairs, 2, [](ModScreen& s) { s.flip_flair(2); }, nullptr, "", kFlairPost,
       {{"flair_type", "LINK_FLAIR"}, {"flair_template_id", "lf3"}, {"text", "Mod post"}, {"mod_only", "false"}}, kPostFlairs,
       "Great.: All done.", something_wrong},
      {"post flair delete key", "Post Flairs.", kPostFlairs, 0,
       [this](ModScreen&) {
         // This case goes through the real focus and Delete key, so the list's key handling is
         // covered as well; the screen passed in is not needed.
         ASSERT_NO_FATAL_FAILURE(on_item(0));
         gui_test::press(WXK_DELETE);
       },
       nullptr, "", "/r/books/api/deleteflairtemplate", {{"flair_template_id", "lf1"}}, {"Review", "Mod post", "Add."},
       "Flair deleted.", something_wrong},
      {"new collection", "Collections", kCollections, 2, [](ModScreen& s) { s.handle_mod(2); },
       collection_fill("Poetry", "Verse only."), "", "/api/v1/collections/create_collection",
       {{"sr_fullname", "t5_" + std::to_string(std::hash<std::string>{}("books") % 100000)}, {"title", "Poetry"}, {"description", "Verse only."}},
       {"Book of the month", "Classics", "Poetry", "New."}, "Collection created.",
       "an error occurred while creating your collection."},
      {"edit collection", "Collections", kCollections, 1, [](ModScreen& s) { s.handle_mod(1); },
       collection_fill("Old classics", "Before 1900."), "", "/api/v1/collections/update_collection_title",
       {{"collection_id", "k2"}, {"title", "Old classics"}}, {"Book of the month", "Old classics", "New."},
       "Collection updated.", "an error occurred while updating your collection."},
  };
  for (const ActionCase& c : cases) {
    // The refusal comes first because it should leave the list alone, so the accepted run can
    // start from the same rows.
    for (bool refused : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (refused ? " refused" : ""));
      // Switching to the category again brings back the served list, even after a successful
      // change. The "Reader" row from the first case is gone when the second one expects the three
      // served flairs.
      ASSERT_NO_FATAL_FAILURE(open_category(c.category, c.before));
      server_.clear_log();
      // Neighbouring cases share phrases: "Flair updated." is said by both a user flair edit and a
      // post flair edit. Without clearing, the earlier one would satisfy this wait.
      gui_test::clear_spoken();
      // The queued reply serves one request and comes ahead of the default, so the accepted run
      // that follows gets the normal reply again.
      if (refused) server_.enqueue("POST", c.path, FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403));
      // The handlers are set before the action, because the dialog or prompt may hold the call
      // until it is closed.
      if (c.fill) {
        gui_test::when_dialog<wxDialog>("", [&](wxDialog* d) {
          c.fill(d);
          ASSERT_NO_FATAL_FAILURE(press_ok(d));
        });
      }
      if (!c.prompt.empty()) answer_prompt(c.prompt);
      ASSERT_NO_FATAL_FAILURE(c.act(*screen()));
      if (refused) {
        EXPECT_TRUE(heard(c.failure));
        // Checking that nothing changed means something only after the action has ended and its
        // outcome has run on the UI thread. Before that, a wrong change to the rows could still be
        // on its way.
        ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
        ASSERT_TRUE(gui_test::pump_posted());
        EXPECT_EQ(rows(), c.before);
        EXPECT_EQ(g.messages.size(), c.before.size() - 1);
        EXPECT_FALSE(said_now(c.said));
        continue;
      }
      EXPECT_TRUE(heard(c.said));
      // The speech does not prove that the list has been redrawn, so the rows get their own wait.
      ASSERT_TRUE(gui_test::pump_until([&] { return rows() == c.after; })) << testing::PrintToString(rows());
      EXPECT_EQ(g.messages.size(), c.after.size() - 1);
      auto sent = changes();
      ASSERT_FALSE(sent.empty());
      EXPECT_EQ(sent.back().path, c.path);
      for (auto& [k, v] : c.form) EXPECT_EQ(sent.back().form_value(k), v) << k;
    }
  }
  // The edited collection's description went first.
  auto descriptions = server_.requests("POST", "/api/v1/collections/update_collection_description");
  // The log was cleared at the start of the last run, so this sees just the accepted collection
  // edit. That case must stay last in the table for the check to hold.
  ASSERT_FALSE(descriptions.empty());
  EXPECT_EQ(descriptions.back().form_value("description"), "Before 1900.");
}

// ---- closing or cancelling never acts ----

enum class End { cancel_button, escape, close_box };

// Every way out of each dialog is tried with text typed in, so the program has something to lose.
// It must ask once whether to discard it, and after Yes no request may go out and no row may
// change.
TEST_F(ModTemplates, ClosingOrCancellingAnyDialogPromptOrQuestionSendsNothing) {
  struct Case {
    const char* what;
    std::string category;
    Rows before;
    std::function<void(ModScreen&)> open;
    End end;
  };
  // Gives the same call that Enter makes on a row, bound to that row: 3 or 2 is the action row of
  // its list, 0 the first entry.
  auto enter_on = [](long row) { return [row](ModScreen& s) { s.handle_mod(row); }; };
  const Case dialogs[] = {
      {"new flair", "user flairs", kUserFlairs, enter_on(3), End::cancel_button},
      {"new flair", "user flairs", kUserFlairs, enter_on(3), End::escape},
      {"new flair", "user flairs", kUserFlairs, enter_on(3), End::close_box},
      {"edit flair", "user flairs", kUserFlairs, enter_on(0), End::cancel_button},
      {"edit flair", "user flairs", kUserFlairs, enter_on(0), End::escape},
      {"edit flair", "user flairs", kUserFlairs, enter_on(0), End::close_box},
      {"new collection", "Collections", kCollections, enter_on(2), End::cancel_button},
      {"new collection", "Collections", kCollections, enter_on(2), End::escape},
      {"new collection", "Collections", kCollections, enter_on(2), End::close_box},
      {"edit collection", "Collections", kCollections, enter_on(0), End::cancel_button},
      {"edit collection", "Collections", kCollections, enter_on(0), End::escape},
      {"edit collection", "Collections", kCollections, enter_on(0), End::close_box},
      {"post flair text", "Post Flairs.", kPostFlairs, [](ModScreen& s) { s.edit_label_of_flair(0); }, End::cancel_button},
      {"post flair text", "Post Flairs.", kPostFlairs, [](ModScreen& s) { s.edit_label_of_flair(0); }, End::escape},
      {"post flair text", "Post Flairs.", kPostFlairs, [](ModScreen& s) { s.edit_label_of_flair(0); }, End::close_box},
  };
  for (const Case& c : dialogs) {
    // The trace shows the way out as a number: 0 for the Cancel button, 1 for Escape, 2 for the
    // close box.
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(static_cast<int>(c.end)));
    ASSERT_NO_FATAL_FAILURE(open_category(c.category, c.before));
    server_.clear_log();
    asked_.clear();
    // Set as the handler's last step. If the Cancel button is missing, the handler returns early,
    // this stays false and the wait below fails.
    bool ended = false;
    gui_test::when_dialog<wxDialog>("", [&](wxDialog* d) {
      // One handler serves all the kinds of dialog, and the cast that fits does the typing. The
      // edit dialogs must pass these casts too, or nothing would be typed and the expected
      // question would not come.
      if (auto* t = dynamic_cast<new_flair_dlg*>(d)) t->t1->SetValue("Typed");
      if (auto* t = dynamic_cast<new_collection_dlg*>(d)) t->t1->SetValue("Typed");
      if (auto* t = dynamic_cast<mkm*>(d)) t->input->SetValue("Typed");
      if (c.end == End::cancel_button) {
        auto* cancel = dynamic_cast<wxButton*>(d->FindWindow(wxID_CANCEL));
        ASSERT_NE(cancel, nullptr);
        gui_test::focus(cancel);
        gui_test::press(WXK_SPACE);
      } else if (c.end == End::escape) {
        gui_test::press(WXK_ESCAPE);
      } else {
        // Close sends the dialog a close event, as the window manager's close button does, so the
        // dialog can still ask its question.
        d->Close();
      }
      ended = true;
    });
    ASSERT_NO_FATAL_FAILURE(c.open(*screen()));
    ASSERT_TRUE(gui_test::pump_until([&] { return ended; }));
    // The marker key reaches the program only once its window has the
    // focus back from the dialog.
    ASSERT_TRUE(gui_test::wait_focus(&gui_test::main_window()));
    // Once the marker key arrives, the keys before it have been handled. Only then does an empty
    // list of changes show that nothing was sent, not that it was too early to look.
    ASSERT_TRUE(gui_test::keys_reached([] {}));
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(actions_running(), 0);
    EXPECT_TRUE(changes().empty());
    EXPECT_EQ(rows(), c.before);
    // What was typed went only after a Yes.
    EXPECT_EQ(asked_, Rows{"Confirmation. Discard what you wrote?"});
  }

  // An empty answer to the prompt, and No to the question.
  ASSERT_NO_FATAL_FAILURE(open_category("Post Flairs.", kPostFlairs));
  // Not cleared again in this test, so the check at the end covers the empty answer, the refused
  // deletion and all the calls on rows without an entry.
  server_.clear_log();
  gui_test::when_dialog<mkm>("", [](mkm* d) {
    d->EndModal(wxID_OK);
  });
  screen()->edit_label_of_flair(1);
  answer_ = wxNO;
  asked_.clear();
  ASSERT_NO_FATAL_FAILURE(on_item(1));
  gui_test::press(WXK_DELETE);
  ASSERT_TRUE(gui_test::pump_until([&] { return asked_.size() == 1; }));
  EXPECT_EQ(asked_[0], "Question. Are you sure you wish to delete the flair?");
  // The action row and no row at all: nothing asked, nothing sent.
  ASSERT_NO_FATAL_FAILURE(on_item(3));
  gui_test::press(WXK_DELETE);
  // Six actions on three rows: -1 is no selection, 3 is the "Add." row and 99 is past the end.
  // Each must check the row before using it as an index into the entries, of which there are
  // three.
  for (auto action : {&ModScreen::flip_flair, &ModScreen::delete_flair, &ModScreen::edit_label_of_flair,
                      &ModScreen::edit_flair, &ModScreen::edit_collection, &ModScreen::post_flair_context})
    for (long row : {-1L, 3L, 99L}) (screen()->*action)(row);
  ASSERT_TRUE(gui_test::keys_reached([] {}));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(actions_running(), 0);
  // Still the one question about "Review"; Delete on the action row and the direct calls added
  // none.
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_TRUE(changes().empty());
  EXPECT_EQ(rows(), kPostFlairs);
}

// ---- what the edit dialogs start from ----

TEST_F(ModTemplates, TheEditDialogsStartFromWhatTheyEdit) {
  // Set before the category is opened, so that opening it fetches this list. Both switches are on,
  // unlike in a new flair's dialog, so a dialog that ignored the template would be noticed.
  server_.set_default("GET", "/r/books/api/user_flair_v2",
                      FakeResponse::json(json::array({[] {
                        json t = testing_support::flair_template("uf1", "Bookworm", true);
                        t["text_editable"] = true;
                        return t;
                      }()})));
  ASSERT_NO_FATAL_FAILURE(open_category("user flairs", {"Bookworm", "Add."}));
  // The values are copied out while the dialog is alive and checked after it has gone. The caret
  // starts at -1, which no text box reports, so a handler that did not run cannot pass for a caret
  // at 0.
  struct Seen {
    std::string name, text;
    bool mod = false, edi = false, focused = false;
    long caret = -1;
  } flair;
  gui_test::when_dialog<edit_flair_dlg>("", [&](edit_flair_dlg* d) {
    flair.focused = gui_test::pump_until([&] { return wxWindow::FindFocus() == d->t1; });
    // The caret is put in place once the box has the focus.
    EXPECT_TRUE(gui_test::pump_posted());
    // The assignment overwrites the whole struct, so the focus result from above is passed back in
    // to keep it.
    flair = {accessible_name(d), u8(d->t1->GetValue()), d->mod->GetValue(), d->edi->GetValue(), flair.focused,
             d->t1->GetInsertionPoint()};
    ASSERT_NO_FATAL_FAILURE(press_ok(d));  // unchanged: the same values go back
  });
  screen()->handle_mod(0);
  ASSERT_TRUE(heard("Flair updated."));
  EXPECT_EQ(flair.name, "Edit the user flair.");
  EXPECT_EQ(flair.text, "Bookworm");
  EXPECT_TRUE(flair.mod);
  EXPECT_TRUE(flair.edi);
  EXPECT_TRUE(flair.focused);
  EXPECT_EQ(flair.caret, 0);
  ReceivedRequest sent = server_.requests("POST", kFlairPost).back();
  EXPECT_EQ(sent.form_value("text"), "Bookworm");
  EXPECT_EQ(sent.form_value("mod_only"), "true");
  EXPECT_EQ(sent.form_value("text_editable"), "true");

  ASSERT_NO_FATAL_FAILURE(open_category("Collections", kCollections));
  struct {
    std::string name, title, description;
    bool focused = false;
    long title_caret = -1, description_caret = -1;
  } collection;
  // The checks follow straight after handle_mod, so they count on it returning once the modal
  // dialog has closed.
  gui_test::when_dialog<edit_collection_dlg>("", [&](edit_collection_dlg* d) {
    collection.focused = gui_test::pump_until([&] { return wxWindow::FindFocus() == d->t1; });
    EXPECT_TRUE(gui_test::pump_posted());
    collection.name = accessible_name(d);
    collection.title = u8(d->t1->GetValue());
    collection.description = u8(d->t2->GetValue());
    collection.title_caret = d->t1->GetInsertionPoint();
    // The caret is read after the description box has the focus, since it is placed then. The two
    // boxes differ: the title's caret is at the start, 0, and the description's is at the end, 23
    // for "About Book of the month".
    gui_test::focus(d->t2);
    EXPECT_TRUE(gui_test::pump_posted());
    collection.description_caret = d->t2->GetInsertionPoint();
    gui_test::press(WXK_ESCAPE);
  });
  screen()->handle_mod(0);
  EXPECT_EQ(collection.name, "Edit your collection information in the boxes provided.");
  EXPECT_EQ(collection.title, "Book of the month");
  EXPECT_EQ(collection.description, "About Book of the month");
  EXPECT_TRUE(collection.focused);
  EXPECT_EQ(collection.title_caret, 0);
  EXPECT_EQ(collection.description_caret, static_cast<long>(std::string("About Book of the month").size()));

  // The new collection's dialog opens empty, named, on its title box.
  std::string new_name;
  bool new_empty = false;
  gui_test::when_dialog<new_collection_dlg>("", [&](new_collection_dlg* d) {
    EXPECT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == d->t1; }));
    new_name = accessible_name(d);
    // Gathered into one flag because the dialog's controls cannot be read once it has closed.
    new_empty = d->t1->IsEmpty() && d->t2->IsEmpty() && accessible_name(d->t1) == "Collection title." &&
                accessible_name(d->t2) == "Collection description.";
    gui_test::press(WXK_ESCAPE);
  });
  screen()->handle_mod(2);
  EXPECT_EQ(new_name, "Enter your new collection information in the boxes provided.");
  EXPECT_TRUE(new_empty);
}

// ---- post flairs: text then switch, a failed switch, a deletion ----

TEST_F(ModTemplates, AFlipAfterANewTextSendsTheNewTextAndAFailedFlipKeepsTheFormerSwitch) {
  ASSERT_NO_FATAL_FAILURE(open_category("Post Flairs.", kPostFlairs));
  answer_prompt("Talk");
  screen()->edit_label_of_flair(0);
  ASSERT_TRUE(gui_test::pump_until([&] { return rows()[0] == "Talk"; }));
  // Holding the record itself lets the later checks see its switch change in place, whatever
  // happens to the list.
  auto first = std::dynamic_pointer_cast<reddit::FlairTemplateRecord>(g.messages.get()[0]);
  ASSERT_TRUE(first);

  server_.clear_log();
  screen()->flip_flair(0);
  ASSERT_TRUE(heard("Great.: All done."));
  ReceivedRequest flip = server_.requests("POST", kFlairPost).back();
  EXPECT_EQ(flip.form_value("text"), "Talk");
  // "Discussion" starts with the switch off, so the first flip sends "true". The text must be the
  // new "Talk", since the request carries the whole template and an old text would undo the edit.
  EXPECT_EQ(flip.form_value("mod_only"), "true");
  EXPECT_TRUE(first->mod_only());

  gui_test::clear_spoken();
  server_.enqueue("POST", kFlairPost, FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403));
  screen()->flip_flair(0);
  ASSERT_TRUE(heard("Something went wrong. How helpful is that?"));
  EXPECT_TRUE(first->mod_only()) << "Reddit kept it on";

  server_.clear_log();
  gui_test::clear_spoken();
  // Shows what the failed flip left behind. The switch is still on, so this one sends "false"; had
  // the refusal left it turned off in the record, "true" would go out instead.
  screen()->flip_flair(0);
  ASSERT_TRUE(gui_test::pump_until([&] { return server_.request_count("POST", kFlairPost) == 1; }));
  EXPECT_EQ(server_.requests("POST", kFlairPost)[0].form_value("mod_only"), "false");
  EXPECT_TRUE(heard("Great.: All done.")) << "the outcome is heard";
}

TEST_F(ModTemplates, DeletingTheSecondOfThreeLeavesRowsAndEntriesTogether) {
  ASSERT_NO_FATAL_FAILURE(open_category("Post Flairs.", kPostFlairs));
  ASSERT_NO_FATAL_FAILURE(on_item(1));
  gui_test::press(WXK_DELETE);
  ASSERT_TRUE(gui_test::pump_until([&] { return rows() == Rows{"Discussion", "Mod post", "Add."}; }));
  EXPECT_EQ(asked_, Rows{"Question. Are you sure you wish to delete the flair?"});
  // Row texts alone would not show that the wrong entry was removed, so the ids are compared too.
  EXPECT_EQ(entry_ids(), (Rows{"lf1", "lf3"}));
  EXPECT_EQ(server_.requests("POST", "/r/books/api/deleteflairtemplate").back().form_value("flair_template_id"), "lf2");
  // The row that moved up is still its own template.
  server_.clear_log();
  // Row 1 was lf2 "Review" and is now lf3 "Mod post". If the entry had stayed behind when the row
  // went, this would send lf2.
  screen()->flip_flair(1);
  ASSERT_TRUE(heard("Great.: All done."));
  EXPECT_EQ(server_.requests("POST", kFlairPost).back().form_value("flair_template_id"), "lf3");
}

TEST_F(ModTemplates, EnterOnAPostFlairOffersItsTextAndItsSwitchAsItStands) {
  ASSERT_NO_FATAL_FAILURE(open_category("Post Flairs.", kPostFlairs));
  ASSERT_NO_FATAL_FAILURE(on_item(2));
  // The menu's second entry turns the switch over; its label says how it stands.
  gui_test::when_menu("", [](const std::vector<std::string>&) {
    gui_test::press(WXK_DOWN);
    gui_test::press(WXK_DOWN);
    gui_test::press(WXK_RETURN);
  });
  gui_test::press(WXK_RETURN);
  ASSERT_TRUE(heard("Great.: All done."));
  ReceivedRequest sent = server_.requests("POST", kFlairPost).back();
  EXPECT_EQ(sent.form_value("flair_template_id"), "lf3");
  // "Mod post" starts with its switch on, so turning it over sends "false".
  EXPECT_EQ(sent.form_value("mod_only"), "false");
}

// ---- the generic list chooser ----

TEST(ListChooser, StartsOnTheCurrentValueAndGivesBackItsKind) {
  // This test has no fixture, so it asks for the main window itself before any dialog is driven.
  gui_test::main_window();
  using moderation::chosen_value;
  using moderation::preselected_row;
  const std::vector<OptionValue> numbers = {1LL, 2LL, 3LL};
  // Holds text, an absent value and a number side by side, with the text "1" among them, to show
  // that matching goes by kind as well as by what is displayed.
  const std::vector<OptionValue> mixed = {std::string("top"), std::monostate{}, 7LL, std::string("1")};
  struct Case {
    const char* what;
    std::vector<OptionValue> ids;
    OptionValue current;
    long row;
  };
  // The last column is the row that gets the cursor, or -1 for no match. With a, b, a and the
  // current value a, the later match wins and gives 2.
  const Case cases[] = {
      {"a number", numbers, 2LL, 1},
      {"a text", mixed, std::string("top"), 0},
      {"absent", mixed, std::monostate{}, 1},
      {"the text None stands for absent", mixed, std::string("None"), 1},
      {"the number 7", mixed, 7LL, 2},
      {"the text 1 is not the number 1", mixed, 1LL, -1},
      {"the number 1 is not the text 1", numbers, std::string("1"), -1},
      {"no match", numbers, 9LL, -1},
      {"twice: the later one", {std::string("a"), std::string("b"), std::string("a")}, std::string("a"), 2},
      {"an empty list", {}, std::string("a"), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(preselected_row(c.ids, c.current), c.row) << c.what;

  EXPECT_EQ(moderation::option_row_text(std::monostate{}), "None");
  EXPECT_EQ(moderation::option_row_text(-12LL), "-12");
  // The second argument lends its kind to the chosen text: "2" becomes a number beside 2 and stays
  // text beside "x". "None" becomes the absent value in both cases, and "2x" stays text because it
  // is not wholly a number.
  EXPECT_EQ(chosen_value("2", 2LL), OptionValue(2LL));
  EXPECT_EQ(chosen_value("2", std::string("x")), OptionValue(std::string("2")));
  EXPECT_EQ(chosen_value("None", 2LL), OptionValue(std::monostate{}));
  EXPECT_EQ(chosen_value("None", std::string("x")), OptionValue(std::monostate{}));
  EXPECT_EQ(chosen_value("2x", 2LL), OptionValue(std::string("2x")));

  // Driven: the current row has the cursor, Enter gives its value back in
  // its kind; Escape gives nothing.
  struct Run {
    std::vector<OptionValue> ids;
    OptionValue current;
    int key;
    long focused;
    std::optional<OptionValue> chosen;
  };
  // In the second run the current value is the text "None", yet Enter gives back the absent value
  // from row 1. Escape gives no value at all, which the optional keeps apart from choosing the
  // absent one.
  const Run runs[] = {
      {numbers, 2LL, WXK_RETURN, 1, OptionValue(2LL)},
      {mixed, std::string("None"), WXK_RETURN, 1, OptionValue(std::monostate{})},
      {mixed, std::string("top"), WXK_ESCAPE, 0, std::nullopt},
  };
  for (const Run& r : runs) {
    // Not -1, because the list reports that when no row has the focus; -2 therefore means the
    // handler did not run.
    long focused = -2;
    Rows shown;
    gui_test::when_dialog<listdialog>("", [&](listdialog* d) {
      focused = d->idlist->GetFocusedItem();
      for (long i = 0; i < d->idlist->GetItemCount(); ++i) shown.push_back(d->idlist->GetItemText(i));
      gui_test::press(r.key);
    });
    std::optional<OptionValue> chosen = choose_from_list(r.ids, r.current);
    EXPECT_EQ(focused, r.focused);
    EXPECT_EQ(shown.size(), r.ids.size());
    EXPECT_EQ(chosen, r.chosen);
  }
}

}  // namespace
