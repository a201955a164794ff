// What the user wrote is never thrown away by one key: every dialog the
// user writes in, opened as its opener opens it (modal), is left by
// Escape, its cancel button and its close box, with nothing typed, with
// only spaces, and with text typed. Typed text asks first; No leaves the
// dialog, the text, the focus and the caret as they were; Yes ends it.
// Anything else ends it at once. The screens the user writes in (the wiki
// page editor, the new wiki page, a chat conversation) ask the same way
// when the main window closes, on logout and on their own back keys. The
// question's answer comes from the stand-in for the message box here; the
// real box (its default, the focus it hands back, the window manager's
// close) has its own tests below.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/removal_reason.h"
#include "platform/reddit/rule.h"
#include "platform/reddit/submission.h"
#include "program/chat/chat_opener.h"
#include "program/chat/conversation_screen.h"
#include "program/chat/login_screen.h"
#include "program/choosers/award_dialog.h"
#include "program/choosers/crosspost_dialog.h"
#include "program/compose/comment_dialog.h"
#include "program/compose/find_redditor.h"
#include "program/compose/message_dialog.h"
#include "program/compose/post_dialog.h"
#include "platform/reddit/draft.h"
#include "platform/chat/client.h"
#include "program/core/action.h"
#include "program/toolkit/desktop.h"
#include "program/core/discard_guard.h"
#include "program/core/feedback.h"
#include "program/keeping/journal.h"
#include "program/toolkit/listview.h"
#include "program/frame/prompt.h"
#include "program/core/routes.h"
#include "program/frame/screen.h"
#include "program/core/settings.h"
#include "program/toolkit/treeview.h"
#include "program/items/menus.h"
#include "program/moderation/collection_edit_dialog.h"
#include "program/moderation/flair_dialog.h"
#include "program/moderation/mod_dialogs.h"
#include "program/moderation/removal_reason_dialog.h"
#include "program/moderation/rule_dialog.h"
#include "program/wiki/new_page.h"
#include "program/wiki/page_editor.h"
#include "program/window/mywin.h"
#include "tests/support/fake_homeserver.h"
#include "tests/support/fake_moderation.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/file_text.h"
#include "tests/support/gui/gui.h"
#include "tests/wiki/wiki_world.h"

namespace {

using appglobals::g;
using namespace std::chrono_literals;
using testing_support::FakeResponse;
using testing_support::json;

constexpr long kQuestionStyle = wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION;
using test_text::count;

// What the journal holds open now, each text as typed.
std::vector<std::string> open_typed() {
  std::vector<std::string> out;
  for (const journal::Text& t : journal::open_texts()) out.push_back(t.typed);
  return out;
}

struct Asked {
  std::string message;
  std::string caption;
  long style = 0;
  bool operator==(const Asked&) const = default;
};

// The message box's stand-in: what was asked, and the answers to give in turn.
struct Boxes {
  std::vector<Asked> asked;
  std::deque<int> answers;
};

// The dialog's button that cancels: "Cancel." or the standard one.
wxButton* cancel_button_of(wxWindow& dialog) {
  for (wxWindow* child : dialog.GetChildren()) {
    auto* b = dynamic_cast<wxButton*>(child);
    if (b && (b->GetId() == wxID_CANCEL || u8(b->GetLabel()) == "Cancel.")) return b;
  }
  return nullptr;
}

enum class Way { escape, cancel_button, close_box };
const char* name_of(Way way) {
  switch (way) {
    case Way::escape:
      return "Escape";
    case Way::cancel_button:
      return "Cancel.";
    case Way::close_box:
      return "the close box";
  }
  return "";
}

// Leaves the dialog `way`; false (with a failure) when the dialog has no such way.
bool leave(wxDialog& d, Way way) {
  switch (way) {
    case Way::escape:
      gui_test::press(WXK_ESCAPE);
      return true;
    case Way::cancel_button: {
      wxButton* b = cancel_button_of(d);
      if (!b) return false;
      gui_test::focus(b);
      if (!gui_test::pump_until([b] { return wxWindow::FindFocus() == b; })) return false;
      gui_test::press(WXK_SPACE);
      return true;
    }
    case Way::close_box:
      d.Close();
      return true;
  }
  return false;
}

enum class Typing { none, spaces, text };
const char* name_of(Typing t) {
  switch (t) {
    case Typing::none:
      return "nothing typed";
    case Typing::spaces:
      return "spaces typed";
    case Typing::text:
      return "text typed";
  }
  return "";
}

class Discard : public testing::Test {
 protected:
  void SetUp() override {
    testing_support::serve_tokens(server_);
    server_.set_default("POST", "/r/test/api/flairselector", FakeResponse::json({{"choices", json::array()}}));
    server_.set_default("POST", "/r/apple/api/flairselector", FakeResponse::json({{"choices", json::array()}}));
    server_.set_default("GET", "/api/v1/test/post_requirements", FakeResponse::json(json::object()));
    server_.set_default("GET", "/subreddits/mine/subscriber",
                        FakeResponse::json(testing_support::listing({testing_support::t5("apple")})));
    server_.set_default("GET", "/comments/late",
                        FakeResponse::json(json::array({testing_support::listing({testing_support::t3(
                                                             "late", {{"title", "Came later"}, {"subreddit", "test"}})}),
                                                         testing_support::listing({})})));
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    g.reddit.set(session_);
    g.msp.set(false);
    gui_test::main_window();
    stand_in();
  }
  // The message box's stand-in answers from `boxes_`, No once they run out.
  void stand_in() {
    set_message_box_for_tests([b = boxes_](const std::string& m, const std::string& c, long style) {
      b->asked.push_back({m, c, style});
      if (b->answers.empty()) return static_cast<int>(wxNO);
      int answer = b->answers.front();
      b->answers.pop_front();
      return answer;
    });
  }
  void TearDown() override {
    set_message_box_for_tests({});
    g.reddit.set(nullptr);
  }

  reddit::SubmissionPtr post(const std::string& id, const json& fields) {
    return std::dynamic_pointer_cast<reddit::Submission>(
        session_->objectify(reddit::Value(testing_support::t3(id, fields))));
  }

  testing_support::FakeServer server_;
  reddit::RedditPtr session_;
  std::shared_ptr<Boxes> boxes_ = std::make_shared<Boxes>();
};

struct Case {
  const char* dialog;
  std::function<wxDialog*()> make;
  std::function<wxTextCtrl*(wxDialog&)> box;  // where the user writes
  bool asks = true;                            // false: not writing (a search, a name)
};

TEST_F(Discard, TypedTextAsksNoKeepsItYesDiscardsAndNothingTypedClosesAtOnce) {
  reddit::SubredditPtr sub = session_->subreddit("test");
  auto reason = std::make_shared<reddit::RemovalReason>(
      session_, reddit::Value(json{{"id", "r1"}, {"title", "Spam"}, {"message", "No adverts, please."}}), true);
  reddit::SubmissionPtr titled = post("abc", {{"title", "The original"}, {"subreddit", "test"}});
  auto as = [](auto member) {
    return [member](wxDialog& d) -> wxTextCtrl* { return member(d); };
  };
  const Case cases[] = {
      {"a reply",
       [] { return new compose::comment_dlg(nullptr, "What is your reply?", "the original", {}); },
       as([](wxDialog& d) { return static_cast<compose::comment_dlg&>(d).body; })},
      {"a reply opened with a quote",
       [] { return new compose::comment_dlg(nullptr, "What is your reply?", "the original", {}, "> the original\n\n"); },
       as([](wxDialog& d) { return static_cast<compose::comment_dlg&>(d).body; })},
      {"a new post",
       [sub] { return new compose::PostDialog(nullptr, {{sub, "test"}}, 0, "", "", nullptr, {}); },
       as([](wxDialog& d) { return static_cast<compose::PostDialog&>(d).subject; })},
      {"a post opened from a draft",
       [sub] { return new compose::PostDialog(nullptr, {{sub, "test"}}, 0, "Drafted", "Half a story.", nullptr, {}); },
       as([](wxDialog& d) { return static_cast<compose::PostDialog&>(d).body; })},
      {"a new message",
       [] { return new compose::message_dlg(nullptr, nullptr, "amy"); },
       as([](wxDialog& d) { return static_cast<compose::message_dlg&>(d).body; })},
      {"a new conversation",
       [sub] { return new compose::message_dlg(nullptr, sub, ""); },
       as([](wxDialog& d) { return static_cast<compose::message_dlg&>(d).subject; })},
      {"a crosspost",
       [titled, this] { return new choosers::crosspost_dlg(titled, session_); },
       as([](wxDialog& d) { return static_cast<choosers::crosspost_dlg&>(d).subject; })},
      {"a crosspost whose title came later",
       [this] { return new choosers::crosspost_dlg(post("late", {{"subreddit", "test"}}), session_); },
       as([](wxDialog& d) { return static_cast<choosers::crosspost_dlg&>(d).subject; })},
      {"an award's message",
       [] { return new choosers::AwardDialog(std::vector<AwardRow>{{"Gold", "gid_2", "Gold.", "500"}}); },
       as([](wxDialog& d) { return static_cast<choosers::AwardDialog&>(d).t1; })},
      {"a removal note",
       [] { return new moderation::removeit({"Spam"}); },
       as([](wxDialog& d) { return static_cast<moderation::removeit&>(d).t1; })},
      {"a ban reason",
       [] { return new moderation::banscreen("amy"); },
       as([](wxDialog& d) { return static_cast<moderation::banscreen&>(d).t2; })},
      {"a moderator note",
       [] { return new moderation::moddialog(true); },
       as([](wxDialog& d) { return static_cast<moderation::moddialog&>(d).t1; })},
      {"a new removal reason",
       [] { return new moderation::newreason_dlg(); },
       as([](wxDialog& d) { return static_cast<moderation::newreason_dlg&>(d).t2; })},
      {"a removal reason's edit",
       [reason] { return new moderation::removalupdate(reason); },
       as([](wxDialog& d) { return static_cast<moderation::removalupdate&>(d).t1; })},
      {"a new collection",
       [] { return new moderation::new_collection_dlg(); },
       as([](wxDialog& d) { return static_cast<moderation::new_collection_dlg&>(d).t2; })},
      {"a collection's edit",
       [] { return new moderation::edit_collection_dlg("Classics", "Old books."); },
       as([](wxDialog& d) { return static_cast<moderation::edit_collection_dlg&>(d).t2; })},
      {"a new user flair",
       [] { return new moderation::new_flair_dlg(); },
       as([](wxDialog& d) { return static_cast<moderation::new_flair_dlg&>(d).t1; })},
      {"a user flair's edit",
       [] { return new moderation::edit_flair_dlg("Reader", true, false); },
       as([](wxDialog& d) { return static_cast<moderation::edit_flair_dlg&>(d).t1; })},
      {"a new rule",
       [sub] { return new moderation::rule_dlg(sub, nullptr); },
       as([](wxDialog& d) { return static_cast<moderation::rule_dlg&>(d).body; })},
      {"the text prompt of several lines",
       [] { return new mkm(nullptr, "Please enter your reply.", "", true); },
       as([](wxDialog& d) { return static_cast<mkm&>(d).input; })},
      {"an edit in the text prompt",
       [] { return new mkm(nullptr, "Edit.", "", true, "The text as it was.", std::string("The text as it was.")); },
       as([](wxDialog& d) { return static_cast<mkm&>(d).input; })},
      {"a line written in the text prompt",
       [] {
         auto* d = new mkm(nullptr, "Please enter the reason this item is being removed.", "");
         d->guard_typed_text();  // as ask_written does
         return d;
       },
       as([](wxDialog& d) { return static_cast<mkm&>(d).input; })},
      {"a search in the text prompt",
       [] { return new mkm(nullptr, "Please enter something to search for.", ""); },
       as([](wxDialog& d) { return static_cast<mkm&>(d).input; }), false},
      {"the redditor lookup",
       [] { return new compose::find_redditor(nullptr); },
       as([](wxDialog& d) { return static_cast<compose::find_redditor&>(d).recip; }), false},
  };

  struct Run {
    Typing typing;
    Way way;
  };
  const Run runs[] = {
      {Typing::none, Way::escape},         {Typing::none, Way::cancel_button}, {Typing::spaces, Way::escape},
      {Typing::text, Way::escape},         {Typing::text, Way::cancel_button}, {Typing::text, Way::close_box},
  };

  for (const Case& c : cases) {
    for (const Run& r : runs) {
      SCOPED_TRACE(std::string(c.dialog) + ", " + name_of(r.typing) + ", " + name_of(r.way));
      journal::reset_for_tests();
      wxDialog* dialog = c.make();
      if (r.way == Way::cancel_button && !cancel_button_of(*dialog)) {
        dialog->Destroy();  // the award has OK only: Escape and the close box leave it
        continue;
      }
      const bool asks = c.asks && r.typing == Typing::text;
      std::vector<std::string> journal_typed, journal_after_no;
      boxes_->asked.clear();
      boxes_->answers = {wxNO, wxYES};
      std::optional<bool> closed;
      std::string before, after_no, typed;
      long caret_before = -1, caret_after_no = -1;
      wxWindow *focus_before = nullptr, *focus_after_no = nullptr;
      bool open_after_no = false;
      gui_test::when_dialog_if([dialog](wxDialog& d) { return &d == dialog && d.IsModal(); }, "", [&](wxDialog& d) {
        wxWeakRef<wxDialog> shown(&d);
        wxTextCtrl* box = c.box(d);
        ASSERT_NE(box, nullptr);
        // What the dialog fills in once it is up (a title fetched) is in
        // place before the user starts.
        ASSERT_TRUE(gui_test::pump_until([&] { return loads_running() == 0; }));
        before = u8(box->GetValue());
        if (r.typing != Typing::none) {
          gui_test::focus(box);
          ASSERT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == box; }));
          box->SetInsertionPointEnd();
          std::string keys = r.typing == Typing::spaces ? "   " : "my words";
          gui_test::type_text(keys);
          ASSERT_TRUE(gui_test::pump_until([&] { return u8(box->GetValue()) == before + keys; }));
          if (r.typing == Typing::text) box->SetInsertionPoint(box->GetLastPosition() - 2);
        }
        typed = u8(box->GetValue());
        // The journal hears of it once typing pauses; here asked at once
        // but for Escape, which waits for the pause.
        if (r.way != Way::escape) DiscardGuard::record_all();
        if (asks) {
          ASSERT_TRUE(gui_test::pump_until([&] { return !journal::open_texts().empty(); }));
        }
        for (const journal::Text& t : journal::open_texts()) journal_typed.push_back(t.typed);
        if (asks) {
          focus_before = r.way == Way::cancel_button ? static_cast<wxWindow*>(cancel_button_of(d)) : box;
          caret_before = box->GetInsertionPoint();
          // No: everything stays.
          ASSERT_TRUE(leave(d, r.way));
          ASSERT_TRUE(gui_test::pump_until([&] { return boxes_->asked.size() == 1; }));
          ASSERT_TRUE(gui_test::pump_posted());
          open_after_no = shown && shown->IsModal();
          after_no = u8(box->GetValue());
          caret_after_no = box->GetInsertionPoint();
          focus_after_no = wxWindow::FindFocus();
          for (const journal::Text& t : journal::open_texts()) journal_after_no.push_back(t.typed);
        }
        ASSERT_TRUE(leave(d, r.way));
        closed = gui_test::pump_until([&] { return !shown || !shown->IsModal(); });
        if (!*closed && shown) shown->EndModal(wxID_CANCEL);
      });
      dialog->ShowModal();
      EXPECT_EQ(closed, std::optional<bool>(true)) << "left open";
      if (asks) {
        const Asked question{"Discard what you wrote?", "Confirmation.", kQuestionStyle};
        EXPECT_EQ(boxes_->asked, (std::vector<Asked>{question, question}));
        EXPECT_TRUE(open_after_no) << "No closed it";
        EXPECT_EQ(after_no, typed) << "No changed the text";
        EXPECT_EQ(focus_after_no, focus_before) << "No moved the focus";
        EXPECT_EQ(caret_after_no, caret_before) << "No moved the caret";
        // In the journal while it was there, after No too; gone with Yes.
        EXPECT_EQ(journal_typed, std::vector<std::string>{typed});
        EXPECT_EQ(journal_after_no, std::vector<std::string>{typed});
      } else {
        EXPECT_EQ(boxes_->asked, std::vector<Asked>{}) << "asked with nothing to lose";
        EXPECT_EQ(journal_typed, std::vector<std::string>{}) << "nothing typed, yet in the journal";
      }
      EXPECT_EQ(journal::open_texts().size(), 0u) << "still in the journal once closed";
      dialog->Destroy();
      gui_test::pump_until([] { return loads_running() == 0; });
      gui_test::pump_posted();
      EXPECT_EQ(journal::open_texts().size(), 0u) << "in the journal once the dialog went";
    }
  }
}

// While something is being sent, Escape keeps the dialog for the answer
// and says so, asking nothing; once Reddit has refused, the text is still
// there and asks.
TEST_F(Discard, WhileSendingEscapeWaitsAndAsksNothing) {
  std::optional<testing_support::HeldRoute> held;
  held.emplace(server_, "POST", "/api/comment");
  reddit::SubmissionPtr target = post("abc", {{"title", "The original"}, {"subreddit", "test"}});
  bool kept_while_sending = false, asked_while_sending = true;
  std::string after_failure;
  gui_test::when_dialog_if([](wxDialog& d) { return dynamic_cast<compose::comment_dlg*>(&d) && d.IsModal(); }, "",
                           [&](wxDialog& d) {
                             auto& c = static_cast<compose::comment_dlg&>(d);
                             gui_test::type_text("a long reply");
                             ASSERT_TRUE(gui_test::pump_until([&] { return u8(c.body->GetValue()) == "a long reply"; }));
                             gui_test::focus(c.post_button);
                             ASSERT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == c.post_button; }));
                             gui_test::clear_spoken();
                             gui_test::press(WXK_SPACE);
                             ASSERT_TRUE(gui_test::wait_held(server_));
                             gui_test::focus(c.body);
                             gui_test::press(WXK_ESCAPE);
                             EXPECT_TRUE(gui_test::wait_spoken("Please wait."));
                             kept_while_sending = c.IsModal();
                             asked_while_sending = !boxes_->asked.empty();
                             // Reddit refuses: the text stays, and Escape asks.
                             server_.enqueue("POST", "/api/comment", FakeResponse::json({{"message", "no"}}, 500));
                             held.reset();
                             ASSERT_TRUE(gui_test::pump_until([&] { return !c.busy(); }));
                             after_failure = u8(c.body->GetValue());
                             boxes_->answers = {wxYES};
                             gui_test::press(WXK_ESCAPE);
                             ASSERT_TRUE(gui_test::pump_until([&] { return !c.IsModal(); }));
                           });
  reddit::ThingPtr made = compose::make_comment("What is your reply?", "the original",
                                                [target](const std::string& text) { return target->reply(text); });
  EXPECT_EQ(made, nullptr);
  EXPECT_TRUE(kept_while_sending);
  EXPECT_FALSE(asked_while_sending);
  EXPECT_EQ(after_failure, "a long reply");
  ASSERT_GE(boxes_->asked.size(), 1u);
  EXPECT_EQ(boxes_->asked.back().message, "Discard what you wrote?");
}

// The real question box: shown even when messages are spoken, No by
// default (Enter answers No), the focus and the caret of a one-line box
// back where they were after it, and the window manager's close (Alt+F4)
// asks as Escape does.
TEST_F(Discard, TheQuestionIsARealBoxWhoseDefaultIsNoAndAltF4AsksToo) {
  set_message_box_for_tests({});
  g.msp.set(true);
  reddit::SubredditPtr sub = session_->subreddit("test");
  bool seen_first = false, seen_second = false, open_after_no = false, closed = false, question_read = false;
  std::string focused_button;
  std::string subject_after_no;
  long caret_after_no = -1, from = -1, to = -1;
  gui_test::when_dialog_if([](wxDialog& d) { return dynamic_cast<compose::message_dlg*>(&d) && d.IsModal(); }, "",
                           [&](wxDialog& d) {
                             auto& m = static_cast<compose::message_dlg&>(d);
                             gui_test::focus(m.subject);
                             ASSERT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == m.subject; }));
                             gui_test::type_text("Rules");
                             ASSERT_TRUE(gui_test::pump_until([&] { return u8(m.subject->GetValue()) == "Rules"; }));
                             gui_test::press(WXK_LEFT);
                             gui_test::press(WXK_LEFT);
                             ASSERT_TRUE(gui_test::pump_until([&] { return m.subject->GetInsertionPoint() == 3; }));
                             gui_test::when_window("Confirmation.", [&] {
                               seen_first = true;
                               // What the screen reader reads: the box by its
                               // caption, the question, the focus on No.
                               gui_test::pump_until([&] {
                                 gui_test::Node tree = gui_test::atspi_tree();
                                 const gui_test::Node* box = tree.find([](const gui_test::Node& n) {
                                   return n.role == "alert" && n.name == "Confirmation.";
                                 });
                                 if (!box) return false;
                                 question_read = box->find([](const gui_test::Node& n) {
                                   return n.text.find("Discard what you wrote?") != std::string::npos ||
                                          n.name.find("Discard what you wrote?") != std::string::npos;
                                 }) != nullptr;
                                 const gui_test::Node* focused = box->find([](const gui_test::Node& n) {
                                   return n.role == "push button" && n.has_state("focused");
                                 });
                                 focused_button = focused ? focused->name : "";
                                 return question_read && !focused_button.empty();
                               });
                               gui_test::press(WXK_RETURN);
                             });
                             gui_test::press(WXK_ESCAPE);
                             ASSERT_TRUE(gui_test::pump_until([&] { return seen_first; }));
                             // The focus comes back to the subject with the dialog.
                             ASSERT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == m.subject; }));
                             ASSERT_TRUE(gui_test::pump_posted());
                             open_after_no = m.IsModal();
                             subject_after_no = u8(m.subject->GetValue());
                             caret_after_no = m.subject->GetInsertionPoint();
                             m.subject->GetSelection(&from, &to);
                             // Alt+F4 asks too; Yes ends the dialog.
                             gui_test::when_window("Confirmation.", [&] {
                               seen_second = true;
                               gui_test::press('y', wxMOD_ALT);
                             });
                             gui_test::press(WXK_F4, wxMOD_ALT);
                             closed = gui_test::pump_until([&] { return !m.IsModal(); });
                             if (!closed) m.EndModal(wxID_CANCEL);
                           });
  compose::new_message(sub, "");
  g.msp.set(false);
  EXPECT_TRUE(seen_first);
  EXPECT_TRUE(question_read);
  EXPECT_EQ(focused_button, "No");
  EXPECT_TRUE(open_after_no) << "Enter, the default, discarded";
  EXPECT_EQ(subject_after_no, "Rules");
  EXPECT_EQ(caret_after_no, 3);
  EXPECT_EQ(from, to) << "the text came back selected: the next key would replace it";
  EXPECT_TRUE(seen_second) << "Alt+F4 did not ask";
  EXPECT_TRUE(closed);
}

// The screens: the session as login leaves it (the home screen at the
// bottom, the window's close exiting), with the exit itself replaced.
class DiscardOnScreens : public Discard {
 protected:
  void SetUp() override {
    Discard::SetUp();
    testing_support::serve_wiki_world(server_);
    start_session();
    w().session.set_exit_for_tests([this] { ++ended_; });
  }
  void TearDown() override {
    w().session.set_exit_for_tests({});
    gui_test::pump_until([] { return loads_running() == 0; });
    w().navigator().clear();
    Discard::TearDown();
  }

  static window::Mywin& w() { return gui_test::main_window(); }
  static bool focus_is(wxWindow* window) { return window && wxWindow::FindFocus() == window; }
  void start_session() {
    g.reddit.set(session_);
    w().session.setup_main();
  }
  static wxButton* button(wxWindow& screen, const std::string& label) {
    for (wxWindow* c : screen.GetChildren())
      if (auto* b = dynamic_cast<wxButton*>(c); b && u8(b->GetLabel()) == label) return b;
    return nullptr;
  }
  // The wiki's editor of r/cats' index page, as "Edit." opens it.
  Screen* open_editor() {
    w().wiki.editwikipage(session_->subreddit("cats")->wiki().page("index"), 1);
    gui_test::pump_until([] {
      auto* e = dynamic_cast<wiki::WikiPageEditor*>(w().navigator().current());
      return e && e->IsShown();
    });
    return dynamic_cast<wiki::WikiPageEditor*>(w().navigator().current());
  }
  Screen* open_new_page() {
    Screen* form = new wiki::WikiNewPage(w().wiki, session_->subreddit("cats")->wiki());
    w().navigator().push(form);
    return form;
  }
  Screen* open_conversation() {
    Screen* conversation = new chat_ui::ConversationScreen(&w(), w().chat, "!talk:example.org", {});
    w().navigator().push(conversation);
    return conversation;
  }

  int ended_ = 0;  // exits the window's close went on to
};

enum class Leave { window_close, logout, escape, button };
struct LeaveWay {
  Leave leave;
  const char* name;
  const char* label = "";  // the button's
};
const LeaveWay kWindowClose{Leave::window_close, "Alt+F4 on the main window"};
const LeaveWay kLogout{Leave::logout, "Logout."};

TEST_F(DiscardOnScreens, TypedTextAsksBeforeTheWindowClosesALogoutOrTheBackKeyAndNothingTypedGoesAtOnce) {
  struct ScreenCase {
    const char* screen;
    std::function<Screen*()> open;
    std::function<wxTextCtrl*(Screen&)> box;
    std::vector<LeaveWay> back;  // the screen's own ways back
  };
  const ScreenCase cases[] = {
      {"the wiki page editor", [this] { return open_editor(); },
       [](Screen& s) { return static_cast<wiki::WikiPageEditor&>(s).box(); },
       {{Leave::button, "Cancel.", "Cancel."}}},
      {"the new wiki page", [this] { return open_new_page(); },
       [](Screen& s) { return static_cast<wiki::WikiNewPage&>(s).body(); },
       {{Leave::button, "Cancel.", "Cancel."}}},
      {"a chat conversation", [this] { return open_conversation(); },
       [](Screen& s) { return static_cast<chat_ui::ConversationScreen&>(s).entry(); },
       {{Leave::escape, "Escape"}, {Leave::button, "Back.", "Back."}}},
  };
  const Asked question{"Discard what you wrote?", "Confirmation.", kQuestionStyle};

  for (const ScreenCase& c : cases) {
    std::vector<LeaveWay> ways = {kWindowClose, kLogout};
    ways.insert(ways.end(), c.back.begin(), c.back.end());
    for (const LeaveWay& way : ways) {
      for (bool typed : {false, true}) {
        SCOPED_TRACE(std::string(c.screen) + ", " + (typed ? "text typed" : "nothing typed") + ", " + way.name);
        Screen* opened = c.open();
        ASSERT_NE(opened, nullptr);
        wxWeakRef<Screen> screen(opened);
        Screen* below = nullptr;
        {
          // The home screen, where a back key returns to.
          Navigator& nav = w().navigator();
          below = nav.find_if([opened](Screen* s) { return s != opened; });
        }
        wxTextCtrl* box = c.box(*opened);
        ASSERT_NE(box, nullptr);
        gui_test::focus(box);
        ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(box) && w().IsActive(); }));
        const std::string before = u8(box->GetValue());
        if (typed) {
          box->SetInsertionPointEnd();
          gui_test::type_text("my words");
          ASSERT_TRUE(gui_test::pump_until([&] { return u8(box->GetValue()) == before + "my words"; }));
          box->SetInsertionPoint(box->GetLastPosition() - 2);
        }
        const std::string text = u8(box->GetValue());
        auto in_journal = [] {
          std::vector<std::string> out;
          for (const journal::Text& t : journal::open_texts()) out.push_back(t.typed);
          return out;
        };
        using Texts = std::vector<std::string>;
        // Once typing pauses the journal holds it.
        if (typed) {
          EXPECT_TRUE(gui_test::pump_until([&] { return in_journal() == Texts{text}; })) << testing::PrintToString(in_journal());
        } else {
          EXPECT_EQ(in_journal(), Texts{});
        }
        wxButton* back_button = way.leave == Leave::button ? button(*opened, way.label) : nullptr;
        if (way.leave == Leave::button) {
          ASSERT_NE(back_button, nullptr);
        }
        auto leave = [&] {
          switch (way.leave) {
            case Leave::window_close:
              gui_test::press(WXK_F4, wxMOD_ALT);
              break;
            case Leave::logout:
              w().home.run_reddit("Logout.");
              break;
            case Leave::escape:
              gui_test::press(WXK_ESCAPE);
              break;
            case Leave::button:
              gui_test::focus(back_button);
              ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(back_button); }));
              gui_test::press(WXK_SPACE);
              break;
          }
        };
        boxes_->asked.clear();
        boxes_->answers = {wxNO, wxYES};
        ended_ = 0;
        if (typed) {
          // No: the program, the session, the screen and the text stay,
          // the focus and the caret where they were.
          wxWindow* focus_before = back_button ? static_cast<wxWindow*>(back_button) : box;
          const long caret_before = box->GetInsertionPoint();
          ASSERT_NO_FATAL_FAILURE(leave());
          ASSERT_TRUE(gui_test::pump_until([&] { return boxes_->asked.size() == 1; }));
          ASSERT_TRUE(gui_test::pump_posted());
          ASSERT_TRUE(screen);
          EXPECT_EQ(w().navigator().current(), opened) << "No left the screen";
          EXPECT_TRUE(opened->IsShown());
          EXPECT_EQ(ended_, 0) << "No ended the program";
          EXPECT_EQ(g.reddit.get(), session_) << "No logged out";
          EXPECT_EQ(w().session.accountlist(), nullptr);
          EXPECT_EQ(u8(box->GetValue()), text);
          EXPECT_EQ(wxWindow::FindFocus(), focus_before) << "No moved the focus";
          EXPECT_EQ(box->GetInsertionPoint(), caret_before) << "No moved the caret";
          EXPECT_EQ(in_journal(), Texts{text}) << "No let the journal go";
        }
        // Yes, or nothing to lose: it goes on as it always did.
        ASSERT_NO_FATAL_FAILURE(leave());
        switch (way.leave) {
          case Leave::window_close:
            EXPECT_TRUE(gui_test::pump_until([&] { return ended_ == 1; })) << "the window did not close";
            break;
          case Leave::logout:
            EXPECT_TRUE(gui_test::pump_until([] {
              return w().session.accountlist() && w().session.accountlist()->IsShown();
            })) << "no logout";
            EXPECT_FALSE(w().navigator().contains(screen.get()));
            break;
          default:
            EXPECT_TRUE(gui_test::pump_until([&] { return w().navigator().current() == below; }))
                << "the screen stayed";
            EXPECT_FALSE(w().navigator().contains(screen.get()));
            break;
        }
        const std::vector<Asked> expected = typed ? std::vector<Asked>{question, question} : std::vector<Asked>{};
        EXPECT_EQ(boxes_->asked, expected);
        // Yes ended it: nothing kept, not even by the window's end.
        EXPECT_EQ(in_journal(), Texts{});
        EXPECT_FALSE(std::filesystem::exists(gui_test::data_folder() / "unsent.txt"));
        // The next run starts logged in, on the home screen.
        if (way.leave == Leave::logout) {
          start_session();
        } else {
          w().navigator().home();
        }
        gui_test::pump_until([] { return loads_running() == 0; });
      }
    }
  }
}

// The real box over the main window, read as the dialogs' is: Alt+F4 with
// a line typed in a conversation asks, Enter (No, the default) leaves the
// line, the focus in it and the caret where it was (not the line selected,
// which the next key would replace); Alt+F4 again and Yes closes.
TEST_F(DiscardOnScreens, AltF4OverAScreenAsksInTheRealBoxAndNoPutsTheCaretBack) {
  set_message_box_for_tests({});
  g.msp.set(true);
  auto* conversation = static_cast<chat_ui::ConversationScreen*>(open_conversation());
  wxTextCtrl* entry = conversation->entry();
  gui_test::focus(entry);
  ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(entry) && w().IsActive(); }));
  gui_test::type_text("Hello there");
  ASSERT_TRUE(gui_test::pump_until([&] { return u8(entry->GetValue()) == "Hello there"; }));
  gui_test::press(WXK_LEFT);
  gui_test::press(WXK_LEFT);
  ASSERT_TRUE(gui_test::pump_until([&] { return entry->GetInsertionPoint() == 9; }));

  bool seen_first = false, seen_second = false;
  gui_test::when_window("Confirmation.", [&] {
    seen_first = true;
    gui_test::press(WXK_RETURN);
  });
  gui_test::press(WXK_F4, wxMOD_ALT);
  ASSERT_TRUE(gui_test::pump_until([&] { return seen_first; })) << "Alt+F4 did not ask";
  ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(entry) && w().IsActive(); }));
  ASSERT_TRUE(gui_test::pump_posted());
  long from = -1, to = -1;
  entry->GetSelection(&from, &to);
  EXPECT_EQ(ended_, 0) << "Enter, the default, closed the window";
  EXPECT_EQ(w().navigator().current(), conversation);
  EXPECT_EQ(u8(entry->GetValue()), "Hello there");
  EXPECT_EQ(entry->GetInsertionPoint(), 9);
  EXPECT_EQ(from, to) << "the line came back selected: the next key would replace it";

  gui_test::when_window("Confirmation.", [&] {
    seen_second = true;
    gui_test::press('y', wxMOD_ALT);
  });
  gui_test::press(WXK_F4, wxMOD_ALT);
  EXPECT_TRUE(gui_test::pump_until([&] { return ended_ == 1; }));
  EXPECT_TRUE(seen_second);
  g.msp.set(false);
}

// The award's question comes with the chooser still up, for a post and for
// a comment alike: No, or Escape in the real box, goes back to the chooser
// with the message as typed, the focus and the caret where they were, and
// nothing sent; Yes gives the award with the message.
TEST_F(DiscardOnScreens, TheAwardsQuestionComesOverTheChooserAndNoOrEscapeGoBack) {
  g.table.set(json::array({json::array({"Gold", "gid_2", "Gold.", "500"})}));
  server_.set_default("GET", "/r/test/about", FakeResponse::json(testing_support::t5("test")));
  server_.set_default("POST", "/api/v2/gold/gild", FakeResponse::json(json::object()));
  const json listed = testing_support::t3("abc", {{"title", "A post"}, {"subreddit", "test"}, {"author", "poster"}});
  const json remark = testing_support::t1("c1", {{"author", "amy"},
                                                 {"body", "first words"},
                                                 {"link_id", "t3_abc"},
                                                 {"parent_id", "t3_abc"},
                                                 {"subreddit", "test"}});
  server_.set_default("GET", "/comments/abc",
                      FakeResponse::json(json::array({testing_support::listing({listed}), testing_support::listing({remark})})));
  auto award_up = [] {
    for (wxWindow* top : wxTopLevelWindows)
      if (auto* d = dynamic_cast<choosers::AwardDialog*>(top); d && d->IsModal()) return true;
    return false;
  };
  struct AwardCase {
    const char* what;
    std::string question;
    std::string thing;
    std::function<void()> open;  // the item's menu, whose award item is chosen
  };
  const AwardCase cases[] = {
      {"a post", "Are you sure you wish to award this post?", "t3_abc",
       [&] {
         Routes::PostMenu menu;
         menu.post = session_->objectify(reddit::Value(listed));
         menu.subreddit = session_->subreddit("test");
         w().items.choose_for_tests = [](const std::vector<items::Item>&) {
           return std::optional<items::Action>(items::Action::award_post);
         };
         routes().items->submissioncontext(menu);
       }},
      {"a comment", "Are you sure you wish to award this comment?", "t1_c1",
       [&] {
         // The comment menu is the post screen's.
         w().thread.view_thread(session_->objectify(reddit::Value(listed)), 0);
         ASSERT_TRUE(gui_test::pump_until([&] {
           TreeView* tree = w().thread.comments();
           return tree && w().thread.postpanel()->IsShown() && tree->GetChildrenCount(tree->root()) >= 1;
         }));
         w().items.choose_for_tests = [](const std::vector<items::Item>&) {
           return std::optional<items::Action>(items::Action::award_comment);
         };
         routes().items->commentcontext(session_->objectify(reddit::Value(remark)));
       }},
  };
  enum class Answer { no, escape_in_the_real_box };
  for (const AwardCase& c : cases) {
    for (Answer answer : {Answer::no, Answer::escape_in_the_real_box}) {
      SCOPED_TRACE(std::string(c.what) + (answer == Answer::no ? ", No" : ", Escape in the real box"));
      journal::reset_for_tests();
      boxes_->asked.clear();
      const std::string message = "Thanks for this";
      bool asked_over_it = false, seen_real = false, question_read = false, up_after = false;
      std::string after;
      long caret_before = -1, caret_after = -1, from = -1, to = -1;
      wxWindow* focus_after = nullptr;
      wxTextCtrl* box = nullptr;
      std::vector<std::string> journal_after;
      const std::size_t sent_before = server_.requests("POST", "/api/v2/gold/gild").size();
      gui_test::when_dialog<choosers::AwardDialog>("", [&](choosers::AwardDialog* d) {
        box = d->t1;
        gui_test::focus(box);
        ASSERT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == box; }));
        gui_test::type_text(message);
        ASSERT_TRUE(gui_test::pump_until([&] { return u8(box->GetValue()) == message; }));
        gui_test::press(WXK_LEFT);
        gui_test::press(WXK_LEFT);
        ASSERT_TRUE(gui_test::pump_until([&] { return box->GetInsertionPoint() == 13; }));
        caret_before = box->GetInsertionPoint();
        DiscardGuard::record_all();
        ASSERT_TRUE(gui_test::pump_until([] { return !journal::open_texts().empty(); }));
        EXPECT_EQ(server_.requests("POST", "/api/v2/gold/gild").size(), sent_before);
        if (answer == Answer::no) {
          // The stand-in answers No, and sees whether the chooser is still up.
          set_message_box_for_tests([&, b = boxes_](const std::string& m, const std::string& cap, long style) {
            b->asked.push_back({m, cap, style});
            asked_over_it = award_up();
            return static_cast<int>(wxNO);
          });
        } else {
          set_message_box_for_tests({});
          gui_test::when_window("Confirmation.", [&] {
            seen_real = true;
            asked_over_it = award_up();
            // What the screen reader reads: the box by its caption, the question.
            question_read = gui_test::pump_until([&] {
              gui_test::Node tree = gui_test::atspi_tree();
              const gui_test::Node* shown = tree.find([](const gui_test::Node& n) {
                return n.role == "alert" && n.name == "Confirmation.";
              });
              return shown && shown->find([&](const gui_test::Node& n) {
                       return n.text.find(c.question) != std::string::npos ||
                              n.name.find(c.question) != std::string::npos;
                     }) != nullptr;
            });
            gui_test::press(WXK_ESCAPE);
          });
        }
        // Enter in the message is as good as OK.
        gui_test::press(WXK_RETURN);
        ASSERT_TRUE(gui_test::pump_until([&] { return asked_over_it; })) << "not asked over the chooser";
        // Back in the message, the chooser holding the X input focus again:
        // the Return below reaches it, not the question's closing window.
        ASSERT_TRUE(gui_test::wait_focus(box));
        ASSERT_TRUE(gui_test::pump_posted());
        EXPECT_EQ(server_.requests("POST", "/api/v2/gold/gild").size(), sent_before) << "sent after No";
        up_after = d->IsModal();
        after = u8(box->GetValue());
        focus_after = wxWindow::FindFocus();
        caret_after = box->GetInsertionPoint();
        box->GetSelection(&from, &to);
        for (const journal::Text& t : journal::open_texts()) journal_after.push_back(t.typed);
        // Yes gives it.
        boxes_->asked.clear();
        boxes_->answers = {wxYES, wxOK};
        stand_in();
        gui_test::press(WXK_RETURN);
        ASSERT_TRUE(gui_test::pump_until([&] { return !d->IsModal(); }));
      });
      c.open();
      ASSERT_TRUE(gui_test::pump_until([&] { return server_.requests("POST", "/api/v2/gold/gild").size() > sent_before; }))
          << "no award given";
      EXPECT_TRUE(up_after) << "the chooser went with the question";
      EXPECT_EQ(after, message) << "the message changed";
      EXPECT_EQ(focus_after, box) << "the focus left the message";
      EXPECT_EQ(caret_after, caret_before) << "the caret moved";
      EXPECT_EQ(from, to) << "the message came back selected: the next key would replace it";
      EXPECT_EQ(journal_after, std::vector<std::string>{message}) << "the journal let the message go";
      if (answer == Answer::escape_in_the_real_box) {
        EXPECT_TRUE(seen_real);
        EXPECT_TRUE(question_read) << "the real box does not read the question";
      }
      // Only the one gift, after Yes, with the message.
      const auto gifts = server_.requests("POST", "/api/v2/gold/gild");
      EXPECT_EQ(gifts.size(), sent_before + 1);
      EXPECT_EQ(gifts.back().form_value("thing_id"), c.thing);
      EXPECT_EQ(gifts.back().form_value("message"), message);
      ASSERT_TRUE(gui_test::pump_until([&] { return boxes_->asked.size() >= 2; }));
      EXPECT_EQ(boxes_->asked[0].message, c.question);
      EXPECT_EQ(boxes_->asked[1].message, "Award given!");
      EXPECT_TRUE(gui_test::pump_until([] { return journal::open_texts().empty(); })) << "delivered, yet in the journal";
      w().items.choose_for_tests = nullptr;
      w().navigator().home();
      // The screen reader's view of the next box waits for no screen
      // still to be destroyed, which a modal box would hold up.
      gui_test::pump_until([] { return loads_running() == 0 && actions_running() == 0 && destroys_pending() == 0; });
    }
  }
}

// A screen over another, with one list to hold the focus.
class Cover : public Screen {
 public:
  explicit Cover(wxWindow* parent) : Screen(parent) {
    list = new ListView(this, "Screen Selection.");
    list->AppendItem("a row");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list, 1, wxEXPAND);
    SetSizer(sizer);
    set_first_focus(list);
  }
  ListView* list;
};

// Closing a covered screen that holds typed text (another screen closes
// it, or everything above the home screen goes) asks first: No keeps it
// with its text, the screen in front and the focus where they were; Yes
// closes it, the journal lets the text go. Nothing typed closes at once.
TEST_F(DiscardOnScreens, ACoveredScreenWithTypedTextAsksBeforeItIsClosed) {
  struct Typed {
    const char* screen;
    std::function<Screen*()> open;
    std::function<wxTextCtrl*(Screen&)> box;
  };
  const Typed screens[] = {
      {"the wiki page editor", [this] { return open_editor(); },
       [](Screen& s) { return static_cast<wiki::WikiPageEditor&>(s).box(); }},
      {"a chat conversation", [this] { return open_conversation(); },
       [](Screen& s) { return static_cast<chat_ui::ConversationScreen&>(s).entry(); }},
  };
  enum class How { close, home };
  const Asked question{"Discard what you wrote?", "Confirmation.", kQuestionStyle};
  for (const Typed& t : screens) {
    for (How how : {How::close, How::home}) {
      for (bool typed : {true, false}) {
        SCOPED_TRACE(std::string(t.screen) + (how == How::close ? ", closed under another" : ", home() over it") +
                     (typed ? ", text typed" : ", nothing typed"));
        journal::reset_for_tests();
        Screen* opened = t.open();
        ASSERT_NE(opened, nullptr);
        wxWeakRef<Screen> screen(opened);
        wxTextCtrl* box = t.box(*opened);
        const std::string text = u8(box->GetValue()) + (typed ? "my words" : "");
        box->ChangeValue(wxs(text));
        DiscardGuard::record_all();
        auto* cover = new Cover(&w());
        w().navigator().push(cover);
        ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(cover->list); }));
        auto close = [&] {
          if (how == How::close)
            w().navigator().close(opened);
          else
            w().navigator().home();
        };
        boxes_->asked.clear();
        boxes_->answers = {wxNO, wxYES};
        if (typed) {
          close();
          ASSERT_TRUE(gui_test::pump_posted());
          EXPECT_EQ(boxes_->asked, std::vector<Asked>{question});
          ASSERT_TRUE(screen) << "No closed it";
          EXPECT_TRUE(w().navigator().contains(opened)) << "No closed it";
          EXPECT_EQ(w().navigator().current(), cover);
          EXPECT_TRUE(focus_is(cover->list)) << "No moved the focus";
          EXPECT_EQ(u8(box->GetValue()), text);
          ASSERT_EQ(journal::open_texts().size(), 1u) << "No let the journal go";
          EXPECT_EQ(journal::open_texts()[0].typed, text);
        }
        close();
        ASSERT_TRUE(gui_test::pump_posted());
        EXPECT_EQ(boxes_->asked, typed ? (std::vector<Asked>{question, question}) : std::vector<Asked>{});
        EXPECT_FALSE(w().navigator().contains(screen.get()));
        if (how == How::close) {
          EXPECT_EQ(w().navigator().current(), cover);
          EXPECT_TRUE(focus_is(cover->list));
        } else {
          Screen* home = w().navigator().current();
          ASSERT_NE(home, nullptr);
          EXPECT_EQ(w().navigator().depth(), 1u);
          EXPECT_TRUE(gui_test::pump_until([&] {
            wxWindow* f = wxWindow::FindFocus();
            return f && home->IsDescendant(f);
          })) << "no control of the home screen has the focus";
        }
        EXPECT_TRUE(gui_test::pump_until([] { return journal::open_texts().empty(); })) << "Yes, yet in the journal";
        EXPECT_TRUE(journal::kept().empty());
        w().navigator().home();
        gui_test::pump_until([] { return loads_running() == 0; });
      }
    }
  }
}

// The closes nothing can refuse (a logout's, once it has asked, the
// switch to a new bottom screen, and an answer the screen waited for)
// keep a covered screen's typed text the user did not agree to let go: in
// the journal and on the clipboard, said; what the user agreed to at the
// logout's question is not kept.
TEST_F(DiscardOnScreens, ClosesThatCannotAskKeepTheTextTheUserDidNotLetGo) {
  struct Way {
    const char* name;
    std::function<void(Screen*)> close;
  };
  const Way ways[] = {
      {"the navigator cleared", [](Screen*) { w().navigator().clear(); }},
      {"a new bottom screen", [](Screen*) { w().home.setup_main(); }},
      {"an answer it waited for", [](Screen* s) { w().navigator().close_answered(s); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    journal::reset_for_tests();
    auto* conversation = static_cast<chat_ui::ConversationScreen*>(open_conversation());
    conversation->entry()->ChangeValue("see you there");
    w().navigator().push(new Cover(&w()));
    boxes_->asked.clear();
    gui_test::clear_spoken();
    way.close(conversation);
    EXPECT_EQ(boxes_->asked, std::vector<Asked>{});
    ASSERT_EQ(journal::kept().size(), 1u);
    EXPECT_EQ(journal::kept()[0].typed, "see you there");
    EXPECT_TRUE(gui_test::wait_spoken(Outcome::kKeptNote));
    start_session();
    gui_test::pump_until([] { return loads_running() == 0; });
  }
  // Yes at the logout's question: the text goes, nothing kept.
  journal::reset_for_tests();
  auto* conversation = static_cast<chat_ui::ConversationScreen*>(open_conversation());
  conversation->entry()->ChangeValue("see you there");
  w().navigator().push(new Cover(&w()));
  boxes_->asked.clear();
  boxes_->answers = {wxYES};
  w().home.run_reddit("Logout.");
  EXPECT_TRUE(gui_test::pump_until([] { return w().session.accountlist() && w().session.accountlist()->IsShown(); }));
  EXPECT_EQ(boxes_->asked, (std::vector<Asked>{{"Discard what you wrote?", "Confirmation.", kQuestionStyle}}));
  EXPECT_TRUE(journal::kept().empty());
  EXPECT_TRUE(gui_test::pump_until([] { return journal::open_texts().empty(); }));
  start_session();

  // Agreed to, then written on before the close: what is there now was
  // not agreed to, and is kept.
  journal::reset_for_tests();
  conversation = static_cast<chat_ui::ConversationScreen*>(open_conversation());
  conversation->entry()->ChangeValue("see you");
  w().navigator().push(new Cover(&w()));
  boxes_->answers = {wxYES};
  EXPECT_TRUE(w().navigator().may_discard());
  conversation->entry()->ChangeValue("see you there");
  w().navigator().clear();
  ASSERT_EQ(journal::kept().size(), 1u);
  EXPECT_EQ(journal::kept()[0].typed, "see you there");
  start_session();
}

// Chat has stopped under a conversation: its buttons offer to log in
// again, and Yes closes the chat screens. A line typed in the conversation
// asks first: No keeps the conversation with its line under the login
// screen (the focus on it), Yes lets it go. The line of a send that found
// chat stopped is kept instead, as the offer says.
TEST_F(DiscardOnScreens, TheChatLogInOfferAsksForATypedLineAndNoKeepsTheConversation) {
  const settings::Settings saved = settings::get();
  settings::Settings with_chat = saved;
  with_chat.chat_server = "https://127.0.0.1:9";
  settings::replace(with_chat);
  const std::string offer = "Log into chat again to go on chatting. Would you like to log in now?";
  const Asked question{"Discard what you wrote?", "Confirmation.", kQuestionStyle};
  for (const char* label : {"Emoji.", "Leave.", "Invite a person."}) {
    for (int answer : {wxNO, wxYES}) {
      SCOPED_TRACE(std::string(label) + (answer == wxYES ? ", Yes to discard" : ", No to discard"));
      journal::reset_for_tests();
      ASSERT_EQ(g.chatbot.get(), nullptr);
      auto* conversation = static_cast<chat_ui::ConversationScreen*>(open_conversation());
      wxWeakRef<Screen> screen(conversation);
      wxTextCtrl* entry = conversation->entry();
      gui_test::focus(entry);
      ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(entry) && w().IsActive(); }));
      gui_test::type_text("see you there");
      ASSERT_TRUE(gui_test::pump_until([&] { return u8(entry->GetValue()) == "see you there"; }));
      DiscardGuard::record_all();
      wxButton* b = button(*conversation, label);
      ASSERT_NE(b, nullptr);
      gui_test::focus(b);
      ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(b); }));
      boxes_->asked.clear();
      boxes_->answers = {wxYES, answer};
      gui_test::press(WXK_SPACE);
      auto* login = dynamic_cast<chat_ui::ChatLoginScreen*>(w().navigator().current());
      ASSERT_TRUE(gui_test::pump_until([&] {
        login = dynamic_cast<chat_ui::ChatLoginScreen*>(w().navigator().current());
        return login != nullptr;
      })) << "no login screen";
      ASSERT_TRUE(gui_test::pump_posted());
      ASSERT_EQ(boxes_->asked.size(), 2u);
      EXPECT_EQ(boxes_->asked[0].message, offer);
      EXPECT_EQ(boxes_->asked[1], question);
      EXPECT_TRUE(gui_test::pump_until([&] {
        wxWindow* f = wxWindow::FindFocus();
        return f && login->IsDescendant(f);
      })) << "no control of the login screen has the focus";
      if (answer == wxNO) {
        ASSERT_TRUE(screen) << "No closed the conversation";
        EXPECT_TRUE(w().navigator().contains(conversation));
        EXPECT_EQ(u8(entry->GetValue()), "see you there");
        ASSERT_EQ(journal::open_texts().size(), 1u);
        EXPECT_EQ(journal::open_texts()[0].typed, "see you there");
        // Closing the login screen comes back to the line.
        w().chat.closechat();
        EXPECT_EQ(w().navigator().current(), conversation);
        EXPECT_TRUE(gui_test::pump_until([&] {
          wxWindow* f = wxWindow::FindFocus();
          return f && conversation->IsDescendant(f);
        })) << "no control of the conversation has the focus";
        boxes_->answers = {wxYES};
        conversation->backchat();
      } else {
        EXPECT_FALSE(w().navigator().contains(screen.get()));
        EXPECT_TRUE(gui_test::pump_until([] { return journal::open_texts().empty(); }));
        w().chat.closechat();
      }
      EXPECT_TRUE(journal::kept().empty());
      w().navigator().home();
      gui_test::pump_until([] { return loads_running() == 0; });
    }
  }
  // A send: the line is kept (journal, clipboard, said), nothing asked.
  journal::reset_for_tests();
  auto* conversation = static_cast<chat_ui::ConversationScreen*>(open_conversation());
  conversation->entry()->ChangeValue("see you there");
  boxes_->asked.clear();
  boxes_->answers = {wxYES};
  gui_test::clear_spoken();
  conversation->send_chat();
  ASSERT_EQ(boxes_->asked.size(), 1u);
  EXPECT_EQ(boxes_->asked[0].message, offer);
  ASSERT_EQ(journal::kept().size(), 1u);
  EXPECT_EQ(journal::kept()[0].typed, "see you there");
  EXPECT_TRUE(gui_test::wait_spoken(Outcome::kKeptNote));
  EXPECT_EQ(w().navigator().find<chat_ui::ConversationScreen>(), nullptr);
  w().chat.closechat();
  settings::replace(saved);
}

// ---- closes that an answer makes

// A send of two boxes (a title and a body) is their one text while it
// waits, whatever its answer and whatever became of the boxes meanwhile:
// the journal holds each box's text once, alone or in the send's, never
// both. Failed with the boxes open, they hold theirs again (a handler that
// asks to keep the send's text too keeps nothing twice); failed with them
// closed, the send's text is kept; delivered, what the owner let go goes,
// and a step that closes nothing (a post's first) gives them back. A box
// typed on while its send waits holds the news beside the send's text.
TEST(SendOfBoxes, TheJournalHoldsEachBoxsTextOnceWhateverTheAnswer) {
  using Open = std::vector<std::pair<std::string, bool>>;  // text, in flight
  const std::string joined = "A title\n\nThe body";
  enum class Then { nothing, boxes_close, owner_took_it, body_typed_on };
  struct Row {
    const char* name;
    Then then;
    bool delivered;
    bool keep_text;
    Open open;                      // after the answer
    std::vector<std::string> kept;  // of them, kept as a failed send's
  };
  const Row rows[] = {
      {"failed, the dialog open", Then::nothing, false, false, {{"A title", false}, {"The body", false}}, {}},
      {"failed, the dialog open, its text asked kept", Then::nothing, false, true,
       {{"A title", false}, {"The body", false}}, {}},
      {"failed, the dialog closed", Then::boxes_close, false, false, {{joined, false}}, {joined}},
      {"failed, the body typed on", Then::body_typed_on, false, false,
       {{"A title", false}, {"The body!", false}}, {}},
      {"delivered, the owner let it go", Then::owner_took_it, true, false, {}, {}},
      {"delivered, a step that closes nothing", Then::nothing, true, false,
       {{"A title", false}, {"The body", false}}, {}},
      {"delivered, the dialog closed", Then::boxes_close, true, false, {}, {}},
  };
  auto open_now = [] {
    Open out;
    for (const journal::Text& t : journal::open_texts()) out.emplace_back(t.typed, t.in_flight);
    return out;
  };
  journal::set_account("alice");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    journal::reset_for_tests();
    const journal::Id title = journal::open_box(), body = journal::open_box();
    journal::record(title, "A title");
    journal::record(body, "The body");
    const journal::Id send = journal::send_started("alice", joined, {title, body});
    EXPECT_EQ(open_now(), (Open{{joined, true}})) << "a box's text beside the send's";
    // The same text told again while it waits is no news.
    journal::record(body, "The body");
    EXPECT_EQ(open_now(), (Open{{joined, true}}));
    switch (r.then) {
      case Then::nothing:
        break;
      case Then::boxes_close:
        journal::box_closed(title, "A title");
        journal::box_closed(body, "The body");
        EXPECT_EQ(open_now(), (Open{{joined, true}})) << "the boxes went with texts the send holds";
        break;
      case Then::owner_took_it:
        journal::discarded(title, "A title");
        journal::discarded(body, "The body");
        break;
      case Then::body_typed_on:
        journal::record(body, "The body!");
        EXPECT_EQ(open_now(), (Open{{"The body!", false}, {joined, true}}));
        break;
    }
    journal::send_answered(send, r.delivered, r.keep_text);
    EXPECT_EQ(open_now(), r.open);
    std::vector<std::string> kept;
    for (const journal::Text& t : journal::kept()) kept.push_back(t.typed);
    EXPECT_EQ(kept, r.kept);
  }
  journal::reset_for_tests();
  journal::set_account("");
}

// Whether the accessible the toolkit gives a screen reader for `box` (its
// focus widget's) has `state`.
bool has_atk_state(wxTextCtrl* box, AtkStateType state) {
  auto* widget = static_cast<GtkWidget*>(box->GetHandle());
  if (GTK_IS_SCROLLED_WINDOW(widget)) widget = gtk_bin_get_child(GTK_BIN(widget));
  AtkStateSet* set = atk_object_ref_state_set(gtk_widget_get_accessible(widget));
  const bool has = set && atk_state_set_contains_state(set, state);
  if (set) g_object_unref(set);
  return has;
}

// A box of a send that is on its way, where the user wants to add to it:
// the dialog or screen Reddit's answer closes.
struct Sending {
  wxTextCtrl* box = nullptr;
  wxWindow* send = nullptr;      // the button that sends
  std::function<bool()> closed;  // whether it has gone
};
struct SendCase {
  const char* what;
  const char* name;   // the box's, as the screen reader says it
  const char* path;   // the POST that carries it, held until the test lets Reddit answer
  const char* field;  // the form field of the box's text
  // Opens it, fills what the send needs besides the box, runs `body` on it
  // and leaves it.
  std::function<void(const std::function<void(Sending&)>& body)> run;
};

// Every send whose answer closes its dialog or screen: while Reddit has not
// answered, the box keeps the focus and what it shows, read as a text that
// takes no edits, and every key that would change it (a letter, a space,
// Backspace, Delete, Enter, a paste, a cut) is refused and said; the keys
// that read it still move the caret, and the journal holds the box's text
// in one text only, the send's, once (with the dialog's other boxes, a
// title, a subject, a name). Delivered: it closes with what was sent,
// and the journal lets it go. Refused: the box takes edits again, and the
// journal holds what it shows, the box's own text, once.
TEST_F(DiscardOnScreens, ABoxWhoseSendRunsTakesNoEditsAndItClosesWithWhatWasSent) {
  reddit::SubredditPtr sub = session_->subreddit("test");
  reddit::SubmissionPtr target = post("abc", {{"title", "The original"}, {"subreddit", "test"}});
  const json taken = {{"json", {{"errors", json::array()}, {"data", {{"id", "p1"}, {"name", "t3_p1"}}}}}};
  server_.set_default("POST", "/api/comment",
                      FakeResponse::json({{"json", {{"errors", json::array()}, {"data", {{"things", {testing_support::t1("r1")}}}}}}}));
  server_.set_default("POST", "/api/compose", FakeResponse::json({{"json", {{"errors", json::array()}}}}));
  server_.set_default("POST", "/api/submit", FakeResponse::json(taken));
  server_.set_default("POST", "/api/v1/draft", FakeResponse::json({{"json", {{"errors", json::array()}, {"data", {{"id", "d-9"}}}}}}));
  server_.set_default("GET", "/api/v1/test/post_requirements", FakeResponse::json(json::object()));
  server_.set_default("GET", "/r/test/about", FakeResponse::json(testing_support::t5("test")));
  const FakeResponse rule_taken = FakeResponse::json(
      testing_support::rules_changed({testing_support::rule("No spoilers", "all", 0, "Mark them.")}));
  server_.set_default("POST", "/api/add_subreddit_rule", rule_taken);
  server_.set_default("POST", "/api/update_subreddit_rule", rule_taken);
  reddit::RulePtr rule = std::make_shared<reddit::Rule>(
      session_, reddit::Value(json{{"short_name", "Be kind"}, {"description", "No insults."}, {"kind", "all"},
                                   {"subreddit", "test"}}),
      true);
  // The rule editor's button that sends.
  auto rule_button = [](wxDialog& d, const std::string& label) -> wxWindow* {
    for (wxWindow* c : d.GetChildren())
      if (auto* b = dynamic_cast<wxButton*>(c); b && u8(b->GetLabel()) == label) return b;
    return nullptr;
  };

  // A modal dialog as its opener runs it.
  auto in_dialog = [](std::function<wxDialog*()> make, std::function<Sending(wxDialog&)> parts) {
    return [make, parts](const std::function<void(Sending&)>& body) {
      wxDialog* dialog = make();
      gui_test::when_dialog_if([dialog](wxDialog& d) { return &d == dialog && d.IsModal(); }, "", [&](wxDialog& d) {
        wxWeakRef<wxDialog> shown(&d);
        Sending s = parts(d);
        s.closed = [shown] { return !shown || !shown->IsModal(); };
        ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0; }));
        body(s);
        if (shown && shown->IsModal()) shown->EndModal(wxID_CANCEL);
      });
      dialog->ShowModal();
      dialog->Destroy();
    };
  };
  auto on_screen = [](std::function<Screen*()> open, std::function<wxTextCtrl*(Screen&)> box,
                      std::function<void(Screen&)> fill, std::string label) {
    return [open, box, fill, label](const std::function<void(Sending&)>& body) {
      Screen* screen = open();
      ASSERT_NE(screen, nullptr);
      wxWeakRef<Screen> alive(screen);
      if (fill) fill(*screen);
      Sending s{box(*screen), button(*screen, label), [alive] {
                  return !alive || !w().navigator().contains(alive.get());
                }};
      body(s);
      if (alive && w().navigator().contains(alive.get())) w().navigator().close(alive.get());
    };
  };
  const SendCase cases[] = {
      {"a reply", "What is your reply?", "/api/comment", "text",
       in_dialog([target] { return new compose::comment_dlg(nullptr, "What is your reply?", "the original",
                                                            [target](const std::string& t) { return target->reply(t); }); },
                 [](wxDialog& d) {
                   auto& c = static_cast<compose::comment_dlg&>(d);
                   return Sending{c.body, c.post_button, {}};
                 })},
      {"a new message", "body.", "/api/compose", "text",
       in_dialog([] { return new compose::message_dlg(nullptr, nullptr, "amy"); },
                 [](wxDialog& d) {
                   auto& m = static_cast<compose::message_dlg&>(d);
                   m.subject->ChangeValue("Hello");
                   return Sending{m.body, m.send_button, {}};
                 })},
      {"a new post", "body.", "/api/submit", "text",
       in_dialog([sub] { return new compose::PostDialog(nullptr, {{sub, "test"}}, 0, "", "", nullptr, {}); },
                 [](wxDialog& d) {
                   auto& p = static_cast<compose::PostDialog&>(d);
                   p.subject->ChangeValue("A title");
                   return Sending{p.body, p.post_button, {}};
                 })},
      {"a draft saved", "body.", "/api/v1/draft", "body",
       in_dialog([sub] { return new compose::PostDialog(nullptr, {{sub, "test"}}, 0, "", "", nullptr, {}); },
                 [](wxDialog& d) {
                   auto& p = static_cast<compose::PostDialog&>(d);
                   p.subject->ChangeValue("A title");
                   return Sending{p.body, p.draft_button, {}};
                 })},
      {"a crosspost", "Subject.", "/api/submit", "title",
       in_dialog([target, this] { return new choosers::crosspost_dlg(target, session_); },
                 [](wxDialog& d) {
                   auto& c = static_cast<choosers::crosspost_dlg&>(d);
                   EXPECT_TRUE(gui_test::pump_until([&c] { return c.post_button->IsEnabled(); }));
                   return Sending{c.subject, c.post_button, {}};
                 })},
      {"a new rule", "Rule Description.", "/api/add_subreddit_rule", "description",
       in_dialog([sub] { return new moderation::rule_dlg(sub, nullptr); },
                 [rule_button](wxDialog& d) {
                   auto& r = static_cast<moderation::rule_dlg&>(d);
                   r.subject->ChangeValue("No spoilers");
                   return Sending{r.body, rule_button(d, "Create."), {}};
                 })},
      {"a rule updated", "Rule Description.", "/api/update_subreddit_rule", "description",
       in_dialog([sub, rule] { return new moderation::rule_dlg(sub, rule); },
                 [rule_button](wxDialog& d) {
                   auto& r = static_cast<moderation::rule_dlg&>(d);
                   return Sending{r.body, rule_button(d, "Update."), {}};
                 })},
      {"the wiki page editor", "Page Editor.", "/r/cats/api/wiki/edit", "content",
       on_screen([this] { return open_editor(); },
                 [](Screen& s) { return static_cast<wiki::WikiPageEditor&>(s).box(); },
                 [](Screen&) {
                   gui_test::when_dialog<mkm>("Please enter a reason for your edit. This may not be left blank.",
                                              [](mkm* m) {
                                                m->input->ChangeValue("typo");
                                                m->EndModal(wxID_OK);
                                              });
                 },
                 "Save.")},
      {"a new wiki page", "Page Editor.", "/r/cats/api/wiki/edit", "content",
       on_screen([this] { return open_new_page(); },
                 [](Screen& s) { return static_cast<wiki::WikiNewPage&>(s).body(); },
                 [](Screen& s) { static_cast<wiki::WikiNewPage&>(s).title()->ChangeValue("litter"); }, "Save.")},
  };

  for (const SendCase& c : cases) {
    for (bool delivered : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (delivered ? ", delivered" : ", refused"));
      journal::reset_for_tests();
      server_.clear_log();
      boxes_->asked.clear();
      c.run([&](Sending& s) {
        ASSERT_NE(s.box, nullptr);
        ASSERT_NE(s.send, nullptr);
        gui_test::focus(s.box);
        ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(s.box); }));
        s.box->SetInsertionPointEnd();
        const std::string before = u8(s.box->GetValue());
        gui_test::type_text("my words");
        ASSERT_TRUE(gui_test::pump_until([&] { return u8(s.box->GetValue()) == before + "my words"; }));
        const std::string text = u8(s.box->GetValue());
        std::optional<testing_support::HeldRoute> held;
        held.emplace(server_, "POST", c.path);
        gui_test::focus(s.send);
        ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(s.send); }));
        gui_test::press(WXK_SPACE);
        ASSERT_TRUE(gui_test::wait_held(server_)) << "nothing was sent";

        // Back in the box: it reads, it takes nothing.
        gui_test::focus(s.box);
        ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(s.box); }));
        copy_to_clipboard("pasted");
        gui_test::clear_spoken();
        s.box->SetInsertionPointEnd();
        gui_test::type_text("x ");
        gui_test::press(WXK_BACK);
        gui_test::press(WXK_RETURN);
        gui_test::press('v', wxMOD_CONTROL);
        gui_test::press(WXK_HOME);
        gui_test::press(WXK_DELETE);
        gui_test::press('a', wxMOD_CONTROL);
        gui_test::press('x', wxMOD_CONTROL);
        ASSERT_TRUE(gui_test::pump_posted());
        EXPECT_EQ(u8(s.box->GetValue()), text) << "a key changed a box whose send runs";
        EXPECT_TRUE(gui_test::wait_spoken(DiscardGuard::kHeld)) << testing::PrintToString(gui_test::spoken());
        EXPECT_TRUE(focus_is(s.box)) << "the box lost the focus";
        s.box->SetSelection(s.box->GetLastPosition(), s.box->GetLastPosition());
        gui_test::press(WXK_LEFT);
        EXPECT_TRUE(gui_test::pump_until([&] { return s.box->GetInsertionPoint() == s.box->GetLastPosition() - 1; }))
            << "the caret does not move in it";
        // As the toolkit hands it to a screen reader: a focused box that
        // takes no edits.
        EXPECT_TRUE(has_atk_state(s.box, ATK_STATE_FOCUSED));
        EXPECT_TRUE(has_atk_state(s.box, ATK_STATE_FOCUSABLE));
        EXPECT_FALSE(has_atk_state(s.box, ATK_STATE_EDITABLE)) << "read as a box that takes edits";
        EXPECT_FALSE(s.closed());
        std::size_t holding_it = 0;
        for (const journal::Text& t : journal::open_texts()) {
          if (t.typed.find(text) == std::string::npos) continue;
          ++holding_it;
          EXPECT_TRUE(t.in_flight) << "not the send's: " << t.typed;
          EXPECT_EQ(count(t.typed, text), 1u) << t.typed;
        }
        EXPECT_EQ(holding_it, 1u) << "a box's text beside the send's: " << testing::PrintToString(open_typed());

        if (delivered) {
          held.reset();
          ASSERT_TRUE(gui_test::pump_until([&] { return s.closed(); })) << "the answer did not close it";
          const auto sent = server_.requests("POST", c.path);
          ASSERT_FALSE(sent.empty());
          EXPECT_EQ(sent.back().form_value(c.field), text) << "Reddit got other than the box showed";
          return;
        }
        server_.enqueue("POST", c.path, FakeResponse::json({{"message", "Internal"}}, 500));
        held.reset();
        ASSERT_TRUE(gui_test::pump_until([&] { return s.box->IsEditable(); })) << "still held after the answer";
        ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
        EXPECT_FALSE(s.closed());
        gui_test::focus(s.box);
        ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(s.box); }));
        s.box->SetInsertionPointEnd();
        gui_test::type_text("!");
        ASSERT_TRUE(gui_test::pump_until([&] { return u8(s.box->GetValue()) == text + "!"; })) << "it takes no edits";
        DiscardGuard::record_all();
        std::size_t holding = 0;
        bool in_journal = false;
        for (const journal::Text& t : journal::open_texts()) {
          EXPECT_FALSE(t.in_flight) << t.typed;
          holding += count(t.typed, text);
          in_journal = in_journal || t.typed == text + "!";
        }
        EXPECT_TRUE(in_journal) << "the journal does not hold what the box shows";
        EXPECT_EQ(holding, 1u) << "the box's text twice: " << testing::PrintToString(open_typed());
      });
      if (HasFatalFailure()) return;
      if (delivered) {
        EXPECT_TRUE(gui_test::pump_until([] { return journal::open_texts().empty(); }))
            << "delivered, yet in the journal";
        EXPECT_TRUE(journal::kept().empty());
        for (const Asked& a : boxes_->asked) EXPECT_NE(a.message, DiscardGuard::kQuestion) << "asked about what was sent";
      }
      gui_test::pump_until([] { return loads_running() == 0 && actions_running() == 0; });
      w().navigator().home();
    }
  }
}

// "Leave." answered Yes, and Yes to "Discard what you wrote?": the line is
// held while the chat server answers. Refused, the conversation stays with
// its line, which the journal still holds and every close asks about
// again; left, the conversation closes with the line agreed to.
TEST_F(DiscardOnScreens, AYesToDiscardOutlivesNoLeaveThatFails) {
  testing_support::FakeHomeserver hs;
  hs.add_user("alice", "alice-pw");
  const std::string room = hs.create_room("alice", {}, "Talk");
  g.chatbot.set(hs.sign_in("alice", "alice-pw"));
  const Asked question{"Discard what you wrote?", "Confirmation.", kQuestionStyle};
  for (bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "the leave fails" : "the leave goes through");
    journal::reset_for_tests();
    auto* conversation = new chat_ui::ConversationScreen(&w(), w().chat, room, {});
    w().navigator().push(conversation);
    wxWeakRef<Screen> screen(conversation);
    wxTextCtrl* entry = conversation->entry();
    entry->ChangeValue("see you there");
    DiscardGuard::record_all();
    hs.hold("POST", "/rooms/");
    boxes_->asked.clear();
    boxes_->answers = {wxYES, wxYES};
    conversation->leavechat();
    ASSERT_EQ(boxes_->asked.size(), 2u);
    EXPECT_EQ(boxes_->asked[1], question);
    ASSERT_TRUE(hs.wait_held(1));
    // Held meanwhile: the line the conversation closes with is the one
    // agreed to.
    gui_test::focus(entry);
    ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(entry); }));
    gui_test::clear_spoken();
    gui_test::type_text(" soon");
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(u8(entry->GetValue()), "see you there");
    EXPECT_TRUE(gui_test::wait_spoken(DiscardGuard::kHeld));
    ASSERT_EQ(journal::open_texts().size(), 1u) << "let go before the conversation closed";
    if (!fails) {
      hs.release("POST", "/rooms/");
      EXPECT_TRUE(gui_test::pump_until([&] { return !screen || !w().navigator().contains(screen.get()); }));
      EXPECT_TRUE(gui_test::pump_until([] { return journal::open_texts().empty(); }));
      EXPECT_TRUE(journal::kept().empty());
      EXPECT_EQ(boxes_->asked.size(), 2u) << boxes_->asked.back().message;
      continue;
    }
    hs.fail_next("POST", "/rooms/", 403, "M_FORBIDDEN", "not now");
    hs.release("POST", "/rooms/");
    ASSERT_TRUE(gui_test::pump_until([this] {
      return std::any_of(boxes_->asked.begin(), boxes_->asked.end(),
                         [](const Asked& a) { return a.message.rfind("I couldn't leave the chat.", 0) == 0; });
    })) << "the failure was not told";
    ASSERT_TRUE(screen) << "a failed leave closed the conversation";
    EXPECT_EQ(w().navigator().current(), conversation);
    EXPECT_EQ(u8(entry->GetValue()), "see you there");
    EXPECT_TRUE(entry->IsEditable());
    ASSERT_EQ(journal::open_texts().size(), 1u) << "the journal let the line go";
    EXPECT_EQ(journal::open_texts()[0].typed, "see you there");
    // Closing the window asks again; No keeps everything.
    const std::size_t asked_before = boxes_->asked.size();
    boxes_->answers = {wxNO};
    EXPECT_FALSE(w().navigator().may_discard());
    ASSERT_EQ(boxes_->asked.size(), asked_before + 1) << "closing the window asked nothing";
    EXPECT_EQ(boxes_->asked.back(), question);
    // A close nothing can refuse keeps it, as one never agreed to.
    w().navigator().clear();
    ASSERT_EQ(journal::kept().size(), 1u);
    EXPECT_EQ(journal::kept()[0].typed, "see you there");
    start_session();
    g.chatbot.set(hs.sign_in("alice", "alice-pw"));
  }
  w().navigator().clear();
  EXPECT_TRUE(w().chat.outbox().wait_idle(gui_test::kLimit));
  start_session();
}

// A line sent empties its field; "Leave." then asks nothing and holds the
// empty field. The send fails and the line is put back: the journal holds
// it at once, as typed. The leave goes through, with the conversation in
// front or covered by another screen: it closes asking nothing, and the
// line is kept as a failed send's is (the journal, the clipboard, said).
TEST_F(DiscardOnScreens, ALinePutBackWhileTheLeaveWaitsIsKeptWhenTheLeaveCloses) {
  testing_support::FakeHomeserver hs;
  hs.add_user("alice", "alice-pw");
  g.chatbot.set(hs.sign_in("alice", "alice-pw"));
  const std::string line = "see you there";
  for (bool covered : {false, true}) {
    SCOPED_TRACE(covered ? "covered when the leave goes through" : "in front");
    journal::reset_for_tests();
    copy_to_clipboard("");
    const std::string room = hs.create_room("alice", {}, "Talk");
    const std::string send = "/rooms/" + room + "/send/", leave = "/rooms/" + room + "/leave";
    auto* conversation = new chat_ui::ConversationScreen(&w(), w().chat, room, {});
    w().navigator().push(conversation);
    wxWeakRef<Screen> screen(conversation);
    wxTextCtrl* entry = conversation->entry();
    entry->ChangeValue(line);
    hs.hold("PUT", send);
    hs.hold("POST", leave);
    conversation->send_chat();
    EXPECT_TRUE(entry->IsEmpty());
    ASSERT_TRUE(hs.wait_held(1));
    boxes_->asked.clear();
    boxes_->answers = {wxYES};
    conversation->leavechat();
    ASSERT_EQ(boxes_->asked.size(), 1u) << "an empty field was asked about";
    ASSERT_TRUE(hs.wait_held(2));
    if (covered) w().navigator().push(new Cover(&w()));
    gui_test::clear_spoken();
    hs.fail_next("PUT", send, 500, "M_UNKNOWN", "down");
    hs.release("PUT", send);
    auto told = [this](const std::string& part) {
      std::vector<std::string> all = gui_test::spoken();
      for (const Asked& a : boxes_->asked) all.push_back(a.message);
      return std::count_if(all.begin(), all.end(), [&part](const std::string& t) { return t.find(part) != std::string::npos; });
    };
    ASSERT_TRUE(gui_test::pump_until([&] { return told("It is back in the message field.") > 0; }));
    ASSERT_TRUE(screen);
    EXPECT_EQ(u8(entry->GetValue()), line);
    ASSERT_EQ(journal::open_texts().size(), 1u) << "the line put back is not in the journal";
    EXPECT_EQ(journal::open_texts()[0].typed, line);
    hs.release("POST", leave);
    ASSERT_TRUE(gui_test::pump_until([&] { return !screen || !w().navigator().contains(screen.get()); }))
        << "the leave did not close the conversation";
    ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
    EXPECT_EQ(told(DiscardGuard::kQuestion), 0) << "asked about a line the user never let go";
    EXPECT_EQ(told(Outcome::kKeptNote), 1);
    ASSERT_EQ(journal::kept().size(), 1u);
    EXPECT_EQ(journal::kept()[0].typed, line);
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(journal::open_texts().size(), 1u) << "kept twice, or not at all";
    wxClipboardLocker lock;
    wxTextDataObject data;
    EXPECT_TRUE(!!lock && wxTheClipboard->GetData(data));
    EXPECT_EQ(u8(data.GetText()), line);
    EXPECT_EQ(hs.membership(room, "alice"), "leave");
    w().navigator().home();
  }
  w().navigator().clear();
  EXPECT_TRUE(w().chat.outbox().wait_idle(gui_test::kLimit));
  start_session();
}

// home() over two covered screens with typed text, Yes for the first it
// asks about and No for the second: nothing closes, and the Yes does not
// outlive it. Both texts stay in the journal, the next close asks for
// both, and a close nothing can refuse keeps both.
TEST_F(DiscardOnScreens, AYesThenANoForHomeLeavesBothTextsTypedAndAskedAbout) {
  journal::reset_for_tests();
  auto* first = new chat_ui::ConversationScreen(&w(), w().chat, "!one:example.org", {});
  w().navigator().push(first);
  first->entry()->ChangeValue("the first line");
  auto* second = new chat_ui::ConversationScreen(&w(), w().chat, "!two:example.org", {});
  w().navigator().push(second);
  second->entry()->ChangeValue("the second line");
  DiscardGuard::record_all();
  w().navigator().push(new Cover(&w()));
  boxes_->asked.clear();
  boxes_->answers = {wxYES, wxNO};
  w().navigator().home();
  EXPECT_EQ(boxes_->asked.size(), 2u);
  EXPECT_TRUE(w().navigator().contains(first));
  EXPECT_TRUE(w().navigator().contains(second));
  auto texts = [] {
    std::vector<std::string> out;
    for (const journal::Text& t : journal::open_texts()) out.push_back(t.typed);
    std::sort(out.begin(), out.end());
    return out;
  };
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(texts(), (std::vector<std::string>{"the first line", "the second line"}));
  // Asked again for both: the Yes went with the home() it was for.
  boxes_->answers = {wxNO};
  w().navigator().home();
  EXPECT_EQ(boxes_->asked.size(), 3u) << "the screen agreed to before went unasked";
  EXPECT_TRUE(w().navigator().contains(first) && w().navigator().contains(second)) << "a screen closed after No";
  boxes_->answers = {wxNO};
  EXPECT_FALSE(w().navigator().may_discard());
  EXPECT_EQ(boxes_->asked.size(), 4u);
  w().navigator().clear();
  std::vector<std::string> kept;
  for (const journal::Text& t : journal::kept()) kept.push_back(t.typed);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"the first line", "the second line"}));
  start_session();
}

// The crosspost dialog closed by a failed load of the subscriptions: a
// subject the user wrote meanwhile is kept as a failed send's is (the
// journal, the clipboard, said after the failure); the post's own title,
// untouched, is not.
TEST_F(Discard, ACrosspostClosedByAFailedLoadKeepsTheSubjectWrittenMeanwhile) {
  reddit::SubmissionPtr titled = post("abc", {{"title", "The original"}, {"subreddit", "test"}});
  for (bool written : {true, false}) {
    SCOPED_TRACE(written ? "a subject written" : "the post's title as it came");
    journal::reset_for_tests();
    copy_to_clipboard("");
    gui_test::clear_spoken();
    boxes_->asked.clear();
    std::optional<testing_support::HeldRoute> held;
    held.emplace(server_, "GET", "/subreddits/mine/subscriber");
    auto* dialog = new choosers::crosspost_dlg(titled, session_);
    bool closed = false;
    gui_test::when_dialog_if([dialog](wxDialog& d) { return &d == dialog && d.IsModal(); }, "", [&](wxDialog&) {
      ASSERT_TRUE(gui_test::wait_held(server_));
      if (written) {
        gui_test::focus(dialog->subject);
        ASSERT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == dialog->subject; }));
        dialog->subject->SetInsertionPointEnd();
        gui_test::type_text(" and mine");
        ASSERT_TRUE(gui_test::pump_until([&] { return u8(dialog->subject->GetValue()) == "The original and mine"; }));
      }
      server_.enqueue("GET", "/subreddits/mine/subscriber", FakeResponse::json({{"message", "Internal"}}, 500));
      held.reset();
      closed = gui_test::pump_until([&] { return !dialog->IsModal(); });
      if (!closed) dialog->EndModal(wxID_CANCEL);
    });
    dialog->ShowModal();
    dialog->Destroy();
    EXPECT_TRUE(closed) << "the failed load left the dialog open";
    gui_test::pump_posted();
    // The failure is told, with the note where the subject went; nothing asked.
    std::vector<std::string> told = gui_test::spoken();
    for (const Asked& a : boxes_->asked) told.push_back(a.message);
    auto told_with = [&told](const std::string& part) {
      return std::count_if(told.begin(), told.end(), [&part](const std::string& t) { return t.find(part) != std::string::npos; });
    };
    EXPECT_EQ(told_with(DiscardGuard::kQuestion), 0) << testing::PrintToString(told);
    EXPECT_GE(told_with("I couldn't load your subscribed subreddits."), 1) << testing::PrintToString(told);
    if (written) {
      EXPECT_EQ(told_with(Outcome::kKeptNote), 1) << testing::PrintToString(told);
      ASSERT_EQ(journal::kept().size(), 1u);
      EXPECT_EQ(journal::kept()[0].typed, "The original and mine");
      wxClipboardLocker lock;
      wxTextDataObject data;
      EXPECT_TRUE(!!lock && wxTheClipboard->GetData(data));
      EXPECT_EQ(u8(data.GetText()), "The original and mine");
    } else {
      EXPECT_EQ(told_with(Outcome::kKeptNote), 0) << testing::PrintToString(told);
      EXPECT_TRUE(journal::kept().empty());
      EXPECT_TRUE(gui_test::pump_until([] { return journal::open_texts().empty(); }));
    }
  }
}

// "Delete Draft." and the rule editor's "Delete." close their dialog once
// what they delete is gone: what the user changed in it asks first. No
// keeps it and deletes nothing; Yes deletes, and a delete that fails
// leaves the change typed, kept and asked about.
TEST_F(Discard, DeletingWhatWasEditedAsksFirstAndAFailedDeleteKeepsTheEdit) {
  reddit::SubredditPtr sub = session_->subreddit("test");
  const Asked question{"Discard what you wrote?", "Confirmation.", kQuestionStyle};
  struct DeleteCase {
    const char* what;
    std::string method, path;  // what deletes it at Reddit
    std::string text;          // what the box holds to start with
    std::function<wxDialog*()> make;
    std::function<wxTextCtrl*(wxDialog&)> box;
    std::function<void(wxDialog&)> remove;
  };
  const DeleteCase cases[] = {
      {"a draft", "DELETE", "/api/v1/draft", "Half a story.",
       [this, sub] {
         auto draft = std::make_shared<reddit::Draft>(
             session_, reddit::Value(json{{"id", "d-1"}, {"title", "Drafted"}, {"body", "Half a story."}}), sub);
         return new compose::PostDialog(nullptr, {{sub, "test"}}, 0, "Drafted", "Half a story.", draft, {});
       },
       [](wxDialog& d) { return static_cast<compose::PostDialog&>(d).body; },
       [](wxDialog& d) { static_cast<compose::PostDialog&>(d).deletedraft(); }},
      {"a rule", "POST", "/api/remove_subreddit_rule", "Half a story.",
       [this, sub] {
         auto rule = std::make_shared<reddit::Rule>(
             session_, reddit::Value(json{{"short_name", "Be kind"}, {"description", "Half a story."}, {"kind", "all"},
                                          {"subreddit", "test"}}),
             true);
         return new moderation::rule_dlg(sub, rule);
       },
       [](wxDialog& d) { return static_cast<moderation::rule_dlg&>(d).body; },
       [](wxDialog& d) { static_cast<moderation::rule_dlg&>(d).delete_rule(); }},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.what);
    journal::reset_for_tests();
    boxes_->asked.clear();
    const json failure = {{"message", "Internal"}};
    const json taken = {{"json", {{"errors", json::array()}}}};
    server_.set_default(c.method, c.path, FakeResponse::json(failure, 500));
    wxDialog* dialog = c.make();
    wxTextCtrl* box = c.box(*dialog);
    const std::string edited = c.text + " The end.";
    gui_test::when_dialog_if([dialog](wxDialog& d) { return &d == dialog && d.IsModal(); }, "", [&](wxDialog&) {
      box->SetInsertionPointEnd();
      box->WriteText(" The end.");
      DiscardGuard::record_all();
      boxes_->answers = {wxNO};
      c.remove(*dialog);
      EXPECT_EQ(boxes_->asked, std::vector<Asked>{question});
      EXPECT_EQ(server_.request_count(c.method, c.path), 0u) << "No deleted it";
      boxes_->answers = {wxYES};
      c.remove(*dialog);
      ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
      EXPECT_EQ(server_.request_count(c.method, c.path), 1u);
      EXPECT_TRUE(dialog->IsModal()) << "a failed delete closed the dialog";
      EXPECT_EQ(u8(box->GetValue()), edited);
      EXPECT_TRUE(box->IsEditable()) << "still held after the answer";
      ASSERT_EQ(journal::open_texts().size(), 1u) << "the journal let the change go";
      EXPECT_EQ(journal::open_texts()[0].typed, edited);
      // Asked again, and Yes with a delete that goes through closes it.
      server_.set_default(c.method, c.path, FakeResponse::json(taken));
      boxes_->answers = {wxYES};
      c.remove(*dialog);
      std::vector<Asked> questions;
      std::copy_if(boxes_->asked.begin(), boxes_->asked.end(), std::back_inserter(questions),
                   [](const Asked& a) { return a.message == DiscardGuard::kQuestion; });
      EXPECT_EQ(questions, (std::vector<Asked>{question, question, question}));
      EXPECT_TRUE(gui_test::pump_until([&] { return !dialog->IsModal(); }));
      if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
    });
    dialog->ShowModal();
    dialog->Destroy();
    EXPECT_TRUE(gui_test::pump_until([] { return journal::open_texts().empty(); }));
    EXPECT_TRUE(journal::kept().empty());
  }
}

}  // namespace
