// A key that answers a question acts once, however long it is held. The
// user writes, presses Escape, and answers "Discard what you wrote?" with
// Enter (No, the default), holding it a moment: the display's auto-repeat
// then sends Enter on to the dialog behind, where it means OK or a new
// line. Nothing of it may act there: nothing is sent, the text is whole,
// no line is added. Held in the window it went down in, a key repeats as
// always.

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "appglobals/appglobals.h"
#include "program/choosers/award_dialog.h"
#include "program/compose/comment_dialog.h"
#include "program/core/feedback.h"
#include "program/frame/prompt.h"
#include "program/frame/screen.h"
#include "program/directory/common.h"
#include "tests/support/gui/gui.h"

namespace {

using appglobals::g;
using namespace std::chrono_literals;

// The question box, while it is shown.
GtkWindow* question_shown() {
  GtkWindow* found = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    auto* w = static_cast<GtkWindow*>(l->data);
    const char* title = gtk_window_get_title(w);
    if (title && std::string(title) == "Confirmation." && gtk_widget_get_mapped(GTK_WIDGET(w))) found = w;
  }
  g_list_free(tops);
  return found;
}

// Repeats of the held key that reach the dialog behind before it is let go:
// more than a user holding Enter "a moment" makes.
constexpr long kRepeats = 12;

struct Seen {
  bool asked = false;           // the question came
  bool open_when_let_go = false;
  std::string text_when_let_go;
  long repeats_behind = 0;      // repeats sent to the dialog while the key was held
};

// In `dialog`, whose box the user writes in is `box`: types `typed`, then
// Escape; the question comes, Enter goes down on it and stays down until
// the question has gone and kRepeats repeats have been sent on to the
// dialog; then Enter is let go. The dialog ends (as cancelled) afterwards.
void answer_holding_enter(wxDialog& dialog, wxTextCtrl* box, const std::string& typed, Seen& seen) {
  ASSERT_NE(box, nullptr);
  gui_test::focus(box);
  ASSERT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == box; }));
  if (!typed.empty()) {
    gui_test::type_text(typed);
    ASSERT_TRUE(gui_test::pump_until([&] { return u8(box->GetValue()) == typed; }));
  }
  gui_test::when_window("Confirmation.", [&] {
    seen.asked = true;
    // The first press goes to the question, not to what it covers.
    ASSERT_TRUE(gui_test::pump_until([] {
      GtkWindow* q = question_shown();
      return q && gtk_window_is_active(q);
    }));
    gui_test::key_down(WXK_RETURN);
  });
  gui_test::press(WXK_ESCAPE);
  // No: the question has gone and the user is back in the box.
  ASSERT_TRUE(gui_test::pump_until([&] {
    return seen.asked && !question_shown() && wxWindow::FindFocus() == box && dialog.IsActive();
  }));
  const long before = gui_test::key_repeats();
  gui_test::pump_until([&] { return gui_test::key_repeats() >= before + kRepeats || !dialog.IsModal(); });
  gui_test::key_up(WXK_RETURN);
  ASSERT_TRUE(gui_test::keys_reached([] {}));
  seen.repeats_behind = gui_test::key_repeats() - before;
  seen.open_when_let_go = dialog.IsModal();
  seen.text_when_let_go = u8(box->GetValue());
  if (dialog.IsModal()) dialog.EndModal(wxID_CANCEL);
}

class HeldKey : public testing::Test {
 protected:
  void SetUp() override {
    set_message_box_for_tests({});  // the real question box
    g.msp.set(true);                // what only informs is said, and blocks no test
    gui_test::main_window();
  }
  void TearDown() override {
    gui_test::key_up(WXK_RETURN);  // also when a step failed while it was down
    g.msp.set(false);
  }
};

TEST_F(HeldKey, EnterHeldOnTheQuestionsAnswerDoesNothingInTheDialogBehind) {
  struct Case {
    const char* dialog;
    std::function<void(Seen&)> set_up;  // the look for the dialog, and what comes before it
    std::function<std::string()> run;   // opens it; what came of it
    std::string typed;
    std::string outcome;  // of a dialog left as cancelled
  };
  const Case cases[] = {
      {"an award's message",
       [](Seen& seen) {
         gui_test::when_dialog<choosers::AwardDialog>("", [&seen](choosers::AwardDialog* d) {
           answer_holding_enter(*d, d->t1, "my words", seen);
         });
       },
       [] {
         choosers::AwardDialog chooser(std::vector<AwardRow>{{"Gold", "gid_2", "Gold.", "500"}});
         return chooser.ShowModal() == wxID_OK ? std::string("given") : std::string("not given");
       },
       "my words", "not given"},
      {"a one-line prompt (a removal's reason)",
       [](Seen& seen) {
         gui_test::when_dialog<mkm>("Please enter the reason this item is being removed.",
                                    [&seen](mkm* d) { answer_holding_enter(*d, d->input, "Spam", seen); });
       },
       [] {
         std::optional<std::string> reason = ask_written("Please enter the reason this item is being removed.");
         return reason ? "answered: " + *reason : std::string("cancelled");
       },
       "Spam", "cancelled"},
      {"a reply of several lines",
       [](Seen& seen) {
         gui_test::when_dialog<compose::comment_dlg>("", [&seen](compose::comment_dlg* d) {
           answer_holding_enter(*d, d->body, "my words", seen);
         });
       },
       [] {
         bool sent = false;
         compose::comment_dlg reply(nullptr, "What is your reply?", "the original", [&sent](const std::string&) {
           sent = true;
           return reddit::ThingPtr();
         });
         reply.ShowModal();
         return sent ? std::string("sent") : std::string("not sent");
       },
       "my words", "not sent"},
      // The subject is written: leaving the empty body asks too.
      {"a message's body after its subject",
       [](Seen& seen) {
         gui_test::when_dialog<mkm>("Please enter the subject of the message.", [](mkm*) {
           gui_test::type_text("Rules");
           gui_test::press(WXK_RETURN);
         });
         gui_test::when_dialog<mkm>("Now enter the body of the message.",
                                    [&seen](mkm* d) { answer_holding_enter(*d, d->input, "", seen); });
       },
       [] { return directory::ask_message() ? std::string("sent") : std::string("not sent"); },
       "", "not sent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    Seen seen;
    gui_test::clear_spoken();
    c.set_up(seen);
    const std::string outcome = c.run();
    gui_test::key_up(WXK_RETURN);  // already up unless a step failed
    EXPECT_TRUE(seen.asked) << "leaving did not ask";
    EXPECT_GE(seen.repeats_behind, kRepeats) << "the key was not held long enough to repeat";
    EXPECT_TRUE(seen.open_when_let_go) << "the held key ended the dialog";
    EXPECT_EQ(seen.text_when_let_go, c.typed) << "the held key changed the text";
    EXPECT_EQ(outcome, c.outcome);
    const auto said = gui_test::spoken();
    EXPECT_EQ(std::count(said.begin(), said.end(), "Uh oh!: Body is required."), 0);
  }
}

// Enter held where it went down repeats there: each repeat is a new line.
TEST_F(HeldKey, AKeyHeldInTheWindowItWentDownInRepeatsThere) {
  long lines = -1, repeats = 0;
  gui_test::when_dialog<compose::comment_dlg>("", [&](compose::comment_dlg* d) {
    gui_test::focus(d->body);
    ASSERT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == d->body; }));
    const long before = gui_test::key_repeats();
    gui_test::key_down(WXK_RETURN);
    gui_test::pump_until([&] { return gui_test::key_repeats() >= before + 5; });
    gui_test::key_up(WXK_RETURN);
    ASSERT_TRUE(gui_test::keys_reached([] {}));
    repeats = gui_test::key_repeats() - before;
    const std::string text = u8(d->body->GetValue());
    lines = std::count(text.begin(), text.end(), '\n');
    d->EndModal(wxID_CANCEL);
  });
  compose::comment_dlg reply(nullptr, "What is your reply?", "the original", {});
  reply.ShowModal();
  EXPECT_GE(repeats, 5);
  EXPECT_EQ(lines, 1 + repeats);
}

// Once let go, the key acts again: the next Enter answers the prompt.
TEST_F(HeldKey, TheNextPressAfterTheKeyIsLetGoActs) {
  Seen seen;
  std::optional<std::string> answer;
  gui_test::when_dialog<mkm>("Please enter the reason this item is being removed.", [&](mkm* d) {
    ASSERT_NE(d->input, nullptr);
    gui_test::focus(d->input);
    ASSERT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == d->input; }));
    gui_test::type_text("Spam");
    ASSERT_TRUE(gui_test::pump_until([&] { return u8(d->input->GetValue()) == "Spam"; }));
    gui_test::when_window("Confirmation.", [&] {
      seen.asked = true;
      ASSERT_TRUE(gui_test::pump_until([] {
        GtkWindow* q = question_shown();
        return q && gtk_window_is_active(q);
      }));
      gui_test::key_down(WXK_RETURN);
    });
    gui_test::press(WXK_ESCAPE);
    ASSERT_TRUE(gui_test::pump_until([&] { return seen.asked && !question_shown() && d->IsActive(); }));
    const long before = gui_test::key_repeats();
    gui_test::pump_until([&] { return gui_test::key_repeats() >= before + 3 || !d->IsModal(); });
    gui_test::key_up(WXK_RETURN);
    ASSERT_TRUE(gui_test::keys_reached([] {}));
    seen.open_when_let_go = d->IsModal();
    if (!d->IsModal()) return;
    gui_test::press(WXK_RETURN);
    if (!gui_test::pump_until([&] { return !d->IsModal(); })) d->EndModal(wxID_CANCEL);
  });
  answer = ask_written("Please enter the reason this item is being removed.");
  EXPECT_TRUE(seen.open_when_let_go);
  EXPECT_EQ(answer, std::optional<std::string>("Spam"));
}

}  // namespace
